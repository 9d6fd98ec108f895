/*
 * Exercises a FileCache against real files in temporary folders and compares its results with the
 * bytes on disk. In the usual path makeFile() creates a file of a chosen size and time,
 * storeRecords() writes a cache with one instance, and a fresh FileCache reads it into a RunMap,
 * which is then asked for the file's identity key and path. The cache is an XML file with a
 * journal beside it that holds additions until they are written or folded in, so several tests
 * also list the storage folder to see what is left there. Expected contents are built by hand in
 * the stored layout or taken from an earlier write. Two tests fork a child process to meet a
 * failing write and a sudden kill.
 */
#include "TemporaryStorageHost.h"
#include "TestFiles.h"
#include "base/Log.h"
#include "platform/FileHandle.h"
#include "backup/FileCache.h"
#include "backup/RunMap.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {
// An absent file, one that cannot be opened and an empty one all give an empty array. The failed
// write test relies on this when a folder stands at the cache's path.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// utime() takes whole seconds while the cache stores milliseconds, so 1700000000 here is read back
// as 1700000000000. A failed QCOMPARE leaves only this helper: the calling test is marked as
// failed but runs on.
void setModified(const QString &path, qint64 seconds)
{
    struct utimbuf times;
    times.actime = time_t(seconds);
    times.modtime = time_t(seconds);
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// Writes a new cache holding one record per file, in order, as a cache load does.
void storeRecords(const QStringList &paths)
{
    // reset() makes the instance hold an empty cache, so the write replaces whatever file is there
    // instead of adding to it. Tests therefore also call this midway to play another writer.
    FileCache cache;
    cache.reset();
    for (const QString &path : paths) {
        cache.addExaminedFile(FileHandle(path));
    }
    cache.writeFileCache();
}

QByteArray escaped(const QString &text)
{
    // toHtmlEscaped() also escapes double quotes, which the cache stores as they are, so that step
    // is undone. A name that really contains the text &quot; is not harmed: its ampersand has
    // become &amp; by then, and &amp;quot; does not match.
    return text.toHtmlEscaped().replace(QLatin1String("&quot;"), QLatin1String("\"")).toUtf8();
}

// One record in the writer's layout, with the element texts as given (not escaped).
QByteArray storedRecord(const QByteArray &path, const QByteArray &modified, const QByteArray &size)
{
    // The white space must match the cache's own layout byte for byte, since tests compare whole
    // files with it. The journal test uses the same text for journal entries.
    return "    <f>\n      <fn>" + path + "</fn>\n      <d>" + modified + "</d>\n      <s>" + size
        + "</s>\n    </f>\n";
}

QByteArray storedCache(const QByteArray &records)
{
    return "<filecache>\n  <saved>\n" + records + "  </saved>\n</filecache>\n";
}

// The native paths the cache file holds, in order.
QStringList pathsIn(const QString &cacheFile)
{
    // Parses the file with QDomDocument and not with a FileCache, because a FileCache read may
    // drop records, fold the journal and rewrite the very file being checked. A file that does not
    // parse gives an empty list.
    QDomDocument document;
    QStringList paths;
    if (document.setContent(contentOf(cacheFile))) {
        const QDomNodeList names = document.elementsByTagName(QStringLiteral("fn"));
        for (int i = 0; i < names.size(); ++i) {
            paths.append(names.at(i).toElement().text());
        }
    }
    return paths;
}
}

// Qt Test runs the private slots as tests, except for the reserved names: init() and cleanup() go
// around each test and each data row, and a slot ending in _data supplies the rows for the test of
// the same name. A new test must be declared in this section to be run.
class tst_FileCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void writesTheStoredFormat();
    void pathsRoundTrip_data();
    void pathsRoundTrip();
    void readsEveryAcceptedForm();
    void dropsDeadAndInvalidRecordsAndRewrites();
    void keepsLiveRecordsInTheirStoredForm_data();
    void keepsLiveRecordsInTheirStoredForm();
    void damagedFileIsAnEmptyCache_data();
    void damagedFileIsAnEmptyCache();
    void missingFileIsAnEmptyCacheAndCreatesNothing();
    void changedFileKeepsBothRecords();
    void onlyTheRecordedFileIsBackedUp_data();
    void onlyTheRecordedFileIsBackedUp();
    void uploadsRecordedWhileUnmetRecordsAreCheckedAreKept_data();
    void uploadsRecordedWhileUnmetRecordsAreCheckedAreKept();
    void unchangedFileIsReadOncePerRun();
    void additionWithNothingHeldKeepsTheFilesRecords();
    void pathXmlCannotCarryIsNotRecorded();
    void replacementLeavesTheOldFileWhole();
    void failedWriteLeavesTheOldFileWhole_data();
    void failedWriteLeavesTheOldFileWhole();
    void largeCacheWritesEveryRecordWhateverHappenedToTheFile_data();
    void largeCacheWritesEveryRecordWhateverHappenedToTheFile();
    void backgroundReadComesBeforeLaterAdditions();
    void fastPathReadsAsTheGeneralReader_data();
    void fastPathReadsAsTheGeneralReader();
    void linkedRecordCountsByItsTarget_data();
    void linkedRecordCountsByItsTarget();
    void recordsSurviveAKilledProcess();
    void journalIsFoldedIntoTheCache_data();
    void journalIsFoldedIntoTheCache();

private:
    // The defaults match the hand-built records with "1700000000000" and "5", so a file made with
    // them has the identity key such a record leads to.
    QString makeFile(const QString &name, qint64 seconds = 1700000000, int size = 5);
    // Asks the current host, so it can be called only between init() and cleanup().
    QString cachePath() const { return m_host->filePath(FileCache::fileName()); }

    // The storage folder is kept apart from the folder of the recorded files, so a listing of it
    // shows just the cache, the journal and leftovers of a write.
    std::unique_ptr<TemporaryStorageHost> m_host;
    std::unique_ptr<QTemporaryDir> m_files;
};

