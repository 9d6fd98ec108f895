#include "headless/HeadlessApp.h"

#include "base/EscapedText.h"

#include "base/Log.h"
#include "headless/CommandLine.h"
#include "headless/ConsoleLine.h"
#include "headless/HeadlessJob.h"
#include "headless/HeadlessPresenter.h"
#include "headless/StopSignals.h"
#include "window/MainCanvas.h"
#include "tabs/StatusLine.h"
#include "backup/BackupSession.h"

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
}

int runHeadless(const CommandLine &commandLine)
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
    // Both views show the same status text; the console prints each change once.
    StatusLine::setChangeListener([&console](const QString &text) { console.status(text); });
    int exitCode = HeadlessExit::JOB_FAILED;
    {
        MainCanvas canvas(MainCanvas::Start::ProfileOnly);
        // A job's backup folder and document type come from its command line and the boxes'
        // rules, never from what the window remembered of its user's last choice.
        canvas.session().batchUpload().setChoiceMemory(nullptr);
        HeadlessContext context{commandLine, canvas, canvas.session(), out, err, console,
                                presenter, {}};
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
        QObject::connect(&stopSignals, &StopSignals::stopRequested, &canvas,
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
            // The loop was ended by someone else (logout terminates the application).
            exitCode = loopCode;
        }
    }
    console.endLine();
    out.flush();
    err.flush();
    StatusLine::setChangeListener({});
    DialogPresenter::setInstance(nullptr);
    return exitCode;
}
