#include "headless/HeadlessLogin.h"

#include "access/LoginFlow.h"
#include "backup/BackupSession.h"
#include "headless/HeadlessPresenter.h"

#include <QObject>

#include <memory>

QObject *newHeadlessJobOwner(HeadlessContext &context)
{
    // Goes with the session at the latest.
    return new QObject(&context.session);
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
    BatchUpload &batch = context.session.batchUpload();
    BackupRun &run = context.session.backupRun();
    auto *flow = new LoginFlow(context.session.profile(), job);
    auto loggedIn = std::make_shared<bool>(false);
    auto started = std::make_shared<bool>(false);

    // The engine's part of the post-login set-up, as the window does it.
    QObject::connect(flow, &LoginFlow::loggedIn, job, [loggedIn, &run, &batch] {
        *loggedIn = true;
        run.captureInit();
        batch.refresh();
    });
    // The lists asked for before the login are refused; the ones the login's refresh asks for
    // are those the job waits for.
    QObject::connect(&batch, &BatchUpload::listsLoaded, job, [loggedIn, started, ready] {
        if (!*loggedIn || *started) {
            return;
        }
        *started = true;
        ready();
    });
    QObject::connect(flow, &LoginFlow::needsInput, job, [&context, end](const QString &message) {
        context.err << "vxbackup: " << message << '\n';
        context.err.flush();
        end(HeadlessExit::BAD_USAGE);
    });
    const auto failed = [&context, end](int code) {
        return [&context, end, code](const QString &message) {
            // The reason was shown as a dialog already; only a failure that said nothing needs
            // a line of its own.
            if (message.isEmpty() || message == LoginFlow::LOGIN_FAILED_REASON) {
                HeadlessPresenter::printText(context.err, QStringLiteral("vxbackup: "),
                                             LoginFlow::LOGIN_FAILED_REASON);
                context.err.flush();
            }
            end(code);
        };
    };
    QObject::connect(flow, &LoginFlow::refused, job, failed(HeadlessExit::LOGIN_FAILED));
    QObject::connect(flow, &LoginFlow::unreachable, job, failed(HeadlessExit::SERVER_UNREACHABLE));
    flow->startFromProfile();
}
