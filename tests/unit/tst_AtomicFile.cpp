// The writers of the private storage folder: the profile's and the cache's whole-file
// replacement (links, modes, what reaches the disk before the rename, what a killed write
// leaves) and the journal's appends synced in groups.
#include "TemporaryStorageHost.h"
#include "TestFiles.h"
#include "platform/DiskSync.h"
#include "platform/FileHandle.h"
#include "platform/JournalFile.h"
#include "platform/LocalProfile.h"
#include "backup/FileCache.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Where a descriptor's file lies now.
QString pathOf(int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + QString::number(fd));
}

// Writes the profile or the cache through its own writer.
void writeThrough(const QString &which, const QByteArray &marker)
{
    if (which == QLatin1String("profile")) {
        QDomDocument document;
        document.setContent(QByteArray("<vxbackupprofile><loginId>" + marker + "</loginId></vxbackupprofile>"));
        QVERIFY(LocalProfile::writeLocalProfile(document));
    } else {
        FileCache cache;
        cache.reset();
        const QString file = QDir::temp().filePath(QString::fromUtf8(marker));
        TestFiles::make(file, "x");
        cache.addExaminedFile(FileHandle(file));
        QVERIFY(cache.writeFileCache().isNull());
        QFile::remove(file);
    }
}

QString fileNameOf(const QString &which)
{
    return which == QLatin1String("profile") ? LocalProfile::mainProfileName() : FileCache::fileName();
}
}

class tst_AtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void writesThroughASymbolicLink_data();
    void writesThroughASymbolicLink();
    void dataReachTheDiskBeforeTheyReplaceTheFile_data();
    void dataReachTheDiskBeforeTheyReplaceTheFile();
    void killedWritesLeaveNothingAfterTheNextStart();
    void journalSyncsItsFirstAppendAtOnceAndTheRestInGroups();
    void journalSyncsTheFirstAppendOfEachBurst();
    void journalKeepsOnlyWholeEntries();

private:
    std::unique_ptr<TemporaryStorageHost> m_host;
    std::unique_ptr<QTemporaryDir> m_elsewhere;
};

void tst_AtomicFile::init()
{
    m_host = std::make_unique<TemporaryStorageHost>();
    m_elsewhere = std::make_unique<QTemporaryDir>();
}

void tst_AtomicFile::cleanup()
{
    DiskSync::setObserver({});
    m_elsewhere.reset();
    m_host.reset();
}

void tst_AtomicFile::writesThroughASymbolicLink_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("link"); // "absolute", "relative", "two" (a link to a link)
    for (const char *which : {"profile", "cache"}) {
        for (const char *link : {"absolute", "relative", "two"}) {
            QTest::addRow("%s behind a %s link", which, link) << which << link;
        }
    }
}

// A profile or a cache kept elsewhere behind a link: the link stays, the file it leads to gets
// the new content and keeps its mode, and no new file is left in either folder.
void tst_AtomicFile::writesThroughASymbolicLink()
{
    QFETCH(QString, which);
    QFETCH(QString, link);
    const QString path = m_host->filePath(fileNameOf(which));
    const QString target = m_elsewhere->filePath(QStringLiteral("kept/") + fileNameOf(which));
    TestFiles::make(target, "old");
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    QString pointsAt = target;
    if (link == QLatin1String("relative")) {
        pointsAt = QDir(m_host->filePath(QString())).relativeFilePath(target);
    } else if (link == QLatin1String("two")) {
        pointsAt = m_elsewhere->filePath(QStringLiteral("middle"));
        QVERIFY(QFile::link(target, pointsAt));
    }
    QVERIFY(::symlink(QFile::encodeName(pointsAt).constData(), QFile::encodeName(path).constData()) == 0);

    writeThrough(which, "marker");

    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(QFile::symLinkTarget(path), QFileInfo(pointsAt).isAbsolute() ? pointsAt : target);
    QVERIFY2(contentOf(target).contains("marker"), contentOf(target).constData());
    QCOMPARE(modeOf(target), mode_t(0640));
    QCOMPARE(QDir(m_host->filePath(QString())).entryList(QDir::Files | QDir::System),
             QStringList{fileNameOf(which)});
    QCOMPARE(QDir(QFileInfo(target).path()).entryList(QDir::Files), QStringList{fileNameOf(which)});
}

void tst_AtomicFile::dataReachTheDiskBeforeTheyReplaceTheFile_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("the profile") << "profile";
    QTest::newRow("the cache") << "cache";
}

// At the sync of the new file's data, the file at the path still is the old one; the folder is
// synced once the new one is in its place.
void tst_AtomicFile::dataReachTheDiskBeforeTheyReplaceTheFile()
{
    QFETCH(QString, which);
    const QString path = m_host->filePath(fileNameOf(which));
    writeThrough(which, "old");
    struct Sync {
        DiskSync::Kind kind;
        QString file;
        QByteArray syncedContent;
        QByteArray atThePath;
    };
    QList<Sync> syncs;
    DiskSync::setObserver([&](int fd, DiskSync::Kind kind) {
        QFile synced(pathOf(fd));
        QByteArray content;
        if (kind != DiskSync::Kind::Folder && synced.open(QIODevice::ReadOnly)) {
            content = synced.readAll();
        }
        syncs.append({kind, pathOf(fd), content, contentOf(path)});
    });
    writeThrough(which, "new");
    DiskSync::setObserver({});

    QVERIFY(contentOf(path).contains("new"));
    const auto file = std::find_if(syncs.cbegin(), syncs.cend(),
                                   [](const Sync &sync) { return sync.kind == DiskSync::Kind::File; });
    QVERIFY2(file != syncs.cend(), "the new file was never synced");
    QVERIFY2(file->file.startsWith(path + QLatin1Char('.')), qPrintable(file->file));
    QCOMPARE(file->syncedContent, contentOf(path));
    QVERIFY(file->atThePath.contains("old"));
    const auto folder = std::find_if(file, syncs.cend(),
                                     [](const Sync &sync) { return sync.kind == DiskSync::Kind::Folder; });
    QVERIFY2(folder != syncs.cend(), "the folder was not synced after the new file");
    QCOMPARE(folder->file, QFileInfo(path).absolutePath());
    QVERIFY(folder->atThePath.contains("new"));
}

