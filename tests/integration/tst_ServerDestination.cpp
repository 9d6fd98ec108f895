// The document-imaging server as the engine's destination, against refserver: its backup
// folders, a folder's children, files streamed to disk or held against a local file as they
// arrive, failures that each end a call with one reason, and cancelling every call at once.
#include "OperatorSettingsFixture.h"
#include "PeakMemory.h"
#include "RefServer.h"
#include "TemporaryStorageHost.h"
#include "TestFiles.h"
#include "access/DataSource.h"
#include "access/FolderListing.h"
#include "access/ServerDestination.h"
#include "security/MD5Sum.h"
#include "platform/FileUpload.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using PeakMemory::MiB;

// The digest is lower-case hex, the form in which the destination reports its digests, so the two
// can be compared as text.
QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Reads the file through the hash in pieces, so a large file is never held whole. A file that
// cannot be opened or read gives an empty result, which equals no real digest.
QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

// What one call of the destination answered: the entries or the reason, and how often.
struct Outcome
{
    // Successes and failures are counted together, so a call that answers twice, or in both ways,
    // shows up as more than one.
    int answers = 0;
    QList<DestinationEntry> entries;
    QString reason;
    bool failed = false;
    FetchedFile fetched;

    // The callbacks keep a pointer to this object, so it must stay in place until the call has
    // answered or been cancelled.
    Destination::Listed listed()
    {
        return [this](const QList<DestinationEntry> &found) {
            ++answers;
            entries = found;
        };
    }
    std::function<void(const FetchedFile &)> done()
    {
        return [this](const FetchedFile &got) {
            ++answers;
            fetched = got;
        };
    }
    Destination::Failed failure()
    {
        return [this](const QString &why) {
            ++answers;
            failed = true;
            reason = why;
        };
    }
    // Returns the first entry of that name, or null. The pointer leads into entries and becomes
    // invalid when another answer replaces the list.
    const DestinationEntry *named(const QString &name) const
    {
        for (const DestinationEntry &entry : entries) {
            if (entry.name == name)
                return &entry;
        }
        return nullptr;
    }
};

// Selects which method a failure row calls, so that listings and fetches share one test body.
enum class Call { ListChildren, FetchFile };

} // namespace

// Qt Test stores column values in QVariant, which needs these types registered. The macro has to
// stand at global scope, outside the namespace.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Destination::ListingFailure)

class tst_ServerDestination : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void backupFoldersAreTheCaptureQueues();
    // Qt Test runs the slots in the order declared here. This one expects exactly two entries in
    // the shared folder, so it has to come before the large file test, which adds video.mp4 to it.
    void childrenAreFoldersAndFilesWithWhatTheServerTells();
    void childrenAreListedByKindWhereTheListingOfBothFails_data();
    void childrenAreListedByKindWhereTheListingOfBothFails();
    void largeFileStreamsToDiskWithBoundedMemory();
    void fetchWithoutALocalFileOnlyHashesTheBytes();
    void fetchComparedWithALocalFileTellsWhetherItHoldsTheBytesAndLeavesIt_data();
    void fetchComparedWithALocalFileTellsWhetherItHoldsTheBytesAndLeavesIt();
    void failureEndsTheCallWithItsReasonAndLeavesNoFile_data();
    void failureEndsTheCallWithItsReasonAndLeavesNoFile();
    void cancelAllEndsEveryCallWithoutAnAnswer();
    void filesListingTellsWhetherTheServerAnswered_data();
    void filesListingTellsWhetherTheServerAnswered();

private:
    // Both helpers wait for the server's answer and return the new object's id, or an empty string
    // on failure.
    QString saveFile(const QString &parentId, const QString &name, const QByteArray &content);
    QString createFolder(const QString &parentId, const QString &name);

    QTemporaryDir m_config;
    QTemporaryDir m_local;
    RefServer m_server;
    std::unique_ptr<TemporaryStorageHost> m_host;
    std::unique_ptr<ServerDestination> m_destination;
    QString m_folderId;
    QString m_photoId;
    QByteArray m_photo;
    // The size is 3 MiB and 5 bytes, or 3,145,733 bytes. Being odd, it is no multiple of a block
    // size that is a power of two.
    QString m_videoId; // several blocks of a fetch, the last one partial
    QByteArray m_video;
};