void tst_FileCache::init()
{
    // Tests search the log and even count its lines, so messages from an earlier test or row must
    // not remain.
    Log::clear();
    m_host = std::make_unique<TemporaryStorageHost>();
    m_files = std::make_unique<QTemporaryDir>();
}

void tst_FileCache::cleanup()
{
    // Destroying the QTemporaryDir deletes the recorded files from disk, which keeps one row's
    // files from satisfying the existence checks of the next.
    m_files.reset();
    m_host.reset();
}

QString tst_FileCache::makeFile(const QString &name, qint64 seconds, int size)
{
    const QString path = m_files->filePath(name);
    // The content is the same letter repeated, so files of one size differ only in path and time.
    // The time is set after the write, because writing would move it to the present.
    TestFiles::make(path, QByteArray(size, 'x'));
    setModified(path, seconds);
    return path;
}

void tst_FileCache::writesTheStoredFormat()
{
    const QString first = makeFile(QStringLiteral("a.jpg"), 1700000000, 5);
    const QString second = makeFile(QStringLiteral("R&D <1>.pdf"), 1700000001, 12);

    FileCache cache;
    cache.reset();
    // A held cache without records is written as a bare root element, with no "saved" element
    // inside.
    cache.writeFileCache();
    QCOMPARE(contentOf(cachePath()), QByteArray("<filecache></filecache>\n"));

    cache.addToFileCache(FileHandle(first));
    cache.addToFileCache(FileHandle(second));
    cache.writeFileCache();
    // The times appear in milliseconds (1700000001 s becomes 1700000001000), and the markup
    // characters in the second name are escaped: "R&D <1>.pdf" is stored as "R&amp;D
    // &lt;1&gt;.pdf".
    const QByteArray expected = "<filecache>\n"
                                "  <saved>\n"
                                "    <f>\n"
                                "      <fn>" + escaped(first) + "</fn>\n"
                                "      <d>1700000000000</d>\n"
                                "      <s>5</s>\n"
                                "    </f>\n"
                                "    <f>\n"
                                "      <fn>" + escaped(m_files->path()) + "/R&amp;D &lt;1&gt;.pdf</fn>\n"
                                "      <d>1700000001000</d>\n"
                                "      <s>12</s>\n"
                                "    </f>\n"
                                "  </saved>\n"
                                "</filecache>\n";
    QCOMPARE(contentOf(cachePath()), expected);

    // The profile reader sees the same records.
    const QDomElement saved = FileCache::getFileCacheXML().documentElement().firstChildElement();
    QCOMPARE(saved.tagName(), QStringLiteral("saved"));
    QCOMPARE(saved.lastChildElement().firstChildElement(QStringLiteral("fn")).text(), second);
}

void tst_FileCache::pathsRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("ampersand") << QStringLiteral("Tom & Jerry.jpg");
    QTest::newRow("less-than") << QStringLiteral("a<b>c.jpg");
    QTest::newRow("apostrophe and quote") << QStringLiteral("it's \"here\".jpg");
    QTest::newRow("non-ASCII") << QStringLiteral("Fête 日本 😀.jpg");
    // The name already looks like escaped text. Its ampersands must be escaped once more, or it
    // would come back as "&%.jpg" and match no file.
    QTest::newRow("entity-like text") << QStringLiteral("&amp;&#37;.jpg");
    // A raw carriage return would be read back as a line feed by an XML parser, so the stored form
    // has to protect it.
    QTest::newRow("carriage return") << QStringLiteral("two\rlines.jpg");
    QTest::newRow("trailing space") << QStringLiteral("space .jpg");
}

void tst_FileCache::pathsRoundTrip()
{
    QFETCH(QString, name);
    const QString path = makeFile(QStringLiteral("sub/") + name);
    storeRecords({path});
    const QByteArray bytes = contentOf(cachePath());

    FileCache read;
    RunMap runMap;
    read.readFileCache(runMap);
    QCOMPARE(read.recordCount(), 1);
    // The key comes from the file on disk and the path from the test, so both the stored path and
    // the stored numbers must have survived the trip.
    QVERIFY(runMap.isBackedUp(FileHandle(path).identityKey(), path));
    QCOMPARE(contentOf(cachePath()), bytes); // nothing dropped, nothing rewritten
    // Steps from the root to "saved", to the record and to its path, so that the document handed
    // to other readers gives the unescaped path as well.
    QCOMPARE(FileCache::getFileCacheXML()
                 .documentElement()
                 .firstChildElement()
                 .firstChildElement()
                 .firstChildElement(QStringLiteral("fn"))
                 .text(),
             path);
}

// Recorded times and sizes here differ from those of the files, and the records still count: the
// read looks at whether the file exists, not whether it still matches.
void tst_FileCache::readsEveryAcceptedForm()
{
    const QString a = makeFile(QStringLiteral("a.jpg"));
    const QString b = makeFile(QStringLiteral("b.jpg"));
    const QString c = makeFile(QStringLiteral("c.jpg"));
    // Another root name, "saved" in other cases and twice, any record name, other elements
    // and white space around texts.
    const QByteArray foreign = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cache><other><f><fn>"
        + escaped(c) + "</fn><d>1</d><s>1</s></f></other>\n<SAVED>\n <rec><fn>" + escaped(a)
        + "</fn><d>7</d><s>8</s><extra/></rec>\n</SAVED><Saved><f>\n  <fn>\n    " + escaped(b)
        + "\n  </fn>\n  <s> 3\n  </s><d>\n    2 </d></f></Saved></cache>";
    TestFiles::make(cachePath(), foreign);

    FileCache cache;
    RunMap runMap;
    cache.readFileCache(runMap);
    // The record for c.jpg does not count although its file exists, because it lies under "other"
    // and not under a "saved" element.
    QCOMPARE(cache.recordCount(), 2);
    QCOMPARE(runMap.cachedFileCount(), 2);
    // An identity key is the file name, then the time, then the size: "a.jpg", 7 and 8 give
    // "a.jpg78". In the second record the size stands before the time and both have white space
    // around them, yet the key is still "b.jpg" + 2 + 3.
    QVERIFY(runMap.isBackedUp(QStringLiteral("a.jpg78"), a));
    QVERIFY(runMap.isBackedUp(QStringLiteral("b.jpg23"), b));
    QCOMPARE(contentOf(cachePath()), foreign); // nothing removed: not rewritten
}

