#include "headless/HeadlessJob.h"

#include "platform/FileHandle.h"
#include "platform/Host.h"
#include "backup/BackupSession.h"
#include "platform/ProfileParameters.h"
#include "backup/BackupSummary.h"
#include "backup/FolderDiscovery.h"

namespace {

// Why a backup passes over the folder's files although the listing names it, or empty when it
// visits the folder: the walk counts an ignored folder's own files and goes no deeper, and
// cannot look into a folder it may not list.
QString skipReasonOf(const QString &path, const QByteArray &storage)
{
    const FileHandle folder(path);
    if (!folder.exists()) {
        return QStringLiteral("does not exist");
    }
    if (!storage.isEmpty() && folder.fileId() == storage) {
        return QStringLiteral("the client's own storage folder");
    }
    if (FolderDiscovery::isIgnoredAncestorName(folder.name().toLower())
        || FolderDiscovery::hasParentToIgnore(folder)) {
        return BackupSummary::reasonText(SkipReason::IgnoredFolder);
    }
    bool readable = false;
    folder.listing(&readable);
    return readable ? QString() : QStringLiteral("cannot be read");
}

} // namespace

// "--job list-folders": prints the folders a backup would visit, one native path a line, in the
// order the System menu's folder listing writes them to the client log; a folder of that listing
// whose files the backup passes over is followed by a tab and the reason ("(skipped: ignored
// folder)"). Needs no login.
void runListFoldersJob(HeadlessContext &context, HeadlessJob::Finish finish)
{
    const QByteArray storage = FileHandle(Host::instance().storageDirectory()).fileId();
    const QStringList lines =
        FolderDiscovery::foldersToProcessListing(context.session.profile().getBackupAllFolders());
    for (const QString &line : lines) {
        context.out << line;
        if (const QString reason = skipReasonOf(line, storage); !reason.isEmpty()) {
            context.out << "\t(skipped: " << reason << ')';
        }
        context.out << '\n';
    }
    context.out.flush();
    finish(HeadlessExit::DONE);
}
