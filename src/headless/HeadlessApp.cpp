#include "headless/HeadlessApp.h"

#include "headless/CommandLine.h"
#include "headless/HeadlessJob.h"
#include "headless/HeadlessPresenter.h"
#include "shell/Log.h"
#include "shell/MainCanvas.h"
#include "views/StatusLine.h"

#include <QCoreApplication>
#include <QTimer>

#include <exception>

namespace {
// Prints each new status-line text once: both views show the same text, and an emptied line
// prints nothing.
class StatusPrinter
{
public:
    explicit StatusPrinter(QTextStream &out)
        : m_out(out)
    {
        StatusLine::setChangeListener([this](const QString &text) { print(text); });
    }
    ~StatusPrinter() { StatusLine::setChangeListener({}); }

private:
    void print(const QString &text)
    {
        if (text.isEmpty()) {
            m_last.clear();
            return;
        }
        if (text == m_last) {
            return;
        }
        m_last = text;
        m_out << text << '\n';
        m_out.flush();
    }

    QTextStream &m_out;
    QString m_last;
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

    HeadlessPresenter presenter(commandLine.answer, err);
    DialogPresenter::setInstance(&presenter);
    StatusPrinter statusPrinter(out);
    int exitCode = HeadlessExit::JOB_FAILED;
    {
        MainCanvas canvas(MainCanvas::Start::ProfileOnly);
        HeadlessContext context{commandLine, canvas, out, err};
        bool finished = false;
        auto finish = [&finished, &exitCode](int code) {
            if (finished) {
                return;
            }
            finished = true;
            exitCode = code;
            QCoreApplication::exit(code);
        };
        QTimer::singleShot(0, [job, &context, finish]() {
            try {
                job->run(context, finish);
            } catch (const std::exception &error) {
                context.err << "vxbackup: " << QString::fromUtf8(error.what()) << '\n';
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
    out.flush();
    err.flush();
    DialogPresenter::setInstance(nullptr);
    return exitCode;
}
