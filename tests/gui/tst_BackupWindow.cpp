// The window against refserver, offscreen: log in, choose a backup folder and a document type
// in the boxes, press Backup on a generated device and see every file arrive; and a backup
// stopped while its uploads are under way.
#include "BackupChecks.h"
#include "ClientUnderTest.h"
#include "DeviceHost.h"
#include "LoginDriver.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "access/DataSource.h"
#include "base/Alert.h"
#include "backup/BackupRun.h"
#include "backup/BatchUpload.h"
#include "tabs/CaptureBoxes.h"
#include "backup/FileCache.h"
#include "tabs/VXBackupCaptureView.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
constexpr int WAIT_MS = 60000;

// Waits until the condition holds; fails at once, with the text the window showed, when a dialog
// other than a broadcast message opens meanwhile (an error, another outcome) instead of waiting
// out the time-out.
#define WAIT_UNLESS_DIALOG(condition)                                                            \
    do {                                                                                         \
        const QString why = waitUnlessDialog([&] { return bool(condition); });                  \
        QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral(#condition ": ") + why));              \
    } while (false)

// Waits for the next dialog other than a broadcast message and checks that it shows TEXT.
#define EXPECT_DIALOG(text)                                                                      \
    do {                                                                                         \
        const int before = outcomeDialogs().size();                                              \
        QVERIFY2(QTest::qWaitFor([&] { return outcomeDialogs().size() > before; }, WAIT_MS),     \
                 "no dialog was shown");                                                         \
        QCOMPARE(outcomeDialogs().at(before), text);                                             \
    } while (false)

void choose(QComboBox *box, const QString &label)
{
    const int index = box->findText(label);
    QVERIFY2(index >= 0, qPrintable(label));
    box->setCurrentIndex(index);
}
} // namespace

class tst_BackupWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void backupFromTheWindow();
    void stopDuringTheUploadsKeepsTheRestPending();
    void closingDuringASaveAsksThenStopsWithEverySavedFileRecorded();

private:
    VXBackupCaptureView *view() const { return m_client->view(); }
    QString card(const QString &relative) const { return m_client->card(relative); }
    void logInAndChoose();
    void pressBackup() { QTest::mouseClick(view()->importAllButton(), Qt::LeftButton); }
    bool onServer(const QString &path) const;
    // The texts of the dialogs shown so far, broadcast messages left out (those come whenever
    // the server has any).
    QStringList outcomeDialogs() const;
    // Empty once CONDITION holds; else why not: the dialog shown meanwhile, or the time-out.
    QString waitUnlessDialog(const std::function<bool()> &condition) const;

    QTemporaryDir m_config;
    RefServer m_server;
    std::unique_ptr<ClientUnderTest> m_client;
};

void tst_BackupWindow::initTestCase()
{
    OperatorSettingsFixture::install(m_config.path());
}

void tst_BackupWindow::init()
{
    OperatorSettingsFixture::install(m_config.path());
    RefServer::Options options;
    options.faults = true;
    QVERIFY(m_server.start(options));
    m_client = std::make_unique<ClientUnderTest>();
    m_client->canvas().show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_client->canvas()));
}

void tst_BackupWindow::cleanup()
{
    m_client.reset();
    m_server.stop();
}

void tst_BackupWindow::logInAndChoose()
{
    QVERIFY(LoginDriver::logIn(m_client->canvas(), LoginDriver::demoOn(m_server.host() + QLatin1Char(':')
                                                              + QString::number(m_server.port()))));
    CaptureBoxes *boxes = view()->captureBoxes();
    WAIT_UNLESS_DIALOG(boxes->captureQueueComboBox()->count() == 3);
    WAIT_UNLESS_DIALOG(boxes->documentTypeComboBox()->count() == 4);
    // Two backup folders: none is chosen for the user; of the types, "Unknown" is.
    QCOMPARE(boxes->captureQueueComboBox()->currentText(), BatchUpload::SELECT_LABEL);
    QCOMPARE(boxes->documentTypeComboBox()->currentText(), QStringLiteral("Unknown"));
    choose(boxes->captureQueueComboBox(), QStringLiteral("Phone Backups"));
    choose(boxes->documentTypeComboBox(), QStringLiteral("Photos"));
    QCOMPARE(view()->batchUpload().captureQueues().selection()->data, QStringLiteral("1"));
    QCOMPARE(view()->batchUpload().documentTypes().selection()->data, QStringLiteral("1"));
}

