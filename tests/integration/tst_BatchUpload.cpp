// The upload step against refserver over real HTTP: the exact folder-creation request, escaping
// of device folder paths, and server error texts or unusable answers for the two list calls and
// the folder creation.
#include "tree/XMLLinearIList.h"
#include "BackupChecks.h"
#include "ClientUnderTest.h"
#include "DeviceHost.h"
#include "LoginDriver.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "access/DataSource.h"
#include "backup/BackupRun.h"
#include "backup/BatchUpload.h"
#include "backup/FileCache.h"
#include "tabs/VXBackupCaptureView.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
constexpr int WAIT_MS = 30000;

// The folder-creation request as the server must receive it, for a name already escaped.
QString expectedRequest(const QString &escapedName, const QString &parentId, const QString &typeId)
{
    return QStringLiteral(
               "<java.io.Serializable-array><com.quillmar.data.ValueControl><name>Object "
               "Type</name><control>hidden</control><value>Folder</value></"
               "com.quillmar.data.ValueControl><com.quillmar.data.ValueControl><name>Name</"
               "name><control>hidden</control><value>")
        + escapedName
        + QStringLiteral("</value></com.quillmar.data.ValueControl><com.quillmar.data."
                         "ValueControl><name>Parent</name><id>")
        + parentId
        + QStringLiteral("</id></com.quillmar.data.ValueControl><com.quillmar.data.ValueControl><"
                         "name>Id</name><control>hidden</control></com.quillmar.data."
                         "ValueControl><com.quillmar.data.ValueControl><name>Folder "
                         "Type</name><id>")
        + typeId + QStringLiteral("</id></com.quillmar.data.ValueControl></java.io.Serializable-array>");
}

QList<BatchUpload::Entry> entriesOf(const BatchUpload::Box &box)
{
    return box.entries;
}
} // namespace

class tst_BatchUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oneFolderPerDeviceFolderWithTheExactRequest();
    void listErrorsKeepTheBoxes_data();
    void listErrorsKeepTheBoxes();
    void folderCreationErrorSendsNothing();
    void noCaptureQueueSendsNothing();
    void givenUpUploadsStayPendingUntilTheNextSave_data();
    void givenUpUploadsStayPendingUntilTheNextSave();
    void eachUploadLeavesTheListInPlace();
    void secondBackupWhileUploadingSendsEachFileOnce_data();
    void secondBackupWhileUploadingSendsEachFileOnce();
    void refusedFolderFailsOnlyItsFiles();
    void proxyErrorsInARowAreAnOutageNotFailedFiles_data();
    void proxyErrorsInARowAreAnOutageNotFailedFiles();

private:
    VXBackupCaptureView *view() const { return m_client->view(); }
    BatchUpload &batch() const { return view()->batchUpload(); }
    QString card(const QString &relative) const { return m_client->card(relative); }
    // Logs in to refserver and waits for both lists; false when either did not happen. Callers
    // wrap them in QVERIFY so that a failure ends the test there.
    [[nodiscard]] bool logInAndLoad();
    // Presses Backup and waits for the save to end; false when it did not end.
    [[nodiscard]] bool backUp();
    // Waits for a save that ends with this outcome.
    bool waitForOutcome(BatchUpload::Outcome outcome);
    // The server folders of this test's device (the server serves every test of the suite).
    QMap<QString, BackupChecks::Folder> deviceFolders() const
    {
        QMap<QString, BackupChecks::Folder> folders =
            BackupChecks::foldersUnder(m_server.listing(), QStringLiteral("Phone Backups"));
        folders.removeIf([this](const auto &folder) { return !folder.key().startsWith(card(QString())); });
        return folders;
    }
    QStringList cached() const
    {
        QStringList paths = BackupChecks::cachedPaths(m_client->host().storageFile(FileCache::fileName()));
        paths.sort();
        return paths;
    }

    QTemporaryDir m_config;
    RefServer m_server;
    std::unique_ptr<ClientUnderTest> m_client;
    std::unique_ptr<QSignalSpy> m_finished;
};

void tst_BatchUpload::initTestCase()
{
    qRegisterMetaType<BatchUpload::Outcome>();
    OperatorSettingsFixture::install(m_config.path());
    RefServer::Options options;
    options.record = true;
    options.faults = true;
    QVERIFY(m_server.start(options));
}

