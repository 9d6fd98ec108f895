#include "headless/CommandLine.h"
#include "headless/HeadlessHoldings.h"

#include "backup/RestoreJob.h"

#include <QDir>

// "--job restore --to DIR [--folder DEVICE_PATH]...": the newest copy of each file of those
// device folders (all by default) into DIR; 0 when every file was restored or already there, 1
// when one was not or a name was refused.
void runRestoreJob(HeadlessContext &context, HeadlessJob::Finish finish)
{
    runHoldingsJob(context, std::move(finish),
                   [](HeadlessContext &context, Destination &destination, const QString &backupFolderId) {
                       const CommandLine &line = context.commandLine;
                       RestoreJob::Options options;
                       options.targetFolder = QDir(line.restoreTo).absolutePath();
                       options.deviceFolders = line.folders;
                       return std::make_unique<RestoreJob>(destination, backupFolderId, options);
                   });
}
