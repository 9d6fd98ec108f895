#include "headless/CommandLine.h"
#include "headless/HeadlessHoldings.h"

#include "backup/BackupRun.h"
#include "backup/BackupSession.h"
#include "backup/VerifyJob.h"

// "--job verify [--deep] [--repair]": whether the server still holds every file the file cache
// records; 0 when it holds them all, 1 otherwise (each missing or damaged file is named).
void runVerifyJob(HeadlessContext &context, HeadlessJob::Finish finish)
{
    runHoldingsJob(context, std::move(finish),
                   [](HeadlessContext &context, Destination &destination, const QString &backupFolderId) {
                       const CommandLine &line = context.commandLine;
                       return std::make_unique<VerifyJob>(destination, context.session.backupRun().fileCache(),
                                                          backupFolderId,
                                                          VerifyJob::Options{line.deep, line.repair});
                   });
}
