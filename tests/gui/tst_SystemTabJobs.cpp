// Verify and Restore on the System tab, offscreen against refserver after a backup from the
// window: their summaries, the folder dialog of the restore, and Stop.
#include "BackupChecks.h"
#include "ClientUnderTest.h"
#include "DeviceHost.h"
#include "LoginDriver.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "TestFiles.h"
#include "backup/BatchUpload.h"
#include "backup/HoldingsJob.h"
#include "tabs/BackupSummaryPanel.h"
#include "tabs/CaptureBoxes.h"
#include "tabs/HoldingsJobPanel.h"
#include "tabs/VXBackupCaptureView.h"
#include "tabs/VXBackupSystemView.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
constexpr int WAIT_MS = 60000;
}

class tst_SystemTabJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void verifyAndRestoreFromTheSystemTab();
    void stopEndsARestore();

private:
    // Dereferences m_client without a check, so it is usable only between init() and cleanup().
    HoldingsJobPanel *panel() const { return m_client->canvas().getSystemView()->holdingsJobs(); }
    QString summary() const { return panel()->summary()->text(); }
    // Logs in, chooses "Phone Backups", backs up two files and opens the System tab.
    void backUpAndOpenTheSystemTab();
    void restoreInto(const QString &folder);

    QTemporaryDir m_config;
    RefServer m_server;
    std::unique_ptr<ClientUnderTest> m_client;
    // Full paths in the order they were made. verifyAndRestoreFromTheSystemTab() makes the server
    // lose b.jpg, so the file it compares after the restore is the first one, a.jpg.
    QStringList m_files;
};

void tst_SystemTabJobs::initTestCase()
{
    OperatorSettingsFixture::install(m_config.path());
}

void tst_SystemTabJobs::init()
{
    OperatorSettingsFixture::install(m_config.path());
    RefServer::Options options;
    // Both tests disturb the server on purpose, one through lose() and the other through fault().
    options.faults = true;
    QVERIFY(m_server.start(options));
    m_client = std::make_unique<ClientUnderTest>();
    m_client->canvas().show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_client->canvas()));
}

void tst_SystemTabJobs::cleanup()
{
    // The client goes before the server stops, so no window is left running against a server that
    // is gone.
    m_client.reset();
    m_server.stop();
}

