// "vxbackup --headless --job verify | restore | rebuild-cache" against refserver, after a real
// headless backup of a small device: what verify reports of files the server lost or spoiled,
// what a restore brings back and leaves alone, and a lost cache rebuilt so that the next backup
// sends only what the server lacks.
#include "HeadlessRun.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "TestFiles.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Handed to HeadlessRun::finish for each program run, so a test that runs the program several
// times gets this limit anew each time.
constexpr int WAIT_MS = 120000;
using Run = HeadlessRun::Result;
using TestFiles::patterned;
} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so each row
// works on its own home folder and a newly started server that already hold one finished backup.
// Only the settings folder and the server options last for the whole suite.
class tst_VerifyRestoreEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void verifyReportsWhatTheServerLost_data();
    void verifyReportsWhatTheServerLost();
    void repairMakesTheNextBackupSendTheMissingFile();
    void restoreBringsTheNewestCopiesBack_data();
    void restoreBringsTheNewestCopiesBack();
    void restoreCutOffByTheServerIsResumed();
    void lostCacheRebuiltSendsOnlyTheMissingFile();

private:
    Run run(const QString &job, const QStringList &options = {});
    QString home(const QString &relative) const { return m_home->filePath(relative); }
    // A name that is not in m_files gives an empty string, and a check such as "Saved " +
    // file(...) would then match the line of any file. Use only the names set in init().
    QString file(const char *name) const { return m_files.value(QLatin1String(name)); }

    QTemporaryDir m_config;
    QString m_configFile;
    RefServer::Options m_options;
    RefServer m_server;
    // A pointer, because the folder is replaced for each test; resetting it deletes the folder
    // with all the program stored there.
    std::unique_ptr<QTemporaryDir> m_home;
    QHash<QString, QString> m_files; // file name -> native path
};

void tst_VerifyRestoreEndToEnd::initTestCase()
{
    m_configFile = OperatorSettingsFixture::install(m_config.path());
    // Must be set before init() starts the server with these options; the restore test relies on
    // fault() being accepted.
    m_options.faults = true;
    m_options.configPath = m_configFile;
}

// A failed check in here makes Qt Test skip the test function, so a test body can count on three
// files having been backed up.
void tst_VerifyRestoreEndToEnd::init()
{
    QVERIFY(m_server.start(m_options));
    m_home = std::make_unique<QTemporaryDir>();
    HeadlessRun::makeRuntimeFolder(m_home->path());
    // The contents differ in size and bytes, so a mixed-up file shows. The 5000 bytes of b.jpg are
    // also named in the message that verify is expected to print for a changed size.
    m_files = {
        {QStringLiteral("a.jpg"), TestFiles::make(home(QStringLiteral("Pictures/a.jpg")), patterned(4000, 'a'))},
        {QStringLiteral("b.jpg"), TestFiles::make(home(QStringLiteral("Pictures/b.jpg")), patterned(5000, 'b'))},
        {QStringLiteral("c.txt"), TestFiles::make(home(QStringLiteral("Documents/c.txt")), "c, a letter\n")},
    };
    // The program itself fills the cache and the list of ids, so the later jobs read what a real
    // backup wrote. The server must be up by now, since run() takes its port.
    const Run backup = run(QStringLiteral("backup"));
    QVERIFY2(backup.exitCode == 0, qPrintable(backup.out + backup.err));
    // Each confirmed upload kept where the server put it, for verify and restore.
    const QByteArray ids = TestFiles::contentOf(home(QStringLiteral(".local/share/vxbackup/uploadedids.txt")));
    // One line for each upload: three files, three line ends.
    QCOMPARE(ids.count('\n'), 3);
    QVERIFY(ids.contains(QFileInfo(file("a.jpg")).fileName().toUtf8()));
}

void tst_VerifyRestoreEndToEnd::cleanup()
{
    m_server.stop();
    m_home.reset();
}