void tst_FileCache::dropsDeadAndInvalidRecordsAndRewrites()
{
    const QString live = makeFile(QStringLiteral("live.jpg"));
    const QString gone = makeFile(QStringLiteral("gone.jpg"));
    storeRecords({live, gone});
    // The file goes after its record was stored, so the record is well formed and only its file is
    // absent.
    QVERIFY(QFile::remove(gone));
    // Records without a path, with an empty, a relative or a folder-less path.
    QByteArray bytes = contentOf(cachePath());
    bytes.replace("  </saved>",
                  "    <f><d>1</d><s>1</s></f>\n    <f><fn></fn><d>1</d><s>1</s></f>\n"
                  "    <f><fn>live.jpg</fn><d>1</d><s>1</s></f>\n  </saved>");
    TestFiles::make(cachePath(), bytes);

    FileCache cache;
    RunMap runMap;
    cache.readFileCache(runMap);
    // Of the five records in the file one is left: one has lost its file, one has no path element,
    // one has an empty path and one has a relative path. The relative path names a file that
    // exists in the test folder, but that does not help it.
    QCOMPARE(cache.recordCount(), 1);
    QCOMPARE(runMap.cachedFileCount(), 1);
    QVERIFY(runMap.isBackedUp(FileHandle(live).identityKey(), live));
    QVERIFY(Log::read().contains(QStringLiteral("Reading data from '")
                                 + QDir::toNativeSeparators(cachePath()) + QStringLiteral("'")));

    // A second instance knows only what is on disk. No write was asked for above, so the shorter
    // file comes from the read itself.
    FileCache reread;
    RunMap again;
    reread.readFileCache(again);
    QCOMPARE(reread.recordCount(), 1);
    QVERIFY(!contentOf(cachePath()).contains("gone.jpg"));
}

void tst_FileCache::keepsLiveRecordsInTheirStoredForm_data()
{
    QTest::addColumn<int>("dead"); // the record whose file is removed; -1: none
    QTest::newRow("none dead") << -1;
    QTest::newRow("first dead") << 0;
    QTest::newRow("middle dead") << 1;
    QTest::newRow("last dead") << 2;
}

// The records kept from a read are written back byte for byte, in order, and records added
// afterwards follow them.
void tst_FileCache::keepsLiveRecordsInTheirStoredForm()
{
    QFETCH(int, dead);
    // The paths are looked up unescaped in the stored bytes below, so these names must not contain
    // characters that XML escapes.
    const QStringList paths = {makeFile(QStringLiteral("a.jpg")), makeFile(QStringLiteral("b.jpg")),
                               makeFile(QStringLiteral("c.jpg"))};
    storeRecords(paths);
    QByteArray expected = contentOf(cachePath());
    if (dead >= 0) {
        const QByteArray opening = "    <f>\n      <fn>" + paths.at(dead).toUtf8();
        // The record is cut from its indentation to the end of its closing line; 5 is the length
        // of "</f>\n". What remains is what the cache must write.
        const qsizetype start = expected.indexOf(opening);
        const qsizetype end = expected.indexOf("</f>\n", start) + 5;
        QVERIFY(start >= 0 && end > start);
        expected.remove(start, end - start);
        QVERIFY(QFile::remove(paths.at(dead)));
    }

    FileCache cache;
    RunMap runMap;
    cache.readFileCache(runMap);
    QCOMPARE(cache.recordCount(), dead >= 0 ? 2 : 3);
    // An empty string means the write succeeded; otherwise the returned text says what failed.
    QCOMPARE(cache.writeFileCache(), QString());
    QCOMPARE(contentOf(cachePath()), expected);

    const QString added = makeFile(QStringLiteral("d.jpg"));
    cache.addToFileCache(FileHandle(added));
    QCOMPARE(cache.writeFileCache(), QString());
    const QByteArray bytes = contentOf(cachePath());
    const QByteArray closing = "  </saved>\n</filecache>\n";
    // The new record must start exactly where the closing lines stood. Those take 24 bytes, so all
    // before the last 24 bytes of the earlier file has to be unchanged.
    QVERIFY(bytes.startsWith(expected.chopped(closing.size())));
    QVERIFY(bytes.indexOf(added.toUtf8(), expected.size() - closing.size()) > 0);
    QVERIFY(bytes.endsWith(closing));
}

void tst_FileCache::damagedFileIsAnEmptyCache_data()
{
    // LIVE stands for the path of a file that exists: a valid record before the damage must
    // not count either.
    QTest::addColumn<QByteArray>("content");
    // The damage is tried in two layouts: records on one line, and records in the cache's own
    // layout. A reader tuned to the latter must not keep the good record when it meets the damage
    // later on.
    const QByteArray compact = "<filecache><saved><f><fn>LIVE</fn><d>1</d><s>5</s></f>";
    const QByteArray stored = "<filecache>\n  <saved>\n    <f>\n      <fn>LIVE</fn>\n"
                              "      <d>1</d>\n      <s>5</s>\n    </f>\n";
    QTest::newRow("not XML") << QByteArray(compact + "this is not a cache");
    QTest::newRow("cut short") << QByteArray(compact + "<f><fn>/x</fn>");
    // The length is given because the bytes begin with a zero, which would otherwise end the
    // string at once.
    QTest::newRow("binary") << QByteArray(compact + QByteArray("\x00\xff\xfe<\x01", 5));
    // An XML document has a single root, so a second element after it makes the whole file
    // invalid, although the records before it are complete.
    QTest::newRow("junk after the root") << QByteArray(compact + "</saved></filecache><more/>");
    QTest::newRow("stored form cut short") << stored;
    QTest::newRow("stored form with an unknown entity")
        << QByteArray(stored + "    <f>\n      <fn>&bad;</fn>\n      <d>1</d>\n      <s>5</s>\n"
                               "    </f>\n  </saved>\n</filecache>\n");
    // A file of no bytes counts as damaged and is logged, unlike an absent file, which is simply
    // an empty cache.
    QTest::newRow("empty file") << QByteArray();
}

