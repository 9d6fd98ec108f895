/*
 * Compares each record of the file cache with the server's listing and gives it one verdict.
 * start() works out where each file should be and asks for just those server folders;
 * holdingsLoaded() then settles the records from the listing or, in a deep run, queues those found
 * for download. deepNext() works through that queue one check at a time, each ending in settle()
 * and a further call of deepNext(), until end() repairs the cache if asked and finishes the job.
 * m_records and m_places run in parallel by index, and the queued checks point into the listing
 * held by m_holdings.
 */
#include "backup/VerifyJob.h"

#include "backup/BackupSummary.h"
#include "platform/FileHandle.h"

#include <QDir>

VerifyJob::VerifyJob(Destination &destination, FileCache &cache, const QString &backupFolderId,
                     Options options, QObject *parent)
    : HoldingsJob(destination, backupFolderId, parent)
    , m_cache(cache)
    , m_options(options)
{
}

VerifyJob::~VerifyJob() = default;

void VerifyJob::start()
{
    begin();
    m_records = m_cache.records();
    // Nothing of an earlier run may remain: old counts would falsify the summary, old repairs
    // would take records out of the cache, and old checks point into an earlier listing.
    m_counts.clear();
    m_settled = 0;
    m_deep.clear();
    m_nextDeep = 0;
    m_toRepair.clear();
    m_places.clear();
    m_places.reserve(m_records.size());
    ServerHoldings::Wanted wanted;
    wanted.digests = m_options.deep;
    {
        // Given back before the progress takes its share: the ids are the larger part.
        const UploadedIds ids = UploadedIds::read();
        for (const FileCache::Record &record : std::as_const(m_records)) {
            const FileHandle file(record.path);
            // The ids count only when path, time and size all equal the record's. A file uploaded
            // again with another time, whose new ids were not kept, is therefore looked for by
            // folder and name.
            Place place{ids.find(record.path, record.modified, record.size), QString(), file.name()};
            if (place.uploaded)
                wanted.folderIds.insert(place.uploaded->folderId);
            else // the folder's text kept once for all its files
                place.folder = *wanted.deviceFolders.insert(file.parentNativePath());
            m_places.append(std::move(place));
        }
    }
    QList<ProgressModel::FileProgress> files;
    files.reserve(m_records.size());
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        ProgressModel::FileProgress progress;
        progress.path = m_records.at(i).path;
        progress.name = m_places.at(i).name;
        // Bytes count only where they are sent down.
        progress.size = m_options.deep ? qMax<qint64>(m_records.at(i).size, 0) : 0;
        files.append(progress);
    }
    m_progress.addFiles(files);
    files = {};
    // Asked for last, because holdingsLoaded() reads the places and settles files in the progress,
    // so both must be filled by then.
    m_holdings.load(m_backupFolderId, wanted);
}

void VerifyJob::holdingsLoaded()
{
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        const FileCache::Record &record = m_records.at(i);
        const Place &place = m_places.at(i);
        QList<const ServerHoldings::Copy *> named;
        // A recorded id decides alone: when the listing does not hold it the file is missing, even
        // if another file of its name is there.
        if (place.uploaded) {
            if (const ServerHoldings::Copy *byId = m_holdings.byId(place.uploaded->folderId, place.uploaded->fileId))
                named.append(byId);
        } else {
            named = m_holdings.copies(place.folder, place.name);
        }
        QList<const ServerHoldings::Copy *> sameSize;
        for (const ServerHoldings::Copy *candidate : std::as_const(named)) {
            // An unknown size, on either side, counts as a match. With 500 bytes recorded and
            // copies of 400 and 500, only the second stays; with the 400 alone the list ends up
            // empty and the verdict is Different.
            if (!candidate->file.size || record.size < 0 || *candidate->file.size == record.size)
                sameSize.append(candidate);
        }
        const ServerHoldings::Copy *copy = ServerHoldings::newest(sameSize);
        if (named.isEmpty()) {
            settle(record, Verdict::Missing);
        } else if (!copy) {
            // Each copy here has a size to read, since one without a size would have passed the
            // filter above.
            const ServerHoldings::Copy *other = ServerHoldings::newest(named);
            settle(record, Verdict::Different,
                   QStringLiteral("the server holds ") + QString::number(*other->file.size)
                       + QStringLiteral(" bytes, not ") + QString::number(record.size));
        } else if (m_options.deep) {
            // The check keeps a pointer to the copy, so the listing in m_holdings must not change
            // before the deep pass ends.
            m_deep.append(Check{record, copy});
        } else {
            settle(record, Verdict::Held);
        }
    }
    m_places = {};
    if (m_options.deep) {
        deepNext();
        return;
    }
    end();
}

