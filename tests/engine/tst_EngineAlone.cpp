// The layers from base to the backup engine, linked whole without the widgets, the window or
// the front ends: a call from them into a layer above fails to link this suite. Without an
// application object their services fall back to what a program without a window does, and a
// backup session alone backs a device up to refserver.
#include <QSignalSpy>
#include <QTest>

#include "BackupChecks.h"
#include "DeviceHost.h"
#include "RecordingPresenter.h"
#include "ServedDevice.h"
#include "access/DataSource.h"
#include "base/Alert.h"
#include "base/Log.h"
#include "base/SourceMap.h"
#include "base/StatusLineService.h"
#include "backup/BackupSession.h"
#include "backup/FileCache.h"
#include "platform/ProfileParameters.h"
#include "soap/StorageWebServiceService.h"

namespace {
constexpr int WAIT_MS = 30000;
}

class tst_EngineAlone : public QObject
{
    Q_OBJECT

private slots:
    void dialogsGoToTheClientLogWithoutAWindow()
    {
        Log::clear();
        bool answered = false;
        Alert::show(QStringLiteral("Switch servers?"), QString(), Alert::YES | Alert::NO, nullptr,
                    [&answered](unsigned) { answered = true; });
        QVERIFY(Log::read().contains(QStringLiteral("dialog: Switch servers?")));
        QCoreApplication::processEvents();
        QVERIFY(!answered);
    }

    void statusLineReachesTheInstalledDisplay()
    {
        StatusLineService::setBusyEffect(QStringLiteral("before any display")); // goes nowhere
        QStringList shown;
        StatusLineService::install([&shown](const QString &text) { shown.append(text); },
                                   [&shown] { shown.append(QStringLiteral("<normal>")); });
        StatusLineService::setBusyEffect(QStringLiteral("Uploading..."));
        StatusLineService::setNormalEffect();
        StatusLineService::install({}, {});
        QCOMPARE(shown, (QStringList{QStringLiteral("Uploading..."), QStringLiteral("<normal>")}));
    }

    void callMapFoundThroughItsWebServiceClient()
    {
        StorageWebServiceService service(QStringLiteral("http://127.0.0.1:1/axis/services/StorageWebService"));
        service.setNameValues({{QStringLiteral("id"), QStringLiteral("42")},
                               {QStringLiteral("name"), QStringLiteral("Photos")}});
        QCOMPARE(SourceMap::getSourceId(&service), QStringLiteral("42"));
        QCOMPARE(SourceMap::getSourceName(&service), QStringLiteral("Photos"));
        QVERIFY(SourceMap::getSourceFiles(&service).isEmpty());
        QObject other;
        QVERIFY(!SourceMap::getSourceObject(QStringLiteral("id"), &other).isValid());
    }

    // A stop holds the upload queue (which lies below the session and reads the stop from it)
    // until the next start; a stop while nothing runs changes nothing.
    void sessionStopHoldsTheUploadQueueUntilTheNextStart()
    {
        DeviceHost host;
        host.setRootNames({QStringLiteral("storage")});
        RecordingPresenter presenter;
        ProfileParameters profile;
        profile.setDocument(ProfileParameters::getDefaultProfile());
        DataSource *dataSource = DataSource::getInstance();
        {
            BackupSession session(profile);
            session.stop();
            QVERIFY(!session.isStopped());
            QSignalSpy finished(&session, &BackupSession::finished);
            session.start();
            QCOMPARE(session.runState(), BackupSession::RunState::Running);
            session.stop();
            QCOMPARE(session.runState(), BackupSession::RunState::Ready);
            QVERIFY(session.isStopped());
            QVERIFY(dataSource->isQueueStopped());
            session.start();
            QVERIFY(!dataSource->isQueueStopped());
            QVERIFY(finished.wait(WAIT_MS));
            session.stop();
            QVERIFY(!dataSource->isQueueStopped());
            session.start();
            session.stop();
            QVERIFY(dataSource->isQueueStopped());
        }
        // The queue outlives the session and is not left stopped by it.
        QVERIFY(!dataSource->isQueueStopped());
    }

