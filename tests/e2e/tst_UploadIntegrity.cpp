// A file is recorded as backed up only when the server holds it: headless backups against
// refserver answering uploads badly (pages, sentences, nothing, errors, late answers,
// refusals) and against files that change while they upload. After every case, each recorded
// file is on the server byte for byte, the next run sends exactly what is missing, and no
// file is sent more than once per run.
#include "BackupChecks.h"
#include "HeadlessBackup.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "TestFiles.h"
#include "backup/BatchUpload.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The answer time-out of this suite's client, far below the product's minutes.
constexpr int ANSWER_TIMEOUT_S = 3;
// Large enough that the transfer is still under way, beyond what the socket buffers hold,
// while the server has stopped reading.
constexpr qint64 BIG_SIZE = 32 * 1024 * 1024;
const QString BACKUP_FOLDER = QStringLiteral("Phone Backups");

QByteArray patterned(qint64 size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        bytes[i] = char(seed + (i * 31) % 251);
    }
    return bytes;
}

enum class Device {
    Plain,   // two files in two folders
    SameKey, // two files of one name, time and size but different content, in two folders
    Big,     // the two plain files and a big one whose upload the server holds up mid-way
};

// What happens to the big file while the server holds its upload.
enum class During { Nothing, RewriteKeepingTime, Truncate };

} // namespace

Q_DECLARE_METATYPE(Device)
Q_DECLARE_METATYPE(During)

class tst_UploadIntegrity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void recordedFilesAreOnTheServer_data();
    void recordedFilesAreOnTheServer();
    void aPortalPageHoldsTheUploadsUntilTheServerAnswers_data();
    void aPortalPageHoldsTheUploadsUntilTheServerAnswers();

private:
    QString home(const QString &relative) const { return m_home->filePath(relative); }
    QStringList makeDevice(Device device);
    void changeTheBigFile(During during);
    QJsonObject listing() const { return m_server.listing(); }

    QTemporaryDir m_config;
    QString m_configFile;
    RefServer m_server;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<HeadlessBackup> m_client;
};

void tst_UploadIntegrity::initTestCase()
{
    m_configFile = OperatorSettingsFixture::install(
        m_config.path(), {{QStringLiteral("uploadAnswerTimeout"), QString::number(ANSWER_TIMEOUT_S)},
                          // A server that stops answering ends the run in seconds.
                          {QStringLiteral("outageGiveUp"), QStringLiteral("3")}});
}

void tst_UploadIntegrity::init()
{
    QVERIFY(m_server.start({.faults = true, .record = true, .configPath = m_configFile}));
    m_home = std::make_unique<QTemporaryDir>();
    m_client = std::make_unique<HeadlessBackup>(m_home->path(), m_configFile);
}

void tst_UploadIntegrity::cleanup()
{
    m_client.reset();
    m_server.stop();
    m_home.reset();
}

QStringList tst_UploadIntegrity::makeDevice(Device device)
{
    if (device == Device::SameKey) {
        const QString pictures = TestFiles::make(home(QStringLiteral("Pictures/IMG_0001.jpg")), patterned(4000, 'p'));
        const QString documents = TestFiles::make(home(QStringLiteral("Documents/IMG_0001.jpg")), patterned(4000, 'd'));
        QFile file(documents);
        if (!file.open(QIODevice::ReadWrite)
            || !file.setFileTime(QFileInfo(pictures).lastModified(), QFileDevice::FileModificationTime)) {
            qFatal("cannot give both files one modification time");
        }
        return {pictures, documents};
    }
    QStringList files = {
        TestFiles::make(home(QStringLiteral("Documents/report.pdf")), patterned(5000, 'r')),
        TestFiles::make(home(QStringLiteral("Pictures/holiday/beach.jpg")), patterned(20000, 'b')),
    };
    if (device == Device::Big) {
        files.append(TestFiles::make(home(QStringLiteral("Pictures/holiday/video.mp4")), patterned(BIG_SIZE, 'v')));
    }
    return files;
}

