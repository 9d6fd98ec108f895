// Drives the real window through a backup against a running refserver and saves a picture of
// the screen at each step: the login dialog, a save in progress, the summary, an outage (the
// server refusing connections while uploads run, then given up) and the System tab.
//
//   screenshot_driver --server HOST:PORT --control URL --cacert FILE --out DIR
//                     --device FOLDER [launch arguments...]
//
// The launch arguments are the client's own ("-loginId:demo" ...). CONTROL is refserver's fault
// control address (refserver runs with --faults); FOLDER is where the outage step adds files.
#include "access/DataSource.h"
#include "backup/BatchUpload.h"
#include "backup/ProgressModel.h"
#include "platform/Host.h"
#include "platform/OperatorSettings.h"
#include "tabs/CaptureBoxes.h"
#include "tabs/VXBackupCaptureView.h"
#include "window/ErrorPopup.h"
#include "window/LoginPopup.h"
#include "window/MainCanvas.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

struct Options
{
    QString control;
    QString cacert;
    QString out;
    QString device;
    QStringList launchArguments;
};

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

[[noreturn]] void fail(const QString &why)
{
    err() << "screenshot_driver: " << why << Qt::endl;
    std::exit(1);
}

// Sets a refserver fault rule.
void fault(const Options &options, const QByteArray &rule)
{
    QProcess curl;
    const QStringList args{"-s", "-f", "-o", "/dev/null", "--cacert", options.cacert, "-H",
                           "Content-Type: application/json", "--data-binary",
                           QString::fromUtf8(rule), options.control + "/_control/faults"};
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForFinished(30000) || curl.exitCode() != 0)
        fail(QStringLiteral("the fault rule was refused: ") + QString::fromUtf8(rule));
}

void makeFile(const QString &path, int size, char fill)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write ") + path);
    file.write(QByteArray(size, fill));
}

// What the driver sees, for the message of a step that timed out.
std::function<QString()> describe = [] { return QString(); };

// Runs the steps one after the other; each waits for its condition, then acts.
class Script : public QObject
{
public:
    struct Step
    {
        QString name;
        std::function<bool()> ready;
        std::function<void()> act;
        int timeoutMs = 60000;
    };

    explicit Script(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_poll, &QTimer::timeout, this, &Script::poll);
        m_poll.start(50);
    }

private:
    void poll()
    {
        if (m_steps.isEmpty()) {
            m_poll.stop();
            QCoreApplication::exit(0);
            return;
        }
        Step &step = m_steps.first();
        if (m_waited == 0)
            err() << "step: " << step.name << Qt::endl;
        if (!step.ready || step.ready()) {
            step.act();
            m_steps.removeFirst();
            m_waited = 0;
            return;
        }
        m_waited += 50;
        if (m_waited > step.timeoutMs)
            fail(QStringLiteral("timed out waiting for: ") + step.name + QStringLiteral(" (")
                 + describe() + QLatin1Char(')'));
    }

    QList<Step> m_steps;
    QTimer m_poll;
    int m_waited = 0;
};

ErrorPopup *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *popup = qobject_cast<ErrorPopup *>(widget); popup && popup->isVisible() && !popup->isAnswered())
            return popup;
    return nullptr;
}

// Any dialog still on screen, fading out ones included.
bool dialogOnScreen()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<ErrorPopup *>(widget) && widget->isVisible())
            return true;
    return false;
}

