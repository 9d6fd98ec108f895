/*
 * Drives the Backup view and its summary panel directly, with files made on a temporary device and
 * no server. A run started through the view walks the device, examines what it found and hands the
 * files over to the pending list, and the tests read its rows, the button's label and the status
 * line. Others measure how names and columns fit, press a shortcut, or rebuild the panel and the
 * view to see what a restart brings back. Much of this happens in the event loop, so the checks
 * wait with a spy or a QTRY macro.
 */
#include "tree/Tree.h"
#include "tree/XMLLinearIList.h"
#include "DeviceHost.h"
#include "RecordingPresenter.h"
#include "TemporaryStorageHost.h"
#include "platform/ProfileParameters.h"
#include "backup/BackupSummary.h"
#include "tabs/BackupSummaryPanel.h"
#include "tabs/PendingColumns.h"
#include "tabs/PendingRowRenderer.h"
#include "tabs/StatusLine.h"
#include "tabs/VXBackupCaptureView.h"

#include <QComboBox>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Keeps no fields: each test that needs a view builds its own host, profile, session and view as
// locals. They are declared in the order they depend on one another, so the view is destroyed
// first and the host last.
class tst_BackupView : public QObject
{
    Q_OBJECT

private slots:
    void backupListsTheDeviceFilesInTheTree();
    void stopButtonStopsTheExamination();
    void aNameThatFitsIsNeverCut_data();
    void aNameThatFitsIsNeverCut();
    void thePendingColumnsStayLevelWithTheRows();
    void shortcutsPressTheButtonsAndTheBoxesHaveNames();
    void theSummaryIsThereAgainAfterARestart();
};

void tst_BackupView::backupListsTheDeviceFilesInTheTree()
{
    DeviceHost host;
    RecordingPresenter presenter;
    const QString camera = DeviceHost::makeFile(
        host.fs(QStringLiteral("/storage/sdcard0/DCIM/Camera/IMG_0001.JPG")));
    const QString report = DeviceHost::makeFile(host.home(QStringLiteral("Documents/Q1 & Q2.pdf")));
    // Must not show up: the list expected at the end has two rows for the three files made here.
    DeviceHost::makeFile(host.fs(QStringLiteral("/storage/sdcard0/DCIM/.thumbnails/t.jpg")));
    ProfileParameters profile;
    profile.setDocument(ProfileParameters::getDefaultProfile());
    BackupSession session(profile);
    VXBackupCaptureView view(session);
    view.resize(480, 640);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.importAllButton()->text(), QStringLiteral("Backup"));
    QVERIFY(!view.statusLine()->isVisible());

    // Logged out, the button explains that a login is needed and starts nothing.
    QSignalSpy loginNeeded(&view, &VXBackupCaptureView::loginNeeded);
    // Without a login the click only emits loginNeeded; the label and the hidden status line show
    // that no run began.
    QTest::mouseClick(view.importAllButton(), Qt::LeftButton);
    QCOMPARE(loginNeeded.count(), 1);
    QCOMPARE(view.importAllButton()->text(), QStringLiteral("Backup"));
    QVERIFY(!view.statusLine()->isVisible());

    // The run itself walks the device without a server.
    QSignalSpy handedOver(&view.backupRun(), &BackupRun::handedOver);
    // Calls the handler itself, since a click would stop at the login check. The label and status
    // text checked next are set before it returns, as no events are processed in between.
    view.importAll_clickHandler();
    QCOMPARE(view.importAllButton()->text(), QStringLiteral("Stop Backup"));
    QVERIFY(view.statusLine()->isVisible());
    QCOMPARE(view.statusLine()->text(), QStringLiteral("Searching for new files..."));
    // Counts only a signal that arrives while waiting, so this relies on the hand-over coming from
    // the event loop and not from inside the handler.
    QVERIFY(handedOver.wait(20000));

    QCOMPARE(view.importAllButton()->text(), QStringLiteral("Backup"));
    QVERIFY(view.importAllButton()->isEnabled());
    QVERIFY(!view.statusLine()->isVisible());
    const QAbstractItemModel *rows = view.captureTree()->internalTree()->model();
    QVERIFY(rows);
    QStringList labels;
    for (int row = 0; row < rows->rowCount(); ++row) {
        labels.append(rows->index(row, 0).data().toString());
    }
    // Sorted so that the check does not depend on the order of the walk. The ampersand in "Q1 &
    // Q2.pdf" must come through the list unchanged.
    labels.sort();
    QCOMPARE(labels, (QStringList{QStringLiteral("IMG_0001.JPG (") + camera + QStringLiteral(")"),
                                  QStringLiteral("Q1 & Q2.pdf (") + report + QStringLiteral(")")}));
}

