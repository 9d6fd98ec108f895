#include "headless/CommandLine.h"
#include "headless/HeadlessHoldings.h"

#include "backup/BackupRun.h"
#include "backup/BackupSession.h"
#include "backup/RebuildCacheJob.h"

// "--job rebuild-cache [--deep]": the file cache made anew from what the server holds; 0 when
// it was written, 1 when the server could not be listed or the cache not written.
void runRebuildCacheJob(HeadlessContext &context, HeadlessJob::Finish finish)
{
    runHoldingsJob(context, std::move(finish),
                   [](HeadlessContext &context, Destination &destination, const QString &backupFolderId) {
                       return std::make_unique<RebuildCacheJob>(destination, context.session.backupRun().fileCache(),
                                                                backupFolderId, context.commandLine.deep);
                   });
}
