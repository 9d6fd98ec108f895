/*
 * Plans where each server file belongs under the target folder, then settles the plan's files
 * strictly one at a time. restoreNext() takes a file, tryPlace() looks for a free name or finds
 * the same content already there, and download() fetches into a partial file that is renamed when
 * whole. Each path ends in one of the settle methods, which count the result and call
 * restoreNext() again. What already holds a file's place is left alone, and the restored file
 * takes a marked name beside it.
 */
#include "backup/RestoreJob.h"

#include "backup/BackupSummary.h"
#include "backup/RestorePlace.h"
#include "platform/FileHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {
// More marked names than this in one place: something else is wrong.
constexpr int MAX_ATTEMPTS = 100;
} // namespace

RestoreJob::RestoreJob(Destination &destination, const QString &backupFolderId, Options options,
                       QObject *parent)
    : HoldingsJob(destination, backupFolderId, parent)
    , m_options(std::move(options))
{
}

RestoreJob::~RestoreJob() = default;

void RestoreJob::start()
{
    begin();
    m_ids = UploadedIds::read();
    m_plan.clear();
    m_next = 0;
    m_restored = m_alreadyThere = m_failed = m_refused = 0;
    ServerHoldings::Wanted wanted;
    // An empty list of device folders means everything. isChosen() and placeOf() read it the same
    // way, and the three must agree.
    if (m_options.deviceFolders.isEmpty()) {
        wanted.everyFolder = true;
    } else {
        wanted.folderTrees = m_options.deviceFolders;
        // Files of the chosen folders that a Save put into a batch folder.
        for (const QString &folderId : m_ids.folderIds())
            wanted.folderIds.insert(folderId);
    }
    m_holdings.load(m_backupFolderId, wanted);
}

bool RestoreJob::isChosen(const QString &deviceFolder) const
{
    if (m_options.deviceFolders.isEmpty())
        return true;
    return std::any_of(m_options.deviceFolders.cbegin(), m_options.deviceFolders.cend(),
                       [&deviceFolder](const QString &tree) { return ServerHoldings::isInside(deviceFolder, tree); });
}

// Tells whether the copy is to be restored, and fills in its folder and name. The name is the
// server's in each case; a kept upload id supplies only the folder. A batch file of unknown origin
// is restored only when no folders were chosen, since nothing shows that it belongs to one of
// them.
bool RestoreJob::placeOf(const ServerHoldings::Copy &copy, QString &deviceFolder, QString &name,
                         bool &batchFolder) const
{
    batchFolder = false;
    if (ServerHoldings::isDeviceFolderName(copy.folderName)) {
        deviceFolder = copy.folderName;
        name = copy.file.name;
    } else if (const UploadedIds::Entry *uploaded = m_ids.uploadedFrom(copy.folderId, copy.file.id)) {
        const FileHandle from(uploaded->path);
        deviceFolder = from.parentNativePath();
        name = copy.file.name;
    } else {
        // Where the files of this batch came from is not known here.
        deviceFolder = copy.folderName;
        name = copy.file.name;
        batchFolder = true;
        return m_options.deviceFolders.isEmpty();
    }
    return isChosen(deviceFolder);
}

