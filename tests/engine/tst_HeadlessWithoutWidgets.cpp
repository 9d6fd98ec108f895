// A headless backup run in this process on a core application, with the engine and the headless
// front end linked and Qt Widgets not: a headless path that built a widget (or reached the
// window, which is built of them) would not link. The run itself goes as the program's: the job
// logs in to refserver, backs the device up and prints what the program prints.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "BackupChecks.h"
#include "HeadlessRun.h"
#include "ServedDevice.h"
#include "access/DataSource.h"
#include "backup/ApplicationContext.h"
#include "backup/FileCache.h"
#include "headless/CommandLine.h"
#include "headless/HeadlessApp.h"
#include "headless/HeadlessJob.h"

#include <cstdio>

#include <unistd.h>

namespace {

// Standard output goes to a file while it is held, so that the run's lines can be read.
class CapturedOutput
{
public:
    explicit CapturedOutput(const QString &path)
        : m_path(path)
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "w");
        ::dup2(::fileno(file), STDOUT_FILENO);
        std::fclose(file);
    }
    ~CapturedOutput() { release(); }

    QString release()
    {
        if (m_saved >= 0) {
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString m_path;
    int m_saved = -1;
};

} // namespace

class tst_HeadlessWithoutWidgets : public QObject
{
    Q_OBJECT

private slots:
    void backupJobRunsOnTheCoreApplication()
    {
        QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
        ServedDevice device;
        QVERIFY(device.start());
        RefServer &server = device.server();
        DeviceHost &host = device.host();
        const QStringList files = {
            device.makeCardFile(QStringLiteral("DCIM/Camera/a.jpg"), 300),
            device.makeCardFile(QStringLiteral("notes.txt"), 12),
        };
        QTemporaryDir folder;
        const CommandLine commandLine = CommandLine::parse(HeadlessRun::backupArguments(server.port()));
        QCOMPARE(commandLine.mode, CommandLine::Mode::Headless);
        host.setLaunchArguments(commandLine.launchArguments);

        int exitCode = -1;
        QString out;
        {
            CapturedOutput captured(folder.filePath(QStringLiteral("out.txt")));
            ApplicationContext context;
            exitCode = runHeadless(commandLine, context);
            out = captured.release();
        }
        QCOMPARE(exitCode, HeadlessExit::DONE);
        const QStringList lines = out.split(QLatin1Char('\n'));
        // Piped: a line per file saved, the save's last line and the summary.
        for (const QString &file : files) {
            QVERIFY2(lines.contains(QStringLiteral("Saved ") + file), qPrintable(out));
        }
        QVERIFY2(out.contains(QStringLiteral("\nBackup complete. 2 files saved, 312 B in ")),
                 qPrintable(out));
        QVERIFY2(lines.contains(QStringLiteral("Saved: 2")), qPrintable(out));
        const QJsonObject listing = server.listing();
        for (const QString &file : files) {
            QVERIFY2(BackupChecks::holdsFile(listing, QStringLiteral("Phone Backups"), file),
                     qPrintable(file));
        }
        QCOMPARE(BackupChecks::cachedPaths(host.storageFile(FileCache::fileName())).size(),
                 files.size());

        DataSource *dataSource = DataSource::getInstance();
        QTRY_COMPARE_WITH_TIMEOUT(dataSource->getActiveCallCount(), 0, 30000);
        dataSource->logout();
    }
};

QTEST_GUILESS_MAIN(tst_HeadlessWithoutWidgets)
#include "tst_HeadlessWithoutWidgets.moc"
