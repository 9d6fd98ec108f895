// What lets a backup record an upload: the server's listing of the folder, after an answer that
// confirms it. Headless backups against refserver storing or dropping uploads and answering
// them in many ways, losing the answers of stored uploads and of folder requests, failing a
// folder request in a Java runtime exception, or unable to list its folders.
#include "BackupChecks.h"
#include "HeadlessBackup.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "TestFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const QString BACKUP_FOLDER = QStringLiteral("Phone Backups");
}

class tst_UploadConfirmation : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_configFile = OperatorSettingsFixture::install(m_config.path());
        QVERIFY(m_server.start({.faults = true, .record = true, .configPath = m_configFile}));
        m_home = std::make_unique<QTemporaryDir>();
        m_client = std::make_unique<HeadlessBackup>(m_home->path(), m_configFile);
    }
    void cleanup()
    {
        m_client.reset();
        m_server.stop();
        m_home.reset();
    }

    void whatTheServerListsIsRecordedOnce_data();
    void whatTheServerListsIsRecordedOnce();
    void aFolderIsListedEveryFewSecondsNotForEveryFile();

private:
    // Two files in two folders.
    QStringList makeDevice() const
    {
        return {TestFiles::make(m_home->filePath(QStringLiteral("Documents/report.pdf")), TestFiles::patterned(5000, 'r')),
                TestFiles::make(m_home->filePath(QStringLiteral("Pictures/holiday/beach.jpg")), TestFiles::patterned(20000, 'b'))};
    }
    QJsonObject listing() const { return m_server.listing(); }
    // The client's journal of answered uploads still waiting for their listing.
    QByteArray unlistedUploads() const
    {
        QDirIterator it(m_home->filePath(QStringLiteral(".local/share")), {QStringLiteral("unlisteduploads.journal")},
                        QDir::Files, QDirIterator::Subdirectories);
        if (!it.hasNext())
            return {};
        QFile journal(it.next());
        return journal.open(QIODevice::ReadOnly) ? journal.readAll() : QByteArray();
    }

    QTemporaryDir m_config;
    QString m_configFile;
    RefServer m_server;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<HeadlessBackup> m_client;
};

// How a save ends when the server could not be reached to list what it holds.
static const QString UNREACHABLE_END = QStringLiteral("The server could not be reached. 2 files remain pending.");

void tst_UploadConfirmation::whatTheServerListsIsRecordedOnce_data()
{
    QTest::addColumn<QJsonArray>("rules");
    QTest::addColumn<QString>("confirmation"); // the operator setting uploadConfirmation
    QTest::addColumn<int>("recorded");         // of the two files
    QTest::addColumn<QString>("told");         // said exactly once by the first run
    QTest::addColumn<int>("folderRequests");   // "saveObjectAsDisplayXML" calls the server saw
    // Files stored but not recorded by the first run that the next run finds in the listing
    // (recorded then, not sent again).
    QTest::addColumn<int>("foundByTheNextRun");

    // The second upload's: it goes over the connection the first one left open.
    const QJsonArray lostAnswer{QJsonObject{{"target", "upload"}, {"action", "delay"}, {"seconds", 0}, {"count", 1}},
                                QJsonObject{{"target", "upload"}, {"action", "storeThenClose"}, {"count", 1}}};
    QTest::newRow("the answer of a stored upload is lost") << lostAnswer << QString() << 2 << QString() << 2 << 0;
    // The queue's pause before it would send the file again ends before the listing arrives.
    QJsonArray slowListing = lostAnswer;
    slowListing.append(QJsonObject{{"target", "getObjectChildrenWithTypeAsTreeXML"}, {"action", "delay"}, {"seconds", 1.5}});
    QTest::newRow("the answer of a stored upload is lost, the listing comes slowly")
        << slowListing << QString() << 2 << QString() << 2 << 0;
    QTest::newRow("stored, answered with a word that looks like an id")
        << QJsonArray{QJsonObject{{"target", "upload"}, {"action", "storeThenAnswer"}, {"text", "Maintenance-2024"}}}
        << QString() << 2 << QString() << 2 << 0;
    const QJsonObject sameId{{"target", "upload"}, {"action", "storeThenAnswer"}, {"text", "4711"}};
    QTest::newRow("stored, one id for both: the listing decides") << QJsonArray{sameId} << QString() << 2
                                                                  << QStringLiteral("with the same id '4711'") << 2 << 0;
    QTest::newRow("stored, one id for both, by the answer alone")
        << QJsonArray{sameId} << QStringLiteral("answer") << 1 << QStringLiteral("with the same id '4711'") << 2 << 0;
    QTest::newRow("a server that cannot list")
        << QJsonArray{QJsonObject{{"target", "getObjectChildrenWithTypeAsTreeXML"}, {"action", "soapFault"},
                                  {"text", "No such operation 'getObjectChildrenWithTypeAsTreeXML'"}}}
        << QString() << 2 << QStringLiteral("this server cannot list its folders") << 2 << 0;
    QTest::newRow("the any-text rule takes an answer of OK")
        << QJsonArray{QJsonObject{{"target", "upload"}, {"action", "storeThenAnswer"}, {"text", "OK"}}}
        << QStringLiteral("text") << 2 << QString() << 2 << 0;
    QTest::newRow("a folder request answered by closing, after the folder was made")
        << QJsonArray{QJsonObject{{"target", "saveObjectAsDisplayXML"}, {"action", "storeThenClose"}, {"count", 1}}}
        << QString() << 1 << QString() << 2 << 0;
    QTest::newRow("a folder request failing in a Java runtime exception is tried again")
        << QJsonArray{QJsonObject{{"target", "saveObjectAsDisplayXML"}, {"action", "soapFault"}, {"count", 1},
                                  {"text", "java.util.ConcurrentModificationException"}}}
        << QString() << 2 << QString() << 3 << 0;
    QTest::newRow("stored, and the listing cannot be had")
        << QJsonArray{QJsonObject{{"target", "getObjectChildrenWithTypeAsTreeXML"}, {"action", "close"}}}
        << QString() << 0 << UNREACHABLE_END << 2 << 2;
}