QStringList tst_BackupWindow::outcomeDialogs() const
{
    QStringList texts;
    for (int i = 0; i < m_client->presenter().count(); ++i)
        if (!m_client->presenter().dialog(i).broadcast)
            texts.append(m_client->presenter().dialog(i).text);
    return texts;
}

QString tst_BackupWindow::waitUnlessDialog(const std::function<bool()> &condition) const
{
    const qsizetype before = outcomeDialogs().size();
    (void)QTest::qWaitFor([&] { return condition() || outcomeDialogs().size() > before; }, WAIT_MS);
    if (condition())
        return {};
    const QStringList shown = outcomeDialogs();
    return shown.size() > before ? QStringLiteral("the window showed \"%1\"").arg(shown.at(before))
                                 : QStringLiteral("not within %1 ms").arg(WAIT_MS);
}

bool tst_BackupWindow::onServer(const QString &path) const
{
    return BackupChecks::holdsFile(m_server.listing(), QStringLiteral("Phone Backups"), path);
}

void tst_BackupWindow::backupFromTheWindow()
{
    const QStringList files = {DeviceHost::makeFile(card(QStringLiteral("DCIM/Camera/a.jpg")), 1500),
                               DeviceHost::makeFile(card(QStringLiteral("DCIM/Camera/b.jpg")), 2500),
                               DeviceHost::makeFile(card(QStringLiteral("Documents/c.pdf")), 3500)};
    DeviceHost::makeFile(card(QStringLiteral("DCIM/.thumbnails/a.jpg")), 100);
    logInAndChoose();

    pressBackup();
    EXPECT_DIALOG(QStringLiteral("Backup complete. 3 files saved."));
    const auto folders = BackupChecks::foldersUnder(m_server.listing(), QStringLiteral("Phone Backups"));
    QCOMPARE(QStringList(folders.keys()),
             QStringList({card(QStringLiteral("DCIM/Camera")), card(QStringLiteral("Documents"))}));
    QCOMPARE(BackupChecks::fileCount(folders), 3);
    for (const QString &file : files) {
        QVERIFY2(onServer(file), qPrintable(file));
    }
    QCOMPARE(view()->importAllButton()->text(), VXBackupCaptureView::BACKUP);
    QVERIFY(view()->backupRun().files().isEmpty());
    QCOMPARE(view()->backupRun().pendingTree().root().childNodes().size(), 0);

    // A second press finds nothing new.
    m_client->presenter().clear();
    pressBackup();
    EXPECT_DIALOG(BatchUpload::NO_FILES);
    QCOMPARE(BackupChecks::fileCount(BackupChecks::foldersUnder(m_server.listing(),
                                                                QStringLiteral("Phone Backups"))),
             3);
}

