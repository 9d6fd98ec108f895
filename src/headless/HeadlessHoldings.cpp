/*
 * Runs a job that checks a backup against the server, as a chain of callbacks on the event loop.
 * runHoldingsJob makes an owner object, hangs the run on it and starts the login; once the lists
 * have arrived, the folder is looked up and the job is made, connected and started. The job's
 * finished signal prints the summary and ends the job, which also schedules the owner, and the run
 * with it, for deletion.
 */
#include "headless/HeadlessHoldings.h"

#include "headless/CommandLine.h"
#include "headless/ConsoleLine.h"
#include "headless/HeadlessLogin.h"

#include "access/DataSource.h"
#include "access/ServerDestination.h"
#include "backup/BackupSession.h"
#include "backup/BatchUpload.h"
#include "backup/HoldingsJob.h"

#include <QObject>

namespace {

// The destination and the job on it, the job going first: it may still call the destination
// as it goes.
class HoldingsRun : public QObject
{
public:
    explicit HoldingsRun(QObject *parent)
        : QObject(parent)
        , destination(*DataSource::getInstance())
    {
    }
    // Members are destroyed in reverse order of declaration, so the job would go first anyway; the
    // reset keeps that true if the fields are ever reordered.
    ~HoldingsRun() override { job.reset(); }

    ServerDestination destination;
    std::unique_ptr<HoldingsJob> job;
};

void showProgress(HeadlessContext &context, QObject *owner, HoldingsJob &job)
{
    // These references are captured by reference, which binds the lambdas to the objects
    // themselves, so they outlive this function's return.
    ConsoleLine &console = context.console;
    const ProgressModel &progress = job.progress();
    QObject::connect(&job, &HoldingsJob::fileLine, owner, [&console](const QString &line, bool problem) {
        if (problem || !console.isTerminal())
            console.printLine(line);
    });
    if (!console.isTerminal())
        return;
    QObject::connect(&progress, &ProgressModel::changed, owner, [&console, &progress] {
        if (progress.isActive()) {
            console.progress([&progress] { return progress.progressLine(); });
        } else {
            console.progress([&progress] { return progress.progressLine(); }, true);
            console.progressEnded();
        }
    });
}

int exitCode(HoldingsJob::Outcome outcome)
{
    switch (outcome) {
    case HoldingsJob::Outcome::Done:
        return HeadlessExit::DONE;
    case HoldingsJob::Outcome::Stopped:
        return HeadlessExit::STOPPED;
    case HoldingsJob::Outcome::Failed:
        // Leaves the switch for the shared return below, so an unexpected value also counts as
        // failed.
        break;
    }
    return HeadlessExit::JOB_FAILED;
}

} // namespace

void runHoldingsJob(HeadlessContext &context, HeadlessJob::Finish finish, MakeHoldingsJob make)
{
    BatchUpload &batch = context.session.batchUpload();
    QObject *owner = newHeadlessJobOwner(context);
    const HeadlessJob::Finish end = headlessJobEnd(owner, finish);
    // A child of the owner, whose deletion is deferred by `end`, so the job still exists while its
    // own finished handler is returning.
    auto *run = new HoldingsRun(owner);
    logInForLists(
        context, owner,
        [&context, &batch, owner, run, make, end] {
            const QString wanted = context.commandLine.captureQueue;
            const BatchUpload::Entry *queue = batch.selectCaptureQueue(wanted) ? batch.captureQueues().selection() : nullptr;
            if (!queue) {
                context.err << "vxbackup: the server has no backup folder '" << wanted
                            << "' (--job list-queues lists them)\n";
                context.err.flush();
                end(HeadlessExit::JOB_FAILED);
                return;
            }
            // Made only now because the folder's id is known only after the login has brought the
            // lists.
            run->job = make(context, run->destination, queue->data);
            HoldingsJob &job = *run->job;
            showProgress(context, owner, job);
            // Connected before start(), so that a job finishing within start() would still be
            // heard.
            QObject::connect(&job, &HoldingsJob::finished, owner,
                             [&context, end](HoldingsJob::Outcome outcome, const QStringList &summary) {
                                 for (const QString &line : summary)
                                     context.console.printLine(line);
                                 end(exitCode(outcome));
                             });
            context.stop = [&job] { job.stop(); };
            job.start();
        },
        end);
}
