/*
 * The table that maps job names to their runners; both the lookup and the list of names walk it,
 * so an entry added there shows up in each.
 */
#include "headless/HeadlessJob.h"

const QList<HeadlessJob> &headlessJobs()
{
    // A new job is one line here and its runner.
    static const QList<HeadlessJob> jobs = {
        {QStringLiteral("backup"), runBackupJob},
        {QStringLiteral("list-folders"), runListFoldersJob},
        {QStringLiteral("list-queues"), runListQueuesJob},
        {QStringLiteral("load-file-cache"), runLoadFileCacheJob},
        {QStringLiteral("verify"), runVerifyJob},
        {QStringLiteral("restore"), runRestoreJob},
        {QStringLiteral("rebuild-cache"), runRebuildCacheJob},
    };
    return jobs;
}

const HeadlessJob *findHeadlessJob(const QString &name)
{
    for (const HeadlessJob &job : headlessJobs()) {
        if (job.name == name) {
            // Points into the static table, so it stays valid until the program exits; names must
            // match exactly, including case.
            return &job;
        }
    }
    return nullptr;
}

QStringList headlessJobNames()
{
    QStringList names;
    for (const HeadlessJob &job : headlessJobs()) {
        names.append(job.name);
    }
    return names;
}
