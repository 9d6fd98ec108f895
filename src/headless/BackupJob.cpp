#include "headless/CommandLine.h"
#include "headless/HeadlessJob.h"

#include "shell/LoginPopup.h"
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
    context.err << "vxbackup: the server has no " << what << " '" << wanted << "'\n";
    context.err.flush();
    return false;
}

} // namespace

// "--job backup": logs in with the launch arguments and the profile, chooses the backup folder
// and document type (--capture-queue, --document-type: a name or an id), runs one backup as
// the Backup button does and ends with the save: 0 when it completed or found nothing to
// upload, 1 when it failed, 3 when the login failed.
void runBackupJob(HeadlessContext &context, HeadlessJob::Finish finish)
{
    MainCanvas &canvas = context.canvas;
    VXBackupCaptureView *view = canvas.getBackupView();
    BatchUpload &batch = view->batchUpload();
    // Owns the job's connections; goes with the application object.
    auto *job = new QObject(&canvas);
    auto loggedIn = std::make_shared<bool>(false);
    auto started = std::make_shared<bool>(false);
    const auto end = [job, finish](int code) {
        QObject::disconnect(job, nullptr, nullptr, nullptr);
        job->deleteLater();
        finish(code);
    };

    QObject::connect(&canvas, &MainCanvas::loginComplete, job, [loggedIn] { *loggedIn = true; });
    QObject::connect(&batch, &BatchUpload::listsLoaded, job,
                     [&context, &batch, view, loggedIn, started, end] {
                         if (!*loggedIn || *started) {
                             return;
                         }
                         *started = true;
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
                         view->importAll_clickHandler();
                     });
    QObject::connect(&batch, &BatchUpload::saveFinished, job,
                     [&context, started, end](BatchUpload::Outcome outcome, const QString &message) {
                         if (!*started) {
                             return;
                         }
                         context.out << message << '\n';
                         context.out.flush();
                         end(outcome == BatchUpload::Outcome::Failed ? HeadlessExit::JOB_FAILED
                                                                     : HeadlessExit::DONE);
                     });
    QObject::connect(&view->backupRun(), &BackupRun::walkFailed, job,
                     [end] { end(HeadlessExit::JOB_FAILED); });

    canvas.login(true);
    LoginPopup *popup = canvas.loginPopup();
    if (!popup || !popup->isLoggingIn()) {
        context.err << "vxbackup: a backup needs a server, a login id and a password "
                       "(-server:, -loginId:, -password: or the profile)\n";
        context.err.flush();
        end(HeadlessExit::LOGIN_FAILED);
        return;
    }
    QObject::connect(popup, &LoginPopup::loginFailed, job, [&context, end](const QString &message) {
        context.err << "vxbackup: " << message << '\n';
        context.err.flush();
        end(HeadlessExit::LOGIN_FAILED);
    });
}