// The order matters: the server must run before its port is known, and address and login must be
// set before createFolder, which goes through the DataSource. Everything made here is shared by
// all tests and stays on the server.
void tst_ServerDestination::initTestCase()
{
    const QString config = OperatorSettingsFixture::install(m_config.path());
    // Faults have to be allowed at the start, because later tests set rules on this same server.
    QVERIFY(m_server.start({.faults = true, .configPath = config}));
    m_host = std::make_unique<TemporaryStorageHost>();
    DataSource *dataSource = DataSource::getInstance();
    dataSource->setServerNameAndProtocol(QString::number(m_server.port()), m_server.host(),
                                         QStringLiteral("http"));
    // This server is the home server, where folders may be created.
    dataSource->setRemoteStorageEngineURLs({});
    // The password is passed as its MD5 digest, the same form saveFile sends.
    dataSource->setLoginIdAndPassword(QStringLiteral("demo"),
                                      MD5Sum::calcMD5(QStringLiteral("demo")));
    m_destination = std::make_unique<ServerDestination>(*dataSource);
    // Phone Backups (1) holds the folder DCIM, which holds one photo.
    m_folderId = createFolder(QStringLiteral("1"), QStringLiteral("DCIM"));
    QVERIFY(!m_folderId.isEmpty());
    // 23 bytes repeated 1000 times give a photo of 23,000 bytes.
    m_photo = QByteArray("a photo, byte for byte\n").repeated(1000);
    m_photoId = saveFile(m_folderId, QStringLiteral("photo.jpg"), m_photo);
    QVERIFY(!m_photoId.isEmpty());
    // Phone Backups also holds Movies, with a video.
    m_video = TestFiles::patterned(3 * MiB + 5, 'c');
    m_videoId = saveFile(createFolder(QStringLiteral("1"), QStringLiteral("Movies")),
                         QStringLiteral("clip.mp4"), m_video);
    QVERIFY(!m_videoId.isEmpty());
}

// Removes rules left by the previous test or row and logs in again, since some rows log out. Files
// and folders on the server are not reset.
void tst_ServerDestination::init()
{
    QVERIFY(m_server.clearFaults());
    DataSource::getInstance()->setLoginIdAndPassword(QStringLiteral("demo"),
                                                     MD5Sum::calcMD5(QStringLiteral("demo")));
}

// Uploads the content straight to the servlet with its own login fields, so it does not depend on
// the DataSource being logged in. The file is written to disk first, because the upload reads from
// a path.
QString tst_ServerDestination::saveFile(const QString &parentId, const QString &name,
                                        const QByteArray &content)
{
    // The folder is deleted when the function returns, which is after the wait for the answer, so
    // the file exists as long as the upload reads it.
    QTemporaryDir source;
    const QString path = source.filePath(name);
    if (!TestFiles::write(path, content))
        return {};
    FileUpload upload{FileHandle(path)};
    QString id;
    bool answered = false;
    connect(&upload, &FileUpload::completed, this, [&](const QString &answer) {
        id = answer.trimmed();
        answered = true;
    });
    // An error also ends the wait. The id then stays empty, and the caller sees the failure at
    // once instead of after 60 seconds.
    connect(&upload, &FileUpload::ioError, this, [&] { answered = true; });
    const FileUpload::Fields fields{{QStringLiteral("loginId"), QStringLiteral("demo")},
                                    {QStringLiteral("password"), MD5Sum::calcMD5(QStringLiteral("demo"))},
                                    {QStringLiteral("parentId"), parentId},
                                    {QStringLiteral("fileName"), name}};
    if (!upload.upload(QUrl(m_server.servletUrl()), fields))
        return {};
    return QTest::qWaitFor([&] { return answered; }, 60000) ? id : QString();
}

// Sends the creation request through the DataSource and waits up to 15 seconds. The fault handler
// only ends the wait, so a refused creation returns an empty id.
QString tst_ServerDestination::createFolder(const QString &parentId, const QString &name)
{
    QString id;
    bool answered = false;
    DataSource::getInstance()->callRemote(
        ServerDestination::folderCreationRequest(name, parentId, QStringLiteral("1")),
        QStringLiteral("saveObjectAsDisplayXML"), [&](const FaultEvent &) { answered = true; },
        [&](const ResultEvent &event) {
            id = event.text();
            answered = true;
        });
    return QTest::qWaitFor([&] { return answered; }, 15000) ? id : QString();
}