// Runs the built program as a separate process in the test's home folder. Nothing carries over
// between two calls except what the program left on disk and what the server holds, which is how
// the tests chain backup, verify and restore.
Run tst_VerifyRestoreEndToEnd::run(const QString &job, const QStringList &options)
{
    QProcess process;
    process.setProcessEnvironment(HeadlessRun::environment(m_home->path(), m_configFile));
    process.setWorkingDirectory(m_home->path());
    QStringList arguments = HeadlessRun::backupArguments(m_server.port());
    // The shared arguments are those of a backup, so the job name is swapped in place. The word
    // "backup" must stand in the list as an entry of its own, or indexOf gives -1 and the index is
    // invalid.
    arguments[arguments.indexOf(QStringLiteral("backup"))] = job;
    // Removes two entries, the option and its value; the other jobs are run without a document
    // type.
    if (job != QLatin1String("backup"))
        arguments.remove(arguments.indexOf(QStringLiteral("--document-type")), 2);
    process.start(QStringLiteral(VXBACKUP_BINARY), arguments + options);
    // Standard input is at its end from the start, so a read from it returns instead of waiting
    // for someone to type.
    process.closeWriteChannel();
    return HeadlessRun::finish(process, WAIT_MS);
}

void tst_VerifyRestoreEndToEnd::verifyReportsWhatTheServerLost_data()
{
    QTest::addColumn<QString>("spoil"); // what happens to b.jpg on the server
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    // Compared as a whole output line, so it must hold the complete text, without line ends.
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("problem"); // the line naming b.jpg; empty: none
    QTest::newRow("all held") << QString() << QStringList() << 0 << "Verified 3 files: 3 held, 0 missing"
                              << QString();
    QTest::newRow("all held, deep") << QString() << QStringList{"--deep"} << 0
                                    << "Verified 3 files: 3 held, 0 missing" << QString();
    QTest::newRow("a file removed on the server")
        << "lose" << QStringList() << 1 << "Verified 3 files: 2 held, 1 missing" << "Missing: %1";
    QTest::newRow("a file stored with another size")
        << "resize" << QStringList() << 1 << "Verified 3 files: 2 held, 0 missing, 1 of another size"
        << "Different: %1: the server holds 10 bytes, not 5000";
    // The same damage as in the next row, but without --deep: the size still fits, so the file
    // counts as held and the exit code stays 0. The two rows together pin down what --deep adds.
    QTest::newRow("spoiled bytes pass by name and size") << "spoil" << QStringList() << 0
                                                         << "Verified 3 files: 3 held, 0 missing" << QString();
    QTest::newRow("spoiled bytes, deep")
        << "spoil" << QStringList{"--deep"} << 1 << "Verified 3 files: 2 held, 0 missing, 1 damaged"
        << "Damaged: %1: the bytes the server sent are not those it lists (SHA-256)";
}

void tst_VerifyRestoreEndToEnd::verifyReportsWhatTheServerLost()
{
    QFETCH(QString, spoil);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, summary);
    QFETCH(QString, problem);
    // An empty value matches no branch and leaves the server as the backup left it. Given a size,
    // damage() leaves b.jpg with that many bytes (10 here); without one the size stays and only
    // the bytes change.
    if (spoil == QLatin1String("lose"))
        QVERIFY(m_server.lose(QStringLiteral("b.jpg")));
    else if (spoil == QLatin1String("resize"))
        QVERIFY(m_server.damage(QStringLiteral("b.jpg"), 10));
    else if (spoil == QLatin1String("spoil"))
        QVERIFY(m_server.damage(QStringLiteral("b.jpg")));
    const Run verify = run(QStringLiteral("verify"), options);
    QVERIFY2(verify.exitCode == exitCode, qPrintable(verify.out + verify.err));
    // The line ends on both sides force a match of the full line. Without the last one, "2 held, 1
    // missing" would also be found in a line that goes on with ", 1 damaged".
    QVERIFY2(verify.out.contains(QLatin1Char('\n') + summary + QLatin1Char('\n')), qPrintable(verify.out));
    // Piped: every file has its line.
    QVERIFY2(verify.out.contains(QStringLiteral("Held: ") + file("a.jpg")), qPrintable(verify.out));
    // The %1 in the row's text becomes the device path of b.jpg.
    if (!problem.isEmpty())
        QVERIFY2(verify.out.contains(problem.arg(file("b.jpg"))), qPrintable(verify.out));
}

