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
#include "backup/ApplicationContext.h"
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

// What both front ends do before they build the application context: the names that place the
// storage folders, the operator settings, the one-process lock, the file cache's journal and the
// launch arguments. False, said on standard error, when another process holds the lock.
bool prepare(const CommandLine &commandLine, ProfileLock &lock, QTextStream &err)
{
    setApplicationNames();
    OperatorSettings::setConfigPath(commandLine.configFile);
    if (!lock.tryLock()) {
        err << "vxbackup: " << lock.message() << '\n';
        err.flush();
        return false;
    }
    FileCache::recoverAtStart();
    Host::instance().setLaunchArguments(commandLine.launchArguments);
    return true;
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
        // No display and no widgets: the engine and the headless front end need only the core
        // application. Qt sees only the program name: every other argument is ours.
        int qtArgc = 1;
        QCoreApplication app(qtArgc, argv);
        ProfileLock lock;
        if (!prepare(commandLine, lock, err)) {
            return HeadlessExit::JOB_FAILED;
        }
        int exitCode = HeadlessExit::JOB_FAILED;
        {
            ApplicationContext context;
            exitCode = runHeadless(commandLine, context);
        }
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
    ProfileLock lock;
    if (!prepare(commandLine, lock, err)) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("vxbackup"), lock.message());
        box.setTextFormat(Qt::PlainText);
        QObject::connect(&box, &QMessageBox::finished, &app, [] { QCoreApplication::exit(1); });
        box.open();
        QApplication::exec();
        return 1;
    }
    int exitCode = 0;
    {
        ApplicationContext context;
        MainCanvas canvas(context);
        WindowPlacement::manage(&canvas);
        canvas.show();
        exitCode = QApplication::exec();
    }
    NetworkAccess::shutDown();
    return exitCode;
}