// A QVERIFY or QCOMPARE that fails in here returns from this helper only, not from the test that
// called it. Each caller therefore asks QTest::currentTestFailed() straight afterwards and
// returns.
void tst_SystemTabJobs::backUpAndOpenTheSystemTab()
{
    // The files have to exist before the Backup button is pressed further down, as they are what
    // that run sends.
    m_files = {DeviceHost::makeFile(m_client->card(QStringLiteral("DCIM/a.jpg")), 1500),
               DeviceHost::makeFile(m_client->card(QStringLiteral("DCIM/b.jpg")), 2500)};
    QVERIFY(LoginDriver::logIn(m_client->canvas(), LoginDriver::demoOn(m_server.host() + QLatin1Char(':')
                                                                      + QString::number(m_server.port()))));
    QComboBox *queues = m_client->view()->captureBoxes()->captureQueueComboBox();
    // The queues arrive after the login. Before that findText() would give -1 and leave nothing
    // chosen.
    QTRY_COMPARE_WITH_TIMEOUT(queues->count(), 3, WAIT_MS);
    queues->setCurrentIndex(queues->findText(QStringLiteral("Phone Backups")));
    QComboBox *types = m_client->view()->captureBoxes()->documentTypeComboBox();
    types->setCurrentIndex(types->findText(QStringLiteral("Photos")));
    QTest::mouseClick(m_client->view()->importAllButton(), Qt::LeftButton);
    // Counts what the server holds, then waits for the button to read BACKUP again, so that the
    // run has ended in the window too before the tab is changed.
    QTRY_COMPARE_WITH_TIMEOUT(
        BackupChecks::fileCount(BackupChecks::foldersUnder(m_server.listing(), QStringLiteral("Phone Backups"))), 2,
        WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(m_client->view()->importAllButton()->text(), VXBackupCaptureView::BACKUP, WAIT_MS);
    m_client->canvas().tabs()->setCurrentIndex(1);
    // Ends the helper on a null panel, before the next line calls isVisible() on it.
    QVERIFY(panel());
    QTRY_VERIFY(panel()->isVisible());
}

// Returns as soon as the dialog is accepted and does not wait for the restore. Callers poll the
// summary or the button text for its progress.
void tst_SystemTabJobs::restoreInto(const QString &folder)
{
    QTest::mouseClick(panel()->restoreButton(), Qt::LeftButton);
    // The folder dialog is open and nothing waits on it.
    QTRY_VERIFY(panel()->folderDialog());
    QFileDialog *dialog = panel()->folderDialog();
    QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
    dialog->setDirectory(folder);
    dialog->selectFile(folder);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object, which
    // reaches a slot whatever its access.
    QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
}

void tst_SystemTabJobs::verifyAndRestoreFromTheSystemTab()
{
    backUpAndOpenTheSystemTab();
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(panel()->verifyButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(summary(), QStringLiteral("Verified 2 files: 2 held, 0 missing"), WAIT_MS);

    // The window is not told of the loss. The second Verify has to find it by asking the server,
    // which turns 2 held, 0 missing into 1 held, 1 missing.
    QVERIFY(m_server.lose(QStringLiteral("b.jpg")));
    QTest::mouseClick(panel()->verifyButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(summary(), QStringLiteral("Verified 2 files: 1 held, 1 missing"), WAIT_MS);
    QCOMPARE(panel()->verifyButton()->text(), HoldingsJobPanel::VERIFY);

    QTemporaryDir target;
    restoreInto(target.path());
    // The lost file is not part of the total: one of the two is still held, so the text reads 1 of
    // 1, with "file" in the singular.
    QTRY_COMPARE_WITH_TIMEOUT(summary(), QStringLiteral("Restored 1 of 1 file into ") + target.path(), WAIT_MS);
    // The restore rebuilds the whole source path below the target. mid(1) drops the leading slash,
    // so /x/DCIM/a.jpg is looked for at x/DCIM/a.jpg inside the target folder.
    QCOMPARE(TestFiles::contentOf(target.filePath(m_files.first().mid(1))), TestFiles::contentOf(m_files.first()));
}

void tst_SystemTabJobs::stopEndsARestore()
{
    backUpAndOpenTheSystemTab();
    if (QTest::currentTestFailed())
        return;
    // Holds the download back for 30 seconds, so that Stop is pressed while no file has been
    // restored yet.
    QVERIFY(m_server.fault({{"target", "getFile"}, {"action", "delay"}, {"seconds", 30}}));
    QTemporaryDir target;
    restoreInto(target.path());
    // The same button starts the restore and stops it. Its text tells which of the two the next
    // click does.
    QTRY_COMPARE(panel()->restoreButton()->text(), HoldingsJobPanel::STOP);
    QVERIFY(!panel()->verifyButton()->isEnabled());
    // Waits until the job reports progress, so the click below stops a restore that is under way.
    QTRY_VERIFY(panel()->job()->progress().isActive());
    QTest::mouseClick(panel()->restoreButton(), Qt::LeftButton);
    // Compared without waiting: the job, the summary and both buttons must have settled by the
    // time the click returns.
    QCOMPARE(panel()->job()->outcome(), HoldingsJob::Outcome::Stopped);
    QCOMPARE(summary(), QStringLiteral("Stopped: restored 0 of 2 files into ") + target.path());
    QCOMPARE(panel()->restoreButton()->text(), HoldingsJobPanel::RESTORE);
    QVERIFY(panel()->verifyButton()->isEnabled());
    // Nothing was left behind, not even the part of the download that had arrived.
    QVERIFY(!QDirIterator(target.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories).hasNext());
    QVERIFY(m_server.clearFaults());
}

QTEST_MAIN(tst_SystemTabJobs)
#include "tst_SystemTabJobs.moc"