void tst_BatchUpload::init()
{
    m_client = std::make_unique<ClientUnderTest>();
    m_finished = std::make_unique<QSignalSpy>(&batch(), &BatchUpload::saveFinished);
    QVERIFY(m_server.clearFaults());
    m_server.clearRecordedRequests();
}

void tst_BatchUpload::cleanup()
{
    m_finished.reset();
    m_client.reset();
}

bool tst_BatchUpload::logInAndLoad()
{
    QSignalSpy lists(&batch(), &BatchUpload::listsLoaded);
    return LoginDriver::logIn(m_client->canvas(), LoginDriver::demoOn(m_server.host() + QLatin1Char(':')
                                                                      + QString::number(m_server.port())))
        && QTest::qWaitFor([&] { return !lists.isEmpty(); }, WAIT_MS);
}

bool tst_BatchUpload::backUp()
{
    m_finished->clear();
    view()->importAll_clickHandler();
    return QTest::qWaitFor([&] { return !m_finished->isEmpty(); }, WAIT_MS);
}

bool tst_BatchUpload::waitForOutcome(BatchUpload::Outcome outcome)
{
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &arguments : std::as_const(*m_finished)) {
                if (arguments.at(0).value<BatchUpload::Outcome>() == outcome) {
                    return true;
                }
            }
            return false;
        },
        WAIT_MS);
}

void tst_BatchUpload::oneFolderPerDeviceFolderWithTheExactRequest()
{
    // Two device folders, one of them named with every character XML must escape and a
    // non-ASCII letter.
    const QString odd = card(QStringLiteral("DCIM/Fotos & <Urlaub> 'Ä' \"1\""));
    const QStringList files = {DeviceHost::makeFile(odd + QStringLiteral("/a.jpg"), 100),
                               DeviceHost::makeFile(odd + QStringLiteral("/b.jpg"), 200),
                               DeviceHost::makeFile(card(QStringLiteral("notes/c.txt")), 300)};
    QVERIFY(logInAndLoad());
    QVERIFY(batch().selectCaptureQueue(QStringLiteral("Phone Backups")));
    QCOMPARE(batch().documentTypes().selection()->label, QStringLiteral("Unknown"));
    QVERIFY(backUp());
    QCOMPARE(m_finished->first().at(0).value<BatchUpload::Outcome>(), BatchUpload::Outcome::Complete);
    QVERIFY(m_client->presenter().texts().contains(QStringLiteral("Backup complete. 3 files saved.")));

    // The two requests, exactly; the order follows the pending list.
    const QList<QJsonObject> calls =
        BackupChecks::callsOf(m_server.recordedRequests(), QStringLiteral("saveObjectAsDisplayXML"));
    QCOMPARE(calls.size(), 2);
    QString escapedOdd = odd;
    escapedOdd.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"))
        .replace(QLatin1Char('\''), QLatin1String("&apos;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"));
    QStringList sent;
    for (const QJsonObject &call : calls) {
        sent.append(BackupChecks::parametersOf(call));
    }
    QVERIFY2(sent.contains(expectedRequest(escapedOdd, QStringLiteral("1"), QStringLiteral("3"))),
             qPrintable(sent.join(QLatin1Char('\n'))));
    QVERIFY(sent.contains(expectedRequest(card(QStringLiteral("notes")), QStringLiteral("1"),
                                          QStringLiteral("3"))));

    // On the server: one folder per device folder, named with its path unchanged, holding its
    // files byte for byte.
    const auto folders = BackupChecks::foldersUnder(m_server.listing(), QStringLiteral("Phone Backups"));
    QVERIFY2(folders.contains(odd), qPrintable(QStringList(folders.keys()).join(QLatin1Char('\n'))));
    QCOMPARE(folders.value(odd).value(QStringLiteral("a.jpg")), BackupChecks::sha256Of(files.at(0)));
    QCOMPARE(folders.value(odd).value(QStringLiteral("b.jpg")), BackupChecks::sha256Of(files.at(1)));
    QCOMPARE(folders.value(card(QStringLiteral("notes"))).value(QStringLiteral("c.txt")),
             BackupChecks::sha256Of(files.at(2)));
    QCOMPARE(folders.value(odd).size() + folders.value(card(QStringLiteral("notes"))).size(), 3);

    // Every confirmed file is recorded and off the pending list.
    QStringList cached = BackupChecks::cachedPaths(m_client->host().storageFile(FileCache::fileName()));
    cached.sort();
    QStringList expected = files;
    expected.sort();
    QCOMPARE(cached, expected);
    QVERIFY(view()->backupRun().files().isEmpty());

    // What the progress bar and the summary show.
    const ProgressModel &progress = batch().progress();
    QCOMPARE(progress.filesSaved(), 3);
    QCOMPARE(progress.filesTotal(), 3);
    QCOMPARE(progress.bytesDone(), 600);
    QCOMPARE(progress.bytesTotal(), 600);
    for (const QString &file : files) {
        QCOMPARE(progress.file(file)->state, ProgressModel::FileState::Saved);
    }
    const BackupSummary &summary = batch().lastSummary();
    QCOMPARE(summary.saved, 3);
    QCOMPARE(summary.failed, 0);
    QCOMPARE(summary.pending, 0);
    QCOMPARE(summary.runFiles, 3);
    QVERIFY(summary.ranAt.isValid());
}

