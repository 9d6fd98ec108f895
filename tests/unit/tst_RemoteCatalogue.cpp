/*
 * Checks which remote calls a DataSource makes, by reading them from its list of calls in progress
 * or from its queue instead of waiting for replies. One group of tests compares catalogue rows,
 * looked up by wrapper name, with expected method names, time limits and flags; another stores
 * wrapper calls as function objects, runs them and inspects the single call or queued packet each
 * leaves. The tests share one DataSource, so init() restores its login, encryption setting, queue
 * and log before each test and data row, and cleanup() ends the calls still running.
 */
#include <QTest>

#include "OperatorSettingsFixture.h"
#include "access/DataSource.h"
#include "access/RemoteCatalogue.h"
#include "base/Log.h"
#include "security/EncryptionUtility.h"

#include <QTemporaryDir>

#include <functional>

namespace {

using Queue = RemoteOperation::Queue;
using Wrapper = std::function<void(DataSource &, const FaultHandler &, const ResultHandler &)>;

// The parameter texts a call is expected to send.
std::optional<QStringList> texts(const QStringList &list)
{
    // QtTest wants a cell to have exactly the type of its column, so a bare QStringList would be
    // refused where std::optional<QStringList> is declared.
    return list;
}

} // namespace

// Needed for types of this test to be used as data columns and fetched with QFETCH.
Q_DECLARE_METATYPE(Queue)
Q_DECLARE_METATYPE(Wrapper)
Q_DECLARE_METATYPE(std::optional<QStringList>)

