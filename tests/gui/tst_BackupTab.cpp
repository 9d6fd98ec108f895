// What the Backup tab shows, driven through real saves against refserver offscreen: the save's
// progress and each file's state, the summary by reason, the outage, the pending list's order
// and empty line, the remembered choices, the tab order and Backup without a login.
#include "BackupChecks.h"
#include "ClientUnderTest.h"
#include "DeviceHost.h"
#include "LoginDriver.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "tree/Tree.h"
#include "tree/XMLLinearIList.h"
#include "access/DataSource.h"
#include "platform/ProfileParameters.h"
#include "window/LoginPopup.h"
#include "tabs/BackupProgressPanel.h"
#include "backup/BackupRun.h"
#include "tabs/BackupSummaryPanel.h"
#include "backup/BatchUpload.h"
#include "tabs/CaptureBoxes.h"
#include "backup/ChoiceMemory.h"
#include "tabs/PendingRowRenderer.h"
#include "tabs/StatusLine.h"
#include "tabs/VXBackupCaptureView.h"
#include "base/Alert.h"

#include <QAccessible>
#include <QLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {
constexpr int WAIT_MS = 60000;
constexpr qint64 BIG = 1500000;

} // namespace

class tst_BackupTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OperatorSettingsFixture::install(m_config.path()); }
    void init();
    void cleanup();

    void progressStatesAndSummaryOfASave();
    void outageIsOnePausedStateOfTheSave_data();
    void outageIsOnePausedStateOfTheSave();
    void choicesAreRecalledAtTheFirstLoginOfTheNextStart();
    void tabMovesInReadingOrder(); // and the boxes' width
    void backupWithoutALoginExplainsIt();

private:
    VXBackupCaptureView *view() const { return m_client->view(); }
    QString card(const QString &relative) const { return m_client->card(relative); }
    void logIn();
    void logInAndChoose(const QString &folder = QStringLiteral("Phone Backups"),
                        const QString &type = QStringLiteral("Photos"));
    void pressBackup() { QTest::mouseClick(view()->importAllButton(), Qt::LeftButton); }
    // The pending list's rows as shown, by path.
    QStringList shownRows() const;
    // What assistive tools read of the pending list's rows.
    QStringList accessibleRows(QAccessible::Text text) const;
    QString stateOf(const QString &path) const
    {
        return PendingRowRenderer::stateText(view()->batchUpload().progress().file(path));
    }

    QTemporaryDir m_config;
    RefServer m_server;
    std::unique_ptr<ClientUnderTest> m_client;
};

void tst_BackupTab::init()
{
    RefServer::Options options;
    options.faults = true;
    QVERIFY(m_server.start(options));
    m_client = std::make_unique<ClientUnderTest>();
    m_client->canvas().resize(800, 600);
    m_client->canvas().show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_client->canvas()));
}

void tst_BackupTab::cleanup()
{
    DataSource::getInstance()->setUploadTimings(DataSource::STALL_INTERVAL, DataSource::RETRY_PAUSE);
    DataSource::getInstance()->setOutageTimings(OutageState::FIRST_PAUSE_MS, OutageState::LONGEST_PAUSE_MS,
                                                OperatorSettings::DEFAULT_OUTAGE_GIVE_UP * 1000);
    m_client.reset();
    // Not stopped: a server that is asked to stop waits for the connections kept alive to it,
    // many seconds here, and this test needs nothing of its orderly end.
    m_server.kill();
}

void tst_BackupTab::logIn()
{
    QVERIFY(LoginDriver::logIn(m_client->canvas(), LoginDriver::demoOn(m_server.host() + QLatin1Char(':')
                                                                       + QString::number(m_server.port()))));
    CaptureBoxes *boxes = view()->captureBoxes();
    QTRY_COMPARE_WITH_TIMEOUT(boxes->captureQueueComboBox()->count(), 3, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(boxes->documentTypeComboBox()->count(), 4, WAIT_MS);
}

void tst_BackupTab::logInAndChoose(const QString &folder, const QString &type)
{
    logIn();
    QVERIFY(LoginDriver::chooseEntry(view()->captureBoxes()->captureQueueComboBox(), folder));
    QVERIFY(LoginDriver::chooseEntry(view()->captureBoxes()->documentTypeComboBox(), type));
}

QStringList tst_BackupTab::shownRows() const
{
    const QAbstractItemModel *rows = view()->captureTree()->internalTree()->model();
    QStringList paths;
    for (int row = 0; row < rows->rowCount(); ++row)
        paths.append(rows->index(row, 0).data(XMLLinearIList::NodeRole).value<QDomElement>().attribute(QStringLiteral("id")));
    return paths;
}

QStringList tst_BackupTab::accessibleRows(QAccessible::Text text) const
{
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view()->captureTree()->internalTree());
    QStringList texts;
    for (int i = 0; list && i < list->childCount(); ++i)
        if (QAccessibleInterface *row = list->child(i))
            texts.append(row->text(text));
    return texts;
}

