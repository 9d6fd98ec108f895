#include "headless/HeadlessLogin.h"

#include "base/EscapedText.h"

#include "shell/LoginPopup.h"
#include "shell/MainCanvas.h"
#include "views/BatchUpload.h"
#include "views/VXBackupCaptureView.h"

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

    canvas.login(true);
    LoginPopup *popup = canvas.loginPopup();
    if (!popup || !popup->isLoggingIn()) {
        context.err << "vxbackup: this job needs a server, a login id and a password "
                       "(-server:, -loginId:, -password: or the profile)\n";
        context.err.flush();
        end(HeadlessExit::LOGIN_FAILED);
        return;
    }
    QObject::connect(popup, &LoginPopup::loginFailed, job, [&context, end](const QString &message) {
        context.err << "vxbackup: " << EscapedText::oneLine(message) << '\n';
        context.err.flush();
        end(HeadlessExit::LOGIN_FAILED);
    });
}
