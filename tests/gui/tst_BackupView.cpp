#include "Arbolet/Tree.h"
#include "Arbolet/XMLLinearIList.h"
#include "DeviceHost.h"
#include "RecordingPresenter.h"
#include "platform/ProfileParameters.h"
#include "views/StatusLine.h"
#include "views/VXBackupCaptureView.h"

#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class tst_BackupView : public QObject
{
    Q_OBJECT

private slots:
    void init() { VXBackupCaptureView::stopBackup = false; }
    void cleanup() { VXBackupCaptureView::stopBackup = false; }

    void backupListsTheDeviceFilesInTheTree();
    void stopButtonStopsTheExamination();
};

void tst_BackupView::backupListsTheDeviceFilesInTheTree()
{
    DeviceHost host;
    RecordingPresenter presenter;
    const QString camera = DeviceHost::makeFile(
        host.fs(QStringLiteral("/storage/sdcard0/DCIM/Camera/IMG_0001.JPG")));
    const QString report = DeviceHost::makeFile(host.home(QStringLiteral("Documents/Q1 & Q2.pdf")));
    DeviceHost::makeFile(host.fs(QStringLiteral("/storage/sdcard0/DCIM/.thumbnails/t.jpg")));
    ProfileParameters profile;
    profile.setDocument(ProfileParameters::getDefaultProfile());
    VXBackupCaptureView view(profile);
    view.resize(480, 640);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.importAllButton()->text(), QStringLiteral("Backup"));
    QVERIFY(!view.statusLine()->isVisible());

    // Logged out, the button explains that a login is needed and starts nothing.
    QSignalSpy loginNeeded(&view, &VXBackupCaptureView::loginNeeded);
    QTest::mouseClick(view.importAllButton(), Qt::LeftButton);
    QCOMPARE(loginNeeded.count(), 1);
    QCOMPARE(view.importAllButton()->text(), QStringLiteral("Backup"));
    QVERIFY(!view.statusLine()->isVisible());

    // The run itself walks the device without a server.
    QSignalSpy handedOver(&view.backupRun(), &BackupRun::handedOver);
    view.importAll_clickHandler();
    QCOMPARE(view.importAllButton()->text(), QStringLiteral("Stop Backup"));
    QVERIFY(view.statusLine()->isVisible());
    QCOMPARE(view.statusLine()->text(), QStringLiteral("Searching for new files..."));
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
    VXBackupCaptureView view(profile);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.backupRun().setExamineSlice(0); // one file per tick: the stop comes while files are queued

    view.importAll_clickHandler();
    QTRY_VERIFY_WITH_TIMEOUT(view.statusLine()->text().startsWith(QLatin1String("Examining ")), 20000);
    QTest::mouseClick(view.importAllButton(), Qt::LeftButton);
    QCOMPARE(view.importAllButton()->text(), QStringLiteral("Backup"));
    QVERIFY(VXBackupCaptureView::stopBackup);
    QTRY_VERIFY_WITH_TIMEOUT(!view.backupRun().isExamining(), 20000);
    const int listed = view.captureTree()->internalTree()->model()->rowCount();
    QVERIFY(listed > 0 && listed < 200);
    QCOMPARE(listed + view.backupRun().filesToProcess().size(), 200);
}

QTEST_MAIN(tst_BackupView)
#include "tst_BackupView.moc"