// Whatever a server answers, a file is recorded when (and only when) the server holds it, no
// upload or folder request reaches it twice in a run, and the next run sends exactly what was
// not recorded and is not on the server.
void tst_UploadConfirmation::whatTheServerListsIsRecordedOnce()
{
    QFETCH(QJsonArray, rules);
    QFETCH(QString, confirmation);
    QFETCH(int, recorded);
    QFETCH(QString, told);
    QFETCH(int, folderRequests);
    QFETCH(int, foundByTheNextRun);
    const QStringList files = makeDevice();
    QTemporaryDir settings;
    if (!confirmation.isEmpty()) {
        m_client = std::make_unique<HeadlessBackup>(
            m_home->path(),
            OperatorSettingsFixture::install(settings.path(), {{QStringLiteral("uploadConfirmation"), confirmation}}));
    }
    for (const QJsonValue &rule : rules) {
        QVERIFY(m_server.fault(rule.toObject()));
    }

    const HeadlessBackup::Run first = m_client->run(m_server);
    const QString output = first.out + first.err;
    const QList<QJsonObject> requests = m_server.recordedRequests();
    const QMap<QString, int> sent = BackupChecks::uploadsPerTarget(requests);
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        QVERIFY2(it.value() == 1, qPrintable(it.key() + QStringLiteral(" sent %1 times").arg(it.value())));
    }
    QCOMPARE(int(BackupChecks::callsOf(requests, QStringLiteral("saveObjectAsDisplayXML")).size()), folderRequests);
    const QStringList cached = m_client->cached();
    QCOMPARE(int(cached.size()), recorded);
    for (const QString &file : cached) {
        QVERIFY2(BackupChecks::holdsFile(listing(), BACKUP_FOLDER, file), qPrintable(file + " is recorded"));
    }
    // A server that cannot be reached for its listing ends the save as an outage does.
    QCOMPARE(first.exitCode, recorded == files.size() ? 0 : told == UNREACHABLE_END ? 4 : 1);
    QCOMPARE(first.err.contains(QStringLiteral("dialog: Backup complete. 2 files saved.")), recorded == files.size());
    if (!told.isEmpty()) {
        QVERIFY2(output.count(told) == 1, qPrintable(output));
    }
    // Uploads left for the next run to look up keep the digest of the bytes sent: the listing
    // must show those bytes, not merely a file of that name and size.
    if (foundByTheNextRun > 0) {
        const QByteArray journal = unlistedUploads();
        for (const QString &file : files) {
            if (!cached.contains(file))
                QVERIFY2(journal.contains(BackupChecks::sha256Of(file).toLatin1()), qPrintable(file + "\n" + journal));
        }
    }

    QVERIFY(m_server.clearFaults());
    m_server.clearRecordedRequests();
    const HeadlessBackup::Run next = m_client->run(m_server);
    QVERIFY2(next.exitCode == 0, qPrintable(next.out + next.err));
    QCOMPARE(BackupChecks::uploadCount(m_server.recordedRequests()), int(files.size()) - recorded - foundByTheNextRun);
    QCOMPARE(m_client->cached().size(), files.size());
    for (const QString &file : files) {
        QVERIFY2(BackupChecks::holdsFile(listing(), BACKUP_FOLDER, file), qPrintable(file));
    }
}

// Each listing costs the server a look at the whole folder: one folder's 24 uploads, 0.15 s
// apart, are confirmed by a listing after the first, one every two seconds, and one at the end.
void tst_UploadConfirmation::aFolderIsListedEveryFewSecondsNotForEveryFile()
{
    constexpr int FILES = 24;
    for (int i = 0; i < FILES; ++i) {
        TestFiles::make(m_home->filePath(QStringLiteral("Pictures/%1.jpg").arg(i)), TestFiles::patterned(3000, char(i)));
    }
    QVERIFY(m_server.fault({{"target", "upload"}, {"action", "delay"}, {"seconds", 0.15}}));
    const HeadlessBackup::Run run = m_client->run(m_server);
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QCOMPARE(int(m_client->cached().size()), FILES);
    const qsizetype listings =
        BackupChecks::callsOf(m_server.recordedRequests(), QStringLiteral("getObjectChildrenWithTypeAsTreeXML")).size();
    QVERIFY2(listings >= 2 && listings <= 5, qPrintable(QString::number(listings)));
}

QTEST_GUILESS_MAIN(tst_UploadConfirmation)
#include "tst_UploadConfirmation.moc"
