#include "headless/CommandLine.h"
#include "headless/HeadlessApp.h"
#include "headless/HeadlessJob.h"
#include "headless/PasswordPrompt.h"
#include "headless/ProtectPassword.h"
#include "platform/Host.h"
#include "platform/NetworkAccess.h"
#include "platform/OperatorSettings.h"
#include "platform/ProfileLock.h"
#include "platform/RuntimeFolder.h"
#include "window/MainCanvas.h"
#include "window/WindowPlacement.h"
#include "backup/FileCache.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTextStream>

#include <cstdio>

namespace {
// The names that place the private storage and configuration folders:
// ~/.local/share/vxbackup and ~/.config/vxbackup on Linux.
void setApplicationNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("vxbackup"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VXBACKUP_VERSION));
}

// Whether the window has somewhere to open. On Linux without a display server (a cron job, an
// ssh session) Qt would abort with advice about reinstalling; a named platform is Qt's to judge.
bool hasDisplay()
{
#if defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}
}

int main(int argc, char *argv[])
{
    const CommandLine commandLine = CommandLine::parse(argumentsOf(argc, argv));
    RuntimeFolder::ensure();
    QTextStream out(stdout);
    QTextStream err(stderr);

    switch (commandLine.mode) {
    case CommandLine::Mode::BadUsage:
        err << "vxbackup: " << commandLine.error << "\nTry 'vxbackup --help'.\n";
        return HeadlessExit::BAD_USAGE;
    case CommandLine::Mode::Help:
        out << CommandLine::usage();
        return HeadlessExit::DONE;
    case CommandLine::Mode::Version:
        out << "vxbackup " << VXBACKUP_VERSION << '\n';
        return HeadlessExit::DONE;
    case CommandLine::Mode::ProtectPassword: {
        QCoreApplication app(argc, argv);
        setApplicationNames();
        OperatorSettings::setConfigPath(commandLine.configFile);
        // On a terminal: a prompt and no echo. From a pipe: the first line, as before.
        if (std::optional<QString> typed = PasswordPrompt::readFromTerminal()) {
            QTextStream in(&*typed, QIODevice::ReadOnly);
            return runProtectPassword(in, out, err);
        }
        QTextStream in(stdin);
        return runProtectPassword(in, out, err);
    }
    case CommandLine::Mode::Headless: {
        // No display is needed: the widgets of the shared objects live on the offscreen platform.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt sees only the program name: every other argument is ours.
        int qtArgc = 1;
        QApplication app(qtArgc, argv);
        setApplicationNames();
        OperatorSettings::setConfigPath(commandLine.configFile);
        ProfileLock lock;
        if (!lock.tryLock()) {
            err << "vxbackup: " << lock.message() << '\n';
            return HeadlessExit::JOB_FAILED;
        }
        FileCache::recoverAtStart();
        Host::instance().setLaunchArguments(commandLine.launchArguments);
        const int exitCode = runHeadless(commandLine);
        NetworkAccess::shutDown();
        return exitCode;
    }
    case CommandLine::Mode::Window:
        if (!hasDisplay()) {
            err << "vxbackup: no display to open the window on; for a backup without a window use "
                   "--headless (see --help)\n";
            return HeadlessExit::BAD_USAGE;
        }
        break;
    }

    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    setApplicationNames();
    OperatorSettings::setConfigPath(commandLine.configFile);
    ProfileLock lock;
    if (!lock.tryLock()) {
        err << "vxbackup: " << lock.message() << '\n';
        err.flush();
        QMessageBox box(QMessageBox::Critical, QStringLiteral("vxbackup"), lock.message());
        box.setTextFormat(Qt::PlainText);
        QObject::connect(&box, &QMessageBox::finished, &app, [] { QCoreApplication::exit(1); });
        box.open();
        QApplication::exec();
        return 1;
    }
    FileCache::recoverAtStart();
    Host::instance().setLaunchArguments(commandLine.launchArguments);
    MainCanvas canvas;
    WindowPlacement::manage(&canvas);
    canvas.show();
    const int exitCode = QApplication::exec();
    NetworkAccess::shutDown();
    return exitCode;
}