void tst_BatchUpload::listErrorsKeepTheBoxes_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("shown");

    QTest::newRow("capture queues: error text")
        << "getBackupFolderAsTreeXML" << "java.lang.Exception: The backup folders are offline."
        << "java.lang.Exception: The backup folders are offline.";
    QTest::newRow("document types: error text")
        << "getCaptureFolderTypesAsTreeXML" << "java.lang.Exception: No folder types."
        << "java.lang.Exception: No folder types.";
    QTest::newRow("capture queues: not XML")
        << "getBackupFolderAsTreeXML" << "<html><body>Bad gateway" << "not XML";
    QTest::newRow("document types: not XML")
        << "getCaptureFolderTypesAsTreeXML" << "<n id='Root'><n id='1' name='x'>" << "not XML";
}

void tst_BatchUpload::listErrorsKeepTheBoxes()
{
    QFETCH(QString, method);
    QFETCH(QString, answer);
    QFETCH(QString, shown);
    QVERIFY(logInAndLoad());
    const auto queues = entriesOf(batch().captureQueues());
    const auto types = entriesOf(batch().documentTypes());
    QCOMPARE(queues.size(), 3);
    QCOMPARE(types.size(), 4);

    QVERIFY(m_server.fault({{"target", method}, {"action", "error"}, {"text", answer}, {"count", 1}}));
    m_client->presenter().clear();
    QSignalSpy lists(&batch(), &BatchUpload::listsLoaded);
    batch().refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!lists.isEmpty(), WAIT_MS);

    QCOMPARE(entriesOf(batch().captureQueues()), queues);
    QCOMPARE(entriesOf(batch().documentTypes()), types);
    const QStringList texts = m_client->presenter().texts();
    QVERIFY2(!texts.isEmpty() && texts.last().contains(shown), qPrintable(texts.join(QLatin1Char('|'))));
}

void tst_BatchUpload::folderCreationErrorSendsNothing()
{
    DeviceHost::makeFile(card(QStringLiteral("DCIM/a.jpg")));
    DeviceHost::makeFile(card(QStringLiteral("DCIM/b.jpg")));
    QVERIFY(logInAndLoad());
    QVERIFY(batch().selectCaptureQueue(QStringLiteral("1")));
    QVERIFY(m_server.fault({{"target", "saveObjectAsDisplayXML"},
                            {"action", "error"},
                            {"text", "java.lang.Exception: The parent folder is locked."}}));
    QVERIFY(backUp());
    QCOMPARE(m_finished->first().at(0).value<BatchUpload::Outcome>(), BatchUpload::Outcome::Failed);
    QCOMPARE(view()->session().runState(), RunControl::RunState::Failed);
    // Told once, with the files not saved.
    const QStringList told = m_client->presenter().texts().filter(QStringLiteral("The parent folder is locked."));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(QStringLiteral("2 files could not be saved.")), qPrintable(told.first()));
    QCOMPARE(BackupChecks::uploadCount(m_server.recordedRequests()), 0);
    QCOMPARE(view()->backupRun().files().size(), 2);
    QVERIFY(BackupChecks::cachedPaths(m_client->host().storageFile(FileCache::fileName())).isEmpty());
}