void closeDialogs()
{
    while (ErrorPopup *popup = openDialog())
        popup->defaultButton()->click();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vxbackup"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VXBACKUP_VERSION));
    Options options;
    const QStringList arguments = app.arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const auto value = [&] { return i + 1 < arguments.size() ? arguments.at(++i) : QString(); };
        if (argument == QLatin1String("--control"))
            options.control = value();
        else if (argument == QLatin1String("--cacert"))
            options.cacert = value();
        else if (argument == QLatin1String("--out"))
            options.out = value();
        else if (argument == QLatin1String("--device"))
            options.device = value();
        else
            options.launchArguments.append(argument);
    }
    if (options.control.isEmpty() || options.out.isEmpty() || options.device.isEmpty())
        fail(QStringLiteral("--control, --out and --device are needed"));
    QDir().mkpath(options.out);
    Host::instance().setLaunchArguments(options.launchArguments);

    MainCanvas canvas(MainCanvas::Start::ProfileOnly);
    canvas.resize(860, 700);
    canvas.move(0, 0);
    canvas.show();
    VXBackupCaptureView *view = canvas.getBackupView();
    BatchUpload &batch = view->batchUpload();
    const ProgressModel &progress = batch.progress();
    bool loggedIn = false;
    QObject::connect(&canvas, &MainCanvas::loginComplete, [&] { loggedIn = true; });
    bool saved = false;
    QObject::connect(&batch, &BatchUpload::saveFinished, [&] { saved = true; });

    const auto shoot = [&](const QString &name) {
        QApplication::processEvents();
        const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, canvas.width(), canvas.height());
        const QString file = QDir(options.out).filePath(name + QStringLiteral(".png"));
        if (!picture.save(file))
            fail(QStringLiteral("cannot write ") + file);
        err() << "wrote " << file << Qt::endl;
    };
    const auto choose = [](QComboBox *box, const QString &label) {
        const int index = box->findText(label);
        if (index < 0)
            fail(QStringLiteral("no entry ") + label);
        box->setCurrentIndex(index);
    };
    CaptureBoxes *boxes = view->captureBoxes();
    describe = [&] {
        return QStringLiteral("outage %1, %2 of %3 files, save ended %4")
            .arg(int(progress.outage()))
            .arg(progress.filesDone())
            .arg(progress.filesTotal())
            .arg(saved);
    };

    Script script({
        {QStringLiteral("login dialog"), nullptr,
         [&] { canvas.login(false); }},
        {QStringLiteral("login dialog shown"),
         [&] { return canvas.loginPopup() && canvas.loginPopup()->isVisible(); },
         [&] { shoot(QStringLiteral("01-login")); canvas.loginPopup()->loginButtonClicked(); }},
        {QStringLiteral("logged in with the lists"),
         [&] { return loggedIn && batch.captureQueuesLoaded() && batch.documentTypesLoaded(); },
         [&] {
             closeDialogs(); // the server's welcome messages
             choose(boxes->captureQueueComboBox(), QStringLiteral("Phone Backups"));
             choose(boxes->documentTypeComboBox(), QStringLiteral("Photos"));
             fault(options, R"({"target":"upload","action":"delay","seconds":1})");
             view->importAllButton()->click();
         }},
        {QStringLiteral("save in progress"),
         [&] { return progress.isActive() && progress.filesDone() >= 4 && progress.rate() > 0; },
         [&] { shoot(QStringLiteral("02-save-in-progress")); }},
        {QStringLiteral("save finished"), [&] { return saved && openDialog(); },
         [&] { closeDialogs(); }},
        {QStringLiteral("summary"), [&] { return !dialogOnScreen(); },
         [&] {
             shoot(QStringLiteral("03-summary"));
             // New files, and the server stops taking connections once their uploads run.
             for (int i = 1; i <= 6; ++i)
                 makeFile(options.device + QStringLiteral("/Pictures/party/party-%1.jpg").arg(i),
                          300000 + i * 1000, char('a' + i));
             saved = false;
             view->importAllButton()->click();
         }},
        {QStringLiteral("uploads running again"), [&] { return progress.isActive() && progress.filesDone() >= 1; },
         [&] { fault(options, R"({"action":"refuse","seconds":600})"); }},
        {QStringLiteral("server unreachable"),
         [&] { return progress.outage() == ProgressModel::Outage::Retrying; },
         [&] { shoot(QStringLiteral("04-server-unreachable")); }},
        {QStringLiteral("given up and told"),
         [&] { return progress.outage() == ProgressModel::Outage::GivenUp && saved && openDialog(); },
         [&] {
             shoot(QStringLiteral("05-given-up-told"));
             closeDialogs();
         }, 180000},
        {QStringLiteral("given up"), [&] { return !dialogOnScreen(); },
         [&] {
             shoot(QStringLiteral("06-given-up"));
             canvas.tabs()->setCurrentIndex(1);
         }},
        {QStringLiteral("System tab"), [&] { return canvas.getSystemView() != nullptr; },
         [&] { shoot(QStringLiteral("07-system")); }},
    });
    const int code = QApplication::exec();
    return code;
}
