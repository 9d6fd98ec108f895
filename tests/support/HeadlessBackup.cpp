#include "HeadlessBackup.h"

#include "BackupChecks.h"
#include "RefServer.h"
#include "TestFiles.h"
#include "security/PasswordProtection.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>

HeadlessBackup::HeadlessBackup(const QString &home, const QString &configFile)
    : m_home(home), m_configFile(configFile)
{
    // The runtime folder must exist and be private, as a login session's is.
    const QString runtime = QDir(home).filePath(QStringLiteral(".runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

HeadlessBackup::~HeadlessBackup()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QStringList HeadlessBackup::arguments(const RefServer &server, const QString &password) const
{
    return {QStringLiteral("--headless"),
            QStringLiteral("--job"),
            QStringLiteral("backup"),
            QStringLiteral("--capture-queue"),
            QStringLiteral("Phone Backups"),
            QStringLiteral("--document-type"),
            QStringLiteral("Photos"),
            QStringLiteral("-loginId:demo"),
            QStringLiteral("-password:") + PasswordProtection::protectPassword(password),
            QStringLiteral("-server:127.0.0.1:") + QString::number(server.port()),
            QStringLiteral("-secure:false"),
            QStringLiteral("-environment:")};
}

void HeadlessBackup::start(const RefServer &server, const QString &password)
{
    QProcessEnvironment environment = TestFiles::childEnvironment(m_home);
    environment.insert(QStringLiteral("VXBACKUP_CONFIG"), m_configFile);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(m_home);
    m_out.clear();
    m_process.start(QStringLiteral(VXBACKUP_BINARY), arguments(server, password));
    m_process.closeWriteChannel();
    m_process.waitForStarted(10000);
}

bool HeadlessBackup::waitForOutput(const QByteArray &text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!m_out.contains(text)) {
        if (clock.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning) {
            return false;
        }
        m_process.waitForReadyRead(100);
        m_out += m_process.readAllStandardOutput();
    }
    return true;
}

HeadlessBackup::Run HeadlessBackup::finish(int timeoutMs)
{
    Run run;
    const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    if (!ended || m_process.exitStatus() != QProcess::NormalExit) {
        m_process.kill();
        m_process.waitForFinished(5000);
    } else {
        run.exitCode = m_process.exitCode();
    }
    run.out = QString::fromLocal8Bit(m_out + m_process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(m_process.readAllStandardError());
    m_out.clear();
    return run;
}

HeadlessBackup::Run HeadlessBackup::run(const RefServer &server, const QString &password)
{
    start(server, password);
    return finish();
}

QStringList HeadlessBackup::cached() const
{
    QDirIterator it(QDir(m_home).filePath(QStringLiteral(".local/share")),
                    {QStringLiteral("backedupfiles.xml")}, QDir::Files, QDirIterator::Subdirectories);
    QStringList paths = it.hasNext() ? BackupChecks::cachedPaths(it.next()) : QStringList();
    paths.sort();
    return paths;
}
