#include "TestFiles.h"
#include "views/VXBackupSystemView.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The environment of a child: HOME and the XDG folders inside `home`, no display and an X11
// platform asked for, so that only the headless mode's own choice of platform lets it start.
QProcessEnvironment childEnvironment(const QString &home)
{
    QProcessEnvironment environment = TestFiles::childEnvironment(home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("VXBACKUP_CONFIG"));
    return environment;
}

void pointThisProcessAt(const QString &home)
{
    const QProcessEnvironment environment = childEnvironment(home);
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        qputenv(name, environment.value(QLatin1String(name)).toLocal8Bit());
    }
}
}

class tst_HeadlessCli : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void helpAndVersion();
    void badUsage_data();
    void badUsage();
    void listFoldersPrintsTheFoldersABackupWouldVisit();

private:
    Run run(const QStringList &arguments);

    QTemporaryDir m_home;
};

void tst_HeadlessCli::init()
{
    QVERIFY(m_home.isValid());
    QDir().mkpath(m_home.filePath(QStringLiteral(".runtime")));
    QFile::setPermissions(m_home.filePath(QStringLiteral(".runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

Run tst_HeadlessCli::run(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(childEnvironment(m_home.path()));
    process.setWorkingDirectory(m_home.path());
    process.start(QStringLiteral(VXBACKUP_BINARY), arguments);
    process.closeWriteChannel();
    Run result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

void tst_HeadlessCli::helpAndVersion()
{
    const Run help = run({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.out.startsWith(QStringLiteral("Usage: vxbackup")), qPrintable(help.out));
    for (const char *option : {"--headless", "--job", "list-folders", "--answer", "--config",
                               "--protect-password", "-loginId:"}) {
        QVERIFY2(help.out.contains(QLatin1String(option)), option);
    }

    const Run version = run({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QStringLiteral("vxbackup " VXBACKUP_VERSION "\n"));
}

void tst_HeadlessCli::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown option") << QStringList{"--bogus"} << "unknown option --bogus";
    QTest::newRow("unknown job") << QStringList{"--headless", "--job", "nope"} << "unknown job 'nope'";
    QTest::newRow("option without its value") << QStringList{"--headless", "--job"} << "--job needs a value";
    QTest::newRow("bad answer policy")
        << QStringList{"--headless", "--job=list-folders", "--answer", "maybe"} << "--answer";
    QTest::newRow("headless option without --headless")
        << QStringList{"--job", "list-folders"} << "--job needs --headless";
    QTest::newRow("value given to a switch") << QStringList{"--verbose=1"} << "--verbose takes no value";
}

void tst_HeadlessCli::badUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY2(result.err.contains(QStringLiteral("Try 'vxbackup --help'.")), qPrintable(result.err));
}

void tst_HeadlessCli::listFoldersPrintsTheFoldersABackupWouldVisit()
{
    const QString home = m_home.path();
    for (const char *folder : {"Documents/letters/2024", "Documents/.thumbnails", "Pictures/trip",
                               "Music", "Downloads/new", "projects/src"}) {
        QVERIFY(QDir().mkpath(m_home.filePath(QLatin1String(folder))));
    }

    const Run result = run({QStringLiteral("--headless"), QStringLiteral("--job"),
                            QStringLiteral("list-folders"), QStringLiteral("--verbose")});
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    // The user's XDG folders and what lies below them; nothing else of the home folder, and
    // none of the Android device paths.
    for (const char *folder : {"Documents", "Documents/letters", "Documents/letters/2024",
                               "Pictures", "Pictures/trip", "Music", "Downloads/new"}) {
        QVERIFY2(lines.contains(QDir::toNativeSeparators(m_home.filePath(QLatin1String(folder)))),
                 folder);
    }
    QVERIFY(!result.out.contains(m_home.filePath(QStringLiteral("projects"))));
    QVERIFY2(!result.out.contains(QStringLiteral("/storage/")), qPrintable(result.out));
    // The same lines, in the same order, as the System menu's listing of the same device.
    pointThisProcessAt(home);
    QCOMPARE(lines, VXBackupSystemView::foldersToProcessListing(QString()));

    // The first start created the profile in the private storage folder, and --verbose echoed
    // the client log.
    const QString profile = m_home.filePath(QStringLiteral(".local/share/vxbackup/vxbackupprofile.xml"));
    QVERIFY(QFile::exists(profile));
    QVERIFY2(result.err.contains(QStringLiteral("log: Reading data from '") + profile + QLatin1Char('\'')),
             qPrintable(result.err));
}

QTEST_GUILESS_MAIN(tst_HeadlessCli)
#include "tst_HeadlessCli.moc"