// The wrappers are checked both ways: the table's rows against the server's vocabulary, and the
// calls the wrappers really send (through the dispatch and the web-service client, to a port
// where nothing listens; the calls are aborted before they can fail).
class TestRemoteCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_settings.isValid());
        OperatorSettingsFixture::install(m_settings.path());
        m_source = DataSource::getInstance();
        m_source->setServerNameAndProtocol(QStringLiteral("9"), QStringLiteral("127.0.0.1"),
                                           QStringLiteral("http"));
        // The new address is the home server (saves are refused anywhere else).
        m_source->setRemoteStorageEngineURLs({});
    }

    void init()
    {
        // Logged in again each time because nothingIsSentWhileLoggedOut() leaves the source logged
        // out. Net encryption is reset too, since some rows of wrappersSend() switch it on.
        m_source->setLoginIdAndPassword(QStringLiteral("demo"),
                                        QStringLiteral("fe01ce2a7fbac8fafaed7c982a04e229"));
        m_source->setNetEncryptionEnabled(false);
        m_source->clearQueue();
        // Cleared last, so that messages from the steps above are not counted by tests that expect
        // an empty log or an exact number of messages.
        Log::clear();
    }

    void cleanup()
    {
        // Ends the calls that wrappersSend() started, so that a refused connection cannot report a
        // fault, or leave a call in progress, during a later test.
        for (const CallObjectPtr &call : m_source->getMethodCallsInProgress())
            m_source->killCalls(call->method);
        m_source->clearQueue();
    }

    void cleanupTestCase() { OperatorSettingsFixture::uninstall(); }

    void table_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<Queue>("queue");
        QTest::addColumn<bool>("queuedByDefault");
        QTest::addColumn<bool>("clearsStatus");
        QTest::addColumn<int>("texts");

        // The wrapper name becomes the row's tag, which table() uses as its lookup key. The number
        // of texts comes before the last two flags here so that those can have defaults, but it is
        // streamed last to match the order of the columns.
        const auto row = [](const char *wrapper, const char *method, int timeout, bool prompt,
                            Queue queue, int texts, bool byDefault = false, bool clears = false) {
            QTest::newRow(wrapper) << QString::fromLatin1(method) << timeout << prompt << queue
                                   << byDefault << clears << texts;
        };
        // No parameter.
        row("unlockAll", "unlockAll", 30, false, Queue::Never, 0);
        row("getRootContainers", "getRootFoldersAsTreeXML", 30, true, Queue::Never, 0);
        row("synchronizeRecordsIncrementally", "synchronizeRecordsIncrementally", 86400, false,
            Queue::Never, 0);
        row("getBackupFolderWithoutStubs", "getBackupFolderAsTreeXML", 30, true, Queue::Never, 0);
        row("getCaptureContainerTypes", "getCaptureFolderTypesAsTreeXML", 30, true, Queue::Never,
            0);
        row("getDocumentIndexContainerTypes", "getDocumentIndexFolderTypesAsTreeXML", 30, true,
            Queue::Never, 0);
        row("getRootAdministration", "getRootAdministrationAsTreeXML", 60, true, Queue::Never, 0);
        row("refreshVolumesUsedSpace", "refreshVolumesUsedSpace", 28800, false, Queue::Never, 0);
        row("getRemoteStorageEngineURLs", "getRemoteStorageEngineURLsAsXML", 30, true,
            Queue::Never, 0);
        row("getBroadcastMessages", "getBroadcastMessagesAsXML", 10, false, Queue::Never, 0);
        // Uses the general search method. It counts no texts because the caller gives none; the
        // search document is supplied by the wrapper, as wrappersSend() shows.
        row("getKeywordTypes", "searchAsXML", 60, true, Queue::Never, 0);
        // One text.
        row("broadcastMessage", "broadcastMessage", 30, false, Queue::Never, 1);
        row("executeSql", "executeSql", 600, false, Queue::Never, 1);
        row("getObjectForDisplay", "getObjectAsDisplayXML", 60, true, Queue::Never, 1);
        row("doesFileByteHashExist", "doesFileByteHashExist", 600, false, Queue::Never, 1);
        row("saveObjectForDisplay", "saveObjectAsDisplayXML", 600, false, Queue::Never, 1);
        row("getObjectObjectTypePermissionsWithObjectId",
            "getObjectTypePermissionsWithObjectIdAsXML", 30, true, Queue::Never, 1);
        row("getKeywordTypesForContainerType", "getKeywordTypesForFolderType", 30, true,
            Queue::Never, 1);
        row("refreshContextMenu", "getObjectContextMenuAsXML", 30, true, Queue::Never, 1);
        // Queue::Always leaves the caller no choice, while Queue::CallerFlag below lets an
        // argument decide, with queuedByDefault applying when it is left out.
        row("checkOut", "checkOut", 30, false, Queue::Always, 1);
        row("disableHistory", "disableHistory", 30, false, Queue::Always, 1);
        row("getObject", "getObjectAsXML", 30, true, Queue::CallerFlag, 1);
        // The two trailing flags say that the call is queued unless the caller asks otherwise and
        // that it clears the status line. The row for getObject has neither, so it is sent at once
        // by default.
        row("deleteObject", "deleteObject", 6000, false, Queue::CallerFlag, 1, true, true);
        row("shredObject", "shredObject", 60000, false, Queue::CallerFlag, 1, true, true);
        row("getFileAndBytes", "getFileAndBytesAsXML", 600, true, Queue::CallerFlag, 1);
        // One text is what the caller passes, not what is sent: the wrapper adds a fixed second
        // text.
        row("getFileMimeType", "getFileMimeType", 30, true, Queue::Never, 1);
        // Also counts only the id. The five numbers, and a pass phrase if there is one, come on
        // top of it in the call.
        row("saveCroppedImage", "saveCroppedImage", 600, false, Queue::Never, 1);
        // Two texts.
        row("getContainerTypeKeywordValuesAsDisplayXML",
            "getFolderTypeKeywordValuesAsDisplayXML", 30, true, Queue::Never, 2);
        row("assignCheckOut", "assignCheckOut", 600, false, Queue::Always, 2);
        row("moveObject", "moveObject", 3600, false, Queue::Never, 2);
        row("getObjectChildren", "getObjectChildrenWithTypeAsTreeXML", 60, true, Queue::Never, 2);
        row("copyVolume", "copyVolume", 86400, true, Queue::Never, 2);
        row("encryptFile", "encryptFile", 600, false, Queue::Never, 2);
        row("getNumberOfPagesForImageDecrypted", "getNumberOfPagesForImageDecrypted", 60, true,
            Queue::Never, 2);
        row("getFileAndBytesDecrypted", "getFileAndBytesDecryptedAsXML", 600, true, Queue::Never,
            2);
    }

    void table()
    {
        const RemoteOperation *row = RemoteCatalogue::find(QString::fromLatin1(QTest::currentDataTag()));
        // Stops the test here when the wrapper has no row, before the null pointer is used below.
        QVERIFY(row);
        QTEST(row->method, "method");
        QTEST(row->requestTimeout, "timeout");
        QTEST(row->failoverPrompt, "prompt");
        QTEST(row->queue, "queue");
        QTEST(row->queuedByDefault, "queuedByDefault");
        QTEST(row->clearsStatus, "clearsStatus");
        QTEST(row->texts, "texts");
    }

    void tableHoldsEachWrapperOnce()
    {
        QSet<QString> names;
        for (const RemoteOperation &row : RemoteCatalogue::operations()) {
            // Lookup is by wrapper name alone, so with two rows of the same name one of them could
            // not be reached through find().
            QVERIFY2(!names.contains(row.wrapper), qPrintable(row.wrapper));
            names.insert(row.wrapper);
        }
        QCOMPARE(RemoteCatalogue::find(QStringLiteral("noSuchWrapper")), nullptr);
    }

    void wrappersSend_data()
    {
        QTest::addColumn<Wrapper>("wrapper");
        QTest::addColumn<bool>("netEncryption");
        QTest::addColumn<QString>("method");
        QTest::addColumn<std::optional<QStringList>>("parameters");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("prompt");

        using F = const FaultHandler &;
        using R = const ResultHandler &;
        // Markup characters, a space and a letter outside ASCII show that texts reach the
        // parameters without being escaped, split or trimmed.
        const QString a = QStringLiteral("<id>&7</id>");
        const QString b = QStringLiteral("phrase é");
        // Guards the rows below that expect encryptNet(b): if the function returned its input
        // unchanged, they would pass without any scrambling.
        QVERIFY(EncryptionUtility::encryptNet(b).startsWith(QStringLiteral("vxnetenc")));
        // An empty optional means that the call has no parameter array at all, which is not the
        // same as an array without elements.
        QTest::newRow("no text: no parameter array")
            << Wrapper([](DataSource &s, F f, R r) { s.getCaptureQueues(f, r); }) << false
            << "getCaptureQueuesAsTreeXML" << std::optional<QStringList>() << 30 << true;
        QTest::newRow("no text, no map")
            << Wrapper([](DataSource &s, F f, R r) { s.getBroadcastMessages(f, r); }) << false
            << "getBroadcastMessagesAsXML" << std::optional<QStringList>() << 10 << false;
        QTest::newRow("one text, kept whole")
            << Wrapper([a](DataSource &s, F f, R r) { s.saveObjectForDisplay(a, f, r); }) << false
            << "saveObjectAsDisplayXML" << texts({a}) << 600 << false;
        // The final false overrides the default of deleteObject, which would otherwise put the
        // call in the queue and leave nothing in progress to inspect.
        QTest::newRow("one text, queue flag off")
            << Wrapper([a](DataSource &s, F f, R r) { s.deleteObject(a, f, r, {}, false); })
            << false << "deleteObject" << texts({a}) << 6000 << false;
        QTest::newRow("two texts in order")
            << Wrapper([a, b](DataSource &s, F f, R r) { s.moveObject(a, b, f, r); }) << false
            << "moveObject" << texts({a, b}) << 3600 << false;
        // The call is still sent, but without either text: one absent text drops the whole array,
        // including the second text that was given. getObjectChildren() behaves differently and
        // sends nothing.
        QTest::newRow("two texts, first absent: no array")
            << Wrapper([b](DataSource &s, F f, R r) { s.copyObject(QString(), b, f, r); })
            << false << "copyObject" << std::optional<QStringList>() << 3600 << false;
        QTest::newRow("mime type: fixed second text")
            << Wrapper([a](DataSource &s, F f, R r) { s.getFileMimeType(a, f, r); }) << false
            << "getFileMimeType" << texts({a, QStringLiteral("true")}) << 30
            << true;
        QTest::newRow("object children")
            << Wrapper([a, b](DataSource &s, F f, R r) { s.getObjectChildren(a, b, f, r); })
            << false << "getObjectChildrenWithTypeAsTreeXML"
            << texts({a, b}) << 60 << true;
        // The document is compared as one string, so a changed order of elements or added white
        // space fails the row too.
        QTest::newRow("keyword types: the search document")
            << Wrapper([](DataSource &s, F f, R r) { s.getKeywordTypes(f, r); }) << false
            << "searchAsXML"
            << texts(
                   {QStringLiteral("<com.quillmar.data.SearchGroup><getFullData>true</getFullData>"
                                   "<searchParameters><com.quillmar.data.SearchParameter>"
                                   "<searchCriteria><objectType><stringRep>KEYWORD TYPE"
                                   "</stringRep></objectType><operatorType><stringRep>="
                                   "</stringRep></operatorType></searchCriteria>"
                                   "</com.quillmar.data.SearchParameter></searchParameters>"
                                   "</com.quillmar.data.SearchGroup>")})
            << 60 << true;
        // The id and five numbers make six texts. The numbers are written in decimal, with the
        // minus sign kept and zero sent as "0". Net encryption is on but changes none of them.
        QTest::newRow("cropped image without pass phrase: six texts")
            << Wrapper([](DataSource &s, F f, R r) {
                   s.saveCroppedImage(QStringLiteral("42"), QString(), {1, -2, 300, 4, 0}, f, r);
               })
            << true << "saveCroppedImage"
            << texts({"42", "1", "-2", "300", "4", "0"}) << 600 << false;
        // A pass phrase changes the remote method and takes second place, before the numbers: 1 +
        // 1 + 5 = 7 texts. It stays as entered although net encryption is on, unlike the phrase of
        // encryptFile() below.
        QTest::newRow("cropped image with pass phrase: seven texts, phrase as entered")
            << Wrapper([b](DataSource &s, F f, R r) {
                   s.saveCroppedImage(QStringLiteral("42"), b, {1, 2, 3, 4, 5}, f, r);
               })
            << true << "saveEncryptedCroppedImage"
            << texts({"42", b, "1", "2", "3", "4", "5"}) << 600 << false;
        QTest::newRow("pass phrase, net encryption off: as entered")
            << Wrapper([a, b](DataSource &s, F f, R r) { s.encryptFile(a, b, f, r); }) << false
            << "encryptFile" << texts({a, b}) << 600 << false;
        // The same call as in the row before, with only the switch changed. The phrase alone is
        // scrambled; the id stays readable. Comparing with a fresh encryptNet(b) works only as
        // long as equal input gives equal output.
        QTest::newRow("pass phrase, net encryption on: scrambled")
            << Wrapper([a, b](DataSource &s, F f, R r) { s.encryptFile(a, b, f, r); }) << true
            << "encryptFile" << texts({a, EncryptionUtility::encryptNet(b)})
            << 600 << false;
        QTest::newRow("decrypted bytes, net encryption on")
            << Wrapper([a, b](DataSource &s, F f, R r) { s.getFileAndBytesDecrypted(a, b, f, r); })
            << true << "getFileAndBytesDecryptedAsXML"
            << texts({a, EncryptionUtility::encryptNet(b)}) << 600 << true;
    }

    void wrappersSend()
    {
        QFETCH(Wrapper, wrapper);
        QFETCH(bool, netEncryption);
        QFETCH(std::optional<QStringList>, parameters);
        // Set before the wrapper runs, because the parameters in the call already hold the phrase
        // in its final form.
        m_source->setNetEncryptionEnabled(netEncryption);
        int handled = 0;
        wrapper(*m_source, [&handled](const FaultEvent &) { ++handled; },
                [&handled](const ResultEvent &) { ++handled; });

        // Read straight after the wrapper returns. No events are processed in between, so the
        // connection has had no chance to fail and the call is still listed.
        const QList<CallObjectPtr> calls = m_source->getMethodCallsInProgress();
        QCOMPARE(calls.size(), 1);
        // The reference stays valid because the local list holds the shared pointer until the end
        // of the test.
        const CallObject &call = *calls.first();
        QTEST(call.method, "method");
        QTEST(call.requestTimeout, "timeout");
        QTEST(call.failoverPrompt, "prompt");
        // Compared first so that the dereference below happens only when both sides have a value.
        QCOMPARE(call.parameters.has_value(), parameters.has_value());
        if (parameters)
            QCOMPARE(call.parameters->toStringList(), *parameters);
        // The web-service method is the same for these rows; the operation itself is named in
        // call.method.
        QCOMPARE(call.wsMethod, QStringLiteral("callRemote"));
        QCOMPARE(call.loginId, QStringLiteral("demo"));
        QCOMPARE(handled, 0);
    }

    // The call type follows the number of texts: "callremote" for one, "callremotedouble" for two.
    // The last column is true for the two operations whose catalogue rows clear the status line.
    void queuedWrappers_data()
    {
        QTest::addColumn<Wrapper>("wrapper");
        QTest::addColumn<QString>("callType");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("setNormal");
        using F = const FaultHandler &;
        using R = const ResultHandler &;
        const QString id = QStringLiteral("17");
        QTest::newRow("deleteObject by default: queued, clears the status line")
            << Wrapper([id](DataSource &s, F f, R r) { s.deleteObject(id, f, r); })
            << "callremote" << "deleteObject" << true;
        QTest::newRow("shredObject by default")
            << Wrapper([id](DataSource &s, F f, R r) { s.shredObject(id, f, r); })
            << "callremote" << "shredObject" << true;
        QTest::newRow("getObject asked to queue: status line left alone")
            << Wrapper([id](DataSource &s, F f, R r) { s.getObject(id, f, r, {}, true); })
            << "callremote" << "getObjectAsXML" << false;
        QTest::newRow("checkIn: always queued")
            << Wrapper([id](DataSource &s, F f, R r) { s.checkIn(id, f, r); }) << "callremote"
            << "checkIn" << false;
        QTest::newRow("assignCheckOut: two texts, always queued")
            << Wrapper([id](DataSource &s, F f, R r) { s.assignCheckOut(id, id, f, r); })
            << "callremotedouble" << "assignCheckOut" << false;
    }

    void queuedWrappers()
    {
        QFETCH(Wrapper, wrapper);
        wrapper(*m_source, {}, {});
        // Queued means not started: nothing may be active while one packet waits.
        QCOMPARE(m_source->getActiveCallCount(), 0);
        QCOMPARE(m_source->getQueueCallCount(), 1);
        const CallPacket &packet = m_source->queue().first();
        QTEST(packet.callType, "callType");
        QTEST(packet.method, "method");
        QTEST(packet.setNormal, "setNormal");
        // The packet's value is the first text. assignCheckOut() is given the same id twice, so
        // this check holds for its row as well.
        QCOMPARE(packet.value, QStringLiteral("17"));
        QVERIFY(packet.ready);
    }

    void objectChildrenWithAnAbsentTextSendsNothing_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("first absent") << QString() << QStringLiteral("2");
        QTest::newRow("second absent") << QStringLiteral("1") << QString();
    }

    // A null text on either side makes the wrapper return without a trace: no active call, no
    // packet, no handler run and no log message. Callers therefore get no sign that the request
    // was dropped.
    void objectChildrenWithAnAbsentTextSendsNothing()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        int handled = 0;
        m_source->getObjectChildren(first, second, [&handled](const FaultEvent &) { ++handled; },
                                    [&handled](const ResultEvent &) { ++handled; });
        QCOMPARE(m_source->getActiveCallCount(), 0);
        QCOMPARE(m_source->getQueueCallCount(), 0);
        QCOMPARE(handled, 0);
        QVERIFY(Log::read().isEmpty());
    }

    // Four wrappers of different kinds are tried: without a text, queued by default, with a pass
    // phrase and with numbers. Each is refused before it is sent or queued and logs the message
    // once, hence the count of 4.
    void nothingIsSentWhileLoggedOut()
    {
        m_source->logout();
        m_source->getCaptureQueues({}, {});
        m_source->deleteObject(QStringLiteral("1"), {}, {});
        m_source->encryptFile(QStringLiteral("1"), QStringLiteral("p"), {}, {});
        m_source->saveCroppedImage(QStringLiteral("1"), QString(), {1, 2, 3, 4, 5}, {}, {});
        QCOMPARE(m_source->getActiveCallCount(), 0);
        QCOMPARE(m_source->getQueueCallCount(), 0);
        QCOMPARE(Log::read().count(QStringLiteral("You are not currently logged in.")), 4);
    }

private:
    // Holds the installed settings for the whole run. The directory is removed with the test
    // object, after cleanupTestCase() has uninstalled them.
    QTemporaryDir m_settings;
    // Points to the shared instance fetched in initTestCase(); the test does not delete it.
    DataSource *m_source = nullptr;
};

QTEST_MAIN(TestRemoteCatalogue)
#include "tst_RemoteCatalogue.moc"
