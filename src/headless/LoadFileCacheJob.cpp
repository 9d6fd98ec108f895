#include "headless/HeadlessJob.h"
#include "headless/HeadlessLogin.h"

#include "backup/BackupSession.h"

// "--job load-file-cache": marks every eligible file now on the device as backed up without
// uploading anything, as the System menu's "Load File Cache" does. The status texts are printed
// as they change; the job ends with 0 once "Loading of the file cache is complete." has been
// shown, or with 1 when the search for files fails or the cache cannot be written. Needs no login.
void runLoadFileCacheJob(HeadlessContext &context, HeadlessJob::Finish finish)
{
    QObject *job = newHeadlessJobOwner(context);
    const HeadlessJob::Finish end = headlessJobEnd(job, finish);
    QObject::connect(&context.session, &BackupSession::finished, job,
                     [end](BackupSession::Outcome outcome) {
                         end(outcome == BackupSession::Outcome::Complete ? HeadlessExit::DONE
                                                                         : HeadlessExit::JOB_FAILED);
                     });
    context.session.start(BackupSession::Job::LoadFileCache);
}