void tst_BatchUpload::noCaptureQueueSendsNothing()
{
    DeviceHost::makeFile(card(QStringLiteral("DCIM/a.jpg")));
    QVERIFY(logInAndLoad());
    QCOMPARE(batch().captureQueues().selection()->label, BatchUpload::SELECT_LABEL);
    QVERIFY(backUp());
    QCOMPARE(m_finished->first().at(0).value<BatchUpload::Outcome>(), BatchUpload::Outcome::Failed);
    QVERIFY(m_client->presenter().texts().contains(BatchUpload::SELECT_QUEUE));
    QVERIFY(BackupChecks::callsOf(m_server.recordedRequests(), QStringLiteral("saveObjectAsDisplayXML")).isEmpty());
    QCOMPARE(view()->backupRun().files().size(), 1);
}

void tst_BatchUpload::givenUpUploadsStayPendingUntilTheNextSave_data()
{
    QTest::addColumn<bool>("byBackup");
    QTest::newRow("Save") << false;
    QTest::newRow("Backup") << true;
}

void tst_BatchUpload::givenUpUploadsStayPendingUntilTheNextSave()
{
    QFETCH(bool, byBackup);
    const QStringList files = {DeviceHost::makeFile(card(QStringLiteral("DCIM/a.jpg"))),
                               DeviceHost::makeFile(card(QStringLiteral("DCIM/b.jpg")))};
    QVERIFY(logInAndLoad());
    QVERIFY(batch().selectCaptureQueue(QStringLiteral("Phone Backups")));
    // Every transfer is cut off: the server is away. The queue's pauses and give-up are short
    // here.
    DataSource::getInstance()->setOutageTimings(20, 80, 500);
    QVERIFY(m_server.fault({{"target", "uploadFile"}, {"action", "close"}}));
    m_client->presenter().clear();
    QSignalSpy givenUp(&DataSource::getInstance()->uploadQueue(), &UploadQueue::uploadGivenUp);
    QVERIFY(backUp());
    DataSource::getInstance()->setOutageTimings(OutageState::FIRST_PAUSE_MS, OutageState::LONGEST_PAUSE_MS,
                                                OperatorSettings::DEFAULT_OUTAGE_GIVE_UP * 1000);
    QCOMPARE(m_finished->first().at(0).value<BatchUpload::Outcome>(), BatchUpload::Outcome::Unreachable);

    // Both files stay pending and listed, nothing is recorded, and the outage is told once, not
    // as a failure of each file.
    QCOMPARE(view()->backupRun().files().size(), 2);
    QCOMPARE(view()->backupRun().pendingTree().root().childNodes().size(), 2);
    QVERIFY(BackupChecks::cachedPaths(m_client->host().storageFile(FileCache::fileName())).isEmpty());
    for (const QString &text : m_client->presenter().texts()) {
        QVERIFY2(!text.contains(QLatin1String(".jpg")) && !text.contains(QLatin1String("reach")), qPrintable(text));
    }
    QCOMPARE(givenUp.size(), 2);
    const ProgressModel &progress = batch().progress();
    QCOMPARE(progress.filesFailed(), 0);
    QCOMPARE(progress.file(files.at(0))->state, ProgressModel::FileState::Waiting);
    QCOMPARE(progress.outage(), ProgressModel::Outage::GivenUp);
    QCOMPARE(progress.outagePendingFiles(), 2);
    QCOMPARE(progress.finalLine(), QStringLiteral("The server could not be reached. 2 files remain pending."));
    QCOMPARE(m_finished->first().at(1).toString(), progress.finalLine());
    QVERIFY(!progress.isActive());
    QCOMPARE(batch().lastSummary().failed, 0);
    QCOMPARE(batch().lastSummary().pending, 2);

    // Save, or a new run, sends them again.
    QVERIFY(m_server.clearFaults());
    m_finished->clear();
    if (byBackup) {
        view()->importAll_clickHandler();
    } else {
        batch().saveAll();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_finished->isEmpty(), WAIT_MS);
    QCOMPARE(m_finished->first().at(0).value<BatchUpload::Outcome>(), BatchUpload::Outcome::Complete);
    QVERIFY(m_client->presenter().texts().contains(QStringLiteral("Backup complete. 2 files saved.")));
    QStringList cached = BackupChecks::cachedPaths(m_client->host().storageFile(FileCache::fileName()));
    cached.sort();
    QCOMPARE(cached, files);
    QVERIFY(view()->backupRun().files().isEmpty());
    // Into a new server folder, never the first save's: after Save, one named with the batch
    // name ("%datetime%": the date and time); after a new run, one named with the device
    // folder's path again.
    const QStringList names = BackupChecks::requestedFolderNames(m_server.recordedRequests());
    QCOMPARE(names.size(), 2);
    QCOMPARE(names.first(), card(QStringLiteral("DCIM")));
    if (byBackup) {
        QCOMPARE(names.last(), card(QStringLiteral("DCIM")));
    } else {
        QVERIFY2(QDateTime::fromString(names.last(), QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid(),
                 qPrintable(names.last()));
    }
    const QList<BackupChecks::ServerFolder> made =
        BackupChecks::folderListUnder(m_server.listing(), QStringLiteral("Phone Backups"));
    QVERIFY(made.size() >= 2);
    QCOMPARE(made.at(made.size() - 2).files.size(), 0);
    QCOMPARE(made.last().name, names.last());
    QCOMPARE(made.last().files.size(), 2);
    QCOMPARE(progress.outage(), ProgressModel::Outage::None);
    QCOMPARE(progress.filesSaved(), 2);
    QCOMPARE(batch().lastSummary().saved, 2);
    QCOMPARE(batch().lastSummary().pending, 0);
    if (!byBackup) {
        // A Save press follows no walk: it skipped nothing.
        QCOMPARE(batch().lastSummary().skipped.total(), 0);
    }
}

void tst_BatchUpload::secondBackupWhileUploadingSendsEachFileOnce_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("newFiles");   // files the second press finds and sends
    QTest::addColumn<int>("savedCount"); // the second save's "Backup complete. N files saved."
    // The files in the server folders named with the device folder "DCIM", oldest first.
    QTest::addColumn<QList<int>>("inDcimFolders");
    // Save: what is queued or running is taken over, nothing is sent twice.
    QTest::newRow("Save") << QStringLiteral("save") << 0 << 4 << QList<int>{4};
    // A second run: its hand-over empties the upload queue; the three queued files are sent by
    // the new save, into the new folders it makes; the running one is not sent again and ends
    // in the first run's folder.
    QTest::newRow("second run") << QStringLiteral("run") << 2 << 6 << QList<int>{1, 4};
    // "Stop Backup" and Backup again: the same, after the stop.
    QTest::newRow("Stop Backup, then Backup") << QStringLiteral("stop and run") << 2 << 6
                                              << QList<int>{1, 4};
}