void tst_UploadIntegrity::changeTheBigFile(During during)
{
    const QString big = home(QStringLiteral("Pictures/holiday/video.mp4"));
    QVERIFY(m_client->waitForOutput(QStringLiteral("Sending %1 (").arg(big).toUtf8()));
    QFile file(big);
    QVERIFY(file.open(QIODevice::ReadWrite));
    if (during == During::Truncate) {
        QVERIFY(file.resize(100 * 1024));
        return;
    }
    // New content in place, and the old modification time put back: only the inode change
    // time tells.
    const QDateTime modified = QFileInfo(big).lastModified();
    QCOMPARE(file.write(patterned(BIG_SIZE, 'w')), BIG_SIZE);
    file.close();
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

void tst_UploadIntegrity::recordedFilesAreOnTheServer_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<During>("during");
    // A text of the one dialog that lists the files not saved.
    QTest::addColumn<QString>("told");
    // Copies of a file the server may hold beyond the one the next run stores: one that it
    // stored although the client could not count it as saved.
    QTest::addColumn<int>("extraCopies");

    const auto answer = [](const QString &text, const QString &contentType = QString()) {
        QJsonObject rule{{"target", "upload"}, {"action", "error"}, {"text", text}};
        if (!contentType.isEmpty()) {
            rule.insert("contentType", contentType);
        }
        return rule;
    };
    const QString notConfirmed = QStringLiteral("did not confirm the upload");
    QTest::newRow("A: empty answer") << Device::Plain << answer(QString()) << During::Nothing
                                     << notConfirmed << 0;
    QTest::newRow("A: Service Unavailable") << Device::Plain << answer(QStringLiteral("Service Unavailable"))
                                            << During::Nothing << notConfirmed << 0;
    QTest::newRow("A: disk quota exceeded")
        << Device::Plain << answer(QStringLiteral("Upload failed: disk quota exceeded")) << During::Nothing
        << notConfirmed << 0;
    QTest::newRow("A: SOAP fault with HTTP 200")
        << Device::Plain
        << answer(QStringLiteral("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                 "<soapenv:Body><soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>"
                                 "java.io.IOException: No space left on device</faultstring></soapenv:Fault>"
                                 "</soapenv:Body></soapenv:Envelope>"),
                  QStringLiteral("text/xml"))
        << During::Nothing << notConfirmed << 0;
    QTest::newRow("A: an error document")
        << Device::Plain
        << answer(QStringLiteral("<Error><Code>ServiceUnavailable</Code><Message>Please try again"
                                 "</Message></Error>"),
                  QStringLiteral("application/xml"))
        << During::Nothing << notConfirmed << 0;
    const QString notListed = QStringLiteral("does not list it");
    QTest::newRow("A: a word that looks like an id, nothing stored")
        << Device::Plain << answer(QStringLiteral("Maintenance-2024")) << During::Nothing << notListed << 0;
    QTest::newRow("A: a plausible id, the body dropped")
        << Device::Plain << QJsonObject{{"target", "upload"}, {"action", "dropBody"}} << During::Nothing
        << notListed << 0;
    QTest::newRow("A: one id for every upload, the bodies dropped")
        << Device::Plain << QJsonObject{{"target", "upload"}, {"action", "dropBody"}, {"text", "4711"}}
        << During::Nothing << notListed << 0;
    QTest::newRow("B: same key, one answered with an error")
        << Device::SameKey
        << QJsonObject{{"target", "upload"}, {"action", "error"}, {"count", 1},
                       {"text", "An error occurred on the server: The volume is full."}}
        << During::Nothing << QStringLiteral("The volume is full.") << 0;
    const QJsonObject holdUp{{"target", "upload"}, {"action", "stall"}, {"afterBytes", 1000000},
                             {"seconds", 5}, {"count", 1}};
    QTest::newRow("C: rewritten in place, time put back")
        << Device::Big << holdUp << During::RewriteKeepingTime
        << QStringLiteral("changed while it was being uploaded") << 1;
    QTest::newRow("G: answer later than the answer time-out")
        << Device::Plain
        << QJsonObject{{"target", "upload"}, {"action", "delay"}, {"seconds", ANSWER_TIMEOUT_S + 5},
                       {"count", 1}}
        << During::Nothing << QStringLiteral("did not answer within") << 1;
    QTest::newRow("L: HTTP 413")
        << Device::Plain
        << QJsonObject{{"target", "upload"}, {"action", "error"}, {"status", 413},
                       {"text", "An error occurred on the server: The request body is larger than the server accepts."}}
        << During::Nothing << QStringLiteral("HTTP 413") << 0;
    QTest::newRow("M: truncated while it uploads")
        << Device::Big << holdUp << During::Truncate << QStringLiteral("changed while it was being uploaded") << 0;
}

