#include "headless/CommandLine.h"
#include "headless/ConsoleLine.h"
#include "headless/HeadlessJob.h"
#include "headless/HeadlessLogin.h"
#include "headless/HeadlessPresenter.h"
#include "headless/PipedProgress.h"

#include "backup/BackupSession.h"

#include <QObject>

#include <memory>

namespace {

// Chooses the box entry the command line names (label or id); without a name the box keeps
// what its selection rules chose. False, with the reason printed, when no entry has the name.
bool choose(HeadlessContext &context, const QString &wanted, const char *what,
            bool (BatchUpload::*select)(const QString &), BatchUpload &batch)
{
    if (wanted.isEmpty() || (batch.*select)(wanted)) {
        return true;
    }
    context.err << "vxbackup: the server has no " << what << " '" << wanted
                << "' (--job list-queues lists them)\n";
    context.err.flush();
    return false;
}

void printSummary(HeadlessContext &context, const BackupSummary &summary)
{
    for (const QString &line : summary.lines()) {
        context.console.printLine(line);
    }
}

// "Stopped: 12 saved, 8 pending" and the summary.
void printStopped(HeadlessContext &context, const BackupSummary &summary)
{
    context.console.printLine(BackupSummary::stoppedLine(summary.saved, summary.pending));
    printSummary(context, summary);
}

// The progress line on a terminal (piped: a line per file and state) and the outage texts, as
// the window shows them. While the queue waits for the server its text takes the place of the
// progress line; piped, it is printed once per attempt, and the give-up once (with the save's
// end).
void showProgress(HeadlessContext &context, QObject *job, const ProgressModel &progress)
{
    if (!context.console.isTerminal()) {
        new PipedProgress(progress, context.console, job);
    }
    QObject::connect(&progress, &ProgressModel::changed, job, [&context, &progress] {
        if (progress.outage() == ProgressModel::Outage::Retrying) {
            context.console.progress(progress.outageText());
        } else if (progress.isActive()) {
            context.console.progress([&progress] { return progress.progressLine(); });
        } else {
            context.console.progress([&progress] { return progress.progressLine(); }, true);
            context.console.progressEnded();
        }
    });
    QObject::connect(&progress, &ProgressModel::outageChanged, job, [&context, &progress] {
        if (progress.outage() != ProgressModel::Outage::Retrying) {
            return;
        }
        if (context.console.isTerminal()) {
            context.console.progress(progress.outageText(), true);
        } else {
            context.console.printLine(progress.outageText());
        }
    });
}

int exitCode(BatchUpload::Outcome outcome)
{
    switch (outcome) {
    case BatchUpload::Outcome::Complete:
    case BatchUpload::Outcome::NothingToUpload:
        return HeadlessExit::DONE;
    case BatchUpload::Outcome::Unreachable:
        return HeadlessExit::SERVER_UNREACHABLE;
    case BatchUpload::Outcome::Failed:
    case BatchUpload::Outcome::Stopped:
        break;
    }
    return HeadlessExit::JOB_FAILED;
}

} // namespace

// "--job backup": logs in with the launch arguments and the profile, chooses the backup folder
// and document type (--capture-queue, --document-type: a name or an id), runs one backup as
// the Backup button does and ends with the save and its summary: 0 when it completed or found
// nothing to upload, 1 when it failed, 4 when it gave up because the server could not be
// reached for the outage's give-up time, and the codes of the login (see logInForLists).
void runBackupJob(HeadlessContext &context, HeadlessJob::Finish finish)
{
    BackupSession &session = context.session;
    BatchUpload &batch = session.batchUpload();
    QObject *job = newHeadlessJobOwner(context);
    const HeadlessJob::Finish end = headlessJobEnd(job, finish);
    auto started = std::make_shared<bool>(false);
    auto stopping = std::make_shared<bool>(false);

    showProgress(context, job, session.progress());
    QObject::connect(&session, &BackupSession::finished, job,
                     [&context, &session, started, stopping, end](BackupSession::Outcome outcome,
                                                                  const BackupSummary &summary,
                                                                  const QString &message) {
                         if (*stopping) {
                             printStopped(context, summary);
                             end(HeadlessExit::STOPPED);
                             return;
                         }
                         if (!*started) {
                             return;
                         }
                         // "Backup complete. ..." was a dialog already.
                         if (!message.isEmpty() && !context.presenter.hasShown(message)) {
                             context.console.printLine(message);
                         }
                         if (const QString line = session.progress().finalLine();
                             !line.isEmpty() && line != message) {
                             context.console.printLine(line);
                         }
                         printSummary(context, summary);
                         end(exitCode(outcome));
                     });

    // A stop signal: the save under way ends at once, its confirmed uploads recorded; before
    // the save, what the run has found stays pending. Either way the session's end prints the
    // summary.
    context.stop = [&session, stopping] {
        *stopping = true;
        session.stopNow();
    };

    logInForLists(
        context, job,
        [&context, &batch, &session, started, end] {
            const CommandLine &commandLine = context.commandLine;
            if (!choose(context, commandLine.captureQueue, "backup folder",
                        &BatchUpload::selectCaptureQueue, batch)
                || !choose(context, commandLine.documentType, "document type",
                           &BatchUpload::selectDocumentType, batch)) {
                end(HeadlessExit::JOB_FAILED);
                return;
            }
            if (!commandLine.batchName.isEmpty()) {
                batch.selectBatchName(-1);
                batch.setBatchNameText(commandLine.batchName);
            }
            *started = true;
            session.start();
        },
        end);
}
