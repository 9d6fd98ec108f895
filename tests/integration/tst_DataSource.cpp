// The server-access object against refserver: the login state and its sequence, the dispatch
// operations, the call registry and the shared handlers.
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "access/DataSource.h"
#include "base/Log.h"
#include "platform/NetworkAccess.h"
#include "security/MD5Sum.h"
#include "window/MainCanvas.h"
#include "soap/CallRefusedError.h"
#include "soap/CallRemoteResultEvent.h"
#include "soap/CompletionToken.h"
#include "soap/StorageWebServiceService.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

// Drives the single DataSource instance through real SOAP requests to an in-process RefServer and
// checks its state, its call registry, its log output and what the caller's handlers receive. A
// test usually points DataSource at the server, dispatches a call with handlers from a local Calls
// object, and spins the event loop with QTRY_ macros until the answer has been noted there.
// Because DataSource is one shared instance, its address, login, permissions and administrator
// flag carry over from test to test, so the declaration order of the slots matters and tests set
// the state they depend on. RefServer can delay, fail or replace answers on request and records
// what it was sent, which lets a test check both ends of a call.
const QString DEMO = QStringLiteral("demo");

// What a caller's handlers saw, in order.
struct Calls
{
    // Handler names in the order they ran, so one list shows both which handlers fired and their
    // sequence. Tests wait on its size to know that a call has been answered.
    QStringList seen;
    QVariantList results;
    QList<FaultEvent> faults;
    NameValues nameValues;
    // Left unset until a result with a source arrives, which keeps "no result seen" apart from "a
    // call without parameters".
    std::optional<QStringList> parameters;

    // The returned handler captures this object's address, so the Calls object must stay in place
    // and alive until the call has been answered. The name tells several handlers of one call
    // apart in seen.
    FaultHandler fault(const QString &name = QStringLiteral("fault"))
    {
        return [this, name](const FaultEvent &event) {
            seen << name;
            faults << event;
        };
    }
    // Has the same lifetime rule as fault(). The map and the parameters are read back through the
    // event's source, and a later result overwrites those of an earlier one, while seen and
    // results keep growing.
    ResultHandler result(const QString &name = QStringLiteral("result"))
    {
        return [this, name](const ResultEvent &event) {
            seen << name;
            results << event.result;
            if (event.source) {
                nameValues = event.source->getNameValues();
                parameters = event.source->getParameters();
            }
        };
    }
};

// Finds a port that refuses connections. The system picks a free port for the probe, the number is
// read while it still listens, and the probe's destructor then closes it as the function returns.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Lists the dispatched method names in the order the server recorded the requests. The names are
// cut out of the raw SOAP body, and requests without a method element, such as a direct saveFile,
// are left out.
QStringList recordedMethods(const RefServer &server)
{
    QStringList methods;
    for (const QJsonObject &request : server.recordedRequests()) {
        const QString body = request.value(QStringLiteral("body")).toString();
        const qsizetype start = body.indexOf(QStringLiteral("<method xsi:type=\"xsd:string\">"));
        if (start >= 0) {
            // The search text is 30 characters long, so this lands on the first character of the
            // name. If the element starts at 200, the name starts at 230 and runs up to the "<" of
            // the closing tag. Changing the search text means changing this number too.
            const qsizetype from = start + 30;
            methods << body.mid(from, body.indexOf(QLatin1Char('<'), from) - from);
        }
    }
    return methods;
}

// Wraps a value as a finished call's answer, so that the result methods of DataSource can be
// called directly, with no request sent and no waiting.
CallRemoteResultEvent reply(const QVariant &value)
{
    return CallRemoteResultEvent(value, QVariant(), nullptr);
}

} // namespace

