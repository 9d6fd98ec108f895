// Drives the real window through backups against a running refserver and saves a picture of the
// screen at each step.
//
//   screenshot_driver --control URL --cacert FILE --out DIR --device FOLDER
//                     [--restart [--retry]] [--first-size] [--prefix TEXT] [launch arguments...]
//
// The first run: the login dialog, a save in progress, the summary, an outage (the server
// refusing connections while uploads run) as a paused state, in the light and a dark palette,
// the server back and the queue resumed, a second outage given up (light and dark), and the
// System tab. With --restart, a run that follows it in a new process: the last summary kept
// from before; with --retry also Retry Failed without a login (the question), the login dialog,
// the retried save under way and its end. PREFIX starts each picture's file name. With
// --first-size the window keeps the size and place it opens with, and the pictures show the
// whole screen.
//
// The launch arguments are the client's own ("-loginId:demo" ...). CONTROL is refserver's fault
// control address (refserver runs with --faults); FOLDER is where new files are added.
#include "access/DataSource.h"
#include "backup/BatchUpload.h"
#include "backup/ProgressModel.h"
#include "platform/Host.h"
#include "platform/OperatorSettings.h"
#include "tabs/BackupProgressPanel.h"
#include "tabs/BackupSummaryPanel.h"
#include "tabs/CaptureBoxes.h"
#include "tabs/VXBackupCaptureView.h"
#include "window/ErrorPopup.h"
#include "window/LoginPopup.h"
#include "window/MainCanvas.h"
#include "window/WindowPlacement.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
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
    QString prefix;
    bool restart = false;
    bool retry = false;
    bool firstSize = false; // the window as it opens, on the whole screen
    QStringList launchArguments;
};

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

constexpr int SETTLE_MS = 600;

[[noreturn]] void fail(const QString &why)
{
    err() << "screenshot_driver: " << why << Qt::endl;
    std::exit(1);
}

// Sets a refserver fault rule, or with an empty rule clears them all.
void fault(const Options &options, const QByteArray &rule)
{
    QProcess curl;
    QStringList args{"-s", "-f", "-o", "/dev/null", "--cacert", options.cacert};
    if (rule.isEmpty())
        args << "-X" << "DELETE";
    else
        args << "-H" << "Content-Type: application/json" << "--data-binary" << QString::fromUtf8(rule);
    args << options.control + "/_control/faults";
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForFinished(30000) || curl.exitCode() != 0)
        fail(QStringLiteral("the fault rule was refused: ") + QString::fromUtf8(rule));
}