void tst_BackupTab::progressStatesAndSummaryOfASave()
{
    // Found in an order the list does not keep: it shows folder by folder, then by name.
    const QString b = DeviceHost::makeFile(card(QStringLiteral("DCIM/Camera/b.jpg")), BIG);
    const QString c = DeviceHost::makeFile(card(QStringLiteral("Documents/c.pdf")), 3500);
    const QString a = DeviceHost::makeFile(card(QStringLiteral("DCIM/Camera/a.jpg")), BIG);
    DeviceHost::makeFile(card(QStringLiteral("Documents/notes.tmp")), 10);
    DeviceHost::makeFile(card(QStringLiteral("DCIM/.thumbnails/a.jpg")), 100);
    logInAndChoose();
    BackupProgressPanel *panel = view()->progressPanel();
    BackupSummaryPanel *summary = view()->summaryPanel();
    QLabel *emptyLine = view()->captureTree()->findChild<QLabel *>(QStringLiteral("emptyText"));
    QVERIFY(emptyLine && emptyLine->isVisible());
    QCOMPARE(emptyLine->text(), VXBackupCaptureView::NO_PENDING_FILES);
    // Nothing to show takes no room.
    QVERIFY(!panel->isVisible() && !summary->isVisible());
    const QPoint buttonAt = view()->importAllButton()->mapTo(view(), QPoint(0, 0));

    // The first upload stops being read part of the way through: the save is seen under way.
    QVERIFY(m_server.fault({{"target", "upload"}, {"action", "stall"}, {"afterBytes", 1000000},
                            {"seconds", 3}, {"count", 1}}));
    pressBackup();
    // The stalled file is seen sending, or, once its bytes are all out (the connection's
    // buffers may take them), waiting for the server's answer.
    QString sending;
    const auto findSending = [&] {
        for (const QString &path : {a, b})
            if ((stateOf(path).startsWith(QLatin1String("sending ")) && stateOf(path) != QLatin1String("sending 0%"))
                || stateOf(path) == ProgressModel::CONFIRMING)
                sending = path;
        return !sending.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(findSending(), WAIT_MS);
    QVERIFY(panel->bar()->isVisible());
    int saved = 0;
    for (const QString &path : {a, b, c})
        saved += stateOf(path) == QLatin1String("saved") ? 1 : 0;
    // The bar and its label both measure bytes; the files are counted beside them.
    QVERIFY2(panel->bar()->format().endsWith(QStringLiteral(" of 2.9 MB")), qPrintable(panel->bar()->format()));
    QVERIFY(panel->bar()->value() > 0);
    QVERIFY2(panel->details()->text().startsWith(QStringLiteral("%1 of 3 files").arg(saved)),
             qPrintable(panel->details()->text()));
    const QString name = QFileInfo(sending).fileName();
    if (stateOf(sending) == ProgressModel::CONFIRMING) {
        QCOMPARE(panel->currentFile()->text(), name + QStringLiteral(": waiting for the server to confirm"));
    } else {
        QCOMPARE(panel->currentFile()->text(), QStringLiteral("Sending ") + name);
    }
    QCOMPARE(stateOf(sending == a ? b : a), QStringLiteral("waiting"));
    // Assistive tools read each row's file and state, as the row shows them.
    const QStringList names = accessibleRows(QAccessible::Name);
    QVERIFY2(names.contains(QFileInfo(sending == a ? b : a).fileName() + QStringLiteral(", waiting")),
             qPrintable(names.join(QLatin1Char('|'))));
    const QRegularExpression sendingRow(QRegularExpression::escape(name)
                                        + QStringLiteral(", (sending \\d+%|waiting for the server to confirm)$"));
    QVERIFY2(!names.filter(sendingRow).isEmpty(), qPrintable(names.join(QLatin1Char('|'))));
    QVERIFY2(accessibleRows(QAccessible::Description)
                 .contains(QStringLiteral("In ") + QFileInfo(a).path() + QStringLiteral(", 1.4 MB, waiting")),
             qPrintable(accessibleRows(QAccessible::Description).join(QLatin1Char('|'))));
    QStringList listed{a, b, c};
    listed.removeAll(saved == 1 ? c : QString());
    QCOMPARE(shownRows(), listed);
    QVERIFY(!emptyLine->isVisible());
    // Nothing above the list moved the Backup button.
    QCOMPARE(view()->importAllButton()->mapTo(view(), QPoint(0, 0)), buttonAt);

    QTRY_VERIFY_WITH_TIMEOUT(m_client->presenter().texts().contains(QStringLiteral("Backup complete. 3 files saved.")), WAIT_MS);
    QTRY_VERIFY(summary->isVisible());
    const QString text = summary->text();
    static const QRegularExpression firstLine(
        QStringLiteral("^Last backup: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \u00b7 \\d+:\\d\\d \u00b7 2.9 MB saved\n"));
    QVERIFY2(firstLine.match(text).hasMatch(), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Saved: 3 \u00b7 Failed: 0 \u00b7 Pending: 0")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("1 type not accepted")) && text.contains(QStringLiteral("1 ignored folder")), qPrintable(text));
    QVERIFY(!panel->bar()->isVisible() && !panel->details()->isVisible());
    QVERIFY2(panel->finalLine()->text().startsWith(QStringLiteral("Backup complete. 3 files saved, 2.9 MB in ")),
             qPrintable(panel->finalLine()->text()));
    QVERIFY(!view()->statusLine()->isVisible());
    QVERIFY(emptyLine->isVisible());
    QCOMPARE(view()->importAllButton()->mapTo(view(), QPoint(0, 0)), buttonAt);

    // The next run's summary counts what is already backed up.
    const QString d = DeviceHost::makeFile(card(QStringLiteral("DCIM/Camera/d.jpg")), 2000);
    pressBackup();
    QTRY_VERIFY_WITH_TIMEOUT(summary->text().contains(QStringLiteral("Saved: 1 ")), WAIT_MS);
    QVERIFY2(summary->text().contains(QStringLiteral("3 already backed up")), qPrintable(summary->text()));
    QVERIFY(BackupChecks::holdsFile(m_server.listing(), QStringLiteral("Phone Backups"), d));
}

void tst_BackupTab::outageIsOnePausedStateOfTheSave_data()
{
    QTest::addColumn<QString>("ending"); // how the paused save goes on
    QTest::newRow("the server comes back: Retry now sends every file") << QStringLiteral("retry");
    QTest::newRow("Stop while paused, then Save") << QStringLiteral("stop");
    QTest::newRow("the queue gives up") << QStringLiteral("give up");
}

void tst_BackupTab::outageIsOnePausedStateOfTheSave()
{
    QFETCH(QString, ending);
    for (int i = 0; i < 3; ++i)
        DeviceHost::makeFile(card(QStringLiteral("DCIM/%1.jpg").arg(i)), 200000);
    logInAndChoose();
    // The outage's pauses are the test's: short to give up, long where only Retry now may end
    // them.
    const bool givesUp = ending == QLatin1String("give up");
    DataSource::getInstance()->setOutageTimings(givesUp ? 100 : 60000, 60000, givesUp ? 1500 : 120000);
    QVERIFY(m_server.fault({{"target", "upload"}, {"action", "delay"}, {"seconds", 1}, {"count", 1}}));
    pressBackup();
    ProgressModel &progress = view()->batchUpload().progress();
    QTRY_VERIFY_WITH_TIMEOUT(progress.filesTotal() == 3 && !progress.currentFile().isEmpty(), WAIT_MS);
    BackupProgressPanel *panel = view()->progressPanel();
    // Where the list is once the tab is laid out for what it shows now.
    const auto listTop = [this] {
        view()->layout()->activate();
        return view()->captureTree()->mapTo(view(), QPoint(0, 0));
    };
    const QPoint listWhileSending = listTop();
    QVERIFY(m_server.fault({{"action", "refuse"}, {"seconds", 120}}));

    QLabel *outage = panel->outage();
    QTRY_VERIFY_WITH_TIMEOUT(outage->isVisible(), WAIT_MS);
    // The outage takes the line of the file being sent: nothing below it moves.
    QCOMPARE(listTop(), listWhileSending);
    QVERIFY(!panel->currentFile()->isVisible());
    const QRegularExpression paused(QStringLiteral("^Server unreachable: trying again (in \\d+ s|now) \\(attempt \\d+\\)$"));
    QVERIFY2(paused.match(outage->text()).hasMatch(), qPrintable(outage->text()));
    QVERIFY(panel->retryNowButton()->isVisible() && panel->stopButton()->isVisible());
    QVERIFY2(panel->details()->text().endsWith(QStringLiteral("paused")), qPrintable(panel->details()->text()));
    // Nothing is given up file by file while the queue waits.
    QVERIFY(progress.filesFailed() == 0 && !panel->finalLine()->isVisible());
    QCOMPARE(view()->importAllButton()->text(), VXBackupCaptureView::STOP_BACKUP);

    const auto progressCleared = [&] {
        return !panel->bar()->isVisible() && !panel->details()->isVisible()
            && !panel->currentFile()->isVisible() && !outage->isVisible()
            && !panel->retryNowButton()->isVisible() && !view()->statusLine()->isVisible();
    };
    if (ending == QLatin1String("retry")) {
        QCOMPARE(progress.outageAttempt(), 1);
        QVERIFY(m_server.clearFaults());
        QTest::mouseClick(panel->retryNowButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_client->presenter().texts().contains(QStringLiteral("Backup complete. 3 files saved.")), WAIT_MS);
        QCOMPARE(view()->batchUpload().lastSummary().failed, 0);
        QVERIFY(view()->backupRun().files().isEmpty());
        QTRY_VERIFY(progressCleared());
        QVERIFY2(panel->finalLine()->text().startsWith(QStringLiteral("Backup complete. 3 files saved, 586 KB in ")),
                 qPrintable(panel->finalLine()->text()));
        return;
    }
    if (ending == QLatin1String("stop")) {
        QTest::mouseClick(panel->stopButton(), Qt::LeftButton);
        QTRY_VERIFY(progressCleared());
        // The transfer under way when the server went away may have been answered.
    const int pending = int(view()->backupRun().files().size());
    QVERIFY(pending >= 2);
    QCOMPARE(panel->finalLine()->text(), QStringLiteral("Stopped: %1 saved, %2 pending").arg(3 - pending).arg(pending));
        QVERIFY(panel->finalLine()->isVisible());
        QCOMPARE(view()->importAllButton()->text(), VXBackupCaptureView::BACKUP);
        // Save after a stop sends what is pending.
        QVERIFY(m_server.clearFaults());
        QTest::mouseClick(view()->captureBoxes()->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_client->presenter().texts().contains(QStringLiteral("Backup complete. %1 files saved.").arg(pending)), WAIT_MS);
        QVERIFY(view()->backupRun().files().isEmpty());
        QTRY_VERIFY(panel->finalLine()->text().startsWith(QStringLiteral("Backup complete. %1 files saved, ").arg(pending)));
        return;
    }
    // No answer for the give-up time: the save ends, every file pending, told once.
    QTRY_VERIFY_WITH_TIMEOUT(panel->finalLine()->isVisible(), WAIT_MS);
    const QList<FileHandle> pending = view()->backupRun().files();
    QVERIFY(pending.size() >= 2);
    QCOMPARE(panel->finalLine()->text(),
             QStringLiteral("The server could not be reached. %1 files remain pending.").arg(pending.size()));
    QVERIFY(progressCleared());
    for (const FileHandle &file : pending)
        QCOMPARE(stateOf(file.nativePath()), QStringLiteral("waiting"));
    // No dialog about the files or the server: the line above says it all.
    for (const QString &text : m_client->presenter().texts())
        QVERIFY2(!text.contains(QLatin1String(".jpg")) && !text.contains(QLatin1String("reach")), qPrintable(text));
    QTRY_VERIFY(view()->summaryPanel()->text().contains(QStringLiteral("Pending: %1").arg(pending.size())));
    QCOMPARE(view()->importAllButton()->text(), VXBackupCaptureView::BACKUP);
    QVERIFY(m_server.clearFaults());
}

void tst_BackupTab::choicesAreRecalledAtTheFirstLoginOfTheNextStart()
{
    logInAndChoose(QStringLiteral("Laptop Backups"), QStringLiteral("Documents"));
    const QString server = m_server.host() + QLatin1Char(':') + QString::number(m_server.port());
    QVERIFY2(m_client->canvas().windowTitle().contains(server), qPrintable(m_client->canvas().windowTitle()));
    QVERIFY(m_client->canvas().windowTitle().startsWith(QLatin1String("vxbackup")));
    QVERIFY(!m_client->canvas().windowIcon().isNull());

    m_client->restart();
    m_client->canvas().show();
    QVERIFY(m_client->canvas().windowTitle().contains(QLatin1String("not logged in")));
    ProfileParameters &profile = m_client->canvas().profile();
    QCOMPARE(profile.getParameterValues(ChoiceMemory::CAPTURE_QUEUE_KEY),
             (QStringList{QStringLiteral("Laptop Backups"), QStringLiteral("2")}));
    logIn();
    CaptureBoxes *boxes = view()->captureBoxes();
    QTRY_COMPARE(boxes->captureQueueComboBox()->currentText(), QStringLiteral("Laptop Backups"));
    QTRY_COMPARE(boxes->documentTypeComboBox()->currentText(), QStringLiteral("Documents"));

    // Every later login of the same start leaves the boxes to their rules: both read
    // "--SELECT--" until the user chooses, and the choice stays remembered for the next start.
    QSignalSpy lists(&view()->batchUpload(), &BatchUpload::listsLoaded);
    // The calls after the first login go one at a time; a login over calls still under way
    // would ask first.
    QTRY_COMPARE_WITH_TIMEOUT(DataSource::getInstance()->getActiveCallCount(), 0, WAIT_MS);
    QVERIFY(LoginDriver::logIn(m_client->canvas(), LoginDriver::demoOn(server)));
    QTRY_VERIFY_WITH_TIMEOUT(!lists.isEmpty(), WAIT_MS);
    QCOMPARE(boxes->captureQueueComboBox()->currentText(), BatchUpload::SELECT_LABEL);
    QCOMPARE(boxes->documentTypeComboBox()->currentText(), BatchUpload::SELECT_LABEL);
    QCOMPARE(profile.getParameterValues(ChoiceMemory::CAPTURE_QUEUE_KEY),
             (QStringList{QStringLiteral("Laptop Backups"), QStringLiteral("2")}));
    QVERIFY(LoginDriver::chooseEntry(boxes->captureQueueComboBox(), QStringLiteral("Laptop Backups")));

    // Choosing "--SELECT--" forgets the choice: the rules choose again at the next start.
    boxes->captureQueueComboBox()->setCurrentIndex(0);
    QVERIFY(profile.getParameterValues(ChoiceMemory::CAPTURE_QUEUE_KEY).isEmpty());
}

void tst_BackupTab::tabMovesInReadingOrder()
{
    CaptureBoxes *boxes = view()->captureBoxes();
    const QList<QWidget *> expected{boxes->captureQueueComboBox(), boxes->documentTypeComboBox(),
                                    boxes->batchNameComboBox(),   view()->importAllButton(),
                                    boxes->saveButton(),          boxes->dropButton(),
                                    view()->captureTree()->internalTree()};
    QVERIFY(QTest::qWaitForWindowActive(&m_client->canvas()));
    boxes->captureQueueComboBox()->setFocus(Qt::TabFocusReason);
    QList<QWidget *> visited;
    for (int i = 0; i < expected.size(); ++i) {
        QWidget *focused = QApplication::focusWidget();
        // The batch-name box takes the focus in its line edit.
        if (focused && qobject_cast<QLineEdit *>(focused) && focused->parentWidget() == boxes->batchNameComboBox())
            focused = boxes->batchNameComboBox();
        visited.append(focused);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, expected);

    // In a very wide window the boxes keep a readable width.
    m_client->canvas().resize(1900, 700);
    QTRY_VERIFY(view()->width() > 1800);
    QVERIFY(boxes->captureQueueComboBox()->width()
            <= boxes->fontMetrics().averageCharWidth() * VXBackupCaptureView::MAX_BOX_CHARACTERS);
}

void tst_BackupTab::backupWithoutALoginExplainsIt()
{
    DeviceHost::makeFile(card(QStringLiteral("DCIM/a.jpg")), 100);
    pressBackup();
    RecordingPresenter &presenter = m_client->presenter();
    QCOMPARE(presenter.count(), 1);
    QCOMPARE(presenter.last().text, MainCanvas::LOGIN_NEEDED);
    QCOMPARE(presenter.last().buttonLabels(), (QStringList{QStringLiteral("Login"), QStringLiteral("Cancel")}));
    // Nothing was started: no walk, no "Please select a capture queue." later.
    QCOMPARE(view()->importAllButton()->text(), VXBackupCaptureView::BACKUP);
    QVERIFY(!view()->statusLine()->isVisible());
    QVERIFY(presenter.answerLast(Alert::OK));
    QTRY_VERIFY(m_client->canvas().loginPopup());
    QVERIFY(!view()->backupRun().isExamining());
    QVERIFY(view()->backupRun().filesToProcess().isEmpty());
}

QTEST_MAIN(tst_BackupTab)
#include "tst_BackupTab.moc"