void tst_BatchUpload::secondBackupWhileUploadingSendsEachFileOnce()
{
    QFETCH(QString, press);
    QFETCH(int, newFiles);
    QFETCH(int, savedCount);
    QFETCH(QList<int>, inDcimFolders);
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        files.append(DeviceHost::makeFile(card(QStringLiteral("DCIM/%1.jpg").arg(i)), 1500000));
    }
    QVERIFY(logInAndLoad());
    QVERIFY(batch().selectCaptureQueue(QStringLiteral("Phone Backups")));
    // The first transfer is held long enough for the second press to come while it runs.
    QVERIFY(m_server.fault({{"target", "upload"}, {"action", "stall"}, {"afterBytes", 1000000},
                            {"seconds", 5}, {"count", 1}}));
    m_finished->clear();
    view()->importAll_clickHandler();
    QTRY_VERIFY_WITH_TIMEOUT(DataSource::getInstance()->getQueueCallCount() == 4
                                 && batch().progress().bytesDone() > 0,
                             WAIT_MS);
    QCOMPARE(view()->session().runState(), RunControl::RunState::Running);
    // One more file in the device folder being uploaded, one in a new folder.
    if (newFiles > 0) {
        files.append(DeviceHost::makeFile(card(QStringLiteral("DCIM/new.jpg")), 1000));
        files.append(DeviceHost::makeFile(card(QStringLiteral("Music/song.mp3")), 1000));
    }
    m_client->presenter().clear();
    if (press == QLatin1String("save")) {
        batch().saveAll();
    } else if (press == QLatin1String("run")) {
        view()->importAllFiles();
    } else {
        view()->importAll_clickHandler(); // Stop Backup
        QVERIFY(view()->session().isStopped());
        QCOMPARE(DataSource::getInstance()->getQueueCallCount(), 0);
        view()->importAll_clickHandler(); // Backup
    }
    QVERIFY(waitForOutcome(BatchUpload::Outcome::Complete));

    const QString complete = BatchUpload::completeText(savedCount);
    QVERIFY2(m_client->presenter().texts().contains(complete),
             qPrintable(m_client->presenter().texts().join(QLatin1Char('|'))));
    QCOMPARE(batch().lastSummary().saved, savedCount);
    // Each file sent once; each run's save makes its own folders, one per device folder.
    QCOMPARE(BackupChecks::uploadCount(m_server.recordedRequests()), files.size());
    QCOMPARE(BackupChecks::requestedFolderNames(m_server.recordedRequests()).size(),
             inDcimFolders.size() + (newFiles > 0 ? 1 : 0));
    QList<int> inDcim;
    for (const BackupChecks::ServerFolder &folder :
         BackupChecks::folderListUnder(m_server.listing(), QStringLiteral("Phone Backups"))) {
        if (folder.name == card(QStringLiteral("DCIM")))
            inDcim.append(int(folder.files.size()));
    }
    QCOMPARE(inDcim, inDcimFolders);
    QCOMPARE(BackupChecks::fileCount(deviceFolders()), files.size());
    files.sort();
    QCOMPARE(cached(), files);
    QVERIFY(view()->backupRun().files().isEmpty());
    QCOMPARE(view()->session().runState(), RunControl::RunState::Ready);
}

