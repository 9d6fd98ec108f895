/*
 * Runs the vxbackup program as a child process and checks its exit code and what it prints for
 * help, version, wrong arguments, the folder listing and password protection. Most tests go
 * through run(), which builds the environment, feeds standard input and returns a Run; the
 * terminal test drives its own QProcess because it has to answer a prompt while the program is
 * running. The tests share one temporary home folder, which init() prepares before each of them.
 * The listing test also points this process at that home, so that it can compare the program's
 * output with a listing computed here.
 */
#include "TestFiles.h"
#include "tabs/VXBackupSystemView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {
struct Run
{
    // Stays -1 when the child does not start, crashes or times out. An exit code the child returns
    // on Linux lies between 0 and 255, so a comparison with an expected code cannot pass by
    // accident.
    int exitCode = -1;
    QString out;
    QString err;
};

// The environment of a child: HOME and the XDG folders inside `home`, no display and an X11
// platform asked for, which a program that opened any platform could not start on: a headless
// run opens none.
QProcessEnvironment childEnvironment(const QString &home)
{
    QProcessEnvironment environment = TestFiles::childEnvironment(home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Keeps a value set in the shell that runs the tests from reaching the child.
    environment.remove(QStringLiteral("VXBACKUP_CONFIG"));
    return environment;
}

// Sets the home and XDG variables of the test process itself to the values a child gets, so that
// code called directly here resolves the same folders. Nothing restores them: they last until the
// process ends.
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
    void noRuntimeFolderWarningWithoutOne();
    void protectPasswordAsksOnATerminalWithoutEcho();

private:
    // An empty environment stands for childEnvironment() of the shared home; any other is used
    // exactly as given.
    Run run(const QStringList &arguments, const QProcessEnvironment &environment = {},
            const QByteArray &input = {});

    // Lives as long as the test object, so files and folders one test leaves behind are still
    // there for the next.
    QTemporaryDir m_home;
};