void tst_FileCache::damagedFileIsAnEmptyCache()
{
    QFETCH(QByteArray, content);
    const QString live = makeFile(QStringLiteral("live.jpg"));
    // replace() changes the fetched bytes in place. The path is escaped so that the planted damage
    // is the only fault in the content.
    TestFiles::make(cachePath(), content.replace("LIVE", escaped(live)));

    FileCache cache;
    RunMap runMap;
    cache.readFileCache(runMap);
    QCOMPARE(cache.recordCount(), 0);
    QCOMPARE(runMap.cachedFileCount(), 0);
    QVERIFY2(Log::read().contains(QStringLiteral("Cannot parse '")), qPrintable(Log::read()));

    // The cache stays usable after a failed parse: an addition and a write put a valid file in
    // place of the damaged one.
    cache.addToFileCache(FileHandle(live));
    cache.writeFileCache();
    FileCache reread;
    // The run map already went through the first read, so only the record count is checked here.
    reread.readFileCache(runMap);
    QCOMPARE(reread.recordCount(), 1);
}

void tst_FileCache::missingFileIsAnEmptyCacheAndCreatesNothing()
{
    FileCache cache;
    RunMap runMap;
    cache.readFileCache(runMap);
    // Reading an absent file still leaves the cache held, with no records. That differs from an
    // instance that has read nothing, whose write does nothing.
    QVERIFY(cache.isHeld());
    QCOMPARE(cache.recordCount(), 0);
    QVERIFY(!QFile::exists(cachePath()));
    QVERIFY(FileCache::getFileCacheXML().isNull());
}

void tst_FileCache::changedFileKeepsBothRecords()
{
    const QString path = makeFile(QStringLiteral("doc.pdf"), 1700000000);
    // Taken before the time changes, since a FileHandle made later would describe the changed
    // file. The keys are "doc.pdf17000000000005" and then "doc.pdf17000005000005".
    const QString before = FileHandle(path).identityKey();
    FileCache cache;
    cache.reset();
    cache.addToFileCache(FileHandle(path));
    setModified(path, 1700000500);
    cache.addToFileCache(FileHandle(path));
    cache.writeFileCache();

    RunMap runMap;
    cache.readFileCache(runMap);
    // The second addition has the same path but another key, so it does not replace the first
    // record.
    QCOMPARE(cache.recordCount(), 2);
    QVERIFY(runMap.isBackedUp(before, path));
    QVERIFY(runMap.isBackedUp(FileHandle(path).identityKey(), path));
}

void tst_FileCache::onlyTheRecordedFileIsBackedUp_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<qint64>("recordedSeconds");
    QTest::addColumn<QString>("other");
    QTest::addColumn<qint64>("otherSeconds");
    QTest::newRow("the same key in another folder")
        << QStringLiteral("one/x.jpg") << qint64(1700000000) << QStringLiteral("two/x.jpg") << qint64(1700000000);
    // Both names must be separate files in one folder, so this row needs a file system that tells
    // upper and lower case apart.
    QTest::newRow("a name that differs in case")
        << QStringLiteral("one/x.jpg") << qint64(1700000000) << QStringLiteral("one/X.jpg") << qint64(1700000000);
    // "one/a1" at 1700000000000 ms and "one/a11" at 700000000000 ms: path and numbers make the
    // same text, and the same identity key.
    QTest::newRow("the same text split elsewhere")
        << QStringLiteral("one/a1") << qint64(1700000000) << QStringLiteral("one/a11") << qint64(700000000);
}

void tst_FileCache::onlyTheRecordedFileIsBackedUp()
{
    QFETCH(QString, recorded);
    QFETCH(qint64, recordedSeconds);
    QFETCH(QString, other);
    QFETCH(qint64, otherSeconds);
    const QString cached = makeFile(recorded, recordedSeconds);
    const QString twin = makeFile(other, otherSeconds);
    storeRecords({cached});

    FileCache cache;
    RunMap runMap;
    cache.readFileCache(runMap);
    // Only the recorded file is backed up: the other may hold other bytes.
    QVERIFY(runMap.isBackedUp(FileHandle(cached).identityKey(), FileHandle(cached).nativePath()));
    // In the last row both files have the key "a117000000000005": "a1" + 1700000000000 + 5 and
    // "a11" + 700000000000 + 5. The path is what tells them apart, so a lookup by key alone would
    // skip a file that was never backed up.
    QVERIFY(!runMap.isBackedUp(FileHandle(twin).identityKey(), FileHandle(twin).nativePath()));
    QVERIFY(QFile::rename(cached, m_files->filePath(QStringLiteral("one/renamed.jpg"))));
    RunMap afterRename;
    // The cache file has not changed since the last read, but a recorded file has gone. The read
    // must notice that and not repeat its earlier result.
    cache.readFileCache(afterRename);
    QCOMPARE(afterRename.cachedFileCount(), 0);
    QVERIFY(!afterRename.isBackedUp(FileHandle(twin).identityKey(), FileHandle(twin).nativePath()));
}

// After a walk, the records it did not meet are checked on a worker thread while the save
// records its uploads: a dead one goes, the uploads stay, whichever ends first.
void tst_FileCache::uploadsRecordedWhileUnmetRecordsAreCheckedAreKept_data()
{
    QTest::addColumn<bool>("oneIsGone");
    QTest::newRow("a record's file is gone") << true;
    QTest::newRow("every record's file is there") << false;
}