// New files of writes that a kill cut short, beside the profile and the cache (and beside a
// linked cache's target), go at the next start; other files stay.
void tst_AtomicFile::killedWritesLeaveNothingAfterTheNextStart()
{
    const QString target = m_elsewhere->filePath(FileCache::fileName());
    TestFiles::make(target, "<filecache></filecache>\n");
    QVERIFY(QFile::link(target, m_host->filePath(FileCache::fileName())));
    const QStringList leftovers = {m_host->filePath(QStringLiteral("vxbackupprofile.xml.Ab12Cd")),
                                   m_elsewhere->filePath(QStringLiteral("backedupfiles.xml.x9Y8z7"))};
    const QStringList others = {m_host->filePath(QStringLiteral("vxbackupprofile.xml.bak")),
                                m_host->filePath(QStringLiteral("vxbackupprofile.xml.Ab12C")),
                                m_elsewhere->filePath(QStringLiteral("backedupfiles.xml.x9Y8z7.old")),
                                m_host->filePath(QStringLiteral("notes.txt.Ab12Cd"))};
    for (const QString &file : leftovers + others) {
        TestFiles::make(file, "part");
    }
    FileCache::recoverAtStart();
    for (const QString &file : leftovers) {
        QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
    }
    for (const QString &file : others) {
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    }
}

void tst_AtomicFile::journalSyncsItsFirstAppendAtOnceAndTheRestInGroups()
{
    const QString path = m_host->filePath(QStringLiteral("journal"));
    std::atomic<int> syncs = 0;
    DiskSync::setObserver([&](int, DiskSync::Kind kind) {
        if (kind == DiskSync::Kind::Data) {
            ++syncs;
        }
    });
    // An interval far longer than the test: only the first append after a quiet spell and the
    // close may sync.
    JournalFile journal(60 * 60 * 1000);
    QVERIFY(journal.open(path, [](QByteArrayView content) { return content.size(); }).isNull());
    QVERIFY(journal.append("first\n").isNull());
    QTRY_COMPARE_WITH_TIMEOUT(syncs.load(), 1, 5000);
    for (int i = 0; i < 100; ++i) {
        QVERIFY(journal.append("more\n").isNull());
    }
    QCOMPARE(syncs.load(), 1);
    journal.close();
    QCOMPARE(syncs.load(), 2);
    QCOMPARE(contentOf(path).count("more\n"), 100);
    QCOMPARE(modeOf(path), mode_t(0600));
}

// After a quiet spell the journal syncs again, burst after burst, not only at its close.
void tst_AtomicFile::journalSyncsTheFirstAppendOfEachBurst()
{
    const QString path = m_host->filePath(QStringLiteral("journal"));
    std::atomic<int> syncs = 0;
    DiskSync::setObserver([&](int, DiskSync::Kind kind) {
        if (kind == DiskSync::Kind::Data) {
            ++syncs;
        }
    });
    constexpr int INTERVAL_MS = 20;
    JournalFile journal(INTERVAL_MS);
    QVERIFY(journal.open(path, [](QByteArrayView content) { return content.size(); }).isNull());
    for (int burst = 1; burst <= 3; ++burst) {
        QVERIFY(journal.append("first\n").isNull());
        QTRY_COMPARE_WITH_TIMEOUT(syncs.load(), 2 * burst - 1, 5000);
        QVERIFY(journal.append("next\n").isNull());
        QTRY_COMPARE_WITH_TIMEOUT(syncs.load(), 2 * burst, 5000);
        // Well past the interval: the journal is quiet before the next burst.
        bool quiet = false;
        QTimer::singleShot(5 * INTERVAL_MS, [&quiet] { quiet = true; });
        QTRY_VERIFY(quiet);
    }
}

// An entry cut short by a kill is cut off when the journal is opened again, and a write that
// fails leaves nothing of itself.
void tst_AtomicFile::journalKeepsOnlyWholeEntries()
{
    const QString path = m_host->filePath(QStringLiteral("journal"));
    TestFiles::make(path, "one;two;thr");
    const auto wholeEntries = [](QByteArrayView content) { return qint64(content.lastIndexOf(';') + 1); };
    JournalFile journal;
    QVERIFY(journal.open(path, wholeEntries).isNull());
    QVERIFY(journal.append("four;").isNull());
    journal.close();
    QCOMPARE(contentOf(path), QByteArray("one;two;four;"));

    // A child whose files may not grow past 16 bytes plays the full disk.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        JournalFile full;
        const bool refused = full.open(path, wholeEntries).isNull()
            && full.append("a longer entry;").contains(QStringLiteral("File too large"));
        full.close();
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(contentOf(path), QByteArray("one;two;four;"));
}

QTEST_GUILESS_MAIN(tst_AtomicFile)
#include "tst_AtomicFile.moc"
