#include "headless/HeadlessJob.h"

#include "window/MainCanvas.h"
#include "tabs/VXBackupCaptureView.h"

// "--job load-file-cache": marks every eligible file now on the device as backed up without
// uploading anything, as the System menu's "Load File Cache" does. The status texts are printed
// as they change; the job ends with 0 once "Loading of the file cache is complete." has been
// shown, or with 1 when the search for files fails or the cache cannot be written. Needs no login.
void runLoadFileCacheJob(HeadlessContext &context, HeadlessJob::Finish finish)
{
    BackupRun &run = context.canvas.getBackupView()->backupRun();
    QObject::connect(&run, &BackupRun::fileCacheLoaded, &run,
                     [finish]() { finish(HeadlessExit::DONE); });
    QObject::connect(&run, &BackupRun::walkFailed, &run,
                     [finish]() { finish(HeadlessExit::JOB_FAILED); });
    QObject::connect(&run, &BackupRun::fileCacheWriteFailed, &run,
                     [finish]() { finish(HeadlessExit::JOB_FAILED); });
    context.canvas.getBackupView()->importAllFiles(true);
}