void tst_UploadIntegrity::recordedFilesAreOnTheServer()
{
    QFETCH(Device, device);
    QFETCH(QJsonObject, rule);
    QFETCH(During, during);
    QFETCH(QString, told);
    QFETCH(int, extraCopies);
    const QStringList files = makeDevice(device);
    QVERIFY(m_server.fault(rule));

    m_client->start(m_server);
    if (during != During::Nothing) {
        changeTheBigFile(during);
    }
    const HeadlessBackup::Run first = m_client->finish();
    const QString firstOutput = first.out + first.err;
    // No file went out twice, and what is recorded is what the server holds.
    const QMap<QString, int> sent = BackupChecks::uploadsPerTarget(m_server.recordedRequests());
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        QVERIFY2(it.value() == 1, qPrintable(it.key() + QStringLiteral(" sent %1 times").arg(it.value())));
    }
    const QStringList recorded = m_client->cached();
    for (const QString &file : recorded) {
        QVERIFY2(BackupChecks::holdsFile(listing(), BACKUP_FOLDER, file), qPrintable(file + " is recorded"));
    }
    QVERIFY(recorded.size() < files.size());
    QVERIFY2(first.exitCode == 1, qPrintable(firstOutput));
    QVERIFY2(!first.out.contains(QStringLiteral("Backup complete.")), qPrintable(firstOutput));
    // One dialog tells every file not saved, and why.
    QCOMPARE(first.err.count(QStringLiteral("could not be saved.")), 1);
    QVERIFY2(first.err.contains(told), qPrintable(first.err));
    QVERIFY2(!first.err.contains(QStringLiteral("Internal problem")), qPrintable(first.err));

    // The next run, with a server that behaves, sends exactly what is missing.
    QVERIFY(m_server.clearFaults());
    m_server.clearRecordedRequests();
    const HeadlessBackup::Run next = m_client->run(m_server);
    QVERIFY2(next.exitCode == 0, qPrintable(next.out + next.err));
    const qsizetype missing = files.size() - recorded.size();
    QVERIFY2(next.err.contains("dialog: " + BatchUpload::completeText(int(missing))),
             qPrintable(next.out));
    QCOMPARE(BackupChecks::uploadCount(m_server.recordedRequests()), int(missing));
    QStringList all = files;
    all.sort();
    QCOMPARE(m_client->cached(), all);
    int copies = 0;
    for (const QString &file : files) {
        QVERIFY2(BackupChecks::holdsFile(listing(), BACKUP_FOLDER, file), qPrintable(file));
        copies += BackupChecks::copiesOf(listing(), BACKUP_FOLDER, file);
    }
    // A late answer's copy lands when the server is done waiting.
    if (extraCopies > 0 && during == During::Nothing) {
        QTRY_VERIFY_WITH_TIMEOUT(BackupChecks::fileCount(BackupChecks::foldersUnder(listing(), BACKUP_FOLDER))
                                     == files.size() + extraCopies,
                                 30000);
        copies = BackupChecks::fileCount(BackupChecks::foldersUnder(listing(), BACKUP_FOLDER));
    }
    QVERIFY2(copies <= files.size() + extraCopies, qPrintable(QString::number(copies)));
}

void tst_UploadIntegrity::aPortalPageHoldsTheUploadsUntilTheServerAnswers_data()
{
    QTest::addColumn<int>("pages"); // answers that are the page; -1: every answer
    QTest::newRow("the portal goes away") << 2;
    QTest::newRow("the portal stays") << -1;
}

// A page answered with HTTP 200 in the server's place (a captive portal, a maintenance front)
// stores nothing and says nothing about the file: the queue waits as for a server that cannot
// be reached and sends the files again. Each resend follows a page, never a stored upload.
void tst_UploadIntegrity::aPortalPageHoldsTheUploadsUntilTheServerAnswers()
{
    QFETCH(int, pages);
    const QStringList files = makeDevice(Device::Plain);
    QJsonObject portal{{"target", "upload"}, {"action", "error"}, {"contentType", "text/html"},
                       {"text", "<!DOCTYPE html><html><body>Please sign in to the network</body></html>"}};
    if (pages > 0) {
        portal.insert("count", pages);
    }
    QVERIFY(m_server.fault(portal));

    const HeadlessBackup::Run first = m_client->run(m_server);
    const QString output = first.out + first.err;
    QVERIFY2(!first.err.contains(QStringLiteral("could not be saved.")), qPrintable(output));
    QVERIFY2(!first.out.contains(QStringLiteral("Not saved: ")), qPrintable(output));
    QVERIFY2(first.out.contains(QStringLiteral("Server unreachable: trying again")), qPrintable(output));
    const int sent = BackupChecks::uploadCount(m_server.recordedRequests());
    if (pages > 0) {
        QVERIFY2(first.exitCode == 0, qPrintable(output));
        QCOMPARE(sent, int(files.size()) + pages);
        QStringList all = files;
        all.sort();
        QCOMPARE(m_client->cached(), all);
    } else {
        // Given up after the outage's time: nothing recorded, nothing failed, all pending.
        QVERIFY2(first.exitCode == 4, qPrintable(output));
        QVERIFY2(first.out.contains(QStringLiteral("The server could not be reached. 2 files remain pending.")),
                 qPrintable(output));
        QVERIFY(m_client->cached().isEmpty());
        QVERIFY(m_server.clearFaults());
        QVERIFY2(m_client->run(m_server).exitCode == 0, qPrintable(output));
    }
    for (const QString &file : files) {
        QCOMPARE(BackupChecks::copiesOf(listing(), BACKUP_FOLDER, file), 1);
    }
}

QTEST_GUILESS_MAIN(tst_UploadIntegrity)
#include "tst_UploadIntegrity.moc"