void tst_VerifyRestoreEndToEnd::repairMakesTheNextBackupSendTheMissingFile()
{
    QVERIFY(m_server.lose(QStringLiteral("b.jpg")));
    const Run repair = run(QStringLiteral("verify"), {QStringLiteral("--repair")});
    // The exit code tells what verify found, so it is 1 even though the repair succeeded.
    QCOMPARE(repair.exitCode, 1);
    QVERIFY2(repair.out.contains(QStringLiteral("Took 1 file out of the file cache: the next backup sends it again.")),
             qPrintable(repair.out));
    const Run backup = run(QStringLiteral("backup"));
    QCOMPARE(backup.exitCode, 0);
    QVERIFY2(backup.out.contains(QStringLiteral("Saved ") + file("b.jpg")), qPrintable(backup.out));
    // Shows that the repair took out only the entry of b.jpg: a.jpg is still in the cache and is
    // not sent again.
    QVERIFY2(!backup.out.contains(QStringLiteral("Sending ") + file("a.jpg")), qPrintable(backup.out));
    // Exit code 0 means that the server holds all three files again.
    QCOMPARE(run(QStringLiteral("verify")).exitCode, 0);
}

void tst_VerifyRestoreEndToEnd::restoreBringsTheNewestCopiesBack_data()
{
    QTest::addColumn<bool>("occupied"); // the target holds a.jpg as it is and another b.jpg
    QTest::newRow("into an empty folder") << false;
    QTest::newRow("into a folder holding an identical and a different file") << true;
}

void tst_VerifyRestoreEndToEnd::restoreBringsTheNewestCopiesBack()
{
    QFETCH(bool, occupied);
    // A second save of a changed a.jpg: its folder holds the newest copy.
    const QByteArray newer = patterned(4100, 'A');
    // The size goes from 4000 to 4100 bytes and the letter changes too, so the next backup sends
    // a.jpg again. The server then has an old and a new copy, yet restore counts device files, so
    // the totals below stay at 3.
    QVERIFY(TestFiles::write(file("a.jpg"), newer));
    QCOMPARE(run(QStringLiteral("backup")).exitCode, 0);
    QTemporaryDir target;
    // The restore rebuilds the full device path below the target. mid(1) drops the leading slash,
    // as filePath() needs a relative name: a home of /tmp/x ends up as tmp/x inside the target.
    const QString below = target.filePath(m_home->path().mid(1)); // the device layout
    if (occupied) {
        TestFiles::make(below + QStringLiteral("/Pictures/a.jpg"), newer);
        TestFiles::make(below + QStringLiteral("/Pictures/b.jpg"), "my own b");
    }
    const Run restore = run(QStringLiteral("restore"), {QStringLiteral("--to"), target.path()});
    QVERIFY2(restore.exitCode == 0, qPrintable(restore.out + restore.err));
    QCOMPARE(TestFiles::contentOf(below + QStringLiteral("/Pictures/a.jpg")), newer);
    QCOMPARE(TestFiles::contentOf(below + QStringLiteral("/Documents/c.txt")), QByteArray("c, a letter\n"));
    // A restored file whose name is taken by different content gets the day of the restore in its
    // name, written as yyyy-MM-dd before the extension.
    const QString restoredB = QStringLiteral("/Pictures/b (restored ") + QDate::currentDate().toString(Qt::ISODate)
        + QStringLiteral(").jpg");
    if (occupied) {
        // Two of three: c.txt, and b.jpg under its dated name. The identical a.jpg is the one
        // already there.
        QVERIFY2(restore.out.contains(QStringLiteral("Restored 2 of 3 files into ") + target.path()
                                      + QStringLiteral(": 1 already there\n")),
                 qPrintable(restore.out));
        QCOMPARE(TestFiles::contentOf(below + QStringLiteral("/Pictures/b.jpg")), QByteArray("my own b"));
        QCOMPARE(TestFiles::contentOf(below + restoredB), patterned(5000, 'b'));
    } else {
        // The line end right after the path proves that no "already there" part follows.
        QVERIFY2(restore.out.contains(QStringLiteral("Restored 3 of 3 files into ") + target.path() + QLatin1Char('\n')),
                 qPrintable(restore.out));
        QCOMPARE(TestFiles::contentOf(below + QStringLiteral("/Pictures/b.jpg")), patterned(5000, 'b'));
    }
    // Only the chosen device folder.
    QTemporaryDir pictures;
    const Run chosen = run(QStringLiteral("restore"), {QStringLiteral("--to"), pictures.path(), QStringLiteral("--folder"),
                                                       QFileInfo(file("a.jpg")).path()});
    QCOMPARE(chosen.exitCode, 0);
    QVERIFY(QFileInfo::exists(pictures.filePath(m_home->path().mid(1) + QStringLiteral("/Pictures/b.jpg"))));
    // Not even an empty Documents folder may be made for files outside the chosen one.
    QVERIFY(!QFileInfo::exists(pictures.filePath(m_home->path().mid(1) + QStringLiteral("/Documents"))));
}