void tst_HeadlessCli::init()
{
    QVERIFY(m_home.isValid());
    QDir().mkpath(m_home.filePath(QStringLiteral(".runtime")));
    // Owner-only access, 0700, is what Qt expects of a runtime folder; with other permissions it
    // prints a warning, which would end up in the child's error output.
    QFile::setPermissions(m_home.filePath(QStringLiteral(".runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

Run tst_HeadlessCli::run(const QStringList &arguments, const QProcessEnvironment &environment,
                         const QByteArray &input)
{
    QProcess process;
    process.setProcessEnvironment(environment.isEmpty() ? childEnvironment(m_home.path()) : environment);
    process.setWorkingDirectory(m_home.path());
    process.start(QStringLiteral(VXBACKUP_BINARY), arguments);
    process.write(input);
    // Ends the child's standard input once the written bytes are delivered. A program reading it
    // then sees end of file instead of waiting until the timeout.
    process.closeWriteChannel();
    Run result;
    // A timeout and a crash end the same way: exitCode keeps -1, out stays empty, and the error
    // output read so far is handed back for the failure message.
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
    // Compares the whole output, line end included, so an extra line or warning on standard output
    // fails the test.
    QCOMPARE(version.out, QStringLiteral("vxbackup " VXBACKUP_VERSION "\n"));
}

void tst_HeadlessCli::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown option") << QStringList{"--bogus"} << "unknown option --bogus";
    QTest::newRow("unknown job") << QStringList{"--headless", "--job", "nope"} << "unknown job 'nope'";
    QTest::newRow("option without its value") << QStringList{"--headless", "--job"} << "--job needs a value";
    // The job is valid and uses the --job=value form, so the only thing left to reject is the
    // answer "maybe".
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
    // Usage errors have a code of their own, 2, apart from the 1 of a failed backup. The message
    // goes to standard error, and standard output stays empty for scripts that read it.
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY2(result.err.contains(QStringLiteral("Try 'vxbackup --help'.")), qPrintable(result.err));
}

void tst_HeadlessCli::listFoldersPrintsTheFoldersABackupWouldVisit()
{
    const QString home = m_home.path();
    // .thumbnails is there to be skipped and projects to be left out. Videos is deliberately not
    // created, because the listing must report it as missing.
    for (const char *folder : {"Documents/letters/2024", "Documents/.thumbnails", "Pictures/trip",
                               "Music", "Downloads/new", "projects/src"}) {
        QVERIFY(QDir().mkpath(m_home.filePath(QLatin1String(folder))));
    }

    const Run result = run({QStringLiteral("--headless"), QStringLiteral("--job"),
                            QStringLiteral("list-folders"), QStringLiteral("--verbose")});
    QCOMPARE(result.exitCode, 0);
    QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A folder of the listing that the backup passes over says why, after a tab.
    const QString native = QDir::toNativeSeparators(m_home.filePath(QStringLiteral("Documents/.thumbnails")));
    QVERIFY2(lines.contains(native + QStringLiteral("\t(skipped: ignored folder)")), qPrintable(result.out));
    QVERIFY2(lines.contains(QDir::toNativeSeparators(m_home.filePath(QStringLiteral("Videos")))
                            + QStringLiteral("\t(skipped: does not exist)")),
             qPrintable(result.out));
    // Cuts each line at its first tab, so "<path>\t(skipped: ignored folder)" becomes "<path>"; a
    // line without a tab stays whole. The checks on the skip reasons need the uncut lines and
    // therefore come first.
    for (QString &line : lines) {
        line = line.section(QLatin1Char('\t'), 0, 0);
    }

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
    // Needs the environment set just before, as this listing is computed in the test process.
    // QCOMPARE on the lists also fails on a different order or a repeated line.
    QCOMPARE(lines, VXBackupSystemView::foldersToProcessListing(QString()));

    // The first start created the profile in the private storage folder, and --verbose echoed
    // the client log.
    const QString profile = m_home.filePath(QStringLiteral(".local/share/vxbackup/vxbackupprofile.xml"));
    QVERIFY(QFile::exists(profile));
    QVERIFY2(result.err.contains(QStringLiteral("log: Reading data from '") + profile + QLatin1Char('\'')),
             qPrintable(result.err));
}

// Qt warns about a missing XDG_RUNTIME_DIR on every start (under cron, with only HOME set);
// the client makes a private one instead.
void tst_HeadlessCli::noRuntimeFolderWarningWithoutOne()
{
    QProcessEnvironment environment = childEnvironment(m_home.path());
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // Puts the replacement runtime folder inside the temporary home, where the test can find it
    // and where it is deleted along with the rest.
    environment.insert(QStringLiteral("TMPDIR"), m_home.path());
    const Run listing = run({QStringLiteral("--headless"), QStringLiteral("--job"), QStringLiteral("list-folders")},
                            environment);
    QCOMPARE(listing.exitCode, 0);
    QVERIFY2(!listing.err.contains(QLatin1String("XDG_RUNTIME_DIR")), qPrintable(listing.err));
    // The name ends in the numeric user id: for user 1000 it is vxbackup-runtime-1000.
    const QFileInfo made(m_home.filePath(QStringLiteral("vxbackup-runtime-%1").arg(getuid())));
    QVERIFY(made.isDir());
    // Masks out the read bits of group and others: 0700 leaves nothing and passes, while 0750
    // would leave ReadGroup and fail.
    QCOMPARE(made.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

// On a terminal the password is asked for and not echoed; the protected text is the one the same
// password gives through a pipe. script(1) gives the program a terminal of its own.
void tst_HeadlessCli::protectPasswordAsksOnATerminalWithoutEcho()
{
    const Run piped = run({QStringLiteral("--protect-password")}, {}, "s3cret word\n");
    QCOMPARE(piped.exitCode, 0);
    const QString expected = piped.out.trimmed();
    QVERIFY(!expected.isEmpty());

    QProcess terminal;
    terminal.setProcessEnvironment(childEnvironment(m_home.path()));
    terminal.setWorkingDirectory(m_home.path());
    // With -e, script returns the exit code of the command it ran, which gives the later check for
    // 0 its meaning. The typescript goes to /dev/null, and the session is read from script's
    // standard output.
    terminal.start(QStringLiteral("script"),
                   {QStringLiteral("-qec"), QStringLiteral(VXBACKUP_BINARY " --protect-password"),
                    QStringLiteral("/dev/null")});
    QVERIFY2(terminal.waitForStarted(10000), "script(1) is needed for this test");
    QByteArray shown;
    // Collects output until the prompt is complete, since it may arrive in pieces. Typing earlier
    // could let the terminal echo the password before the program has turned echo off.
    QVERIFY(QTest::qWaitFor([&] {
        terminal.waitForReadyRead(100);
        shown += terminal.readAllStandardOutput();
        return shown.contains("Password: ");
    }, 30000));
    terminal.write("s3cret word\n");
    QVERIFY(terminal.waitForFinished(30000));
    shown += terminal.readAllStandardOutput();
    QCOMPARE(terminal.exitCode(), 0);
    QVERIFY2(!shown.contains("s3cret"), shown.constData());
    // Looks for the protected text inside the session, because the prompt and the terminal's own
    // line ends surround it.
    QVERIFY2(shown.contains(expected.toLatin1()), shown.constData());
}

// Creates a QCoreApplication, so the test process needs no display either.
QTEST_GUILESS_MAIN(tst_HeadlessCli)
#include "tst_HeadlessCli.moc"
