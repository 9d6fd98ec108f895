#pragma once

#include "backup/FileCache.h"
#include "backup/HoldingsJob.h"
#include "backup/UploadedIds.h"

#include <QList>

// Makes the file cache anew from what the server holds, after the cache was lost or damaged:
// every file under the backup folder is matched with the local file at its place (its device
// folder's path and its name, or the place its kept upload id names), and a local file is
// recorded as backed up when the server holds it by the verify rule: a file of that name and,
// where the listing gives sizes, of its size; with `deep`, only when the server's copy, streamed
// down and written nowhere, is the local file's bytes (and so has its SHA-256). A file the
// server lacks is never recorded, so the next backup sends exactly what is missing. The new
// cache replaces the old one when the job ends; a stopped rebuild writes nothing.
class RebuildCacheJob : public HoldingsJob
{
    Q_OBJECT

public:
    RebuildCacheJob(Destination &destination, FileCache &cache, const QString &backupFolderId,
                    bool deep, QObject *parent = nullptr);
    ~RebuildCacheJob() override;

    void start() override;

protected:
    void holdingsLoaded() override;
    void holdingsFailed(const QString &reason) override;
    QStringList stoppedSummary() const override;

private:
    struct Candidate
    {
        QString path;
        QList<const ServerHoldings::Copy *> copies;
    };
    void checkNext();
    void record(const Candidate &candidate, const ServerHoldings::Copy &copy);
    void notRecorded(const Candidate &candidate, const QString &reason);
    void end();
    QString summaryLine() const;

    FileCache &m_cache;
    const bool m_deep;
    UploadedIds m_ids;
    QList<Candidate> m_candidates;
    qsizetype m_next = 0;
    QList<FileHandle> m_recorded;
    QList<UploadedIds::Entry> m_locations;
    int m_notRecorded = 0;
    int m_notHere = 0;
};