// By now DCIM and Movies exist inside Phone Backups. The count of two shows that only the backup
// folders themselves are listed, not what they hold.
void tst_ServerDestination::backupFoldersAreTheCaptureQueues()
{
    Outcome outcome;
    m_destination->listBackupFolders(outcome.listed(), outcome.failure());
    QTRY_COMPARE(outcome.answers, 1);
    QVERIFY2(!outcome.failed, qPrintable(outcome.reason));
    QCOMPARE(outcome.entries.size(), 2);
    QCOMPARE(outcome.entries.at(0).name, QStringLiteral("Phone Backups"));
    QCOMPARE(outcome.entries.at(0).id, QStringLiteral("1"));
    QCOMPARE(outcome.entries.at(1).name, QStringLiteral("Laptop Backups"));
    QVERIFY(outcome.entries.at(0).isFolder && outcome.entries.at(1).isFolder);
}

// The folder holds the photo from the set-up and the Camera folder made here, so the listing has
// one entry of each kind.
void tst_ServerDestination::childrenAreFoldersAndFilesWithWhatTheServerTells()
{
    const QString nested = createFolder(m_folderId, QStringLiteral("Camera"));
    QVERIFY(!nested.isEmpty());
    Outcome outcome;
    m_destination->listChildren(m_folderId, outcome.listed(), outcome.failure());
    QTRY_COMPARE(outcome.answers, 1);
    QVERIFY2(!outcome.failed, qPrintable(outcome.reason));
    QCOMPARE(outcome.entries.size(), 2);
    const DestinationEntry *folder = outcome.named(QStringLiteral("Camera"));
    QVERIFY(folder);
    QVERIFY(folder->isFolder);
    QCOMPARE(folder->id, nested);
    const DestinationEntry *photo = outcome.named(QStringLiteral("photo.jpg"));
    QVERIFY(photo);
    QVERIFY(!photo->isFolder);
    QCOMPARE(photo->id, m_photoId);
    // The size is optional in an entry, so it is compared with a filled optional: an entry without
    // a size fails.
    QCOMPARE(photo->size, std::optional<qint64>(m_photo.size()));
    QCOMPARE(photo->sha256.toLatin1(), sha256(m_photo));
}

void tst_ServerDestination::childrenAreListedByKindWhereTheListingOfBothFails_data()
{
    // How the server answers the one listing of folders and files together.
    QTest::addColumn<QJsonObject>("rule");
    // The count of 1 limits the rule to one request. The first listing gets this text, and the
    // listings by kind that follow get the server's real answers.
    const auto answered = [](const char *text) {
        return QJsonObject{{"target", "getObjectChildrenWithTypeAsTreeXML"}, {"action", "error"}, {"text", text}, {"count", 1}};
    };
    QTest::newRow("an error text") << answered("java.lang.Exception: Unknown object type All");
    QTest::newRow("a fault")
        << QJsonObject{{"target", "getObjectChildrenWithTypeAsTreeXML"}, {"action", "soapFault"}, {"text", "no such type"}, {"count", 1}};
    // An empty listing is not taken as proof of an empty folder: the destination still asks by
    // kind and finds both entries.
    QTest::newRow("nothing") << answered("<n id='Root' name='Root'></n>");
    // The id 77 does not exist on the server. Since the test expects the real id of Camera, an
    // entry taken from this answer would fail it.
    QTest::newRow("entries that do not tell their kind")
        << answered("<n id='Root' name='Root'><n id='77' name='Camera'/></n>");
}

