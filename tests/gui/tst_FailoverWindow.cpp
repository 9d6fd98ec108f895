// The window with two refserver instances known as alternative addresses: the home instance
// stops, a refresh of the boxes raises the switch question, Yes moves the calls to the other
// instance and fills the boxes from it, and a backup there is refused by the home-server rule.
#include "ClientUnderTest.h"
#include "LoginDriver.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "access/DataSource.h"
#include "base/Alert.h"
#include "backup/BatchUpload.h"
#include "tabs/CaptureBoxes.h"
#include "tabs/VXBackupCaptureView.h"
#include "soap/BaseStorageWebServiceService.h"
#include "soap/FailoverState.h"
#include "soap/StorageWebServiceService.h"

#include <QComboBox>
#include <QJsonObject>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {
constexpr int WAIT_MS = 60000;

// Whether the server received a web-service call of that remote method.
bool received(const RefServer &server, const QString &method)
{
    const QString name = QStringLiteral(">") + method + QStringLiteral("<");
    for (const QJsonObject &request : server.recordedRequests()) {
        if (request.value(QStringLiteral("body")).toString().contains(name))
            return true;
    }
    return false;
}
} // namespace

class tst_FailoverWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void switchToTheOtherServerFromTheWindow();

private:
    VXBackupCaptureView *view() const { return m_client->view(); }
    CaptureBoxes *boxes() const { return view()->captureBoxes(); }

    QTemporaryDir m_config;
    RefServer m_home;
    RefServer m_other;
    std::unique_ptr<ClientUnderTest> m_client;
};

void tst_FailoverWindow::initTestCase()
{
    RefServer::Options options;
    options.configPath = OperatorSettingsFixture::install(m_config.path());
    options.record = true;
    QVERIFY(m_home.start(options));
    QVERIFY(m_other.start(options));
    QVERIFY(m_home.setAlternativeAddresses({m_other.webServiceUrl()}));
    FailoverState::instance().reset();
    m_client = std::make_unique<ClientUnderTest>();
    m_client->canvas().show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_client->canvas()));
}

void tst_FailoverWindow::cleanupTestCase()
{
    m_client.reset();
}

void tst_FailoverWindow::switchToTheOtherServerFromTheWindow()
{
    const QString photo = DeviceHost::makeFile(m_client->card(QStringLiteral("DCIM/a.jpg")), 1500);
    QVERIFY(LoginDriver::logIn(m_client->canvas(), LoginDriver::demoOn(m_home.host() + QLatin1Char(':')
                                                              + QString::number(m_home.port()))));
    DataSource *dataSource = DataSource::getInstance();
    QTRY_COMPARE_WITH_TIMEOUT(boxes()->captureQueueComboBox()->count(), 3, WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(dataSource->getCachedRemoteStorageEngineURLs().contains(m_other.webServiceUrl()),
                             WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(dataSource->getActiveCallCount(), 0, WAIT_MS);
    QCOMPARE(dataSource->WEBSERVICE, m_home.webServiceUrl());

    // The home instance stops; refreshing the boxes asks once for both lists.
    m_home.stop();
    m_other.clearRecordedRequests();
    m_client->presenter().clear();
    view()->refresh();
    QTRY_COMPARE_WITH_TIMEOUT(m_client->presenter().count(), 1, WAIT_MS);
    QCOMPARE(m_client->presenter().last().text, BaseStorageWebServiceService::CONNECTION_QUESTION);
    QTRY_COMPARE_WITH_TIMEOUT(DataSource::getPotentialFaultRetries().size(), 1, WAIT_MS);

    // Yes: both lists come from the other instance, and the notice is shown once.
    QVERIFY(m_client->presenter().answerLast(Alert::YES));
    QCOMPARE(dataSource->WEBSERVICE, m_other.webServiceUrl());
    QTRY_VERIFY_WITH_TIMEOUT(view()->batchUpload().captureQueuesLoaded()
                                 && view()->batchUpload().documentTypesLoaded(),
                             WAIT_MS);
    QCOMPARE(boxes()->captureQueueComboBox()->count(), 3);
    QCOMPARE(boxes()->documentTypeComboBox()->count(), 4);
    QVERIFY(received(m_other, QStringLiteral("getBackupFolderAsTreeXML")));
    QVERIFY(received(m_other, QStringLiteral("getCaptureFolderTypesAsTreeXML")));
    QCOMPARE(m_client->presenter().countStartingWith(BaseStorageWebServiceService::SWITCHED_NOTICE), 1);
    QVERIFY(m_client->presenter().texts().contains(BaseStorageWebServiceService::SWITCHED_NOTICE
                                          + m_other.webServiceUrl()));

    // A backup there is refused with the home-server message, and nothing reaches the server.
    const int index = boxes()->captureQueueComboBox()->findText(QStringLiteral("Phone Backups"));
    QVERIFY(index >= 0);
    boxes()->captureQueueComboBox()->setCurrentIndex(index);
    m_other.clearRecordedRequests();
    QTest::mouseClick(view()->importAllButton(), Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(m_client->presenter().texts().contains(BaseStorageWebServiceService::SAVE_PREVENTED),
                              qPrintable(m_client->presenter().texts().join(QLatin1Char('|'))), 10000);
    QVERIFY(!received(m_other, QStringLiteral("saveObjectAsDisplayXML")));
    QCOMPARE(view()->backupRun().files().size(), 1);
    QCOMPARE(view()->backupRun().files().constFirst().nativePath(), photo);
    QCOMPARE(m_client->presenter().countStartingWith(BaseStorageWebServiceService::SWITCHED_NOTICE), 1);
}

QTEST_MAIN(tst_FailoverWindow)
#include "tst_FailoverWindow.moc"