    // The session runs the walk, the hand-over and the save by itself: every new file ends up
    // on the server and in the cache, the run state goes back to Ready, and a second start
    // finds nothing to send.
    void sessionBacksTheDeviceUpToTheServer()
    {
        ServedDevice device;
        QVERIFY(device.start());
        RefServer &server = device.server();
        RecordingPresenter presenter;
        const QStringList files = {
            device.makeCardFile(QStringLiteral("DCIM/Camera/a.jpg"), 300),
            device.makeCardFile(QStringLiteral("DCIM/Camera/b.jpg"), 70000),
            device.makeCardFile(QStringLiteral("notes.txt"), 12),
        };

        DataSource *dataSource = DataSource::getInstance();
        bool loggedIn = false;
        QVERIFY(dataSource->login(QStringLiteral("demo"), QStringLiteral("demo"), server.host(),
                                  QString::number(server.port()), QStringLiteral("HTTP"), {},
                                  [&loggedIn](const ResultEvent &) { loggedIn = true; }));
        QTRY_VERIFY_WITH_TIMEOUT(loggedIn, WAIT_MS);
        // What the post-login set-up learns: this server has no alternatives, and it is the home
        // server, on which alone folders are made.
        dataSource->setRemoteStorageEngineURLs({});

        ProfileParameters profile;
        profile.setDocument(ProfileParameters::getDefaultProfile());
        BackupSession session(profile);
        BatchUpload &batch = session.batchUpload();
        QSignalSpy lists(&batch, &BatchUpload::listsLoaded);
        batch.refresh();
        QVERIFY(lists.wait(WAIT_MS));
        QVERIFY(batch.selectCaptureQueue(QStringLiteral("Phone Backups")));
        QVERIFY(batch.selectDocumentType(QStringLiteral("Photos")));

        QSignalSpy states(&session, &BackupSession::runStateChanged);
        QSignalSpy finished(&session, &BackupSession::finished);
        session.start();
        QVERIFY(finished.wait(WAIT_MS));
        QVERIFY2(finished.first().at(0).value<BackupSession::Outcome>()
                     == BackupSession::Outcome::Complete,
                 qPrintable(presenter.texts().join(QLatin1Char('\n')) + Log::read()));
        QCOMPARE(finished.first().at(1).value<BackupSummary>().saved, int(files.size()));
        QCOMPARE(finished.first().at(2).toString(), BatchUpload::completeText(int(files.size())));
        QCOMPARE(states.first().at(0).value<BackupSession::RunState>(),
                 BackupSession::RunState::Running);
        QCOMPARE(session.runState(), BackupSession::RunState::Ready);
        QVERIFY(session.backupRun().files().isEmpty());
        const QJsonObject listing = server.listing();
        for (const QString &file : files) {
            QVERIFY2(BackupChecks::holdsFile(listing, QStringLiteral("Phone Backups"), file),
                     qPrintable(file));
        }
        QStringList cached =
            BackupChecks::cachedPaths(device.host().storageFile(FileCache::fileName()));
        QStringList expected = files;
        cached.sort();
        expected.sort();
        QCOMPARE(cached, expected);

        finished.clear();
        session.start();
        QVERIFY(finished.wait(WAIT_MS));
        QCOMPARE(finished.first().at(0).value<BackupSession::Outcome>(),
                 BackupSession::Outcome::NothingToUpload);

        dataSource->clearQueue();
        QTRY_COMPARE_WITH_TIMEOUT(dataSource->getActiveCallCount(), 0, WAIT_MS);
        dataSource->logout();
    }
};

QTEST_GUILESS_MAIN(tst_EngineAlone)
#include "tst_EngineAlone.moc"
