// The server folders that saves from the window upload into, against refserver offscreen: each
// run gets new folders, one per device folder; Save after uploads that did not all complete
// sends one new folder named with the batch name; no later save sends into an earlier save's
// folder, whether its uploads were refused there or another document type is chosen; and a Save
// pressed while a folder is being made takes its files over instead of sending them again.
#include "BackupChecks.h"
#include "ClientUnderTest.h"
#include "DeviceHost.h"
#include "LoginDriver.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "backup/BackupRun.h"
#include "backup/BatchUpload.h"
#include "tabs/CaptureBoxes.h"
#include "tabs/VXBackupCaptureView.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
constexpr int WAIT_MS = 60000;
const QString BACKUP_FOLDER = QStringLiteral("Phone Backups");
} // namespace

class tst_SaveFolders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void laterSavesGetFoldersOfTheirOwn_data();
    void laterSavesGetFoldersOfTheirOwn();
    void saveWhileAFolderIsAskedForSendsEachFileOnce();

private:
    VXBackupCaptureView *view() const { return m_client->view(); }
    CaptureBoxes *boxes() const { return view()->captureBoxes(); }
    QString card(const QString &relative) const { return m_client->card(relative); }
    // The folders this test's saves made, oldest first (the server serves the whole suite).
    QList<BackupChecks::ServerFolder> serverFolders() const
    {
        return BackupChecks::folderListUnder(m_server.listing(), BACKUP_FOLDER).mid(m_earlierFolders);
    }
    // Waits for the next save to end; its outcome.
    BatchUpload::Outcome nextOutcome();

    QTemporaryDir m_config;
    RefServer m_server;
    int m_earlierFolders = 0;
    std::unique_ptr<ClientUnderTest> m_client;
    std::unique_ptr<QSignalSpy> m_finished;
};

void tst_SaveFolders::initTestCase()
{
    qRegisterMetaType<BatchUpload::Outcome>();
    OperatorSettingsFixture::install(m_config.path());
    RefServer::Options options;
    options.faults = true;
    options.record = true;
    QVERIFY(m_server.start(options));
}

void tst_SaveFolders::init()
{
    QVERIFY(m_server.clearFaults());
    m_earlierFolders = int(BackupChecks::folderListUnder(m_server.listing(), BACKUP_FOLDER).size());
    m_client = std::make_unique<ClientUnderTest>();
    m_client->canvas().show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_client->canvas()));
    m_finished = std::make_unique<QSignalSpy>(&view()->batchUpload(), &BatchUpload::saveFinished);
    QVERIFY(LoginDriver::logIn(m_client->canvas(), LoginDriver::demoOn(m_server.host() + QLatin1Char(':')
                                                                       + QString::number(m_server.port()))));
    QTRY_COMPARE_WITH_TIMEOUT(boxes()->captureQueueComboBox()->count(), 3, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(boxes()->documentTypeComboBox()->count(), 4, WAIT_MS);
}

void tst_SaveFolders::cleanup()
{
    m_finished.reset();
    m_client.reset();
}

BatchUpload::Outcome tst_SaveFolders::nextOutcome()
{
    const qsizetype before = m_finished->size();
    if (!QTest::qWaitFor([&] { return m_finished->size() > before; }, WAIT_MS))
        return BatchUpload::Outcome::NothingToUpload;
    return m_finished->at(before).at(0).value<BatchUpload::Outcome>();
}

void tst_SaveFolders::laterSavesGetFoldersOfTheirOwn_data()
{
    // The first run backs up DCIM/a.jpg and Music/b.mp3 as "Photos", its uploads confirmed or
    // refused by the server; then the second press, with the document type and the batch name
    // typed (none: "%datetime%" stays chosen). After confirmed uploads a new file DCIM/c.jpg
    // is what the second press sends; after refused ones, the two files still pending.
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("nameOnTheWire"); // of a typed name, in the folder request
    QTest::newRow("Save after refused uploads: one folder named with the date and time")
        << true << "Save" << "Photos" << "" << "";
    QTest::newRow("Save with a typed batch name holding &")
        << true << "Save" << "Photos" << "Trip & Co" << "Trip &amp; Co";
    QTest::newRow("Save with another document type") << true << "Save" << "Documents" << "" << "";
    QTest::newRow("Backup after refused uploads: new folders per device folder")
        << true << "Backup" << "Photos" << "" << "";
    QTest::newRow("Backup after a complete run: a new folder for the new file")
        << false << "Backup" << "Photos" << "" << "";
    QTest::newRow("Backup with another document type") << false << "Backup" << "Documents" << "" << "";
}