void tst_BackupView::stopButtonStopsTheExamination()
{
    DeviceHost host;
    RecordingPresenter presenter;
    for (int i = 0; i < 200; ++i) {
        DeviceHost::makeFile(host.fs(QStringLiteral("/storage/sdcard0/%1.jpg").arg(i)));
    }
    ProfileParameters profile;
    profile.setDocument(ProfileParameters::getDefaultProfile());
    BackupSession session(profile);
    VXBackupCaptureView view(session);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.backupRun().setExamineSlice(0); // one file per tick: the stop comes while files are queued

    view.importAll_clickHandler();
    // "Examining " replaces the "Searching for new files..." text. Stopping before all the files
    // are found would break the total of 200 checked below.
    QTRY_VERIFY_WITH_TIMEOUT(view.statusLine()->text().startsWith(QLatin1String("Examining ")), 20000);
    QTest::mouseClick(view.importAllButton(), Qt::LeftButton);
    // The label changes back within the click, while the examination may take a little longer to
    // end; hence the wait on isExamining.
    QCOMPARE(view.importAllButton()->text(), QStringLiteral("Backup"));
    QVERIFY(view.session().isStopped());
    QTRY_VERIFY_WITH_TIMEOUT(!view.backupRun().isExamining(), 20000);
    const int listed = view.captureTree()->internalTree()->model()->rowCount();
    // More than none proves the examination had begun, fewer than 200 that the stop cut it short.
    QVERIFY(listed > 0 && listed < 200);
    // A stop loses no file and counts none twice: with 30 listed, 170 must still be queued.
    QCOMPARE(listed + view.backupRun().filesToProcess().size(), 200);
}