void tst_FileCache::uploadsRecordedWhileUnmetRecordsAreCheckedAreKept()
{
    QFETCH(bool, oneIsGone);
    const QString met = makeFile(QStringLiteral("walked/met.jpg"));
    const QString notMet = makeFile(QStringLiteral("elsewhere/kept.jpg"));
    const QString gone = makeFile(QStringLiteral("elsewhere/gone.jpg"));
    storeRecords({met, notMet, gone});
    if (oneIsGone) {
        QVERIFY(QFile::remove(gone));
    }
    const QString uploaded = makeFile(QStringLiteral("walked/new.jpg"));
    const QString second = makeFile(QStringLiteral("walked/second.jpg"));

    FileCache cache;
    RunMap runMap;
    // With AfterWalk the existence checks are put off, so the read can finish without them.
    // finishRead() waits for the worker before the run map is used here.
    cache.readFileCacheInBackground(runMap, FileCache::ExistenceChecks::AfterWalk);
    cache.finishRead();
    // This lookup plays the walk: "met" is asked for, while the other two records are left for the
    // check that follows.
    QVERIFY(runMap.isBackedUp(FileHandle(met).identityKey(), met));
    cache.checkRecordsNotMet(runMap);
    // Nothing waits for the check started above, so additions and the write may run while it is
    // still working.
    QVERIFY(cache.addToFileCache(FileHandle(uploaded)).isNull());
    QVERIFY(cache.addToFileCache(FileHandle(second)).isNull());
    QVERIFY(cache.writeFileCache().isNull());
    // The order matters as well as the content: a dead record leaves its place without moving the
    // others, and uploads follow in the order they were added.
    const QStringList expected = oneIsGone ? QStringList{met, notMet, uploaded, second}
                                           : QStringList{met, notMet, gone, uploaded, second};
    QCOMPARE(pathsIn(cachePath()), expected);
    QCOMPARE(cache.recordCount(), expected.size());
}

// The read after the login serves the run's read too, while neither the file nor the recorded
// files change; a file written by anyone else, or an addition, makes the next read a real one.
void tst_FileCache::unchangedFileIsReadOncePerRun()
{
    const QString first = makeFile(QStringLiteral("a/first.jpg"));
    const QString second = makeFile(QStringLiteral("a/second.jpg"));
    storeRecords({first, second});
    // A real read of the file logs one such line, so the count tells it from a read answered with
    // what is already known.
    const auto reads = [] { return Log::read().count(QStringLiteral("Reading data from '")); };

    FileCache cache;
    RunMap afterLogin;
    cache.readFileCache(afterLogin);
    cache.release(); // the start of a run
    RunMap run;
    cache.readFileCache(run);
    // The second read filled a new run map, and the count is still 1: release() does not throw
    // away what the next read can use.
    QCOMPARE(reads(), 1);
    QCOMPARE(cache.recordCount(), 2);
    QVERIFY(run.isBackedUp(FileHandle(first).identityKey(), first));
    QVERIFY(run.isBackedUp(FileHandle(second).identityKey(), second));

    // Another instance replaces the file behind this one's back, so the kept result no longer
    // applies and the first record must vanish.
    storeRecords({second});
    RunMap replaced;
    cache.readFileCache(replaced);
    QCOMPARE(reads(), 2);
    QVERIFY(!replaced.isBackedUp(FileHandle(first).identityKey(), first));

    const QString third = makeFile(QStringLiteral("b/third.jpg"));
    cache.addToFileCache(FileHandle(third));
    cache.writeFileCache();
    RunMap afterAddition;
    cache.readFileCache(afterAddition);
    // The cache wrote this file itself, yet its addition still makes the next read go to the disk.
    QCOMPARE(reads(), 3);
    QVERIFY(afterAddition.isBackedUp(FileHandle(third).identityKey(), third));
}

void tst_FileCache::additionWithNothingHeldKeepsTheFilesRecords()
{
    const QString first = makeFile(QStringLiteral("first.jpg"));
    const QString second = makeFile(QStringLiteral("second.jpg"));
    storeRecords({first});

    FileCache cache;
    cache.writeFileCache(); // nothing held: nothing written over the file
    QVERIFY(contentOf(cachePath()).contains("first.jpg"));
    // The addition first brings in the records of the file. Without that, the write would leave a
    // cache with the second record alone.
    cache.addToFileCache(FileHandle(second));
    cache.writeFileCache();
    QCOMPARE(cache.recordCount(), 2);
    const QByteArray bytes = contentOf(cachePath());
    QVERIFY(bytes.indexOf("first.jpg") < bytes.indexOf("second.jpg"));
}

void tst_FileCache::pathXmlCannotCarryIsNotRecorded()
{
    // XML 1.0 has no way to hold this control character, not even as a character reference.
    // Written anyway, it would make the whole file unreadable and lose the other records too.
    const QString odd = makeFile(QStringLiteral("bell\x07.jpg"));
    const QString plain = makeFile(QStringLiteral("plain.jpg"));
    storeRecords({odd, plain});
    QVERIFY(Log::read().contains(QStringLiteral("Cannot record '")));

    RunMap runMap;
    FileCache reread;
    reread.readFileCache(runMap);
    // Just the odd path is refused: the record added after it is stored as usual.
    QCOMPARE(reread.recordCount(), 1);
    QVERIFY(runMap.isBackedUp(FileHandle(plain).identityKey(), plain));
}

void tst_FileCache::replacementLeavesTheOldFileWhole()
{
    const QString a = makeFile(QStringLiteral("a.jpg"));
    storeRecords({a});
    const QByteArray old = contentOf(cachePath());
    // A hard link keeps the old file's inode: a rewrite in place would change what it holds.
    const QString link = m_files->filePath(QStringLiteral("old-cache"));
    // Hard links cannot cross file systems, so the storage folder and the folder of test files
    // must lie on the same one.
    QCOMPARE(::link(QFile::encodeName(cachePath()).constData(), QFile::encodeName(link).constData()), 0);

    FileCache cache;
    RunMap runMap;
    cache.readFileCache(runMap);
    cache.addToFileCache(FileHandle(makeFile(QStringLiteral("b.jpg"))));
    QVERIFY(cache.writeFileCache().isNull());

    // The link still shows the old bytes while the cache path shows the new ones, so the new
    // version is a separate file put in the old one's place.
    QCOMPARE(contentOf(link), old);
    QVERIFY(contentOf(cachePath()).contains("b.jpg"));
    // The owner's alone.
    QCOMPARE(QFileInfo(cachePath()).permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner),
             QFileDevice::ReadUser | QFileDevice::WriteUser);
    // Neither a temporary file nor the journal may remain after a successful write.
    QCOMPARE(QDir(m_host->filePath(QString())).entryList(QDir::Files),
             QStringList{FileCache::fileName()});
}