// Whatever the first listing answered, the caller must get one complete answer with the folder and
// the file told apart, and no sign of the failed attempt.
void tst_ServerDestination::childrenAreListedByKindWhereTheListingOfBothFails()
{
    QFETCH(QJsonObject, rule);
    // Each row makes its own folder, so the count of two below is not changed by entries of
    // earlier rows.
    const QString folderId = createFolder(QStringLiteral("1"), QStringLiteral("Pictures"));
    const QString nestedId = createFolder(folderId, QStringLiteral("Camera"));
    const QString photoId = saveFile(folderId, QStringLiteral("photo.jpg"), m_photo);
    QVERIFY(!folderId.isEmpty() && !nestedId.isEmpty() && !photoId.isEmpty());
    QVERIFY(m_server.fault(rule));
    // A destination of its own: what it learns of this server stays with it.
    ServerDestination destination(*DataSource::getInstance());
    Outcome outcome;
    destination.listChildren(folderId, outcome.listed(), outcome.failure());
    QTRY_COMPARE(outcome.answers, 1);
    QVERIFY2(!outcome.failed, qPrintable(outcome.reason));
    QCOMPARE(outcome.entries.size(), 2);
    const DestinationEntry *folder = outcome.named(QStringLiteral("Camera"));
    QVERIFY(folder && folder->isFolder);
    QCOMPARE(folder->id, nestedId);
    const DestinationEntry *photo = outcome.named(QStringLiteral("photo.jpg"));
    QVERIFY(photo && !photo->isFolder);
    QCOMPARE(photo->id, photoId);
}

// Fetches 40 MiB and checks three things: memory stays far below the file's size, the file grows
// on disk during the transfer, and the reported size and digest match the stored bytes.
void tst_ServerDestination::largeFileStreamsToDiskWithBoundedMemory()
{
    constexpr qint64 SIZE = 40 * MiB;
    QString id;
    QByteArray expected;
    {
        // The content lives only in this block. It is released before memory is measured, and only
        // its digest is kept for the comparison.
        const QByteArray content = TestFiles::patterned(SIZE, 'v');
        expected = sha256(content);
        id = saveFile(m_folderId, QStringLiteral("video.mp4"), content);
        QVERIFY(!id.isEmpty());
    }
    const QString path = m_local.filePath(QStringLiteral("video.mp4"));
    Outcome outcome;
    qint64 lastReceived = 0;
    qint64 total = 0;
    bool partialOnDisk = false;
    // The amount held before is read first and the peak is then reset, so that the peak covers the
    // fetch and not the upload.
    const qint64 residentBefore = PeakMemory::resident();
    PeakMemory::reset();
    m_destination->fetchFile(
        id, {path},
        [&](qint64 received, qint64 of) {
            // A failure here leaves only the callback, not the test function, but the test is
            // still marked as failed.
            QVERIFY(received >= lastReceived);
            lastReceived = received;
            total = of;
            const qint64 onDisk = QFileInfo(path).size();
            // Becomes true once a progress report finds the file present but shorter than its full
            // size. Writing everything at the end would leave it false.
            partialOnDisk = partialOnDisk || (onDisk > 0 && onDisk < SIZE);
        },
        outcome.done(), outcome.failure());
    QTRY_COMPARE_WITH_TIMEOUT(outcome.answers, 1, 60000);
    QVERIFY2(!outcome.failed, qPrintable(outcome.reason));
    const qint64 growth = PeakMemory::peak() - residentBefore;
    qInfo("peak memory: %lld MiB above what was held before", growth / MiB);
    // The limit of 16 MiB is well under the 40 MiB of the file, so holding the whole file would
    // exceed it. The growth is logged even where the limit is not checked.
    if (PeakMemory::CHECKED)
        QVERIFY2(growth < 16 * MiB, qPrintable(QString::number(growth / MiB)));
    QVERIFY(partialOnDisk);
    QCOMPARE(lastReceived, SIZE);
    QCOMPARE(total, SIZE);
    QCOMPARE(QFileInfo(path).size(), SIZE);
    QCOMPARE(sha256Of(path), expected);
    QCOMPARE(outcome.fetched.size, SIZE);
    QCOMPARE(outcome.fetched.sha256.toLatin1(), expected);
}

// Empty braces mean no local path and no progress callback. Size and digest must still be
// reported.
void tst_ServerDestination::fetchWithoutALocalFileOnlyHashesTheBytes()
{
    // Hidden files are listed too, so a temporary file left behind would also be noticed.
    const auto written = [this] { return QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden); };
    const QStringList before = written();
    Outcome outcome;
    m_destination->fetchFile(m_photoId, {}, {}, outcome.done(), outcome.failure());
    QTRY_COMPARE(outcome.answers, 1);
    QVERIFY2(!outcome.failed, qPrintable(outcome.reason));
    QCOMPARE(outcome.fetched.size, m_photo.size());
    QCOMPARE(outcome.fetched.sha256.toLatin1(), sha256(m_photo));
    QCOMPARE(written(), before);
}