void tst_VerifyRestoreEndToEnd::restoreCutOffByTheServerIsResumed()
{
    QTemporaryDir target;
    // The server closes the connection of the first download and of its resend by the network
    // layer: that file is not restored.
    QVERIFY(m_server.fault({{"target", "getFile"}, {"action", "close"}, {"count", 2}}));
    const Run cut = run(QStringLiteral("restore"), {QStringLiteral("--to"), target.path()});
    QVERIFY2(cut.exitCode == 1, qPrintable(cut.out + cut.err));
    QVERIFY2(cut.out.contains(QStringLiteral(" not restored\n")), qPrintable(cut.out));
    QVERIFY2(cut.out.contains(QStringLiteral("Not restored: ")), qPrintable(cut.out));
    // Counted from the output rather than assumed, because the totals expected of the second
    // restore follow from it.
    const int notRestored = int(cut.out.count(QStringLiteral("Not restored: ")));
    // Nothing half-written is left under a file's name or beside it.
    QDir below(target.filePath(m_home->path().mid(1)));
    // Hidden files are listed too, so a leftover with a leading dot is not overlooked. The loop
    // header has no step because next() in the body moves on; filePath() then names the same entry
    // in the message.
    for (QDirIterator it(target.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        QVERIFY2(!it.next().endsWith(QLatin1String(".restoring")), qPrintable(it.filePath()));
    const Run resumed = run(QStringLiteral("restore"), {QStringLiteral("--to"), target.path()});
    // Both faults have been used up by the first restore, so this one, into the same target, can
    // finish.
    QVERIFY2(resumed.exitCode == 0, qPrintable(resumed.out + resumed.err));
    // Only what was not whole is fetched again.
    QVERIFY2(resumed.out.contains(QStringLiteral("Restored %1 of 3 files into %2: %3 already there\n")
                                      .arg(notRestored)
                                      .arg(target.path())
                                      .arg(3 - notRestored)),
             qPrintable(resumed.out));
    // The device files were not touched in this test, so they serve as the expected content.
    for (const QString &name : {QStringLiteral("a.jpg"), QStringLiteral("b.jpg")})
        QCOMPARE(TestFiles::contentOf(below.filePath(QStringLiteral("Pictures/") + name)),
                 TestFiles::contentOf(m_files.value(name)));
    QCOMPARE(TestFiles::contentOf(below.filePath(QStringLiteral("Documents/c.txt"))), QByteArray("c, a letter\n"));
}

void tst_VerifyRestoreEndToEnd::lostCacheRebuiltSendsOnlyTheMissingFile()
{
    const QString storage = home(QStringLiteral(".local/share/vxbackup/"));
    // Checked, since the test means nothing unless the backup in init() had written a cache to
    // lose. The removal of the id list below is not checked.
    QVERIFY(QFile::remove(storage + QStringLiteral("backedupfiles.xml")));
    QFile::remove(storage + QStringLiteral("uploadedids.txt"));
    // Must happen before the rebuild, so that the new cache has entries for a.jpg and b.jpg only,
    // the 2 files in the expected line.
    QVERIFY(m_server.lose(QStringLiteral("c.txt")));
    const Run rebuild = run(QStringLiteral("rebuild-cache"));
    QVERIFY2(rebuild.exitCode == 0, qPrintable(rebuild.out + rebuild.err));
    QVERIFY2(rebuild.out.contains(
                 QStringLiteral("Rebuilt the file cache: 2 files the server holds recorded as backed up\n")),
             qPrintable(rebuild.out));
    const Run backup = run(QStringLiteral("backup"));
    QCOMPARE(backup.exitCode, 0);
    // c.txt is still on the device but not in the rebuilt cache, so the backup treats it as new.
    QVERIFY2(backup.out.contains(QStringLiteral("Saved ") + file("c.txt")), qPrintable(backup.out));
    QVERIFY2(!backup.out.contains(QStringLiteral("Sending ") + file("a.jpg")), qPrintable(backup.out));
    QVERIFY2(!backup.out.contains(QStringLiteral("Sending ") + file("b.jpg")), qPrintable(backup.out));
}

// Runs the suite on a core application, so it needs no display.
QTEST_GUILESS_MAIN(tst_VerifyRestoreEndToEnd)
#include "tst_VerifyRestoreEndToEnd.moc"