// A dark palette such as a desktop's dark theme gives: light text on dark grounds.
QPalette darkPalette()
{
    QPalette dark;
    const QColor window(0x2b, 0x2b, 0x2e), base(0x1e, 0x1e, 0x21), text(0xe6, 0xe6, 0xe6);
    const QColor button(0x3a, 0x3a, 0x3e), dimmed(0x8a, 0x8a, 0x8e);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, window);
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Base, base);
        dark.setColor(group, QPalette::AlternateBase, window);
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::Button, button);
        dark.setColor(group, QPalette::ButtonText, text);
        dark.setColor(group, QPalette::BrightText, Qt::white);
        dark.setColor(group, QPalette::Highlight, QColor(0x2f, 0x6f, 0xc9));
        dark.setColor(group, QPalette::HighlightedText, Qt::white);
        dark.setColor(group, QPalette::ToolTipBase, button);
        dark.setColor(group, QPalette::ToolTipText, text);
        dark.setColor(group, QPalette::PlaceholderText, dimmed);
        dark.setColor(group, QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
        dark.setColor(group, QPalette::Light, QColor(0x4a, 0x4a, 0x4e));
        dark.setColor(group, QPalette::Midlight, QColor(0x40, 0x40, 0x44));
        dark.setColor(group, QPalette::Mid, QColor(0x30, 0x30, 0x33));
        dark.setColor(group, QPalette::Dark, QColor(0x18, 0x18, 0x1a));
        dark.setColor(group, QPalette::Shadow, Qt::black);
    }
    dark.setColor(QPalette::Disabled, QPalette::Window, window);
    dark.setColor(QPalette::Disabled, QPalette::Base, base);
    dark.setColor(QPalette::Disabled, QPalette::Button, button);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, dimmed);
    return dark;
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
        // The condition must hold this long before the step acts, so that the window has drawn
        // what changed (a picture taken at once may show what the X server held before).
        int settleMs = 0;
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
        const bool ready = !step.ready || step.ready();
        if (!ready)
            m_readyAt = -1;
        else if (m_readyAt < 0)
            m_readyAt = m_waited;
        if (ready && m_waited - m_readyAt >= step.settleMs) {
            step.act();
            m_steps.removeFirst();
            m_waited = 0;
            m_readyAt = -1;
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
    // When the step's condition began to hold, in the step's waited time; -1 while it does not.
    int m_readyAt = -1;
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

// The files of the second and third saves, in a folder of their own.
void makeFiles(const Options &options, const QString &name, int count)
{
    for (int i = 1; i <= count; ++i)
        makeFile(options.device + QStringLiteral("/Pictures/%1/%1-%2.jpg").arg(name).arg(i),
                 300000 + i * 1000, char('a' + i));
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
        else if (argument == QLatin1String("--prefix"))
            options.prefix = value();
        else if (argument == QLatin1String("--restart"))
            options.restart = true;
        else if (argument == QLatin1String("--retry"))
            options.retry = true;
        else if (argument == QLatin1String("--first-size"))
            options.firstSize = true;
        else
            options.launchArguments.append(argument);
    }
    if (options.control.isEmpty() || options.out.isEmpty() || options.device.isEmpty())
        fail(QStringLiteral("--control, --out and --device are needed"));
    QDir().mkpath(options.out);
    Host::instance().setLaunchArguments(options.launchArguments);
    const QPalette light = QApplication::palette();

    MainCanvas canvas(MainCanvas::Start::ProfileOnly);
    if (options.firstSize) {
        WindowPlacement::manage(&canvas);
    } else {
        canvas.resize(860, 700);
        canvas.move(0, 0);
    }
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
        QScreen *screen = QGuiApplication::primaryScreen();
        const QPixmap picture = options.firstSize
            ? screen->grabWindow(0)
            : screen->grabWindow(0, 0, 0, canvas.width(), canvas.height());
        const QString file = QDir(options.out).filePath(options.prefix + name + QStringLiteral(".png"));
        if (!picture.save(file))
            fail(QStringLiteral("cannot write ") + file);
        err() << "wrote " << file << Qt::endl;
    };
    // The same moment in a dark palette, drawn before the picture; the light one comes back.
    const auto darkShot = [&](const QString &name, std::function<void()> then) {
        return QList<Script::Step>{
            {QStringLiteral("dark palette"), nullptr, [] { QApplication::setPalette(darkPalette()); }},
            {name + QStringLiteral(" (dark)"), nullptr,
             [&, name, then] {
                 shoot(name);
                 QApplication::setPalette(light);
                 if (then)
                     then();
             }, 60000, SETTLE_MS},
        };
    };
    const auto choose = [](QComboBox *box, const QString &label) {
        const int index = box->findText(label);
        if (index < 0)
            fail(QStringLiteral("no entry ") + label);
        box->setCurrentIndex(index);
    };
    CaptureBoxes *boxes = view->captureBoxes();
    BackupProgressPanel *panel = view->progressPanel();
    // A dialog over the Backup tab at the end of a save is a finding: its last line says it.
    const auto noDialogAtTheEnd = [&](const QString &save) {
        if (ErrorPopup *popup = openDialog())
            err() << "note: the end of " << save << " opened a dialog: " << popup->text() << Qt::endl;
    };
    describe = [&] {
        return QStringLiteral("outage %1, %2 of %3 files, save ended %4, dialog %5")
            .arg(int(progress.outage()))
            .arg(progress.filesDone())
            .arg(progress.filesTotal())
            .arg(saved)
            .arg(openDialog() ? openDialog()->text() : QStringLiteral("none"));
    };
    const auto loginShown = [&] { return canvas.loginPopup() && canvas.loginPopup()->isVisible(); };
    const auto listsLoaded = [&] { return loggedIn && batch.captureQueuesLoaded() && batch.documentTypesLoaded(); };
    const auto chooseAndPress = [&](QPushButton *button) {
        closeDialogs(); // the server's welcome messages
        choose(boxes->captureQueueComboBox(), QStringLiteral("Phone Backups"));
        choose(boxes->documentTypeComboBox(), QStringLiteral("Photos"));
        // Slow enough uploads to see the save under way.
        fault(options, R"({"target":"upload","action":"delay","seconds":1})");
        saved = false;
        button->click();
    };
    // A save under way with a few files done, and no dialog over it.
    const auto underWay = [&](int done) {
        return progress.isActive() && progress.filesDone() >= done && progress.rate() > 0 && !dialogOnScreen();
    };
    int doneWhenPaused = 0;

    QList<Script::Step> steps;
    if (!options.restart) {
        steps = {
            {QStringLiteral("login dialog"), nullptr, [&] { canvas.login(false); }},
            {QStringLiteral("login dialog shown"), loginShown,
             [&] { shoot(QStringLiteral("01-login")); canvas.loginPopup()->loginButtonClicked(); }, 60000, SETTLE_MS},
            {QStringLiteral("logged in with the lists"), listsLoaded,
             [&] { chooseAndPress(view->importAllButton()); }},
            {QStringLiteral("welcome messages answered"), [&] { return progress.isActive(); },
             [&] { closeDialogs(); }},
            {QStringLiteral("save in progress"), [&] { return underWay(4); },
             [&] { shoot(QStringLiteral("02-save-in-progress")); }, 60000, SETTLE_MS},
            {QStringLiteral("save finished"), [&] { return saved; },
             [&] { noDialogAtTheEnd(QStringLiteral("the first save")); closeDialogs(); }},
            {QStringLiteral("summary"), [&] { return !dialogOnScreen(); },
             [&] {
                 shoot(QStringLiteral("03-summary"));
                 // New files, and the server stops taking connections once their uploads run.
                 makeFiles(options, QStringLiteral("party"), 6);
                 saved = false;
                 view->importAllButton()->click();
             }, 60000, SETTLE_MS},
            {QStringLiteral("uploads running again"), [&] { return progress.isActive() && progress.filesDone() >= 1; },
             [&] { fault(options, R"({"action":"refuse","seconds":600})"); }},
            {QStringLiteral("server unreachable"),
             [&] { return progress.outage() == ProgressModel::Outage::Retrying && panel->outage()->isVisible(); },
             [&] { shoot(QStringLiteral("04-server-unreachable")); }, 60000, SETTLE_MS}};
        steps += darkShot(QStringLiteral("05-dark-paused"), [&] {
            // The server is back; the user does not wait for the next attempt.
            doneWhenPaused = progress.filesDone();
            fault(options, QByteArray());
            fault(options, R"({"target":"upload","action":"delay","seconds":1})");
            panel->retryNowButton()->click();
        });
        steps += QList<Script::Step>{
            {QStringLiteral("queue resumed"),
             [&] {
                 return progress.outage() == ProgressModel::Outage::None && progress.isActive()
                     && progress.filesDone() > doneWhenPaused && !progress.currentFile().isEmpty();
             },
             [&] { shoot(QStringLiteral("06-recovered")); }, 60000, SETTLE_MS},
            {QStringLiteral("recovered save finished"), [&] { return saved; },
             [&] {
                 noDialogAtTheEnd(QStringLiteral("the recovered save"));
                 closeDialogs();
                 makeFiles(options, QStringLiteral("picnic"), 5);
                 saved = false;
                 view->importAllButton()->click();
             }},
            {QStringLiteral("uploads of the third save"), [&] { return progress.isActive() && progress.filesDone() >= 1; },
             [&] { fault(options, R"({"action":"refuse","seconds":600})"); }},
            {QStringLiteral("given up"),
             [&] { return progress.outage() == ProgressModel::Outage::GivenUp && saved; },
             [&] { noDialogAtTheEnd(QStringLiteral("the given-up save")); closeDialogs(); }, 240000},
            {QStringLiteral("given up, told in the tab"), [&] { return !dialogOnScreen(); },
             [&] { shoot(QStringLiteral("07-given-up")); }, 60000, SETTLE_MS}};
        steps += darkShot(QStringLiteral("08-dark-given-up"), [&] {
            fault(options, QByteArray());
            canvas.tabs()->setCurrentIndex(1);
        });
        steps += QList<Script::Step>{
            {QStringLiteral("System tab"), [&] { return canvas.getSystemView() != nullptr; },
             [&] { shoot(QStringLiteral("09-system")); }, 60000, SETTLE_MS},
        };
    } else {
        steps = {
            {QStringLiteral("the last summary, kept"),
             [&] { return options.firstSize || view->summaryPanel()->isVisible(); },
             [&] { shoot(QStringLiteral("summary-after-restart")); }, 60000, SETTLE_MS},
        };
        if (options.retry) {
            steps += QList<Script::Step>{
                {QStringLiteral("Retry Failed before a login"), nullptr,
                 [&] { view->summaryPanel()->retryButton()->click(); }},
                {QStringLiteral("the question of a login"), [&] { return openDialog() != nullptr; },
                 [&] {
                     shoot(QStringLiteral("login-needed"));
                     openDialog()->defaultButton()->click();
                 }, 60000, SETTLE_MS},
                {QStringLiteral("login dialog"), loginShown,
                 [&] { shoot(QStringLiteral("login")); canvas.loginPopup()->loginButtonClicked(); }, 60000, SETTLE_MS},
                {QStringLiteral("logged in again"), listsLoaded,
                 [&] { chooseAndPress(view->summaryPanel()->retryButton()); }},
                {QStringLiteral("welcome messages answered"), [&] { return progress.isActive(); },
                 [&] { closeDialogs(); }},
                {QStringLiteral("retried save under way"), [&] { return underWay(2); },
                 [&] { shoot(QStringLiteral("save-in-progress")); }, 60000, SETTLE_MS},
                {QStringLiteral("retried save finished"), [&] { return saved; },
                 [&] { noDialogAtTheEnd(QStringLiteral("the retried save")); closeDialogs(); }},
                {QStringLiteral("retried save told"), [&] { return !dialogOnScreen(); },
                 [&] {
                     shoot(QStringLiteral("saved"));
                     fault(options, QByteArray());
                 }, 60000, SETTLE_MS},
            };
        }
    }
    Script script(steps);
    const int code = QApplication::exec();
    return code;
}
