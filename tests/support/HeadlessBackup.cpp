/*
 * Starts the client process and gathers its output, whether a test watches it or just waits for
 * the end. Text that waitForOutput() takes from the process is kept in m_out, and finish() puts it
 * back in front of the rest. start() has to come before either of them.
 */
#include "HeadlessBackup.h"

#include "BackupChecks.h"
#include "RefServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>

HeadlessBackup::HeadlessBackup(const QString &home, const QString &configFile)
    : m_home(home), m_configFile(configFile)
{
    HeadlessRun::makeRuntimeFolder(home);
}

HeadlessBackup::~HeadlessBackup()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void HeadlessBackup::start(const RefServer &server, const QString &password)
{
    m_process.setProcessEnvironment(HeadlessRun::environment(m_home, m_configFile));
    m_process.setWorkingDirectory(m_home);
    // Otherwise text from an earlier run could satisfy waitForOutput().
    m_out.clear();
    m_process.start(QStringLiteral(VXBACKUP_BINARY), HeadlessRun::backupArguments(server.port(), password));
    m_process.closeWriteChannel();
    m_process.waitForStarted(10000);
}

bool HeadlessBackup::waitForOutput(const QByteArray &text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The search covers everything read so far, so text split across two reads is still found.
    // Text already read counts even after the client has ended.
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
    Run run = HeadlessRun::finish(m_process, timeoutMs);
    run.out.prepend(QString::fromLocal8Bit(m_out));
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
    // The journal may lie there alone, before the first write of the cache.
    QDirIterator it(QDir(m_home).filePath(QStringLiteral(".local/share")),
                    {QStringLiteral("backedupfiles.xml"), QStringLiteral("backedupfiles.journal")},
                    QDir::Files, QDirIterator::Subdirectories);
    QStringList paths;
    if (it.hasNext()) {
        // Either file leads to the same folder, where cachedPaths() reads both, so the first match
        // is enough. With no match the list stays empty.
        const QFileInfo found(it.next());
        paths = BackupChecks::cachedPaths(found.dir().filePath(QStringLiteral("backedupfiles.xml")));
    }
    paths.sort();
    return paths;
}