void RestoreJob::holdingsLoaded()
{
    // The newest copy of each place.
    QHash<QString, qsizetype> chosen; // target folder, tab, name -> index into m_plan
    const QDir target(m_options.targetFolder);
    for (const ServerHoldings::Copy &copy : m_holdings.files()) {
        QString deviceFolder;
        QString name;
        bool batchFolder = false;
        if (!placeOf(copy, deviceFolder, name, batchFolder))
            continue;
        QString why;
        // Names from the server pass RestorePlace before a path is built from them. A batch
        // folder's name is taken as a single folder, while a device folder's path becomes a list
        // of folders under the target. A refused file never enters the plan or the progress, only
        // m_refused and the summary.
        const std::optional<QStringList> folders =
            batchFolder ? (RestorePlace::isAcceptableName(deviceFolder, &why) ? std::optional(QStringList{deviceFolder})
                                                                              : std::nullopt)
                        : RestorePlace::folders(deviceFolder, &why);
        if (!folders || !RestorePlace::isAcceptableName(name, &why)) {
            ++m_refused;
            emit fileLine(QStringLiteral("Refused: '") + name + QStringLiteral("' in '") + deviceFolder
                              + QStringLiteral("': ") + why,
                          true);
            continue;
        }
        const QString folder = QDir::cleanPath(target.filePath(folders->join(QLatin1Char('/'))));
        // The tab keeps folder and name apart: "/r/a" with "bc" and "/r/ab" with "c" would
        // otherwise both give "/r/abc".
        const QString key = folder + QLatin1Char('\t') + name;
        if (const auto known = chosen.constFind(key); known != chosen.constEnd()) {
            // A newer copy replaces the pointer but keeps the plan's position, so the indexes in
            // `chosen` stay right. The pointers lead into m_holdings, which must stay as loaded
            // until the job ends.
            Planned &earlier = m_plan[*known];
            if (ServerHoldings::isNewer(copy, *earlier.copy))
                earlier.copy = &copy;
            continue;
        }
        chosen.insert(key, m_plan.size());
        m_plan.append(Planned{&copy, folder, name});
    }
    QList<ProgressModel::FileProgress> files;
    for (const Planned &file : std::as_const(m_plan)) {
        ProgressModel::FileProgress progress;
        // This path is the file's key in m_progress. The settle methods must build the same
        // string, even when the file ends up under a marked name.
        progress.path = QDir::toNativeSeparators(QDir(file.folder).filePath(file.name));
        progress.name = file.name;
        progress.size = file.copy->file.size.value_or(0);
        files.append(progress);
    }
    m_progress.addFiles(files);
    restoreNext();
}

// m_next moves on as the file is taken, so the file under way is m_plan.at(m_next - 1), which
// settleAlreadyThere() and settleFailed() rely on. One failed or refused file makes the whole
// outcome Failed, however many were restored.
void RestoreJob::restoreNext()
{
    if (m_next >= m_plan.size()) {
        finish(m_failed == 0 && m_refused == 0 ? Outcome::Done : Outcome::Failed, {summaryLine()});
        return;
    }
    const Planned file = m_plan.at(m_next++);
    if (!QDir().mkpath(file.folder)) {
        settleFailed(QDir(file.folder).filePath(file.name),
                     QStringLiteral("its folder cannot be made"));
        return;
    }
    tryPlace(file, 1);
}

// Attempt 1 is the file's own name; attempt 3 asks restoredName() for number 2. A marked file with
// the same content also counts as already there, so it is not fetched again.
void RestoreJob::tryPlace(const Planned &file, int attempt)
{
    const QString name = attempt == 1 ? file.name : RestorePlace::restoredName(file.name, m_options.today, attempt - 1);
    const QString path = QDir(file.folder).filePath(name);
    const QFileInfo there(path);
    // exists() follows links and is false for one whose target is gone; isSymLink() makes such a
    // link count as a taken place.
    if (!there.exists() && !there.isSymLink()) {
        download(file, path);
        return;
    }
    const DestinationEntry &server = file.copy->file;
    // Captures by value, as the digest or the download may answer after tryPlace() has returned.
    // Attempt 100 is the last, with number 99.
    const auto another = [this, file, attempt, path] {
        if (attempt >= MAX_ATTEMPTS) {
            settleFailed(path, QStringLiteral("too many files hold its place"));
            return;
        }
        tryPlace(file, attempt + 1);
    };
    // Settles the cheap cases without reading content. When the server lists no size, the content
    // has to decide.
    if (!there.isFile() || (server.size && there.size() != *server.size)) {
        another();
        return;
    }
    // A listed digest needs only the local file to be read and saves the download.
    if (!server.sha256.isEmpty()) {
        digestOf(path, [this, server, path, another](const FileDigest::Result &local) {
            if (local.sha256 == server.sha256)
                settleAlreadyThere(path);
            else
                another();
        });
        return;
    }
    // The server lists no digest: its copy is streamed and held against the file there.
    fetchChecked(
        *file.copy, FetchTarget{path, true}, QDir::toNativeSeparators(QDir(file.folder).filePath(file.name)),
        [this, path, another](const FetchedFile &fetched) {
            // Only a finished comparison may lead to another name. If the fetch fails, the file
            // counts as failed, because it stays unknown whether the one there is the same.
            if (fetched.sameAsLocal)
                settleAlreadyThere(path);
            else
                another();
        },
        [this, path](const QString &reason) { settleFailed(path, reason); });
}