void tst_FileCache::failedWriteLeavesTheOldFileWhole_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("reason");
    // The reasons are the system's own English messages. Exceeding the file size limit reports
    // "File too large", which stands in for a disk without room.
    QTest::newRow("the disk is full midway") << "limit" << "File too large";
    QTest::newRow("a folder in its place") << "folder" << "Is a directory";
}

void tst_FileCache::failedWriteLeavesTheOldFileWhole()
{
    QFETCH(QString, failure);
    QFETCH(QString, reason);
    QStringList paths;
    // The file must outgrow the 4096 bytes allowed below. A record takes 61 bytes of layout and 14
    // digits besides its path, so 200 of them need over 15000 bytes.
    for (int i = 0; i < 200; ++i) {
        paths.append(makeFile(QStringLiteral("file%1.jpg").arg(i)));
    }
    QByteArray old;
    if (failure == QLatin1String("folder")) {
        // A folder at the cache's path cannot be replaced by a file. "old" stays empty in this
        // row, which is also what contentOf() gives for a folder.
        QVERIFY(QDir().mkpath(cachePath()));
    } else {
        storeRecords(paths.mid(0, 10));
        old = contentOf(cachePath());
    }
    FileCache cache;
    // The instance starts empty rather than from the ten stored records, so all 200 are additions
    // and go to the journal before the write is tried.
    cache.reset();
    for (const QString &path : std::as_const(paths)) {
        cache.addToFileCache(FileHandle(path));
    }

    if (failure == QLatin1String("limit")) {
        // A child process whose files may not grow beyond a few kilobytes plays the full disk:
        // the write fails part of the way through the new file.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The limit holds for a whole process and would hinder later tests, so only the child sets
        // it. The child leaves through _exit(), which skips destructors and exit handlers: it must
        // not delete the temporary folders the parent still uses.
        if (child == 0) {
            // Going over the limit raises SIGXFSZ, which by default ends the process. With the
            // signal ignored the write call fails instead, and the cache can report the error.
            std::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::_exit(cache.writeFileCache().contains(reason) ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        // The child exits with 0 only if its write returned the expected reason.
        QCOMPARE(WEXITSTATUS(status), 0);
    } else {
        const QString error = cache.writeFileCache();
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(Log::read().contains(error));
        QVERIFY(QFileInfo(cachePath()).isDir());
    }
    QCOMPARE(contentOf(cachePath()), old);
    // No new file is left behind; the records wait in the journal for the next write.
    QStringList expected{FileCache::journalName()};
    // In the other row a folder has the cache's name, and a listing of files leaves it out.
    if (failure != QLatin1String("folder")) {
        expected.append(FileCache::fileName());
    }
    QCOMPARE(QDir(m_host->filePath(QString())).entryList(QDir::Files, QDir::Name), expected);
    if (failure != QLatin1String("folder")) {
        FileCache reread;
        RunMap runMap;
        reread.readFileCache(runMap);
        // Ten of the journal's 200 records are in the old file too. They count once, so the total
        // is 200 and not 210.
        QCOMPARE(reread.recordCount(), paths.size());
        QVERIFY(!QFileInfo::exists(m_host->filePath(FileCache::journalName())));
    }
}

void tst_FileCache::largeCacheWritesEveryRecordWhateverHappenedToTheFile_data()
{
    QTest::addColumn<QString>("meanwhile"); // what happens to the file while records are added
    QTest::newRow("nothing") << "";
    QTest::newRow("edited in place, same size, before the additions") << "edit";
    QTest::newRow("replaced by another writer after the first addition") << "replace";
    QTest::newRow("removed after the first addition") << "remove";
}

// A large cache's next version is prepared from the file while records are added, so that a
// write appends only the new ones. Whatever became of the file in between, the written file
// holds exactly the records in memory, and nothing is left beside it.
void tst_FileCache::largeCacheWritesEveryRecordWhateverHappenedToTheFile()
{
    QFETCH(QString, meanwhile);
    QStringList paths; // records need no file to be written; long paths make a large cache
    for (int i = 0; i < 2500; ++i) {
        paths.append(m_files->filePath(QStringLiteral("%1/photo%2.jpg").arg(QString(120, u'd')).arg(i)));
    }
    const QStringList added = {makeFile(QStringLiteral("new1.jpg")), makeFile(QStringLiteral("new2.jpg")),
                               makeFile(QStringLiteral("new3.jpg"))};
    // The cache is stored three times to collect the expected bytes of both rounds. The shortest
    // version comes last, because it is the file the test starts from.
    storeRecords(paths + added);
    const QByteArray expected = contentOf(cachePath());
    storeRecords(paths + added.mid(0, 1));
    const QByteArray afterFirstRound = contentOf(cachePath());
    storeRecords(paths);
    // Makes sure the case really is a large one. The layout and the 120-letter folder alone take
    // 181 bytes a record, so 2500 records need over 452500 bytes, well beyond 262144.
    QVERIFY(contentOf(cachePath()).size() > 256 * 1024);

    FileCache cache;
    // Unlike readFileCache(), hold() does not drop records whose files are absent. None of the
    // 2500 paths exists on disk, and all must appear in the written file.
    cache.hold();
    if (meanwhile == QLatin1String("edit")) {
        // The same size and another byte: a copy of this file would not be what is held.
        QFile file(cachePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Only one record is called "photo7.jpg", since names like "photo17.jpg" do not contain
        // that text. The five bytes are overwritten in place, so the size gives no hint of the
        // change.
        QVERIFY(file.seek(contentOf(cachePath()).indexOf("photo7.jpg")));
        QCOMPARE(file.write("PHOTO"), 5);
    }
    cache.addToFileCache(FileHandle(added.at(0)));
    if (meanwhile == QLatin1String("replace")) {
        // The foreign file holds just ten records. The write below must not build on it, nor on
        // the absent file of the next row.
        storeRecords(paths.mid(0, 10));
    } else if (meanwhile == QLatin1String("remove")) {
        QVERIFY(QFile::remove(cachePath()));
    }
    QVERIFY(cache.writeFileCache().isNull());
    // The same bytes are expected in all rows: what the instance held wins over whatever happened
    // to the file.
    QCOMPARE(contentOf(cachePath()), afterFirstRound);

    // The next round starts from the file just written.
    cache.addToFileCache(FileHandle(added.at(1)));
    // Two additions before one write show that both are appended, and in order.
    cache.addToFileCache(FileHandle(added.at(2)));
    QVERIFY(cache.writeFileCache().isNull());
    QCOMPARE(contentOf(cachePath()), expected);
    QCOMPARE(QDir(m_host->filePath(QString())).entryList(QDir::Files),
             QStringList{FileCache::fileName()});
}

// A read on the worker thread is taken before anything else uses the records: an addition
// made while it runs follows the records read, and the run map holds their keys.
void tst_FileCache::backgroundReadComesBeforeLaterAdditions()
{
    const QString first = makeFile(QStringLiteral("first.jpg"));
    const QString second = makeFile(QStringLiteral("second.jpg"));
    storeRecords({first});

    FileCache cache;
    RunMap runMap;
    // There is no finishRead() here on purpose: the addition that follows has to wait for the
    // worker by itself, or it could land before the records read.
    cache.readFileCacheInBackground(runMap);
    cache.addToFileCache(FileHandle(second));
    QVERIFY(cache.writeFileCache().isNull());
    QVERIFY(runMap.isBackedUp(FileHandle(first).identityKey(), first));
    QCOMPARE(cache.recordCount(), 2);
    const QByteArray bytes = contentOf(cachePath());
    QVERIFY(bytes.indexOf("first.jpg") >= 0 && bytes.indexOf("first.jpg") < bytes.indexOf("second.jpg"));
}

void tst_FileCache::fastPathReadsAsTheGeneralReader_data()
{
    // A record in the writer's layout whose texts another writer (or a hand) shaped otherwise,
    // for a file of that name, 5 bytes, modified at 1700000000000 ms; DIR stands for its folder.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("record");
    const QString name = QStringLiteral("a.jpg");
    QTest::newRow("white space inside d") << name << storedRecord("DIR/a.jpg", "\n   1700000000000 ", "5");
    QTest::newRow("white space inside s") << name << storedRecord("DIR/a.jpg", "1700000000000", " 5\n      ");
    QTest::newRow("tabs around both") << name << storedRecord("DIR/a.jpg", "\t1700000000000\t", "\t5\t");
    // The reference stands for the letter "a", so the path is again DIR/a.jpg. A reader that took
    // the text as it stands would look for a file that does not exist and drop the record.
    QTest::newRow("a character reference in the path")
        << name << storedRecord("DIR/&#97;.jpg", "1700000000000", "5");
    QTest::newRow("an entity the writer does not use")
        << name << storedRecord("DIR&#x2F;a.jpg", "1700000000000", "5");
    // XML reads a raw carriage return as a line feed.
    QTest::newRow("a raw carriage return in the path")
        << QStringLiteral("line\n.jpg") << storedRecord("DIR/line\r.jpg", "1700000000000", "5");
}

// Both readers take a record to the same key, whichever reads it: the fast one, or the general
// one when the fast one cannot read a record.
void tst_FileCache::fastPathReadsAsTheGeneralReader()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, record);
    const QString path = makeFile(name, 1700000000, 5);
    const QString other = makeFile(QStringLiteral("b.jpg"), 1700000001, 6);
    record.replace("DIR", escaped(m_files->path()));
    // An ordinary record follows the unusual one, so the test also shows that nothing is lost or
    // counted twice after a record the fast reader cannot take.
    const QByteArray plain = storedRecord(escaped(other), "1700000001000", "6");
    // The writer's layout, and the same records on one line, which only the general reader reads.
    for (const QByteArray &bytes : {storedCache(record + plain),
                                    QByteArray("<filecache><saved>" + QByteArray(record).replace("\n    ", "")
                                               + plain.trimmed() + "</saved></filecache>")}) {
        // For the one-line form, a line break followed by four spaces is removed. The row with a
        // break and three spaces inside the time keeps them, so the general reader meets that
        // white space as well.
        TestFiles::make(cachePath(), bytes);
        FileCache cache;
        RunMap runMap;
        cache.readFileCache(runMap);
        QCOMPARE(cache.recordCount(), 2);
        // Both layouts must lead to the key computed from the real file, "a.jpg17000000000005" for
        // most rows, whatever white space or references the record had.
        QVERIFY2(runMap.isBackedUp(FileHandle(path).identityKey(), path), bytes.constData());
        QVERIFY(runMap.isBackedUp(FileHandle(other).identityKey(), other));
    }
}

void tst_FileCache::linkedRecordCountsByItsTarget_data()
{
    QTest::addColumn<bool>("targetThere");
    QTest::addColumn<bool>("throughTwoLinks");
    QTest::newRow("a link to a file") << true << false;
    QTest::newRow("a link to a file that is gone") << false << false;
    QTest::newRow("a link to a link to a file that is gone") << false << true;
}

// A record whose path is a symbolic link stands for the file the link leads to.
void tst_FileCache::linkedRecordCountsByItsTarget()
{
    QFETCH(bool, targetThere);
    QFETCH(bool, throughTwoLinks);
    const QString target = makeFile(QStringLiteral("photos/a.jpg"));
    QString link = m_files->filePath(QStringLiteral("link.jpg"));
    QVERIFY(QFile::link(target, link));
    if (throughTwoLinks) {
        // The outer link leads to the first link, which exists even when the target is gone.
        // Following a single step would find something there and wrongly keep the record.
        const QString outer = m_files->filePath(QStringLiteral("outer.jpg"));
        QVERIFY(QFile::link(link, outer));
        link = outer;
    }
    const QString kept = makeFile(QStringLiteral("kept.jpg"));
    // The records are stored while the target still exists; it is removed afterwards, as would
    // happen between two runs.
    storeRecords({link, kept});
    if (!targetThere) {
        QVERIFY(QFile::remove(target));
    }

    FileCache cache;
    RunMap runMap;
    cache.readFileCache(runMap);
    QCOMPARE(cache.recordCount(), targetThere ? 2 : 1);
    // The stored path remains that of the link, not of the file it leads to.
    QCOMPARE(pathsIn(cachePath()), targetThere ? QStringList({link, kept}) : QStringList{kept});
    QVERIFY(runMap.isBackedUp(FileHandle(kept).identityKey(), kept));
}

// A process killed after recording uploads, before any write of the cache: the next one finds
// every record.
void tst_FileCache::recordsSurviveAKilledProcess()
{
    const QStringList paths = {makeFile(QStringLiteral("a.jpg")), makeFile(QStringLiteral("b.jpg")),
                               makeFile(QStringLiteral("c.jpg"))};
    storeRecords(paths.mid(0, 1));
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        auto *cache = new FileCache; // never destroyed: nothing runs after the kill
        RunMap runMap;
        cache->readFileCache(runMap);
        // A null result means the addition was recorded. After two such results the child kills
        // itself with SIGKILL, which no handler or destructor can follow; after a failure it uses
        // SIGABRT, so the signal tells the parent which happened.
        const bool recorded = cache->addToFileCache(FileHandle(paths.at(1))).isNull()
            && cache->addToFileCache(FileHandle(paths.at(2))).isNull();
        ::kill(::getpid(), recorded ? SIGKILL : SIGABRT);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGKILL);
    // The cache file still has just its first record, so the two additions must have reached the
    // disk elsewhere, in the journal.
    QCOMPARE(pathsIn(cachePath()), paths.mid(0, 1));

    FileCache cache;
    RunMap runMap;
    cache.readFileCache(runMap);
    for (const QString &path : paths) {
        QVERIFY2(runMap.isBackedUp(FileHandle(path).identityKey(), path), qPrintable(path));
    }
    // The read also brought the cache file up to date, with the journal's records after the older
    // one, and then removed the journal.
    QCOMPARE(pathsIn(cachePath()), paths);
    QVERIFY(!QFileInfo::exists(m_host->filePath(FileCache::journalName())));
}

