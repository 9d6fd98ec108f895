/*
 * Prepares one run of the client as a child process and gathers its result. The caller makes the
 * runtime folder, takes the environment and the arguments from here, starts the QProcess itself
 * and then hands it to finish(). The functions share no state, so several runs with homes and
 * ports of their own can exist side by side.
 */
#include "HeadlessRun.h"

#include "TestFiles.h"
#include "security/PasswordProtection.h"

#include <QDir>
#include <QFile>

void HeadlessRun::makeRuntimeFolder(const QString &home)
{
    const QString runtime = home + QStringLiteral("/.runtime");
    QDir().mkpath(runtime);
    // Set after mkpath(), which creates the folder with the process's default permissions; this
    // also narrows a folder that was there before.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QProcessEnvironment HeadlessRun::environment(const QString &home, const QString &configFile)
{
    QProcessEnvironment environment = TestFiles::childEnvironment(home);
    environment.insert(QStringLiteral("VXBACKUP_CONFIG"), configFile);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

QStringList HeadlessRun::loginArguments(quint16 port, const QString &password)
{
    return {QStringLiteral("-loginId:demo"),
            QStringLiteral("-password:") + PasswordProtection::protectPassword(password),
            QStringLiteral("-server:127.0.0.1:") + QString::number(port),
            QStringLiteral("-secure:false"),
            QStringLiteral("-environment:")};
}

QStringList HeadlessRun::backupArguments(quint16 port, const QString &password)
{
    return QStringList{QStringLiteral("--headless"),
                       QStringLiteral("--job"),
                       QStringLiteral("backup"),
                       QStringLiteral("--capture-queue"),
                       QStringLiteral("Phone Backups"),
                       QStringLiteral("--document-type"),
                       QStringLiteral("Photos")}
        + loginArguments(port, password);
}

HeadlessRun::Result HeadlessRun::finish(QProcess &process, int waitMs)
{
    Result result;
    // waitForFinished answers false for a process that has already ended.
    const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(waitMs);
    // A crash counts as finished, so the exit status is checked too; both cases leave exitCode at
    // -1.
    if (!ended || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        result.exitCode = process.exitCode();
    }
    // Read after the process has ended, so that the output is complete, or after a kill as far as
    // it got.
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}