void tst_ServerDestination::fetchComparedWithALocalFileTellsWhetherItHoldsTheBytesAndLeavesIt_data()
{
    QTest::addColumn<QByteArray>("local"); // null: no local file
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<bool>("same");
    // Flips the lowest bit of one byte, for example 99 to 98, so the size stays the same and only
    // the content can reveal the difference.
    const auto changedAt = [this](qint64 at) {
        QByteArray bytes = m_video;
        bytes[at] = char(bytes.at(at) ^ 1);
        return bytes;
    };
    const QJsonObject none;
    QTest::newRow("the same bytes") << m_video << none << true;
    QTest::newRow("a byte changed in the first block") << changedAt(7) << none << false;
    QTest::newRow("a byte changed in the last block") << changedAt(m_video.size() - 1) << none << false;
    // Here all local bytes agree with the server's as far as they go, so only the missing end
    // tells the two apart. The next row is the reverse case.
    QTest::newRow("a byte shorter") << m_video.first(m_video.size() - 1) << none << false;
    QTest::newRow("a byte longer") << m_video + 'x' << none << false;
    // Empty but not null, so a file of zero bytes is written. The null array in the next row means
    // that no file is written at all.
    QTest::newRow("an empty local file") << QByteArray("") << none << false;
    QTest::newRow("no local file") << QByteArray() << none << false;
    QTest::newRow("a fetch refused with HTTP 500")
        << m_video << QJsonObject{{"target", "getFile"}, {"action", "error"}, {"text", "down for a while"}, {"status", 500}}
        << false;
}

// The local file is read for comparison and must be the same afterwards in every row, even when
// the fetch fails.
void tst_ServerDestination::fetchComparedWithALocalFileTellsWhetherItHoldsTheBytesAndLeavesIt()
{
    QFETCH(QByteArray, local);
    QFETCH(QJsonObject, rule);
    QFETCH(bool, same);
    if (!rule.isEmpty())
        QVERIFY(m_server.fault(rule));
    const QString path = m_local.filePath(QStringLiteral("clip.mp4"));
    QFile::remove(path);
    if (!local.isNull())
        QVERIFY(TestFiles::write(path, local));
    Outcome outcome;
    // The second value asks for a comparison with the file at the path instead of writing to it.
    m_destination->fetchFile(m_videoId, {path, true}, {}, outcome.done(), outcome.failure());
    QTRY_COMPARE_WITH_TIMEOUT(outcome.answers, 1, 30000);
    QCOMPARE(TestFiles::contentOf(path), local);
    // A missing file and an empty one both read as no bytes, so existence is checked separately.
    QCOMPARE(QFileInfo::exists(path), !local.isNull());
    // A refused fetch has no result to compare, so the row ends once the failure and the untouched
    // file are confirmed.
    if (!rule.isEmpty()) {
        QVERIFY(outcome.failed);
        return;
    }
    QVERIFY2(!outcome.failed, qPrintable(outcome.reason));
    QCOMPARE(outcome.fetched.sameAsLocal, same);
    // A missing local file is told in localError, while the fetch itself still succeeds.
    QCOMPARE(outcome.fetched.localError.isEmpty(), !local.isNull());
    // The full size and digest are expected even where the first block already differs, so the
    // fetch must go on to the end after a mismatch.
    QCOMPARE(outcome.fetched.size, m_video.size());
    QCOMPARE(outcome.fetched.sha256.toLatin1(), sha256(m_video));
}