void tst_FileCache::journalIsFoldedIntoTheCache_data()
{
    // In the cache and the journal, A, B and C stand for the records of three files that exist;
    // the cache holds what `cache` names (none: no file; "damaged": no cache at all).
    QTest::addColumn<QString>("cache");
    // A capital letter is a whole record and a small one the first half of it, so "Bc" is the
    // record of B followed by a broken record of C.
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no cache yet") << "none" << QByteArray("BC") << "BC";
    QTest::newRow("after the cache's records") << "A" << QByteArray("BC") << "ABC";
    QTest::newRow("a record cut short at its end") << "A" << QByteArray("Bc") << "AB";
    // Plays a process that ended after writing the cache but before removing the journal. A and B
    // are in both, and each must come out once.
    QTest::newRow("outlived the write that folded it") << "AB" << QByteArray("ABC") << "ABC";
    // The damaged cache counts as empty, but the journal beside it is still used.
    QTest::newRow("beside a damaged cache") << "damaged" << QByteArray("BC") << "BC";
}

void tst_FileCache::journalIsFoldedIntoTheCache()
{
    QFETCH(QString, cache);
    QFETCH(QByteArray, journal);
    QFETCH(QString, expected);
    QMap<QChar, QString> files;
    QMap<QChar, QByteArray> records;
    for (const char name : {'A', 'B', 'C'}) {
        const QString path = makeFile(QString(QLatin1Char(name)) + QStringLiteral(".jpg"));
        files.insert(QLatin1Char(name), path);
        // The time and size are those makeFile() uses by default, so the key made from a record
        // equals the key of its file.
        records.insert(QLatin1Char(name), storedRecord(escaped(path), "1700000000000", "5"));
    }
    if (cache == QLatin1String("damaged")) {
        TestFiles::make(cachePath(), "<filecache><saved><f><fn>");
    } else if (cache != QLatin1String("none")) {
        // With an empty string of letters no file would be told apart from "none", so the rows
        // name at least one record when a cache is to exist.
        QByteArray stored;
        for (const QChar name : cache) {
            stored += records.value(name);
        }
        TestFiles::make(cachePath(), storedCache(stored));
    }
    QByteArray journalBytes;
    // The journal has no header or closing lines: it is a plain run of records, so a cut can only
    // spoil its end.
    for (const char name : journal) {
        const QByteArray record = records.value(QLatin1Char(QChar::toUpper(name)));
        journalBytes += QChar::isUpper(name) ? record : record.first(record.size() / 2);
    }
    TestFiles::make(m_host->filePath(FileCache::journalName()), journalBytes);

    FileCache read;
    RunMap runMap;
    read.readFileCache(runMap);
    QStringList paths;
    for (const QChar name : expected) {
        paths.append(files.value(name));
        QVERIFY(runMap.isBackedUp(FileHandle(files.value(name)).identityKey(), files.value(name)));
    }
    QCOMPARE(read.recordCount(), expected.size());
    // The order in the file is checked too: the cache's own records first, then those of the
    // journal it did not have yet.
    QCOMPARE(pathsIn(cachePath()), paths);
    QVERIFY(!QFileInfo::exists(m_host->filePath(FileCache::journalName())));
}

// Runs the tests with a QCoreApplication, so no display is needed. The include below brings in the
// meta-object code that Q_OBJECT needs for a class defined in a source file.
QTEST_GUILESS_MAIN(tst_FileCache)
#include "tst_FileCache.moc"
