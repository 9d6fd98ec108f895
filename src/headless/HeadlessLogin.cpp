#include "headless/HeadlessLogin.h"

#include "headless/HeadlessPresenter.h"
#include "window/LoginPopup.h"
#include "window/MainCanvas.h"
#include "backup/BatchUpload.h"
#include "tabs/VXBackupCaptureView.h"

#include <QObject>

#include <memory>

QObject *newHeadlessJobOwner(HeadlessContext &context)
{
    // Goes with the application object at the latest.
    return new QObject(&context.canvas);
}

HeadlessJob::Finish headlessJobEnd(QObject *job, HeadlessJob::Finish finish)
{
    return [job, finish](int code) {
        QObject::disconnect(job, nullptr, nullptr, nullptr);
        job->deleteLater();
        finish(code);
    };
}

void logInForLists(HeadlessContext &context, QObject *job, std::function<void()> ready,
                   const HeadlessJob::Finish &end)
{
    MainCanvas &canvas = context.canvas;
    BatchUpload &batch = canvas.getBackupView()->batchUpload();
    auto loggedIn = std::make_shared<bool>(false);
    auto started = std::make_shared<bool>(false);

    QObject::connect(&canvas, &MainCanvas::loginComplete, job, [loggedIn] { *loggedIn = true; });
    // The lists asked for before the login are refused; the ones the login's refresh asks for
    // are those the job waits for.
    QObject::connect(&batch, &BatchUpload::listsLoaded, job, [loggedIn, started, ready] {
        if (!*loggedIn || *started) {
            return;
        }
        *started = true;
        ready();
    });

    const QString refused = canvas.clearPasswordRefusal();
    if (!refused.isNull()) {
        context.err << "vxbackup: " << refused << '\n';
        context.err.flush();
        end(HeadlessExit::BAD_USAGE);
        return;
    }
    canvas.login(true);
    LoginPopup *popup = canvas.loginPopup();
    if (!popup || !popup->isLoggingIn()) {
        context.err << "vxbackup: this job needs a login: -server:HOST[:PORT], -loginId:ID and "
                       "-password:PROTECTED (or the values of an earlier login in the profile)\n";
        context.err.flush();
        end(HeadlessExit::BAD_USAGE);
        return;
    }
    QObject::connect(popup, &LoginPopup::loginFailed, job,
                     [&context, popup, end](const QString &message) {
                         // The reason was shown as a dialog already; only a failure that said
                         // nothing needs a line of its own.
                         if (message.isEmpty() || message == LoginPopup::LOGIN_FAILED_REASON) {
                             HeadlessPresenter::printText(context.err, QStringLiteral("vxbackup: "),
                                                          LoginPopup::LOGIN_FAILED_REASON);
                             context.err.flush();
                         }
                         end(popup->failedUnreachable() ? HeadlessExit::SERVER_UNREACHABLE
                                                        : HeadlessExit::LOGIN_FAILED);
                     });
}