void tst_ServerDestination::failureEndsTheCallWithItsReasonAndLeavesNoFile_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("id"); // "photo": the stored photo
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<bool>("loggedIn");
    // The expected text only has to occur within the reason given. An empty one accepts whatever
    // reason there is, as the test separately demands that it is not empty.
    QTest::addColumn<QString>("reason");
    const QJsonObject none;
    QTest::newRow("a folder the server lacks")
        << Call::ListChildren << QStringLiteral("999999") << none << true
        << QStringLiteral("The folder 999999 could not be found.");
    // An empty id selects the shared folder, so these rows fail because of their rule and not
    // because of the folder.
    QTest::newRow("a listing answered with a fault")
        << Call::ListChildren << QString() << QJsonObject{{"target", "getObjectChildrenWithTypeAsTreeXML"}, {"action", "soapFault"}, {"text", "listing broke"}}
        << true << QStringLiteral("listing broke");
    QTest::newRow("a listing answered with a page")
        << Call::ListChildren << QString() << QJsonObject{{"target", "getObjectChildrenWithTypeAsTreeXML"}, {"action", "raw"}, {"text", "<html><body>maintenance"}, {"contentType", "text/html"}}
        << true << QString();
    QTest::newRow("a listing while nobody is logged in")
        << Call::ListChildren << QString() << none << false << DataSource::NOT_LOGGED_IN;
    QTest::newRow("a file the server lacks")
        << Call::FetchFile << QStringLiteral("999999") << none << true
        << QStringLiteral("could not be found");
    QTest::newRow("a fetch refused with HTTP 500")
        << Call::FetchFile << QStringLiteral("photo") << QJsonObject{{"target", "getFile"}, {"action", "error"}, {"text", "down for a while"}, {"status", 500}}
        << true << QString();
    QTest::newRow("a fetch while nobody is logged in")
        << Call::FetchFile << QStringLiteral("photo") << none << false << DataSource::NOT_LOGGED_IN;
}

// Every kind of failure must reach the caller the same way: one answer, through the failure
// callback, with a reason to show.
void tst_ServerDestination::failureEndsTheCallWithItsReasonAndLeavesNoFile()
{
    QFETCH(Call, call);
    QFETCH(QString, id);
    QFETCH(QJsonObject, rule);
    QFETCH(bool, loggedIn);
    QFETCH(QString, reason);
    if (!rule.isEmpty())
        QVERIFY(m_server.fault(rule));
    if (!loggedIn)
        DataSource::getInstance()->logout();
    const QString target = id.isEmpty() ? m_folderId : id == QLatin1String("photo") ? m_photoId : id;
    const QString path = m_local.filePath(QStringLiteral("failed.jpg"));
    // A file from an earlier attempt is put at the target, so its absence afterwards shows that a
    // failed fetch removes what was there.
    TestFiles::write(path, "left from before");
    Outcome outcome;
    if (call == Call::ListChildren)
        m_destination->listChildren(target, outcome.listed(), outcome.failure());
    else
        m_destination->fetchFile(target, {path}, {}, outcome.done(), outcome.failure());
    // Never an answer before the call has returned.
    QCOMPARE(outcome.answers, 0);
    QTRY_COMPARE(outcome.answers, 1);
    QVERIFY(outcome.failed);
    QVERIFY(!outcome.reason.isEmpty());
    QVERIFY2(outcome.reason.contains(reason), qPrintable(outcome.reason));
    // Only fetches that were sent are checked for the file. With nobody logged in, the row looks
    // at the reason alone.
    if (call == Call::FetchFile && loggedIn)
        QVERIFY(!QFileInfo::exists(path));
    // Lets events that are already waiting run, so that a second answer would be counted before
    // the final check.
    QTest::qWait(0);
    QCOMPARE(outcome.answers, 1);
}