void tst_BatchUpload::refusedFolderFailsOnlyItsFiles()
{
    const QStringList pictures = {DeviceHost::makeFile(card(QStringLiteral("DCIM/a.jpg"))),
                                  DeviceHost::makeFile(card(QStringLiteral("DCIM/b.jpg")))};
    const QStringList music = {DeviceHost::makeFile(card(QStringLiteral("Music/c.mp3")))};
    QVERIFY(logInAndLoad());
    QVERIFY(batch().selectCaptureQueue(QStringLiteral("Phone Backups")));
    // The first folder request the server gets is refused, whichever device folder it is for.
    QVERIFY(m_server.fault({{"target", "saveObjectAsDisplayXML"},
                            {"action", "error"},
                            {"text", "java.lang.Exception: The folder name is not allowed."},
                            {"count", 1}}));
    m_client->presenter().clear();
    QVERIFY(backUp());
    QCOMPARE(m_finished->first().at(0).value<BatchUpload::Outcome>(), BatchUpload::Outcome::Failed);

    // One device folder's files went on to the server and were recorded; the other's stay
    // pending, with the reason.
    const auto folders = deviceFolders();
    QCOMPARE(folders.size(), 1);
    const QStringList sent = folders.contains(card(QStringLiteral("DCIM"))) ? pictures : music;
    const QStringList refused = sent == pictures ? music : pictures;
    QCOMPARE(cached(), sent);
    QCOMPARE(view()->backupRun().files().size(), refused.size());
    for (const QString &file : refused) {
        QCOMPARE(batch().progress().file(file)->state, ProgressModel::FileState::Failed);
        QVERIFY(batch().progress().file(file)->reason.contains(QStringLiteral("not allowed")));
    }
    QCOMPARE(batch().lastSummary().saved, sent.size());
    QCOMPARE(batch().lastSummary().failed, refused.size());
    QCOMPARE(m_client->presenter().texts().filter(QStringLiteral("The folder name is not allowed.")).size(), 1);
    QCOMPARE(view()->session().runState(), RunControl::RunState::Failed);

    // The next Save sends them into a new folder named with the batch name.
    batch().setBatchNameText(QStringLiteral("Second try"));
    m_finished->clear();
    batch().saveAll();
    QTRY_VERIFY_WITH_TIMEOUT(!m_finished->isEmpty(), WAIT_MS);
    QCOMPARE(m_finished->first().at(0).value<BatchUpload::Outcome>(), BatchUpload::Outcome::Complete);
    QStringList all = pictures + music;
    all.sort();
    QCOMPARE(cached(), all);
    QCOMPARE(deviceFolders().size(), 1);
    const QList<BackupChecks::ServerFolder> made =
        BackupChecks::folderListUnder(m_server.listing(), QStringLiteral("Phone Backups"));
    QCOMPARE(made.last().name, QStringLiteral("Second try"));
    QCOMPARE(made.last().files.size(), refused.size());
}