void tst_BackupView::aNameThatFitsIsNeverCut_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<QString>("name");
    const QStringList names{QStringLiteral("a-photo.jpg"), QStringLiteral("NY-0001.jpg"),
                            QStringLiteral("IMG_20261225_101530_HDR.jpg"),
                            QStringLiteral("tax-return-2026-with-a-rather-long-name.pdf")};
    // Two families, three sizes and four names give 24 rows, each tagged like "DejaVu Sans 8.5
    // a-photo.jpg".
    for (const QString &family : {QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono")})
        for (const qreal points : {8.5, 10.0, 13.0})
            for (const QString &name : names)
                QTest::addRow("%s %.1f %s", qPrintable(family), points, qPrintable(name))
                    << family << points << name;
}

// Measured in fractions of a pixel: a name is whole in any width it fits, however the font
// rounds, and shortened (keeping its start and its end) only in a narrower one.
void tst_BackupView::aNameThatFitsIsNeverCut()
{
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(QString, name);
    // The same font object measures the name and is passed to fitted, so the widths agree even
    // where Qt substitutes another family.
    QFont font(family);
    font.setPointSizeF(points);
    const qreal advance = QFontMetricsF(font).horizontalAdvance(name);
    QCOMPARE(PendingRowRenderer::fitted(name, font, advance), name);
    // The next whole pixel, as a widget would offer it: an advance of 83.4 is tried at 84.
    QCOMPARE(PendingRowRenderer::fitted(name, font, std::ceil(advance)), name);
    const QString cut = PendingRowRenderer::fitted(name, font, advance - 2);
    QVERIFY(cut != name);
    // The cut must fall inside the name: "a-photo.jpg" still begins with "a" and ends with "g".
    QVERIFY(cut.startsWith(name.left(1)) && cut.endsWith(name.right(1)));
}

// The header's columns lie over the rows they name, with or without a scroll bar, and a typical
// phone file name fits the name column as the window first shows it.
void tst_BackupView::thePendingColumnsStayLevelWithTheRows()
{
    DeviceHost host;
    ProfileParameters profile;
    profile.setDocument(ProfileParameters::getDefaultProfile());
    BackupSession session(profile);
    VXBackupCaptureView view(session);
    view.resize(1000, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *columns = view.captureTree()->findChild<PendingColumns *>();
    QVERIFY(columns);
    // The viewport leaves out the list's scroll bar, so its width is the one the rows really have.
    const QWidget *rows = view.captureTree()->internalTree()->viewport();
    QTRY_COMPARE(columns->width(), rows->width());
    // Both left edges are mapped to the view because the two widgets have different parents. Equal
    // left edges and equal widths put the header exactly over the rows.
    QCOMPARE(columns->mapTo(&view, QPoint(0, 0)).x(), rows->mapTo(&view, QPoint(0, 0)).x());
    const QString phoneName = QStringLiteral("IMG_20261225_101530_HDR.jpg");
    QVERIFY(QFontMetricsF(view.font()).horizontalAdvance(phoneName)
            <= PendingRowRenderer::nameTextWidth(columns->sectionSize(PendingColumns::Name)));
    view.resize(700, 600);
    QTRY_COMPARE(columns->width(), rows->width());
}

// Alt+B presses Backup whatever its label says; the boxes and the bar have names of their own
// for assistive tools, not only their values.
void tst_BackupView::shortcutsPressTheButtonsAndTheBoxesHaveNames()
{
    DeviceHost host;
    RecordingPresenter presenter;
    ProfileParameters profile;
    profile.setDocument(ProfileParameters::getDefaultProfile());
    BackupSession session(profile);
    VXBackupCaptureView view(session);
    view.show();
    // Exposed is not enough here: Qt delivers shortcuts only to the active window.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QSignalSpy loginNeeded(&view, &VXBackupCaptureView::loginNeeded);
    QTest::keyClick(&view, Qt::Key_B, Qt::AltModifier);
    // Nobody is logged in, so one loginNeeded signal is the proof that the shortcut pressed the
    // button once.
    QTRY_COMPARE(loginNeeded.count(), 1);
    QVERIFY(view.importAllButton()->toolTip().contains(QStringLiteral("Alt+B")));

    QStringList names;
    for (const QComboBox *box : view.findChildren<QComboBox *>())
        names.append(box->accessibleName());
    names.sort();
    // The list is compared whole, so a further combo box in the view, or one without a name, fails
    // here.
    QCOMPARE(names, (QStringList{QStringLiteral("Backup folder"), QStringLiteral("Batch name"),
                                 QStringLiteral("Document type")}));
    const auto *bar = view.findChild<QProgressBar *>(QStringLiteral("saveProgress"));
    QVERIFY(bar);
    QCOMPARE(bar->accessibleName(), QStringLiteral("Backup progress"));
}

// The last summary (its time, what it saved, the files it could not save and why), and the way
// to send again what failed, come back with the next start.
void tst_BackupView::theSummaryIsThereAgainAfterARestart()
{
    // Has to outlive every panel and view below: they are handed nothing from each other, so the
    // summary reaches them only through what was stored.
    TemporaryStorageHost host;
    BackupSummary summary;
    summary.ranAt = QDateTime(QDate(2026, 12, 25), QTime(5, 30, 12));
    // Shown as 1:12, and the bytes on the next line as 3.0 MB.
    summary.durationMs = 72000;
    summary.bytesSaved = 3 * 1024 * 1024;
    summary.saved = 3;
    summary.failed = 6;
    summary.pending = 2;
    // Six failures, one more than the panel lists, so that the closing "and 1 more not saved" line
    // appears.
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"})
        summary.failures.append(QLatin1String(name) + QStringLiteral(": the server answered HTTP 507"));
    QString shown;
    {
        // The inner scope destroys this panel before the next one is built, which stands for the
        // end of a run of the program.
        BackupSummaryPanel panel;
        // isHidden is asked because the panel is never put on screen: isVisible would be false in
        // either case.
        QVERIFY(panel.isHidden());
        panel.showSummary(summary);
        shown = panel.text();
        const QString notSaved = QStringLiteral(": the server answered HTTP 507\nNot saved: ");
        QCOMPARE(shown, QStringLiteral("Last backup: 2026-12-25 05:30:12 \u00b7 1:12 \u00b7 3.0 MB saved\n"
                                       "Saved: 3 \u00b7 Failed: 6 \u00b7 Pending: 2\nSkipped: 0\n"
                                       "Not saved: a.jpg")
                            + notSaved + QStringLiteral("b.jpg") + notSaved + QStringLiteral("c.jpg") + notSaved
                            + QStringLiteral("d.jpg") + notSaved
                            + QStringLiteral("e.jpg: the server answered HTTP 507\n"
                                             "and 1 more not saved, each with its reason in the pending list"));
    }
    BackupSummaryPanel again;
    QVERIFY(!again.isHidden());
    QCOMPARE(again.text(), shown);
    QVERIFY(!again.retryButton()->isHidden());
    // The 6 failed and the 2 pending together; the view's empty line below names the same 8.
    QCOMPARE(again.filesLeft(), 8);
    {
        // The list is empty until a walk finds those files again: it does not say that nothing
        // waits.
        ProfileParameters profile;
        profile.setDocument(ProfileParameters::getDefaultProfile());
        BackupSession session(profile);
        VXBackupCaptureView view(session);
        const auto *emptyLine = view.captureTree()->findChild<QLabel *>(QStringLiteral("emptyText"));
        QVERIFY(emptyLine);
        QCOMPARE(emptyLine->text(), QStringLiteral("The 8 files the last backup did not save are listed "
                                                   "again by the next Backup or Retry Failed."));
    }
    QSignalSpy retry(&again, &BackupSummaryPanel::retryRequested);
    again.retryButton()->click();
    QCOMPARE(retry.count(), 1);

    // A save that left nothing behind offers no retry, now or after the next start.
    summary.failed = summary.pending = 0;
    // Replaces the stored summary. Its failures list still holds six lines, so the retry button
    // must go by the two counts, now zero.
    again.showSummary(summary);
    QVERIFY(again.retryButton()->isHidden());
    BackupSummaryPanel third;
    QVERIFY(third.retryButton()->isHidden());
    ProfileParameters profile;
    profile.setDocument(ProfileParameters::getDefaultProfile());
    BackupSession session(profile);
    VXBackupCaptureView view(session);
    // With nothing left over, a new view goes back to its ordinary empty line.
    QCOMPARE(view.captureTree()->findChild<QLabel *>(QStringLiteral("emptyText"))->text(),
             VXBackupCaptureView::NO_PENDING_FILES);
}

// Supplies main with a QApplication, which the widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_BackupView)
#include "tst_BackupView.moc"
