/*
 * Works in three stages: the server's listing is grouped into one candidate per local path, the
 * candidates are checked one after another, and the cache is written at the end. checkNext() takes
 * a candidate, and record() or notRecorded() settles it and calls checkNext() again, so one file
 * at a time is under way, also when a deep check waits for a download. Results gather in
 * m_recorded and m_locations; the cache itself is first touched in end().
 */
#include "backup/RebuildCacheJob.h"

#include "backup/BackupSummary.h"
#include "platform/FileHandle.h"

#include <QDir>
#include <QHash>

RebuildCacheJob::RebuildCacheJob(Destination &destination, FileCache &cache, const QString &backupFolderId,
                                 bool deep, QObject *parent)
    : HoldingsJob(destination, backupFolderId, parent)
    , m_cache(cache)
    , m_deep(deep)
{
}

RebuildCacheJob::~RebuildCacheJob() = default;

void RebuildCacheJob::holdingsFailed(const QString &reason)
{
    finish(Outcome::Failed, {reason, QStringLiteral("The file cache was left as it was.")});
}

// Empties what an earlier run gathered before loading. The candidates must go first, as they point
// at copies held by m_holdings. Digests are asked for only in a deep run.
void RebuildCacheJob::start()
{
    begin();
    m_ids = UploadedIds::read();
    m_candidates.clear();
    m_next = 0;
    m_recorded.clear();
    m_locations.clear();
    m_notRecorded = m_notHere = 0;
    ServerHoldings::Wanted wanted;
    wanted.everyFolder = true;
    wanted.digests = m_deep;
    m_holdings.load(m_backupFolderId, wanted);
}

// Groups the copies by native path, since several folders on the server can hold the same local
// file. A device folder's name gives the path directly; for other folders the kept upload ids must
// name it. A copy with neither is skipped and appears in no count of the summary.
void RebuildCacheJob::holdingsLoaded()
{
    QHash<QString, qsizetype> byPath;
    for (const ServerHoldings::Copy &copy : m_holdings.files()) {
        QString path;
        if (ServerHoldings::isDeviceFolderName(copy.folderName))
            path = QDir::toNativeSeparators(QDir(copy.folderName).filePath(copy.file.name));
        else if (const UploadedIds::Entry *uploaded = m_ids.uploadedFrom(copy.folderId, copy.file.id))
            path = uploaded->path;
        else
            continue; // a batch folder's file from a place not known here
        const auto known = byPath.constFind(path);
        if (known != byPath.constEnd()) {
            m_candidates[*known].copies.append(&copy);
            continue;
        }
        byPath.insert(path, m_candidates.size());
        m_candidates.append(Candidate{path, {&copy}});
    }
    QList<ProgressModel::FileProgress> files;
    for (const Candidate &candidate : std::as_const(m_candidates)) {
        ProgressModel::FileProgress file;
        file.path = candidate.path;
        file.name = FileHandle(candidate.path).name();
        // Without a deep check nothing is downloaded, so sizes stay 0 and the progress counts
        // files only.
        file.size = m_deep ? candidate.copies.first()->file.size.value_or(0) : 0;
        files.append(file);
    }
    m_progress.addFiles(files);
    checkNext();
}

void RebuildCacheJob::checkNext()
{
    if (m_next >= m_candidates.size()) {
        end();
        return;
    }
    const Candidate candidate = m_candidates.at(m_next++);
    const FileHandle local(candidate.path);
    // Settled as saved in the progress, because nothing went wrong and the file needs an outcome
    // for the totals to complete. It is not added to the cache.
    if (!local.exists() || local.isDirectory()) {
        ++m_notHere;
        m_progress.fileSaved(candidate.path);
        emit fileLine(QStringLiteral("Not on this device: ") + candidate.path, false);
        checkNext();
        return;
    }
    // Size is compared before age: for a local file of 500 bytes, an older copy of 500 is picked
    // over a newer one of 700. A copy listed without a size stays in, and in a run that is not
    // deep it is then accepted by its place alone.
    QList<const ServerHoldings::Copy *> sameSize;
    for (const ServerHoldings::Copy *copy : candidate.copies) {
        if (!copy->file.size || *copy->file.size == local.size())
            sameSize.append(copy);
    }
    const ServerHoldings::Copy *copy = ServerHoldings::newest(sameSize);
    if (!copy) {
        notRecorded(candidate, QStringLiteral("the server holds it with another size"));
        return;
    }
    if (!m_deep) {
        record(candidate, *copy);
        return;
    }
    // Streamed and held against the local file as it comes, written nowhere.
    fetchChecked(
        *copy, FetchTarget{candidate.path, true}, candidate.path,
        [this, candidate, copy](const FetchedFile &server) {
            // A local error is told as such, not as differing content. The candidate is captured
            // by value because the answer may come after checkNext() has returned.
            if (!server.localError.isEmpty())
                notRecorded(candidate, server.localError);
            else if (!server.sameAsLocal)
                notRecorded(candidate, QStringLiteral("the server's copy is not the file's content (SHA-256)"));
            else
                record(candidate, *copy);
        },
        [this, candidate](const QString &reason) { notRecorded(candidate, reason); });
}

// Notes the file's present time and size beside the server's ids for it. Both lists stay in memory
// until end().
void RebuildCacheJob::record(const Candidate &candidate, const ServerHoldings::Copy &copy)
{
    const FileHandle file(candidate.path);
    m_recorded.append(file);
    m_locations.append(UploadedIds::Entry{file.nativePath(), file.modificationTime(), file.size(),
                                          UploadedIds::Location{copy.folderId, copy.file.id}});
    m_progress.fileSaved(candidate.path);
    emit fileLine(QStringLiteral("Recorded ") + candidate.path, false);
    checkNext();
}

void RebuildCacheJob::notRecorded(const Candidate &candidate, const QString &reason)
{
    ++m_notRecorded;
    m_progress.fileFailed(candidate.path, reason);
    emit fileLine(QStringLiteral("Not recorded: ") + candidate.path + QStringLiteral(": ") + reason, true);
    checkNext();
}

// The order matters: the upload locations are appended only once the cache has been written, so a
// failed write adds none. A null error string means success. Files that were not recorded do not
// make the outcome Failed; the summary tells their number.
void RebuildCacheJob::end()
{
    m_cache.reset();
    for (const FileHandle &file : std::as_const(m_recorded))
        m_cache.addExaminedFile(file);
    if (const QString error = m_cache.writeFileCache(); !error.isNull()) {
        m_cache.release();
        finish(Outcome::Failed, {QStringLiteral("The file cache was not rebuilt: ") + error});
        return;
    }
    UploadedIds::append(m_locations);
    finish(Outcome::Done, {summaryLine()});
}

QString RebuildCacheJob::summaryLine() const
{
    QString line = QStringLiteral("Rebuilt the file cache: ") + BackupSummary::files(int(m_recorded.size()))
        + QStringLiteral(" the server holds recorded as backed up");
    if (m_notRecorded)
        line += QStringLiteral(", ") + BackupSummary::number(m_notRecorded)
            + QStringLiteral(" not recorded (the next backup sends ")
            + (m_notRecorded == 1 ? QStringLiteral("it)") : QStringLiteral("them)"));
    if (m_notHere)
        line += QStringLiteral(", ") + BackupSummary::number(m_notHere) + QStringLiteral(" not on this device");
    return line;
}

QStringList RebuildCacheJob::stoppedSummary() const
{
    return {QStringLiteral("Stopped: the file cache was left as it was.")};
}