// Qt Test runs the private slots in declaration order and pairs a slot with its _data function by
// name. For a slot with data rows, init() and cleanup() run around each row.
class tst_DataSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString config = OperatorSettingsFixture::install(m_config.path());
        RefServer::Options options;
        // Fault injection and recording are switched on here for the whole run, because the tests
        // use m_server.fault() and recordedRequests() throughout.
        options.faults = true;
        options.record = true;
        options.configPath = config;
        QVERIFY(m_server.start(options));
    }

    // Leaves no injected fault, recorded request or log text from the test before. Tests rely on
    // this when they index recorded requests from 0 or look for a message in the log. The state of
    // DataSource is not reset here.
    void init()
    {
        QVERIFY(m_server.clearFaults());
        m_server.clearRecordedRequests();
        Log::clear();
    }

    // Waits until the registry is empty, so that a call still under way cannot be counted by the
    // next test. The locals of the test are already gone by now, so a test must itself wait for
    // handlers that point into them.
    void cleanup() { QTRY_COMPARE(DataSource::getInstance()->getActiveCallCount(), 0); }

    // Must run first: the one instance has seen no login yet.
    void defaultsBeforeAnyLogin()
    {
        DataSource *dataSource = DataSource::getInstance();
        QVERIFY(!dataSource->isLoggedIn());
        QVERIFY(dataSource->getClearPassword().isNull());
        QVERIFY(dataSource->getPassword().isNull());
        QCOMPARE(dataSource->getPort(), QStringLiteral("80"));
        QCOMPARE(dataSource->getProtocol(), QStringLiteral("http"));
        QCOMPARE(dataSource->getEnvironment(), QStringLiteral("Production"));
        QCOMPARE(dataSource->getServerName(), QStringLiteral("localhost"));
        QCOMPARE(dataSource->WEBSERVICE,
                 QStringLiteral("http://localhost:80/axis/services/StorageWebService"));
        QCOMPARE(dataSource->UPLOAD_SERVLET, QStringLiteral("http://localhost:80/axis/StorageServlet"));
        // Only the length of the key is checked here, and the next check needs just that encrypt
        // and decrypt undo each other.
        QCOMPARE(DataSource::KEY().size(), 36);
        QCOMPARE(DataSource::decrypt(DataSource::encrypt(QStringLiteral("secret"))),
                 QStringLiteral("secret"));
    }

    void notLoggedInRefusesEveryDispatch_data()
    {
        QTest::addColumn<int>("operation");
        QTest::newRow("callRemote") << 0;
        QTest::newRow("callRemote queued") << 1;
        QTest::newRow("callRemoteDouble") << 2;
        QTest::newRow("callRemoteByteArray") << 3;
        QTest::newRow("callRemoteDoubleByteArray") << 4;
    }

    // Checks that a refusal happens at once: a log message, no registered call, nothing queued and
    // no handler run, not even the fault handler. There is no waiting, so all of this must hold as
    // soon as the dispatch returns.
    void notLoggedInRefusesEveryDispatch()
    {
        QFETCH(int, operation);
        DataSource *dataSource = DataSource::getInstance();
        // Earlier tests may have left a login behind. Logging out makes the row independent of
        // them.
        dataSource->logout();
        Calls calls;
        const QString method = QStringLiteral("getVersion");
        switch (operation) {
        case 0: dataSource->callRemote(QString(), method, calls.fault(), calls.result()); break;
        case 1:
            // The last argument asks for queueing. The queue count checked below shows that the
            // login is tested before a packet is put in the queue.
            dataSource->callRemote(QString(), method, calls.fault(), calls.result(), {}, 30, true,
                                   true);
            break;
        case 2:
            dataSource->callRemoteDouble(QStringLiteral("a"), QStringLiteral("b"), method,
                                         calls.fault(), calls.result());
            break;
        case 3: dataSource->callRemoteByteArray(QString(), method, calls.fault(), calls.result()); break;
        default:
            dataSource->callRemoteDoubleByteArray(QStringLiteral("a"), QStringLiteral("b"), method,
                                                  calls.fault(), calls.result());
        }
        // init() emptied the log, so the message must come from this row's dispatch.
        QVERIFY(Log::read().contains(QStringLiteral("You are not currently logged in.")));
        QCOMPARE(dataSource->getActiveCallCount(), 0);
        QCOMPARE(dataSource->getQueueCallCount(), 0);
        QVERIFY(calls.seen.isEmpty());
    }

    void setServerNameAndProtocol_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("expectedProtocol");
        QTest::addColumn<QString>("expectedPort");
        QTest::addColumn<QString>("expectedWebService");

        const QString base = QStringLiteral("http://base.example:8080/axis/services/StorageWebService");
        // With no server name the port is ignored and the addresses are not rebuilt. The protocol
        // alone changes, so getProtocol() says https while WEBSERVICE still starts with http and
        // port 9443 is dropped in favour of 8080.
        QTest::newRow("empty name: protocol only, addresses kept")
            << QStringLiteral("9443") << QString() << QStringLiteral("https")
            << QStringLiteral("https") << QStringLiteral("8080") << base;
        QTest::newRow("new name only")
            << QString() << QStringLiteral("other.example") << QString() << QStringLiteral("http")
            << QStringLiteral("8080")
            << QStringLiteral("http://other.example:8080/axis/services/StorageWebService");
        QTest::newRow("protocol in capitals")
            << QStringLiteral("81") << QStringLiteral("h") << QStringLiteral("HTTPS")
            << QStringLiteral("https") << QStringLiteral("81")
            << QStringLiteral("https://h:81/axis/services/StorageWebService");
        // An unknown protocol does not reject the whole call: the name and port are still taken
        // over, and http stays from the base address.
        QTest::newRow("unknown protocol ignored")
            << QStringLiteral("82") << QStringLiteral("h") << QStringLiteral("ftp")
            << QStringLiteral("http") << QStringLiteral("82")
            << QStringLiteral("http://h:82/axis/services/StorageWebService");
        // This port is empty but not null, unlike the QString() of the "new name only" row. Both
        // forms must keep the old port.
        QTest::newRow("empty port kept")
            << QString(QLatin1String("")) << QStringLiteral("h2") << QStringLiteral("http")
            << QStringLiteral("http") << QStringLiteral("8080")
            << QStringLiteral("http://h2:8080/axis/services/StorageWebService");
    }

    void setServerNameAndProtocol()
    {
        QFETCH(QString, port);
        QFETCH(QString, serverName);
        QFETCH(QString, protocol);
        QFETCH(QString, expectedProtocol);
        QFETCH(QString, expectedPort);
        QFETCH(QString, expectedWebService);
        DataSource *dataSource = DataSource::getInstance();
        // Every row starts from the same known address, since the values a row keeps come from
        // whatever was set before it.
        dataSource->setServerNameAndProtocol(QStringLiteral("8080"), QStringLiteral("base.example"),
                                             QStringLiteral("http"));
        dataSource->setServerNameAndProtocol(port, serverName, protocol);
        QCOMPARE(dataSource->getProtocol(), expectedProtocol);
        QCOMPARE(dataSource->getPort(), expectedPort);
        QCOMPARE(dataSource->WEBSERVICE, expectedWebService);
        QString servlet = expectedWebService;
        servlet.replace(QStringLiteral("/axis/services/StorageWebService"),
                        QStringLiteral("/axis/StorageServlet"));
        QCOMPARE(dataSource->UPLOAD_SERVLET, servlet);
    }

    void loginSequence_data()
    {
        QTest::addColumn<QString>("loginTestSetting");
        QTest::addColumn<QString>("loginTestError");
        QTest::addColumn<bool>("netEncryption");
        QTest::newRow("true") << QStringLiteral("true") << QString() << true;
        QTest::newRow("TRUE in capitals") << QStringLiteral("TRUE") << QString() << true;
        QTest::newRow("false") << QStringLiteral("false") << QString() << false;
        // Only the word "true", in either case, switches encryption on. Other values that might
        // pass for true, such as "1", leave it off.
        QTest::newRow("1") << QStringLiteral("1") << QString() << false;
        // The setting is "true" here, but the injected error text takes the place of the answer.
        // Encryption must end up off, and the sequence must still go on to its second request.
        QTest::newRow("server error text")
            << QStringLiteral("true") << QStringLiteral("java.lang.Exception: Unknown method loginTest")
            << false;
    }

    // Follows one login from start to end. Two requests go out, loginTest and then
    // isSystemAdministrator, yet the caller's handler runs once, with the answer of the second.
    // The answer of loginTest is seen only through isNetEncryptionEnabled().
    void loginSequence()
    {
        QFETCH(QString, loginTestSetting);
        QFETCH(QString, loginTestError);
        QFETCH(bool, netEncryption);
        QVERIFY(m_server.setSetting(QStringLiteral("loginTest"), loginTestSetting));
        if (!loginTestError.isEmpty()) {
            QVERIFY(m_server.fault(
                {{"target", "loginTest"}, {"action", "error"}, {"text", loginTestError}}));
        }
        DataSource *dataSource = DataSource::getInstance();
        Calls calls;
        // The protocol is passed in capitals and must still give the server's own lower-case
        // address, which is compared below.
        QVERIFY(dataSource->login(DEMO, DEMO, m_server.host(), QString::number(m_server.port()),
                                  QStringLiteral("HTTP"), calls.fault(), calls.result(),
                                  {{QStringLiteral("mine"), 7}}));
        // Stored at once, before any answer.
        QVERIFY(dataSource->isLoggedIn());
        // Two forms are kept: getPassword() gives the MD5 sum that is sent with calls, and
        // getClearPassword() gives the text the user typed.
        QCOMPARE(dataSource->getPassword(), MD5Sum::calcMD5(DEMO));
        QCOMPARE(dataSource->getClearPassword(), DEMO);
        QCOMPARE(dataSource->WEBSERVICE, m_server.webServiceUrl());

        // Handlers run from the event loop, so nothing can have been seen before this wait.
        QTRY_COMPARE(calls.seen.size(), 1);
        QCOMPARE(calls.seen, QStringList{QStringLiteral("result")});
        // The caller gets the answer of "isSystemAdministrator", with its own map.
        QCOMPARE(calls.results, QVariantList{QStringLiteral("false")});
        QCOMPARE(calls.nameValues.value(QStringLiteral("mine")), QVariant(7));
        QCOMPARE(recordedMethods(m_server),
                 (QStringList{QStringLiteral("loginTest"), QStringLiteral("isSystemAdministrator")}));
        QCOMPARE(dataSource->isNetEncryptionEnabled(), netEncryption);
        // The stored sum must be unchanged after the sequence, also in the rows where encryption
        // was switched on.
        QCOMPARE(dataSource->getPassword(), MD5Sum::calcMD5(DEMO));
        QVERIFY(!dataSource->loggedInAsSystemAdministrator());
        // By now both requests and their answers have passed, so this covers whatever the whole
        // sequence wrote to the log.
        QVERIFY(!Log::read().contains(MD5Sum::calcMD5(DEMO)));
    }

    // The server reports a bad password as ordinary result text and not as a SOAP fault. A caller
    // of login() must therefore look at the result itself, as its fault handler will not run.
    void wrongPasswordReachesTheResultCheck()
    {
        DataSource *dataSource = DataSource::getInstance();
        Calls calls;
        dataSource->login(DEMO, QStringLiteral("wrong"), m_server.host(),
                          QString::number(m_server.port()), QString(), calls.fault(),
                          calls.result());
        QTRY_COMPARE(calls.seen.size(), 1);
        // value(0) gives an empty variant if the one handler that ran was the fault handler, so
        // the check then fails cleanly instead of indexing an empty list.
        QVERIFY(calls.results.value(0).toString().contains(QStringLiteral("Invalid login")));
        QVERIFY(!dataSource->isNetEncryptionEnabled());
    }

    // A failure of the first request ends the sequence: the caller gets a single fault and no
    // result.
    void loginConnectionFailureGoesToTheFaultHandler()
    {
        DataSource *dataSource = DataSource::getInstance();
        Calls calls;
        dataSource->login(DEMO, DEMO, m_server.host(), QString::number(closedPort()), QString(),
                          calls.fault(), calls.result());
        QTRY_COMPARE(calls.seen.size(), 1);
        QCOMPARE(calls.seen, QStringList{QStringLiteral("fault")});
        QCOMPARE(calls.faults[0].faultString, QStringLiteral("HTTP request error"));
    }

    void logoutKeepsTheProtectedCopy()
    {
        DataSource *dataSource = DataSource::getInstance();
        // The address is set beforehand because the login below passes no host, port or protocol.
        // Nothing listens on that port, so the login ends quickly in a fault.
        dataSource->setServerNameAndProtocol(QString::number(closedPort()), m_server.host(), {});
        Calls calls;
        dataSource->login(DEMO, QStringLiteral("p\u00e4ss"), QString(), QString(), QString(),
                          calls.fault(), calls.result());
        QTRY_COMPARE(calls.seen.size(), 1);
        dataSource->logout();
        QVERIFY(!dataSource->isLoggedIn());
        QVERIFY(dataSource->getPassword().isNull());
        // After logout the sum is null but the clear password can still be read. The "ä" checks
        // that a character outside ASCII survives being stored and read back.
        QCOMPARE(dataSource->getClearPassword(), QStringLiteral("p\u00e4ss"));
    }

    // The two checks have opposite defaults. A client permission is granted unless its value is
    // "2", so an empty map, a missing name and an odd value all allow. Default security denies
    // whatever the server did not list. The administrator flag overrides both.
    void permissionsAndAdministrator()
    {
        DataSource *dataSource = DataSource::getInstance();
        QVERIFY(!dataSource->loggedInAsSystemAdministrator());
        dataSource->setClientPermissions({});
        QVERIFY(dataSource->hasClientPermission(QStringLiteral("anything")));
        dataSource->setClientPermissions({{QStringLiteral("denied"), QStringLiteral("2")},
                                          {QStringLiteral("allowed"), QStringLiteral("1")},
                                          {QStringLiteral("odd"), QStringLiteral("x")}});
        QVERIFY(!dataSource->hasClientPermission(QStringLiteral("denied")));
        QVERIFY(dataSource->hasClientPermission(QStringLiteral("allowed")));
        QVERIFY(dataSource->hasClientPermission(QStringLiteral("odd")));
        QVERIFY(dataSource->hasClientPermission(QStringLiteral("missing")));

        // The names are taken from the n elements and compared without regard to case, so "Folder"
        // answers for "folder" and "FILE" for "File".
        dataSource->getDefaultSecurityAllowResult(reply(QStringLiteral("<r><n>Folder</n><n>FILE</n></r>")));
        QVERIFY(dataSource->getDefaultSecurityAllow(QStringLiteral("folder")));
        QVERIFY(dataSource->getDefaultSecurityAllow(QStringLiteral("File")));
        QVERIFY(!dataSource->getDefaultSecurityAllow(QStringLiteral("capture")));
        QVERIFY(!dataSource->getDefaultSecurityAllow(QString()));

        // An answer that is not "true" leaves the flag alone.
        for (const QVariant &value : {QVariant(QStringLiteral("false")), QVariant(),
                                      QVariant(QStringLiteral("yes"))})
            dataSource->isSystemAdministratorResult(reply(value));
        QVERIFY(!dataSource->loggedInAsSystemAdministrator());
        // As with loginTest, the word counts in either case. The flag is now set for the whole
        // DataSource.
        dataSource->isSystemAdministratorResult(reply(QStringLiteral("TRUE")));
        QVERIFY(dataSource->loggedInAsSystemAdministrator());
        // Both names were refused a few lines above. The permission map and the list are
        // unchanged, so only the flag can have turned the answers round.
        QVERIFY(dataSource->hasClientPermission(QStringLiteral("denied")));
        QVERIFY(dataSource->getDefaultSecurityAllow(QStringLiteral("capture")));

        // The next login clears the flag again.
        Calls calls;
        // Clearing happens inside login() itself, before any answer, which is why the next check
        // does not wait. It also keeps the flag from leaking into later tests, where names are
        // expected to be denied.
        dataSource->login(DEMO, DEMO, m_server.host(), QString::number(m_server.port()), QString(),
                          calls.fault(), calls.result());
        QVERIFY(!dataSource->loggedInAsSystemAdministrator());
        // Needed for the lifetime of calls: its handlers would otherwise run after it has gone out
        // of scope.
        QTRY_COMPARE(calls.seen.size(), 1);
    }

    void defaultSecurityAllow_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("folderAllowed");
        QTest::addColumn<bool>("logged");
        QTest::newRow("list") << QVariant(QStringLiteral("<a><n>FOLDER</n></a>")) << true << false;
        QTest::newRow("no answer") << QVariant() << false << true;
        QTest::newRow("not XML") << QVariant(QStringLiteral("java.lang.Exception: x")) << false
                                 << true;
    }

    void defaultSecurityAllow()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, folderAllowed);
        QFETCH(bool, logged);
        DataSource *dataSource = DataSource::getInstance();
        // Loads a list to be replaced. "old" must be gone afterwards in every row, which shows
        // that a new answer replaces the list instead of adding to it, and that a missing or
        // unreadable answer empties it.
        dataSource->getDefaultSecurityAllowResult(reply(QStringLiteral("<a><n>old</n></a>")));
        dataSource->getDefaultSecurityAllowResult(reply(answer));
        QCOMPARE(dataSource->getDefaultSecurityAllow(QStringLiteral("folder")), folderAllowed);
        QVERIFY(!dataSource->getDefaultSecurityAllow(QStringLiteral("old")));
        // The message must appear for the failed answers and stay away for a good one, so the
        // row's flag is compared instead of testing for presence alone.
        QCOMPARE(Log::read().contains(
                     QStringLiteral("Could not obtain defaultSecurityAllow.  Setting to false.")),
                 logged);
    }

    void defaultSecurityAllowFromTheServer()
    {
        loginAsDemo();
        DataSource *dataSource = DataSource::getInstance();
        // Empties the list first, so that "capture" can be allowed only by the server's answer.
        dataSource->getDefaultSecurityAllowResult(reply(QVariant()));
        dataSource->getDefaultSecurityAllowRemote(dataSource->sharedFaultHandler());
        QTRY_VERIFY(dataSource->getDefaultSecurityAllow(QStringLiteral("capture")));
    }

    // Checks that the extra handlers given at the end of the argument list run before the caller's
    // own, for a result as well as for a fault, and how one and two texts are passed on.
    void dispatchShapesAndListenerOrder()
    {
        loginAsDemo();
        DataSource *dataSource = DataSource::getInstance();
        Calls calls;
        dataSource->callRemote(QStringLiteral("only"), QStringLiteral("getVersion"), calls.fault(),
                               calls.result(), {{QStringLiteral("key"), QStringLiteral("value")}},
                               30, true, false, false, calls.fault(QStringLiteral("extra fault")),
                               calls.result(QStringLiteral("extra result")));
        QTRY_COMPARE(calls.seen.size(), 2);
        QCOMPARE(calls.seen, (QStringList{QStringLiteral("extra result"), QStringLiteral("result")}));
        QCOMPARE(calls.parameters, std::optional<QStringList>(QStringList{QStringLiteral("only")}));
        QCOMPARE(calls.nameValues.value(QStringLiteral("key")), QVariant(QStringLiteral("value")));

        // Injected only after the first call has been answered, as both calls use getVersion and
        // the first one must succeed.
        QVERIFY(m_server.fault({{"target", "getVersion"}, {"action", "soapFault"}, {"text", "Boom"}}));
        Calls failing;
        dataSource->callRemoteDouble(QStringLiteral("1"), QString(), QStringLiteral("getVersion"),
                                     failing.fault(), failing.result(), {}, 30, true, false, false,
                                     failing.fault(QStringLiteral("extra fault")),
                                     failing.result(QStringLiteral("extra result")));
        QTRY_COMPARE(failing.seen.size(), 2);
        QCOMPARE(failing.seen, (QStringList{QStringLiteral("extra fault"), QStringLiteral("fault")}));
        QCOMPARE(failing.faults[0].faultString, QStringLiteral("Boom"));
        // The missing second text travels as a nil member of a two-element array.
        const QString body =
            m_server.recordedRequests().value(1).value(QStringLiteral("body")).toString();
        // loginAsDemo() sends no request and init() cleared the record, so request 0 is the first
        // callRemote and request 1 is the callRemoteDouble under test. The array size and the nil
        // item are checked together: dropping the empty text would give one element and shift the
        // meaning of the position.
        QVERIFY2(body.contains(QStringLiteral("xsd:string[2]\"")) && body.contains(QStringLiteral(
                     "<item xsi:type=\"xsd:string\">1</item><item xsi:nil=\"true\"/>")),
                 qPrintable(body));
    }

    // A handler is not passed the caller's name-value map directly. It reaches it through the
    // event's source, which is how one handler can serve many calls.
    void handlersFindTheirMapThroughTheSource()
    {
        loginAsDemo();
        QVariant found;
        DataSource::getInstance()->callRemote(
            QString(), QStringLiteral("getVersion"), {},
            [&found](const ResultEvent &event) {
                found = MainCanvas::getSourceObject(QStringLiteral("id"), event.source);
            },
            {{QStringLiteral("id"), QStringLiteral("42")}});
        QTRY_COMPARE(found, QVariant(QStringLiteral("42")));
    }

    // The shared fault handler writes the structured fault, the plain fault text and the endpoint
    // of the service to the log. No result handler is given, as the call is made to fail.
    void sharedFaultHandlerLogsTheFault()
    {
        loginAsDemo();
        QVERIFY(m_server.fault({{"target", "getVersion"}, {"action", "soapFault"}, {"text", "Boom"}}));
        DataSource *dataSource = DataSource::getInstance();
        dataSource->getServerVersion(dataSource->sharedFaultHandler(), {});
        QTRY_VERIFY(Log::read().contains(QStringLiteral("faultString=\"Boom\"")));
        QVERIFY(Log::read().contains(QStringLiteral("Boom\n")));
        QVERIFY(Log::read().contains(QStringLiteral("[StorageWebServiceService endpoint=")));
    }

    // Starts calls in three ways and inspects their records while they are under way, then checks
    // that the registry empties itself. The records are in the order the calls were started.
    void registryRecordsEveryCall()
    {
        loginAsDemo();
        // Holds back every answer for a second, so that the three calls are still open while their
        // records are examined.
        QVERIFY(m_server.fault({{"target", "*"}, {"action", "delay"}, {"seconds", 1}}));
        DataSource *dataSource = DataSource::getInstance();
        QCOMPARE(dataSource->getActiveCallCount(), 0);
        // A null token must be accepted: the lookup finds nothing and the removal does nothing.
        QVERIFY(!DataSource::getMethodCallInProgress(nullptr));
        DataSource::removeMethodCallInProgress(nullptr);

        Calls calls;
        dataSource->getServerVersion(calls.fault(), calls.result());
        dataSource->callRemote(QStringLiteral("x"), QStringLiteral("getVersion"), calls.fault(),
                               calls.result(), {}, 3600, false);
        StorageWebServiceService *service = dataSource->getStorageWebService();
        // Called on the service directly, past the dispatch methods, and with no handlers of this
        // test. It is registered all the same, but adds nothing to calls.
        service->saveFile(DEMO, MD5Sum::calcMD5(DEMO), QString(), QStringLiteral("n.txt"),
                          QStringLiteral("1"), QByteArray("abc"));
        // Queued packets wait and are not calls in progress.
        dataSource->callRemote(QString(), QStringLiteral("getVersion"), calls.fault(),
                               calls.result(), {}, 30, true, true);
        QCOMPARE(dataSource->getActiveCallCount(), 3);
        // Throws the waiting packet away before it is sent. Otherwise its answer would make a
        // third result and upset the counts at the end.
        dataSource->queue().clear();

        const QList<CallObjectPtr> records = dataSource->getMethodCallsInProgress();
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0]->method, QStringLiteral("getVersion"));
        // getServerVersion() chooses this timeout itself, while callRemote passes on what its
        // caller gave, 3600 in the next record.
        QCOMPARE(records[0]->requestTimeout, 5);
        QVERIFY(!records[0]->failoverPrompt);
        QVERIFY(!records[0]->parameters);
        QCOMPARE(records[1]->wsMethod, QStringLiteral("callRemote"));
        QCOMPARE(records[1]->requestTimeout, 3600);
        QCOMPARE(records[1]->parameters->toStringList(), QStringList{QStringLiteral("x")});
        QCOMPARE(records[1]->loginId, DEMO);
        QCOMPARE(records[1]->password, MD5Sum::calcMD5(DEMO));
        QCOMPARE(records[1]->endpointURI, m_server.webServiceUrl());
        QVERIFY(records[1]->request);
        // method holds the name sent through callRemote and wsMethod the service operation that
        // carried it. A direct saveFile has only the latter, so method stays null.
        QVERIFY(records[2]->method.isNull());
        QCOMPARE(records[2]->wsMethod, QStringLiteral("saveFile"));
        // Of the six arguments given to saveFile, the login id and the password are not among the
        // parameters. The remaining four keep their order.
        QCOMPARE(records[2]->parameters->elements(),
                 (QVariantList{QString(), QStringLiteral("n.txt"), QStringLiteral("1"),
                               QByteArray("abc")}));
        // The lookup must return the very same record and not an equal one, since these are
        // compared as pointers.
        QCOMPARE(DataSource::getMethodCallInProgress(records[1]->token), records[1]);

        // The retry list hands out copies.
        DataSource::addPotentialFaultRetries(records[0]);
        // Taken before the list is cleared. It must still hold its one entry afterwards, while a
        // fresh request gives an empty list.
        const QList<CallObjectPtr> retries = DataSource::getPotentialFaultRetries();
        DataSource::clearPotentialFaultRetries();
        QCOMPARE(retries.size(), 1);
        QVERIFY(DataSource::getPotentialFaultRetries().isEmpty());

        // Three calls were open but two results are expected, as the saveFile has no handler here.
        QTRY_COMPARE(calls.results.size(), 2);
        QTRY_COMPARE(dataSource->getActiveCallCount(), 0);
    }

    void saveMethodsRunOnlyOnTheHomeServer_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("refused");
        QTest::newRow("save") << QStringLiteral("saveObjectAsDisplayXML") << true;
        QTest::newRow("SAVE in capitals") << QStringLiteral("SaveThing") << true;
        QTest::newRow("volume") << QStringLiteral("getVolumeList") << true;
        QTest::newRow("other") << QStringLiteral("getVersion") << false;
    }

    // When the current server differs from ORIGINAL_WEBSERVICE, saving methods are refused by an
    // exception thrown from the dispatch itself. The call is then neither registered nor reported
    // to a handler, so callers must catch CallRefusedError.
    void saveMethodsRunOnlyOnTheHomeServer()
    {
        QFETCH(QString, method);
        QFETCH(bool, refused);
        loginAsDemo();
        DataSource *dataSource = DataSource::getInstance();
        const QString home = dataSource->ORIGINAL_WEBSERVICE;
        // Makes the connected server count as a foreign one, while calls still go to the real
        // address in WEBSERVICE.
        dataSource->ORIGINAL_WEBSERVICE = QStringLiteral("http://127.0.0.1:1/axis/services/StorageWebService");
        Calls calls;
        bool thrown = false;
        try {
            dataSource->callRemote(QString(), method, calls.fault(), calls.result());
        } catch (const CallRefusedError &error) {
            thrown = true;
            QVERIFY(error.text().startsWith(QStringLiteral("Save prevented/aborted.")));
        }
        QCOMPARE(thrown, refused);
        // Read before the event loop runs again, so an accepted call is still open and counted.
        QCOMPARE(dataSource->getActiveCallCount(), refused ? 0 : 1);
        // saveFile carries no method name and is never refused.
        StorageWebServiceService *service = dataSource->getStorageWebService();
        service->saveFile(DEMO, MD5Sum::calcMD5(DEMO), QString(), QStringLiteral("h.txt"),
                          QStringLiteral("1"), QByteArray("h"));
        // The address belongs to the shared DataSource, so it is put back before anything else
        // runs.
        dataSource->ORIGINAL_WEBSERVICE = home;
        QTRY_COMPARE(dataSource->getActiveCallCount(), 0);
        // Checked once the registry is empty, so it relies on the handler having run by the time
        // its call is gone from there. The saveFile does not count here.
        QVERIFY(calls.seen.size() == (refused ? 0 : 1));
    }

    // Covers plain network requests, which are tracked apart from SOAP calls. Killing them must
    // cancel the reply at once and drop the dictionary attached to it.
    void streamingRequestsAreTrackedAndKilled()
    {
        DataSource *dataSource = DataSource::getInstance();
        // Keeps the download unfinished, so that the kill has something to cancel.
        QVERIFY(m_server.fault({{"target", "ports"}, {"action", "delay"}, {"seconds", 5}}));
        QNetworkReply *download = NetworkAccess::manager().get(
            QNetworkRequest(QUrl(m_server.baseUrl() + QStringLiteral("/VXImagingClient.ports"))));
        // The test owns the reply and frees it at the end. It is still read after the kill, so
        // killURLRequestsInProgress() must not delete it.
        const std::unique_ptr<QNetworkReply> owner(download);
        DataSource::addURLRequestInProgress(download);
        DataSource::setDictionary(download, {{QStringLiteral("name"), QStringLiteral("a.pdf")}});
        QCOMPARE(MainCanvas::getSourceName(download), QStringLiteral("a.pdf"));
        // An object that was given no dictionary yields null, and so does the reply itself after
        // the kill.
        QVERIFY(!DataSource::getDictionary(this));

        dataSource->killURLRequestsInProgress();
        // No event loop runs in between, so the cancelling has to be complete when the kill
        // returns.
        QVERIFY(download->isFinished());
        QCOMPARE(download->error(), QNetworkReply::OperationCanceledError);
        QVERIFY(!DataSource::getDictionary(download));
        QVERIFY(MainCanvas::getSourceName(download).isNull());
    }

private:
    // Puts DataSource in the logged-in state by setting address and credentials directly. The
    // login sequence is skipped, so no request is sent and recorded requests and call counts start
    // from zero for the test.
    void loginAsDemo()
    {
        DataSource *dataSource = DataSource::getInstance();
        dataSource->setServerNameAndProtocol(QString::number(m_server.port()), m_server.host(),
                                             QStringLiteral("http"));
        dataSource->setLoginIdAndPassword(DEMO, MD5Sum::calcMD5(DEMO));
    }

    // Declared before the server so that it is destroyed after it: the directory holding the
    // configuration stays in place for as long as the server exists.
    QTemporaryDir m_config;
    RefServer m_server;
};

// Runs the tests under a QCoreApplication, which gives the event loop that network replies need
// without requiring a display. The moc output is included below because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(tst_DataSource)
#include "tst_DataSource.moc"