void VerifyJob::deepNext()
{
    if (m_nextDeep >= m_deep.size()) {
        end();
        return;
    }
    const Check check = m_deep.at(m_nextDeep++);
    const FileHandle local(check.record.path);
    const bool here = local.exists();
    // A file that no longer has the recorded time and size cannot be held against its upload, so
    // its copy is not downloaded at all.
    if (here && (local.modificationTime() != check.record.modified || local.size() != check.record.size)) {
        settle(check.record, Verdict::ChangedHere);
        deepNext();
        return;
    }
    // The server's copy streams into its digest, written nowhere, and is held against the local
    // file as it comes: the bytes the same, the local file's SHA-256 is the server's copy's, for
    // one reading of the file and no second hash.
    const qsizetype position = m_nextDeep;
    // m_nextDeep already stands one past this check (1 during the first), so it serves as the
    // check's number. A callback that comes after the job stopped or moved on does nothing, and no
    // check is settled twice.
    const auto current = [this, position] { return isRunning() && m_nextDeep == position; };
    // Whichever callback runs must settle the check and call deepNext(), or the queue stands still
    // and end() is never reached. Without a local file the path is empty and deepSettle() does not
    // look at sameAsLocal.
    fetchChecked(
        *check.copy, FetchTarget{here ? check.record.path : QString(), true}, check.record.path,
        [this, check, here, current](const FetchedFile &server) {
            if (current())
                deepSettle(check, here, server);
        },
        [this, check, current](const QString &reason) {
            if (!current())
                return;
            settle(check.record, Verdict::Damaged, reason);
            deepNext();
        });
}

void VerifyJob::deepSettle(const Check &check, bool here, const FetchedFile &server)
{
    if (!here) {
        // Nothing here to compare with: the check against the server's own listing stands.
        settle(check.record, Verdict::Held);
        deepNext();
        return;
    }
    // The file may have been edited while the copy came down. Time and size are read again before
    // sameAsLocal is consulted, or such an edit would be reported as damage on the server.
    const FileHandle now(check.record.path);
    if (!server.localError.isEmpty() || now.modificationTime() != check.record.modified
        || now.size() != check.record.size) {
        settle(check.record, Verdict::ChangedHere);
    } else if (!server.sameAsLocal) {
        settle(check.record, Verdict::Damaged,
               QStringLiteral("the server's copy is not the file's content (SHA-256)"));
    } else {
        settle(check.record, Verdict::Held);
    }
    deepNext();
}

// Each record must come through here exactly once, as the summary and the progress rest on it.
// Held and ChangedHere return early; the other verdicts leave the switch by break and reach
// m_toRepair.
void VerifyJob::settle(const FileCache::Record &record, Verdict verdict, const QString &detail)
{
    ++m_counts[verdict];
    ++m_settled;
    const QString suffix = detail.isEmpty() ? QString() : QStringLiteral(": ") + detail;
    switch (verdict) {
    case Verdict::Held:
        m_progress.fileSaved(record.path);
        emit fileLine(QStringLiteral("Held: ") + record.path, false);
        return;
    case Verdict::ChangedHere:
        m_progress.fileSaved(record.path);
        emit fileLine(QStringLiteral("Changed here since its upload: ") + record.path, false);
        return;
    case Verdict::Missing:
        m_progress.fileFailed(record.path, QStringLiteral("missing"));
        emit fileLine(QStringLiteral("Missing: ") + record.path, true);
        break;
    case Verdict::Different:
        m_progress.fileFailed(record.path, detail);
        emit fileLine(QStringLiteral("Different: ") + record.path + suffix, true);
        break;
    case Verdict::Damaged:
        m_progress.fileFailed(record.path, detail);
        emit fileLine(QStringLiteral("Damaged: ") + record.path + suffix, true);
        break;
    }
    m_toRepair.append(record);
}

QString VerifyJob::summaryLine(int files, const QHash<Verdict, int> &counts)
{
    QString line = QStringLiteral("Verified ") + BackupSummary::files(files) + QStringLiteral(": ")
        + BackupSummary::number(counts.value(Verdict::Held)) + QStringLiteral(" held, ")
        + BackupSummary::number(counts.value(Verdict::Missing)) + QStringLiteral(" missing");
    // Held and missing are named even at zero, the rest only when they occurred: 10 files may give
    // "8 held, 1 missing, 1 damaged".
    if (const int different = counts.value(Verdict::Different))
        line += QStringLiteral(", ") + BackupSummary::number(different) + QStringLiteral(" of another size");
    if (const int damaged = counts.value(Verdict::Damaged))
        line += QStringLiteral(", ") + BackupSummary::number(damaged) + QStringLiteral(" damaged");
    if (const int changed = counts.value(Verdict::ChangedHere))
        line += QStringLiteral(", ") + BackupSummary::number(changed) + QStringLiteral(" changed here since their upload");
    return line;
}

void VerifyJob::end()
{
    QStringList summary{summaryLine(int(m_records.size()), m_counts)};
    // Files changed here are not in m_toRepair, so a run with only those and held ones still ends
    // as Done. A successful repair does not turn Failed into Done: the copies are still lacking on
    // the server.
    const bool allHeld = m_toRepair.isEmpty();
    if (m_options.repair && !allHeld) {
        const QString error = m_cache.removeRecords(m_toRepair);
        if (!error.isNull()) {
            summary.append(QStringLiteral("The file cache was not repaired: ") + error);
        } else {
            summary.append(QStringLiteral("Took ") + BackupSummary::files(int(m_toRepair.size()))
                           + QStringLiteral(" out of the file cache: the next backup sends ")
                           + (m_toRepair.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"))
                           + QStringLiteral(" again."));
        }
    }
    finish(allHeld ? Outcome::Done : Outcome::Failed, summary);
}

QStringList VerifyJob::stoppedSummary() const
{
    // Counts the files settled so far, not all records, so that the figures add up: stopped after
    // 40 of 100, the line speaks of 40.
    QString line = summaryLine(m_settled, m_counts);
    line[0] = line[0].toLower();
    return {QStringLiteral("Stopped: ") + line};
}
