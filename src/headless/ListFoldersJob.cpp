#include "headless/HeadlessJob.h"

#include "shell/MainCanvas.h"
#include "views/VXBackupSystemView.h"

// "--job list-folders": prints the folders a backup would visit, one native path a line, in the
// order the System menu's folder listing writes them to the client log. Needs no login.
void runListFoldersJob(HeadlessContext &context, HeadlessJob::Finish finish)
{
    const QStringList lines =
        VXBackupSystemView::foldersToProcessListing(context.canvas.getBackupAllFolders());
    for (const QString &line : lines) {
        context.out << line << '\n';
    }
    context.out.flush();
    finish(HeadlessExit::DONE);
}
