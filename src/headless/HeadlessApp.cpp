#include "headless/HeadlessApp.h"

#include "base/EscapedText.h"

#include "base/Log.h"
#include "headless/CommandLine.h"
#include "headless/ConsoleLine.h"
#include "headless/HeadlessJob.h"
#include "headless/HeadlessPresenter.h"
#include "headless/StopSignals.h"
#include "backup/ApplicationContext.h"
#include "backup/BackupSession.h"
#include "base/StatusLineService.h"

#include <QCoreApplication>
#include <QTimer>

#include <exception>

namespace {
// Prints a dialog below the line in place on the terminal, not across it.
class ConsolePresenter : public HeadlessPresenter
{
public:
    ConsolePresenter(CommandLine::Answer policy, QTextStream &err, ConsoleLine &console)
        : HeadlessPresenter(policy, err)
        , m_console(console)
    {
    }

    void present(const Dialog &dialog, AnswerHandler answered) override
    {
        m_console.endLine();
        HeadlessPresenter::present(dialog, std::move(answered));
    }

private:
    ConsoleLine &m_console;
};

// The status line is the console: each text is printed once per change, as the window's status
// line shows it ("Processing..." for an empty text), the run's texts and everyone else's alike.
void showStatusOnConsole(ConsoleLine &console, BackupRun &run, QObject *owner)
{
    const auto busy = [&console](const QString &text) {
        console.status(text.isEmpty() ? QStringLiteral("Processing...") : text);
    };
    const auto normal = [&console] { console.status(QString()); };
    StatusLineService::install(busy, normal);
    QObject::connect(&run, &BackupRun::statusChanged, owner, [busy, normal](const QString &text) {
        if (text.isNull()) {
            normal();
        } else {
            busy(text);
        }
    });
}
}

int runHeadless(const CommandLine &commandLine, ApplicationContext &application)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const HeadlessJob *job = findHeadlessJob(commandLine.job);
    if (!job) {
        err << "vxbackup: unknown job '" << commandLine.job << "'\n";
        return HeadlessExit::BAD_USAGE;
    }
    Log::setEcho(commandLine.verbose);

    const bool terminal = ConsoleLine::stdoutIsTerminal();
    ConsoleLine console(out, terminal, terminal ? ConsoleLine::terminalWidth() : 80);
    ConsolePresenter presenter(commandLine.answer, err, console);
    DialogPresenter::setInstance(&presenter);
    int exitCode = HeadlessExit::JOB_FAILED;
    {
        // Owns this job's connections to the context's objects, which outlive it.
        QObject connections;
        BackupSession &session = application.session();
        showStatusOnConsole(console, session.backupRun(), &connections);
        application.profile().readLocalProfile();
        // A job's backup folder and document type come from its command line and the boxes'
        // rules, never from what the window remembered of its user's last choice: the session
        // is given no choice memory.
        HeadlessContext context{commandLine, session, out, err, console, presenter, {}};
        bool finished = false;
        auto finish = [&finished, &exitCode](int code) {
            if (finished) {
                return;
            }
            finished = true;
            exitCode = code;
            QCoreApplication::exit(code);
        };
        StopSignals stopSignals(HeadlessExit::STOPPED);
        QObject::connect(&stopSignals, &StopSignals::stopRequested, &connections,
                         [&context, &finished, finish] {
            if (finished) {
                return;
            }
            if (context.stop) {
                context.stop();
            } else {
                finish(HeadlessExit::STOPPED);
            }
        });
        QTimer::singleShot(0, [job, &context, finish]() {
            try {
                job->run(context, finish);
            } catch (const std::exception &error) {
                context.err << "vxbackup: " << EscapedText::oneLine(QString::fromUtf8(error.what()))
                            << '\n';
                context.err.flush();
                finish(HeadlessExit::JOB_FAILED);
            }
        });
        const int loopCode = QCoreApplication::exec();
        if (!finished) {
            // The loop was ended by someone else.
            exitCode = loopCode;
        }
    }
    console.endLine();
    out.flush();
    err.flush();
    StatusLineService::install({}, {});
    DialogPresenter::setInstance(nullptr);
    return exitCode;
}
