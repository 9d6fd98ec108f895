#pragma once

#include "backup/FileCache.h"
#include "backup/HoldingsJob.h"
#include "backup/UploadedIds.h"

#include <QHash>
#include <QList>

#include <optional>

// Whether the server still holds what the file cache says was backed up. Each record's file
// must be in a server folder under the backup folder that is named with its device folder's
// native path, under its name and, where the listing gives sizes, with the size recorded; a
// file whose server id was kept at its upload (UploadedIds) is looked up by that id instead.
// With `deep`, each held file is also streamed down, hashed and compared with the local file
// byte for byte, which settles that the two have one SHA-256 (a file changed here since its
// upload is reported as changed, not damaged; one no longer here is compared with the SHA-256
// the server lists, where it lists one). With `repair`
// the records of the missing, different and damaged files are taken out of the cache, so that
// the next backup sends them again.
class VerifyJob : public HoldingsJob
{
    Q_OBJECT

public:
    enum class Verdict {
        Held,
        Missing,     // no such file where it should be
        Different,   // a file of that name, but of another size
        Damaged,     // its bytes are not the local file's (deep)
        ChangedHere, // the local file changed since its upload: not compared (deep)
    };
    struct Options
    {
        bool deep = false;
        bool repair = false;
    };

    VerifyJob(Destination &destination, FileCache &cache, const QString &backupFolderId,
              Options options, QObject *parent = nullptr);
    ~VerifyJob() override;

    void start() override;

    int count(Verdict verdict) const { return m_counts.value(verdict); }
    // "Verified 4,312 files: 4,310 held, 2 missing", with the other outcomes that occurred.
    static QString summaryLine(int files, const QHash<Verdict, int> &counts);

protected:
    void holdingsLoaded() override;
    QStringList stoppedSummary() const override;

private:
    // Where a record's file is looked for: by the ids its upload was given, else by its device
    // folder and its name.
    struct Place
    {
        std::optional<UploadedIds::Location> uploaded;
        QString folder;
        QString name;
    };
    struct Check
    {
        FileCache::Record record;
        const ServerHoldings::Copy *copy = nullptr;
    };
    void deepNext();
    // Settles the check from the server's copy streamed down, held against the local file where
    // it is `here`.
    void deepSettle(const Check &check, bool here, const FetchedFile &server);
    void settle(const FileCache::Record &record, Verdict verdict, const QString &detail = QString());
    void end();

    FileCache &m_cache;
    const Options m_options;
    QList<FileCache::Record> m_records;
    QList<Place> m_places; // of each record, while the server is listed
    QList<Check> m_deep;
    qsizetype m_nextDeep = 0;
    QList<FileCache::Record> m_toRepair;
    QHash<Verdict, int> m_counts;
    int m_settled = 0;
};
