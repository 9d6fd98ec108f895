#include "headless/CommandLine.h"
#include "headless/ConsoleLine.h"
#include "headless/HeadlessJob.h"
#include "headless/HeadlessLogin.h"
#include "headless/HeadlessPresenter.h"
#include "headless/PipedProgress.h"

#include "shell/MainCanvas.h"
#include "views/BackupRun.h"
#include "views/BatchUpload.h"
#include "views/VXBackupCaptureView.h"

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
    context.console.printLine(QStringLiteral("Stopped: ") + BackupSummary::number(summary.saved)
                              + QStringLiteral(" saved, ") + BackupSummary::number(summary.pending)
                              + QStringLiteral(" pending"));
    printSummary(context, summary);
}

// The progress line on a terminal (piped: a line per file and state) and the outage texts, as
// the window shows them.
void showProgress(HeadlessContext &context, QObject *job, const ProgressModel &progress)
{
    if (!context.console.isTerminal()) {
        new PipedProgress(progress, context.console, job);
    }
    QObject::connect(&progress, &ProgressModel::changed, job, [&context, &progress] {
        if (progress.isActive()) {
            context.console.progress(progress.progressLine());
        } else {
            context.console.progress(progress.progressLine(), true);
            context.console.progressEnded();
        }
    });
    QObject::connect(&progress, &ProgressModel::outageChanged, job, [&context, &progress] {
        if (const QString text = progress.outageText(); !text.isEmpty()) {
            context.console.printLine(text);
        }
    });
}

} // namespace

// "--job backup": logs in with the launch arguments and the profile, chooses the backup folder
// and document type (--capture-queue, --document-type: a name or an id), runs one backup as
// the Backup button does and ends with the save and its summary: 0 when it completed or found
// nothing to upload, 1 when it failed, 4 when it gave up because the server could not be
// reached, and the codes of the login (see logInForLists).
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
                         printSummary(context, batch.lastSummary());
                         end(outcome != BatchUpload::Outcome::Failed ? HeadlessExit::DONE
                             : batch.progress().outage() == ProgressModel::Outage::GivenUp
                                 ? HeadlessExit::SERVER_UNREACHABLE
                                 : HeadlessExit::JOB_FAILED);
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
