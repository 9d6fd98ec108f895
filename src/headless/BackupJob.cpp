#include "headless/CommandLine.h"
#include "headless/ConsoleLine.h"
#include "headless/HeadlessJob.h"
#include "headless/HeadlessLogin.h"
#include "headless/HeadlessPresenter.h"
#include "headless/PipedProgress.h"

#include "window/MainCanvas.h"
#include "backup/BackupRun.h"
#include "backup/BatchUpload.h"
#include "tabs/VXBackupCaptureView.h"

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
            context.console.progress(progress.progressLine());
        } else {
            context.console.progress(progress.progressLine(), true);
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
    VXBackupCaptureView *view = context.canvas.getBackupView();
    BatchUpload &batch = view->batchUpload();
    QObject *job = newHeadlessJobOwner(context);
    const HeadlessJob::Finish end = headlessJobEnd(job, finish);
    auto started = std::make_shared<bool>(false);
    auto stopping = std::make_shared<bool>(false);

    showProgress(context, job, batch.progress());
    QObject::connect(&batch, &BatchUpload::saveFinished, job,
                     [&context, &batch, started, stopping, end](BatchUpload::Outcome outcome,
                                                                const QString &message) {
                         if (!*started) {
                             return;
                         }
                         if (*stopping) {
                             printStopped(context, batch.lastSummary());
                             end(HeadlessExit::STOPPED);
                             return;
                         }
                         // "Backup complete. ..." was a dialog already.
                         if (!context.presenter.hasShown(message)) {
                             context.console.printLine(message);
                         }
                         if (const QString line = batch.progress().finalLine();
                             !line.isEmpty() && line != message) {
                             context.console.printLine(line);
                         }
                         printSummary(context, batch.lastSummary());
                         end(exitCode(outcome));
                     });
    QObject::connect(&view->backupRun(), &BackupRun::walkFailed, job, [&context, view, end] {
        BackupSummary summary;
        summary.ranAt = QDateTime::currentDateTime();
        summary.pending = int(view->backupRun().files().size());
        printSummary(context, summary);
        end(HeadlessExit::JOB_FAILED);
    });

    // A stop signal: the save under way ends at once, its confirmed uploads recorded (its end
    // prints the summary); before the save, what the run has found stays pending.
    context.stop = [&context, &batch, view, stopping, end] {
        *stopping = true;
        if (batch.isSaving()) {
            batch.stopNow();
            return;
        }
        batch.stopNow();
        BackupRun &run = view->backupRun();
        BackupSummary summary;
        summary.ranAt = QDateTime::currentDateTime();
        summary.pending = int(run.files().size() + run.filesToProcess().size());
        printStopped(context, summary);
        end(HeadlessExit::STOPPED);
    };

    logInForLists(
        context, job,
        [&context, &batch, view, started, end] {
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
            view->importAll_clickHandler();
        },
        end);
}
