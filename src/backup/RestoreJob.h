#pragma once

#include "backup/HoldingsJob.h"
#include "backup/UploadedIds.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// Brings files back from the server into a target folder, with the device layout below it: for
// each file of the chosen device folders (all by default; a folder chosen includes the folders
// inside it), the newest copy the server holds (ServerHoldings::newest) is streamed into the
// place the device folder and its name give (RestorePlace). A file the server holds in a batch
// folder goes to the place its kept upload id names; one with no such id goes below a folder
// named with the batch name.
//
// Nothing is overwritten: an identical file in its place is skipped; a different one stays and
// the restored copy gets the "(restored DATE)" mark in its name. A download goes to a hidden
// name beside its place and is renamed only when it is whole and its size and SHA-256 are
// those the server lists, so that a restore stopped and started again finds every file it
// finished in place and fetches only the rest. Names that would lead out of the target folder
// are refused and reported.
class RestoreJob : public HoldingsJob
{
    Q_OBJECT

public:
    struct Options
    {
        QString targetFolder;
        QStringList deviceFolders; // empty: all
        QDate today = QDate::currentDate();
    };

    RestoreJob(Destination &destination, const QString &backupFolderId, Options options,
               QObject *parent = nullptr);
    ~RestoreJob() override;

    void start() override;

    int restored() const { return m_restored; }
    int alreadyThere() const { return m_alreadyThere; }
    int failed() const { return m_failed; }
    int refused() const { return m_refused; }

protected:
    void holdingsLoaded() override;
    void cleanUpAfterStop() override;
    QStringList stoppedSummary() const override;

private:
    struct Planned
    {
        const ServerHoldings::Copy *copy = nullptr;
        QString folder; // the target folder of the file
        QString name;
    };
    // The device folder and name a copy belongs to, or false when it is not to be restored.
    bool placeOf(const ServerHoldings::Copy &copy, QString &deviceFolder, QString &name,
                 bool &batchFolder) const;
    bool isChosen(const QString &deviceFolder) const;
    void restoreNext();
    // The place `name` (attempt n: with the restored mark) holds a file: is it this copy?
    void tryPlace(const Planned &file, int attempt);
    void download(const Planned &file, const QString &finalPath);
    void settleRestored(const Planned &file, const QString &finalPath);
    void settleAlreadyThere(const QString &path);
    void settleFailed(const QString &path, const QString &reason);
    QString summaryLine() const;

    const Options m_options;
    UploadedIds m_ids;
    QList<Planned> m_plan;
    qsizetype m_next = 0;
    QString m_partial; // the download under way
    int m_restored = 0;
    int m_alreadyThere = 0;
    int m_failed = 0;
    int m_refused = 0;
};