void tst_SaveFolders::laterSavesGetFoldersOfTheirOwn()
{
    QFETCH(bool, refused);
    QFETCH(QString, press);
    QFETCH(QString, type);
    QFETCH(QString, typedName);
    QFETCH(QString, nameOnTheWire);
    QStringList first{DeviceHost::makeFile(card(QStringLiteral("DCIM/a.jpg")), 1000),
                      DeviceHost::makeFile(card(QStringLiteral("Music/b.mp3")), 2000)};
    QVERIFY(LoginDriver::chooseEntry(boxes()->captureQueueComboBox(), BACKUP_FOLDER));
    QVERIFY(LoginDriver::chooseEntry(boxes()->documentTypeComboBox(), QStringLiteral("Photos")));
    if (refused) {
        // As a server answers uploads into a folder someone has deleted meanwhile.
        QVERIFY(m_server.fault({{"target", "upload"},
                                {"action", "error"},
                                {"text", "java.lang.Exception: The folder does not exist."},
                                {"count", 2}}));
    }
    QTest::mouseClick(view()->importAllButton(), Qt::LeftButton);
    QCOMPARE(nextOutcome(), refused ? BatchUpload::Outcome::Failed : BatchUpload::Outcome::Complete);
    const QList<BackupChecks::ServerFolder> before = serverFolders();
    QCOMPARE(before.size(), 2);
    QCOMPARE(view()->backupRun().files().size(), refused ? 2 : 0);

    const QStringList second =
        refused ? first : QStringList{DeviceHost::makeFile(card(QStringLiteral("DCIM/c.jpg")), 3000)};
    QVERIFY(LoginDriver::chooseEntry(boxes()->documentTypeComboBox(), type));
    if (!typedName.isEmpty()) {
        QLineEdit *typed = boxes()->batchNameComboBox()->lineEdit();
        typed->selectAll();
        QTest::keyClicks(typed, typedName);
    }
    m_server.clearRecordedRequests();
    const QDateTime pressed = QDateTime::currentDateTime();
    QTest::mouseClick(press == QLatin1String("Save") ? boxes()->saveButton() : view()->importAllButton(),
                      Qt::LeftButton);
    QCOMPARE(nextOutcome(), BatchUpload::Outcome::Complete);
    QVERIFY(m_client->presenter().texts().contains(
        BatchUpload::completeText(int(second.size()))));

    // The first run's folders hold what they held; the second press made folders of its own,
    // typed as chosen then.
    const QList<BackupChecks::ServerFolder> after = serverFolders();
    for (int i = 0; i < before.size(); ++i) {
        QCOMPARE(after.at(i).name, before.at(i).name);
        QCOMPARE(after.at(i).type, QStringLiteral("Photos"));
        QCOMPARE(after.at(i).files.size(), refused ? 0 : 1);
    }
    const QList<BackupChecks::ServerFolder> made = after.mid(before.size());
    QStringList sent;
    for (const BackupChecks::ServerFolder &folder : made) {
        QCOMPARE(folder.type, type);
        for (const QString &name : folder.files.keys())
            sent.append(folder.name + QLatin1Char('|') + name);
    }
    QStringList expected;
    if (press == QLatin1String("Save")) {
        // One folder named with the batch name holds every file still pending.
        QCOMPARE(made.size(), 1);
        const QString name = made.first().name;
        if (typedName.isEmpty()) {
            const QDateTime named = QDateTime::fromString(name, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            QVERIFY2(named.isValid() && named >= pressed.addSecs(-1) && named <= QDateTime::currentDateTime(),
                     qPrintable(name));
        } else {
            QCOMPARE(name, typedName);
            QCOMPARE(BackupChecks::requestedFolderNames(m_server.recordedRequests()),
                     QStringList{nameOnTheWire});
        }
        for (const QString &file : second)
            expected.append(name + QLatin1Char('|') + QFileInfo(file).fileName());
    } else {
        // One new folder per device folder, named with its path.
        for (const QString &file : second)
            expected.append(QFileInfo(file).path() + QLatin1Char('|') + QFileInfo(file).fileName());
        QCOMPARE(made.size(), refused ? 2 : 1);
    }
    sent.sort();
    expected.sort();
    QCOMPARE(sent, expected);
    QVERIFY(view()->backupRun().files().isEmpty());
}

void tst_SaveFolders::saveWhileAFolderIsAskedForSendsEachFileOnce()
{
    DeviceHost::makeFile(card(QStringLiteral("DCIM/a.jpg")), 1000);
    DeviceHost::makeFile(card(QStringLiteral("DCIM/b.jpg")), 2000);
    QVERIFY(LoginDriver::chooseEntry(boxes()->captureQueueComboBox(), BACKUP_FOLDER));
    QVERIFY(LoginDriver::chooseEntry(boxes()->documentTypeComboBox(), QStringLiteral("Photos")));
    // The folder is a while in coming: Save is pressed while the files wait for it.
    QVERIFY(m_server.fault({{"target", "saveObjectAsDisplayXML"}, {"action", "delay"}, {"seconds", 1},
                            {"count", 1}}));
    m_server.clearRecordedRequests();
    QSignalSpy handedOver(&view()->backupRun(), &BackupRun::handedOver);
    QTest::mouseClick(view()->importAllButton(), Qt::LeftButton);
    QVERIFY(handedOver.wait(WAIT_MS));
    QVERIFY(m_finished->isEmpty());
    QTest::mouseClick(boxes()->saveButton(), Qt::LeftButton);

    // The Save takes over what the run's save has under way: no folder, no upload twice.
    QCOMPARE(nextOutcome(), BatchUpload::Outcome::Complete);
    QTRY_VERIFY(m_client->presenter().texts().contains(QStringLiteral("Backup complete. 2 files saved.")));
    const QList<QJsonObject> requests = m_server.recordedRequests();
    QCOMPARE(BackupChecks::requestedFolderNames(requests), QStringList{card(QStringLiteral("DCIM"))});
    QCOMPARE(BackupChecks::uploadCount(requests), 2);
    const QList<BackupChecks::ServerFolder> made = serverFolders();
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.first().files.size(), 2);
    QVERIFY(view()->backupRun().files().isEmpty());
}

QTEST_MAIN(tst_SaveFolders)
#include "tst_SaveFolders.moc"