void tst_BackupWindow::stopDuringTheUploadsKeepsTheRestPending()
{
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        files.append(DeviceHost::makeFile(card(QStringLiteral("DCIM/%1.jpg").arg(i)), 1500000));
    }
    logInAndChoose();
    // Every upload stops being read for a while part of the way through.
    QVERIFY(m_server.fault({{"target", "upload"}, {"action", "stall"}, {"afterBytes", 1000000},
                            {"seconds", 2}}));
    pressBackup();
    WAIT_UNLESS_DIALOG(DataSource::getInstance()->getQueueCallCount() == 4);

    // During the uploads the button reads "Stop Backup": a press stops the save, and the stop
    // drops the queued uploads.
    QCOMPARE(view()->importAllButton()->text(), VXBackupCaptureView::STOP_BACKUP);
    pressBackup();
    QVERIFY(view()->session().isStopped());
    QCOMPARE(view()->importAllButton()->text(), VXBackupCaptureView::BACKUP);
    WAIT_UNLESS_DIALOG(DataSource::getInstance()->getQueueCallCount() == 0);
    WAIT_UNLESS_DIALOG(!view()->backupRun().isExamining()
                       && view()->importAllButton()->text() == VXBackupCaptureView::BACKUP);
    // The transfer that was running when the stop came goes on to its end.
    const QString cacheFile = m_client->host().storageFile(FileCache::fileName());
    WAIT_UNLESS_DIALOG(BackupChecks::cachedPaths(cacheFile).size() == 1);

    // Exactly what the server confirmed is recorded; the rest stays pending and listed.
    const QStringList cached = BackupChecks::cachedPaths(cacheFile);
    for (const QString &file : std::as_const(files)) {
        QCOMPARE(onServer(file), cached.contains(file));
    }
    QCOMPARE(view()->backupRun().files().size(), 3);
    QCOMPARE(view()->backupRun().pendingTree().root().childNodes().size(), 3);
    QVERIFY(!m_client->presenter().texts().join(QLatin1Char('|')).contains(QStringLiteral("Backup complete.")));

    // The next press sends what is still pending into a new server folder named with its
    // device folder: the first run's folder keeps the one file it received.
    QVERIFY(m_server.clearFaults());
    pressBackup();
    EXPECT_DIALOG(QStringLiteral("Backup complete. 3 files saved."));
    const QList<BackupChecks::ServerFolder> folders =
        BackupChecks::folderListUnder(m_server.listing(), QStringLiteral("Phone Backups"));
    QCOMPARE(folders.size(), 2);
    for (const BackupChecks::ServerFolder &folder : folders)
        QCOMPARE(folder.name, card(QStringLiteral("DCIM")));
    QCOMPARE(folders.first().files.size(), 1);
    QCOMPARE(folders.last().files.size(), 3);
    QStringList all = files;
    all.sort();
    QStringList recorded = BackupChecks::cachedPaths(cacheFile);
    recorded.sort();
    QCOMPARE(recorded, all);
}

void tst_BackupWindow::closingDuringASaveAsksThenStopsWithEverySavedFileRecorded()
{
    // Recorded as they are answered (the answer rule): the save is still under way when two are.
    OperatorSettingsFixture::install(m_config.path(), {{QStringLiteral("uploadConfirmation"), QStringLiteral("answer")}});
    QStringList files;
    for (int i = 0; i < 8; ++i) {
        files.append(DeviceHost::makeFile(card(QStringLiteral("DCIM/%1.jpg").arg(i)), 2000 + i));
    }
    logInAndChoose();
    QVERIFY(m_server.fault({{"target", "upload"}, {"action", "delay"}, {"seconds", 0.2}}));
    pressBackup();
    const QString cacheFile = m_client->host().storageFile(FileCache::fileName());
    WAIT_UNLESS_DIALOG(BackupChecks::cachedPaths(cacheFile).size() >= 2);

    // The window asks, and stays while the question is open or answered No.
    MainCanvas &canvas = m_client->canvas();
    m_client->presenter().clear();
    canvas.close();
    QVERIFY(canvas.isVisible());
    QCOMPARE(m_client->presenter().count(), 1);
    QCOMPARE(m_client->presenter().last().text, MainCanvas::STOP_QUESTION);
    QVERIFY(m_client->presenter().answerLast(Alert::NO));
    QTRY_VERIFY(m_client->presenter().openCount() == 0);
    QVERIFY(canvas.isVisible());
    QVERIFY(view()->batchUpload().isSaving());

    // Yes: the transfer under way is cut off, the window goes, and the cache holds exactly the
    // files the server confirmed; the rest stays for the next backup.
    canvas.close();
    QVERIFY(m_client->presenter().answerLast(Alert::YES));
    QTRY_VERIFY(!canvas.isVisible());
    QVERIFY(!view()->batchUpload().isSaving());
    QCOMPARE(DataSource::getInstance()->getQueueCallCount(), 0);
    QVERIFY(!QFileInfo::exists(m_client->host().storageFile(FileCache::journalName())));
    const QStringList recorded = BackupChecks::cachedPaths(cacheFile);
    QVERIFY(recorded.size() >= 2 && recorded.size() < files.size());
    for (const QString &file : std::as_const(recorded)) {
        QVERIFY2(onServer(file), qPrintable(file));
    }
    QCOMPARE(view()->backupRun().files().size(), files.size() - recorded.size());
}

QTEST_MAIN(tst_BackupWindow)
#include "tst_BackupWindow.moc"