// The partial file lies in the same folder as the final one, so putting it in place is a plain
// rename, and the final name never shows a half-written file.
void RestoreJob::download(const Planned &file, const QString &finalPath)
{
    const QString partial = QDir(file.folder).filePath(RestorePlace::partialName(QFileInfo(finalPath).fileName()));
    // Set before the fetch begins, so that cleanUpAfterStop() can remove the file if the job is
    // stopped midway.
    m_partial = partial;
    fetchChecked(
        *file.copy, FetchTarget{partial}, QDir::toNativeSeparators(QDir(file.folder).filePath(file.name)),
        [this, file, finalPath, partial](const FetchedFile &) {
            m_partial.clear();
            // rename() never replaces a file: one that appeared meanwhile stays.
            if (!QFile::rename(partial, finalPath)) {
                QFile::remove(partial);
                settleFailed(finalPath, QStringLiteral("it cannot be put in its place"));
                return;
            }
            // setFileTime() needs an open file, and ReadWrite opens it without emptying it, as
            // WriteOnly would. If it cannot be opened, the file keeps its new time and still
            // counts as restored.
            if (file.copy->file.modified) {
                QFile restored(finalPath);
                if (restored.open(QIODevice::ReadWrite))
                    restored.setFileTime(*file.copy->file.modified, QFileDevice::FileModificationTime);
            }
            settleRestored(file, finalPath);
        },
        [this, finalPath, partial](const QString &reason) {
            QFile::remove(partial);
            m_partial.clear();
            settleFailed(finalPath, reason);
        });
}

// The progress is told the planned path, its key, while the line shows the path the file really
// got.
void RestoreJob::settleRestored(const Planned &file, const QString &finalPath)
{
    ++m_restored;
    m_progress.fileSaved(QDir::toNativeSeparators(QDir(file.folder).filePath(file.name)));
    emit fileLine(QStringLiteral("Restored ") + QDir::toNativeSeparators(finalPath), false);
    restoreNext();
}

void RestoreJob::settleAlreadyThere(const QString &path)
{
    ++m_alreadyThere;
    const Planned &file = m_plan.at(m_next - 1);
    m_progress.fileSaved(QDir::toNativeSeparators(QDir(file.folder).filePath(file.name)));
    emit fileLine(QStringLiteral("Already there: ") + QDir::toNativeSeparators(path), false);
    restoreNext();
}

// `path` is the place that was tried and may carry a marked name; the progress entry is found
// through the plan instead.
void RestoreJob::settleFailed(const QString &path, const QString &reason)
{
    ++m_failed;
    const Planned &file = m_plan.at(m_next - 1);
    m_progress.fileFailed(QDir::toNativeSeparators(QDir(file.folder).filePath(file.name)), reason);
    emit fileLine(QStringLiteral("Not restored: ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason,
                  true);
    restoreNext();
}

// Refused files are outside the plan and are added to the total: 9 planned and 1 refused, with 6
// restored, 2 already there and 1 failed, reads 6 of 10 and then lists the other 4. After a stop
// the parts add up to less, as the files not reached are in none of them.
QString RestoreJob::summaryLine() const
{
    QString line = QStringLiteral("Restored ") + BackupSummary::number(m_restored) + QStringLiteral(" of ")
        + BackupSummary::files(int(m_plan.size()) + m_refused) + QStringLiteral(" into ")
        + QDir::toNativeSeparators(m_options.targetFolder);
    QStringList parts;
    if (m_alreadyThere)
        parts.append(BackupSummary::number(m_alreadyThere) + QStringLiteral(" already there"));
    if (m_failed)
        parts.append(BackupSummary::number(m_failed) + QStringLiteral(" not restored"));
    if (m_refused)
        parts.append(BackupSummary::number(m_refused) + QStringLiteral(" refused"));
    if (!parts.isEmpty())
        line += QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    return line;
}

// m_partial is empty unless a download is under way. The exchange clears it too, so a second call
// removes nothing.
void RestoreJob::cleanUpAfterStop()
{
    if (!m_partial.isEmpty())
        QFile::remove(std::exchange(m_partial, QString()));
}

QStringList RestoreJob::stoppedSummary() const
{
    QString line = summaryLine();
    // Lowers the first letter to follow "Stopped: ". The line always begins with "Restored", so
    // there is a first letter.
    line[0] = line[0].toLower();
    return {QStringLiteral("Stopped: ") + line};
}