// A confirmed upload takes its own row out of the list the tree shows: the list is not rebuilt.
void tst_BatchUpload::eachUploadLeavesTheListInPlace()
{
    const QStringList files = {DeviceHost::makeFile(card(QStringLiteral("DCIM/a.jpg"))),
                               DeviceHost::makeFile(card(QStringLiteral("DCIM/b.jpg"))),
                               DeviceHost::makeFile(card(QStringLiteral("notes/c.txt")))};
    QVERIFY(logInAndLoad());
    QVERIFY(batch().selectCaptureQueue(QStringLiteral("Phone Backups")));
    BackupRun &run = view()->backupRun();
    QSignalSpy handedOver(&run, &BackupRun::handedOver);
    m_finished->clear();
    view()->importAll_clickHandler();
    QVERIFY(handedOver.wait(WAIT_MS));
    XMLLinearIList *list = view()->pendingRows();
    QCOMPARE(list->length(), 3);
    QSignalSpy removed(list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(list, &QAbstractItemModel::modelReset);
    QSignalSpy replaced(&run.pendingTree(), &PendingTree::rootChanged);
    QTRY_VERIFY_WITH_TIMEOUT(!m_finished->isEmpty(), WAIT_MS);

    QCOMPARE(m_finished->first().at(0).value<BatchUpload::Outcome>(), BatchUpload::Outcome::Complete);
    QCOMPARE(view()->pendingRows(), list);
    QCOMPARE(replaced.size(), 0);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(removed.size(), 3);
    for (const QList<QVariant> &rows : std::as_const(removed)) {
        QCOMPARE(rows.at(1).toInt(), rows.at(2).toInt()); // one row each
    }
    QCOMPARE(list->length(), 0);
    QVERIFY(!run.pendingTree().root().hasChildNodes());
    QVERIFY(run.files().isEmpty());
}

void tst_BatchUpload::proxyErrorsInARowAreAnOutageNotFailedFiles_data()
{
    QTest::addColumn<QJsonObject>("answer"); // what stands in front of the server answers
    QTest::newRow("a proxy error")
        << QJsonObject{{"status", 502}, {"contentType", "text/html"}, {"text", "<html>Bad Gateway</html>"}};
}

void tst_BatchUpload::proxyErrorsInARowAreAnOutageNotFailedFiles()
{
    QFETCH(QJsonObject, answer);
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        files.append(DeviceHost::makeFile(card(QStringLiteral("DCIM/%1.jpg").arg(i))));
    }
    QVERIFY(logInAndLoad());
    QVERIFY(batch().selectCaptureQueue(QStringLiteral("Phone Backups")));
    DataSource *dataSource = DataSource::getInstance();
    dataSource->setOutageTimings(50, 200, 20000);
    QJsonObject rule = answer;
    rule.insert(QStringLiteral("target"), QStringLiteral("upload"));
    rule.insert(QStringLiteral("action"), QStringLiteral("error"));
    rule.insert(QStringLiteral("count"), OutageState::NOT_CONFIRMED_IN_A_ROW);
    QVERIFY(m_server.fault(rule));
    QSignalSpy outage(&dataSource->uploadQueue(), &UploadQueue::uploadOutageChanged);
    QVERIFY(backUp());
    dataSource->setOutageTimings(OutageState::FIRST_PAUSE_MS, OutageState::LONGEST_PAUSE_MS,
                                 OperatorSettings::DEFAULT_OUTAGE_GIVE_UP * 1000);
    // The queue paused, and the files answered so went again in the same save: all saved.
    QVERIFY(outage.size() >= 2);
    QCOMPARE(m_finished->first().at(0).value<BatchUpload::Outcome>(), BatchUpload::Outcome::Complete);
    QCOMPARE(batch().lastSummary().failed, 0);
    QCOMPARE(batch().lastSummary().saved, 4);
    QStringList cached = BackupChecks::cachedPaths(m_client->host().storageFile(FileCache::fileName()));
    cached.sort();
    QCOMPARE(cached, files);
}

QTEST_MAIN(tst_BatchUpload)
#include "tst_BatchUpload.moc"