void tst_ServerDestination::cancelAllEndsEveryCallWithoutAnAnswer()
{
    // A listing held up on the server and a large fetch, cancelled from inside the fetch's own
    // progress.
    QVERIFY(m_server.fault({{"target", "getObjectChildrenWithTypeAsTreeXML"}, {"action", "delay"}, {"seconds", 1}, {"count", 1}}));
    // 8 MiB is large enough for the fetch to report progress before it is finished, which is where
    // the cancelling happens.
    const QString id = saveFile(m_folderId, QStringLiteral("big.bin"), QByteArray(8 * MiB, 'x'));
    QVERIFY(!id.isEmpty());
    const QString path = m_local.filePath(QStringLiteral("big.bin"));
    Outcome listing;
    Outcome fetch;
    bool cancelled = false;
    m_destination->listChildren(m_folderId, listing.listed(), listing.failure());
    m_destination->fetchFile(
        id, {path},
        [&](qint64, qint64) {
            // The flag keeps the cancelling to one time, even if progress is reported again.
            if (!cancelled) {
                cancelled = true;
                m_destination->cancelAll();
            }
        },
        fetch.done(), fetch.failure());
    QTRY_VERIFY(cancelled);
    // The part already written must be gone as soon as the cancelling is seen, without waiting for
    // further events.
    QVERIFY(!QFileInfo::exists(path));
    // Calls go one at a time: this listing is answered after the held one was.
    Outcome after;
    m_destination->listChildren(m_folderId, after.listed(), after.failure());
    QTRY_COMPARE_WITH_TIMEOUT(after.answers, 1, 15000);
    QVERIFY2(!after.failed, qPrintable(after.reason));
    // These counts are checked only after the later listing was answered. By then the held listing
    // has had its time to answer, so zero means that its answer was dropped.
    QCOMPARE(listing.answers, 0);
    QCOMPARE(fetch.answers, 0);
    QVERIFY(!QFileInfo::exists(path));
}

// The kinds of failure tell whether the server was reached and whether its answer could be read,
// so a caller can treat "no server" differently from "no such listing".
void tst_ServerDestination::filesListingTellsWhetherTheServerAnswered_data()
{
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<Destination::ListingFailure>("failure");
    // No count is given, so the rule applies to each listing request until init clears it for the
    // next row.
    const auto rule = [](const char *action, const char *text) {
        return QJsonObject{{"target", "getObjectChildrenWithTypeAsTreeXML"},
                           {"action", action},
                           {"text", text}};
    };
    using Failure = Destination::ListingFailure;
    // The failure value is only a filler here, because it is not read when a listing is expected.
    QTest::newRow("the folder's files") << QJsonObject() << true << true << Failure::NotSent;
    QTest::newRow("a fault of the server's own")
        << rule("soapFault", "no such operation") << true << false << Failure::Fault;
    QTest::newRow("an error text")
        << rule("error", "java.lang.Exception: listing broke") << true << false
        << Failure::Unreadable;
    // The web-service client reads a body that is no SOAP answer as a fault.
    QTest::newRow("a page in the answer's place")
        << rule("raw", "<html><body>maintenance") << true << false << Failure::Fault;
    // The connection is closed without an answer, which must be told apart from a fault the server
    // sent.
    QTest::newRow("no answer") << rule("close", "") << true << false << Failure::NotReached;
    // Without a login no request goes out, so the failure is of the kind that never left the
    // client.
    QTest::newRow("nobody logged in") << QJsonObject() << false << false << Failure::NotSent;
}

void tst_ServerDestination::filesListingTellsWhetherTheServerAnswered()
{
    QFETCH(QJsonObject, rule);
    QFETCH(bool, loggedIn);
    QFETCH(bool, listed);
    QFETCH(Destination::ListingFailure, failure);
    if (!rule.isEmpty())
        QVERIFY(m_server.fault(rule));
    if (!loggedIn)
        DataSource::getInstance()->logout();
    int answers = 0;
    // The two optionals show which callback ran, and the shared count shows that it was just one
    // of them.
    std::optional<FolderListing> listing;
    std::optional<Destination::ListingFailure> failed;
    m_destination->listFolderFiles(
        m_folderId,
        [&](const FolderListing &found) {
            ++answers;
            listing = found;
        },
        [&](const QString &, Destination::ListingFailure how) {
            ++answers;
            failed = how;
        });
    // The answer must come later through the event loop, even when the call fails at once for lack
    // of a login.
    QCOMPARE(answers, 0);
    QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 30000);
    if (listed) {
        QVERIFY(listing);
        // Name, size and digest are all given. Other tests have added entries to this folder by
        // now, so the photo is looked up and the entries are not counted.
        QVERIFY(listing->holds(QStringLiteral("photo.jpg"), m_photo.size(),
                               QString::fromLatin1(sha256(m_photo))));
    } else {
        QVERIFY(failed);
        // Converted to int so that a mismatch prints both values.
        QCOMPARE(int(*failed), int(failure));
    }
}

QTEST_MAIN(tst_ServerDestination)
#include "tst_ServerDestination.moc"
