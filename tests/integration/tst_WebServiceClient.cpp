// The web-service client over real HTTP(S) against refserver: the four operations, the exact
// request, transport and server faults, time-outs, aborts and malformed answers (the last from
// a small hostile server, for the forms refserver never sends).
#include "HostileServer.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "access/DataSource.h"
#include "base/Log.h"
#include "platform/NetworkAccess.h"
#include "platform/OperatorSettings.h"
#include "security/MD5Sum.h"
#include "soap/AbortableHTTPChannel.h"
#include "soap/CompletionToken.h"
#include "soap/StorageWebServiceService.h"

#include <QJsonArray>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

namespace {

// These constants are built during static initialisation, before the test object exists, and are
// shared by all the tests below.
const QString LOGIN = QStringLiteral("demo");
// The requests carry this digest in their password element, so tests can search a fault's text for
// it.
const QString DIGEST = MD5Sum::calcMD5(QStringLiteral("demo"));

// Everything a call reported.
struct Outcome
{
    // Runs parallel to results when listen() fills it; some tests append only to results and leave
    // this empty.
    QStringList resultTypes;
    QVariantList results;
    QList<FaultEvent> faults;
    // A guarded pointer: it turns null when the client is deleted, so keeping it neither extends
    // the client's life nor leaves a dangling address.
    QPointer<StorageWebServiceService> source;

    // Counts results and faults together. A wait for 1 therefore ends on a fault too, and the type
    // check after it fails at once instead of after a time-out.
    int count() const { return int(results.size() + faults.size()); }
};

// Records everything the service reports. Call it before the request is sent. Several services may
// share one outcome, as the abort test does, and their reports then add up.
void listen(StorageWebServiceService *service, const std::shared_ptr<Outcome> &outcome)
{
    // One handler serves all four operations, because the event itself carries the type that tells
    // them apart.
    const ResultHandler onResult = [outcome](const ResultEvent &event) {
        outcome->resultTypes << event.type;
        outcome->results << event.result;
        outcome->source = event.source;
    };
    service->addcallRemoteEventListener(onResult);
    service->addcallRemoteByteArrayEventListener(onResult);
    service->addsaveFileEventListener(onResult);
    service->addgetFileBytesEventListener(onResult);
    service->addStorageWebServiceServiceFaultEventListener([outcome](const FaultEvent &event) {
        outcome->faults << event;
        outcome->source = event.source;
    });
}

// Sends one callRemote through a client of its own and waits until the client is gone, that is
// until the call is over and nothing more can be reported.
std::shared_ptr<Outcome> callAndWaitForTheEnd(const QString &endpoint, const QString &method)
{
    auto outcome = std::make_shared<Outcome>();
    // No owner holds this object: setDeleteWhenDone makes it delete itself, and the guarded
    // pointer below is how the wait notices that.
    auto *service = new StorageWebServiceService(endpoint);
    service->setDeleteWhenDone(true);
    const QPointer<StorageWebServiceService> alive(service);
    listen(service, outcome);
    service->callRemote(LOGIN, DIGEST, method, std::nullopt);
    // On a time-out this only warns and returns what has been reported so far; the caller's own
    // comparisons decide whether the test fails.
    if (!QTest::qWaitFor([&alive] { return alive.isNull(); }, 20000))
        qWarning("the call did not end");
    return outcome;
}

// Gives a port on which a connection is refused. The system picks a free port for the probe, and
// the probe stops listening when it is destroyed on return.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Builds a complete raw HTTP answer. A negative declaredLength means the true body size; a larger
// value than the body promises bytes that never come, which imitates a connection lost in
// mid-answer.
QByteArray httpAnswer(int status, const QByteArray &body, qsizetype declaredLength = -1)
{
    return "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error")
        + "\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(declaredLength < 0 ? body.size() : declaredLength) + "\r\n\r\n" + body;
}

// Wraps the body without escaping or checking it, so a test can put in faults, multiRef elements
// or anything else. It contains no line break, and the column numbers expected in the parser
// messages depend on that.
QByteArray envelope(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soapenv:Envelope xmlns:soapenv="
           "\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsd="
           "\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi="
           "\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
        + body + "</soapenv:Body></soapenv:Envelope>";
}

// The text goes in unescaped, so a caller that wants markup characters as data must escape them
// first.
QByteArray callRemoteReturn(const QByteArray &text)
{
    return envelope("<ns1:callRemoteResponse xmlns:ns1=\"urn:impl\"><callRemoteReturn "
                    "xsi:type=\"xsd:string\">"
                    + text + "</callRemoteReturn></ns1:callRemoteResponse>");
}

// The detail is derived from the text: "first" gives the fault string "first" and the detail
// "first detail". The soapenv prefix is declared only by envelope(), so the fragment has to be
// wrapped by it.
QByteArray soapFault(const QByteArray &text)
{
    return "<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>" + text
        + "</faultstring><detail>" + text + " detail</detail></soapenv:Fault>";
}

// Header names are compared without regard to case, as HTTP requires. An absent header gives a
// null string, which compares equal to an empty one.
QString header(const QJsonObject &request, const QString &name)
{
    const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return QString();
}

} // namespace

// All tests share one refserver and the DataSource singleton. init() resets both before each test
// function and each data row, and a test that installs other operator settings puts the common
// ones back itself.
class tst_WebServiceClient : public QObject
{
    Q_OBJECT

private slots:
    // The settings are installed first because the server is started with the path of the file
    // they were written to. A failure here makes Qt Test skip all the tests.
    void initTestCase()
    {
        m_configPath = OperatorSettingsFixture::install(m_config.path());
        RefServer::Options options;
        // Needed for the fault() rules and for recordedRequests(); the separate TLS server in
        // https() does without both.
        options.faults = true;
        options.record = true;
        options.configPath = m_configPath;
        QVERIFY(m_server.start(options));
    }

    // Also runs between data rows. Without it a fault rule, a recorded request or the closed port
    // of the "refused connection" row would leak into the next one.
    void init()
    {
        QVERIFY(m_server.clearFaults());
        m_server.clearRecordedRequests();
        Log::clear();
        DataSource *dataSource = DataSource::getInstance();
        dataSource->setServerNameAndProtocol(QString::number(m_server.port()), m_server.host(),
                                             QStringLiteral("http"));
        dataSource->setLoginIdAndPassword(LOGIN, DIGEST);
    }

    // Runs after a failed test as well. The comparison is retried while events are processed,
    // since a call that is just ending may need a moment to leave the list.
    void cleanup()
    {
        // Whatever a test did, no call may stay registered.
        QTRY_COMPARE(DataSource::getInstance()->getActiveCallCount(), 0);
    }

    // A round trip: the id that saveFile answers is the input of the two operations that fetch the
    // bytes again, so the steps depend on their order.
    void fourOperationsGiveTypedResults()
    {
        DataSource *dataSource = DataSource::getInstance();
        // Holds each byte value from 0 to 255 once. A zero byte that ends a string early, or a
        // character conversion of the values above 127, would change the content and fail the
        // comparisons.
        QByteArray content(256, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i);

        // saveFile answers the new file's id as text.
        auto saved = std::make_shared<Outcome>();
        StorageWebServiceService *service = dataSource->getStorageWebService();
        listen(service, saved);
        service->saveFile(LOGIN, DIGEST, QString(), QStringLiteral("all bytes.bin"),
                          QStringLiteral("1"), content);
        QTRY_COMPARE(saved->count(), 1);
        QCOMPARE(saved->resultTypes, QStringList{QStringLiteral("SaveFile_result")});
        const QString fileId = saved->results[0].toString();
        // toInt() gives 0 for text that is not a number, so this one check rejects both an error
        // text and an id that is not positive.
        QVERIFY2(fileId.toInt() > 0, qPrintable(fileId));

        // getFileBytes and callRemoteByteArray answer the decoded bytes.
        auto fetched = std::make_shared<Outcome>();
        service = dataSource->getStorageWebService();
        listen(service, fetched);
        QVariant lastResult;
        // The last result is read inside the handler, while the event's source certainly exists.
        // This also shows that it is already set when listeners are called.
        service->addgetFileBytesEventListener([&lastResult](const ResultEvent &event) {
            lastResult = event.source->getFileBytes_lastResult();
        });
        service->getFileBytes(LOGIN, DIGEST, fileId);
        QTRY_COMPARE(fetched->count(), 1);
        QCOMPARE(fetched->resultTypes, QStringList{QStringLiteral("GetFileBytes_result")});
        QCOMPARE(fetched->results[0], QVariant(content));
        QCOMPARE(lastResult, QVariant(content));

        auto scaled = std::make_shared<Outcome>();
        // DataSource creates the client itself here, so listen() cannot be used and the handlers
        // are passed in, the fault handler before the result handler.
        dataSource->callRemoteDoubleByteArray(
            fileId, QStringLiteral("100"), QStringLiteral("getEncodedFileScaled"),
            [scaled](const FaultEvent &event) { scaled->faults << event; },
            [scaled](const ResultEvent &event) {
                scaled->resultTypes << event.type;
                scaled->results << event.result;
            });
        QTRY_COMPARE(scaled->count(), 1);
        QCOMPARE(scaled->resultTypes, QStringList{QStringLiteral("CallRemoteByteArray_result")});
        // At a scale of "100" the bytes must come back unchanged, although they are no image.
        QCOMPARE(scaled->results[0], QVariant(content));

        // callRemote answers text.
        auto version = std::make_shared<Outcome>();
        dataSource->callRemote(
            QString(), QStringLiteral("getVersion"),
            [version](const FaultEvent &event) { version->faults << event; },
            [version](const ResultEvent &event) {
                version->resultTypes << event.type;
                version->results << event.result;
            });
        QTRY_COMPARE(version->count(), 1);
        QCOMPARE(version->resultTypes, QStringList{QStringLiteral("CallRemote_result")});
        // The variant's type is checked as well, so an answer delivered as a byte array would not
        // pass for text.
        QCOMPARE(version->results[0].typeId(), int(QMetaType::QString));
        QVERIFY(!version->results[0].toString().isEmpty());
    }

    // The body is compared as one string, so a change in attribute order, white space, prefixes or
    // escaping fails here even if the XML means the same.
    void requestOnTheWireIsExact()
    {
        auto outcome = std::make_shared<Outcome>();
        // Contains angle brackets, an ampersand, both kinds of quote and a non-ASCII letter. In
        // the expected body the brackets and the ampersand are entities, the quotes stay as they
        // are and the accented letter becomes &#233;.
        const QString document = QStringLiteral("<n id='1' name=\"a & b\">caf\u00e9</n>");
        // No fault handler is given and a fault would not be counted, so a failed call shows up as
        // a wait that runs out.
        DataSource::getInstance()->callRemote(
            document, QStringLiteral("getVersion"), {},
            [outcome](const ResultEvent &event) { outcome->results << event.result; });
        QTRY_COMPARE(outcome->count(), 1);

        const QList<QJsonObject> requests = m_server.recordedRequests();
        // init() has emptied the record, so exactly one entry is expected. The check also guards
        // the access to requests[0] that follows.
        QCOMPARE(requests.size(), 1);
        const QJsonObject &request = requests[0];
        QCOMPARE(request.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(request.value(QStringLiteral("path")).toString(),
                 QStringLiteral("/axis/services/StorageWebService"));
        // The value differs from request to request, so only its form is checked: "r=" and exactly
        // 13 digits, with nothing before or after.
        QVERIFY(QRegularExpression(QStringLiteral("^r=\\d{13}$"))
                    .match(request.value(QStringLiteral("query")).toString())
                    .hasMatch());
        // The header has to be present with a pair of quotation marks as its value; an empty value
        // would not match.
        QCOMPARE(header(request, QStringLiteral("SOAPAction")), QStringLiteral("\"\""));
        QCOMPARE(header(request, QStringLiteral("Content-Type")),
                 QStringLiteral("text/xml; charset=utf-8"));
        // Only the storage namespace and the digest are computed. The single parameter appears as
        // an array of size 1 with one item.
        const QString expected =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope"
                           " xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
                           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                           "<soapenv:Body><ns1:callRemote soapenv:encodingStyle="
                           "\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:ns1=\"")
            + OperatorSettings::instance().storageNamespace()
            + QStringLiteral("\"><loginId xsi:type=\"xsd:string\">demo</loginId>"
                             "<password xsi:type=\"xsd:string\">")
            + DIGEST
            + QStringLiteral("</password><method xsi:type=\"xsd:string\">getVersion</method>"
                             "<parameters soapenc:arrayType=\"xsd:string[1]\""
                             " xsi:type=\"ns2:ArrayOf_xsd_string\" xmlns:ns2="
                             "\"http://localhost:8080/axis/services/StorageWebService\""
                             " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                             "<item xsi:type=\"xsd:string\">&lt;n id='1' name=\"a &amp; b\"&gt;"
                             "caf&#233;&lt;/n&gt;</item></parameters></ns1:callRemote>"
                             "</soapenv:Body></soapenv:Envelope>");
        QCOMPARE(request.value(QStringLiteral("body")).toString(), expected);
    }

    // A null first parameter drops the whole list: the second one is not sent although it has a
    // value, and the parameters element is marked nil instead of holding an empty array.
    void absentParametersAreNotSent()
    {
        auto outcome = std::make_shared<Outcome>();
        DataSource::getInstance()->callRemoteDouble(
            QString(), QStringLiteral("ignored second"), QStringLiteral("getVersion"), {},
            [outcome](const ResultEvent &event) {
                outcome->results << event.result;
                outcome->source = event.source;
                // A failed QVERIFY in a lambda leaves only the lambda, but the test is still
                // marked as failed.
                QVERIFY(!event.source->getParameters().has_value());
            });
        QTRY_COMPARE(outcome->count(), 1);
        // value(0) gives an empty object if nothing was recorded, so that case ends in a failed
        // check instead of an access out of range.
        const QString body =
            m_server.recordedRequests().value(0).value(QStringLiteral("body")).toString();
        QVERIFY2(body.contains(QStringLiteral("<parameters xsi:nil=\"true\"/>")), qPrintable(body));
        QVERIFY(!body.contains(QStringLiteral("ignored second")));
    }

    // Covers the second way to make a call: the request is stored first, and callRemote_send()
    // then sends what is stored, without arguments.
    void requestHoldersSendAndNotify()
    {
        auto *service = new StorageWebServiceService(m_server.webServiceUrl());
        service->setDeleteWhenDone(true);
        const QPointer<StorageWebServiceService> alive(service);
        QStringList changes;
        connect(service, &StorageWebServiceService::propertyChange, this,
                [&changes](const QString &property, const QVariant &, const QVariant &) {
                    changes << property;
                });
        const CallRemote_request request{LOGIN, DIGEST, QStringLiteral("getVersion"), std::nullopt};
        service->setCallRemote_request_var(request);
        service->setCallRemote_request_var(request); // the same value: no notification
        QCOMPARE(service->callRemote_request_var(), request);
        auto outcome = std::make_shared<Outcome>();
        listen(service, outcome);
        service->callRemote_send();
        // Waiting for the client's end, not just for the result, makes sure that an extra
        // notification would already be in the list.
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(outcome->resultTypes, QStringList{QStringLiteral("CallRemote_result")});
        // Setting the request twice yields one entry because the second value was equal; the last
        // result follows when the answer arrives.
        QCOMPARE(changes, (QStringList{QStringLiteral("callRemote_request_var"),
                                       QStringLiteral("callRemote_lastResult")}));
    }

    // An empty rule means that refserver gets no fault to play. The time-out is in seconds and is
    // passed to the call.
    void refserverFaults_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("faultCode");
        QTest::addColumn<QString>("faultString");

        const QString request = QStringLiteral("Server.Error.Request");
        QTest::newRow("refused connection")
            << QJsonObject() << true << 30 << request << QStringLiteral("HTTP request error");
        // The answer is held back for 3 seconds against a time-out of 1 second, so the client must
        // give up first.
        QTest::newRow("no answer within the time-out")
            << QJsonObject{{"target", "getVersion"}, {"action", "delay"}, {"seconds", 3}} << false
            << 1 << QStringLiteral("Client.Error.RequestTimeout")
            << QStringLiteral("Request timed out");
        QTest::newRow("closed without an answer")
            << QJsonObject{{"target", "getVersion"}, {"action", "close"}} << false << 30 << request
            << QStringLiteral("HTTP request error");
        // Although the HTTP status is 500, the code and string come from the fault in the body,
        // not from the transport error used for the other rows.
        QTest::newRow("SOAP fault with HTTP 500")
            << QJsonObject{{"target", "getVersion"}, {"action", "soapFault"}, {"text", "Boom"}}
            << false << 30 << QStringLiteral("soapenv:Server") << QStringLiteral("Boom");
    }

    void refserverFaults()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(bool, refused);
        QFETCH(int, timeout);
        QFETCH(QString, faultCode);
        QFETCH(QString, faultString);
        if (!rule.isEmpty())
            QVERIFY(m_server.fault(rule));
        DataSource *dataSource = DataSource::getInstance();
        // Redirects the shared DataSource to a port without a listener; init() points it back to
        // refserver before the next row.
        if (refused)
            dataSource->setServerNameAndProtocol(QString::number(closedPort()), m_server.host(), {});

        auto outcome = std::make_shared<Outcome>();
        StorageWebServiceService *service = dataSource->getStorageWebService();
        const QPointer<StorageWebServiceService> alive(service);
        listen(service, outcome);
        service->callRemote(LOGIN, DIGEST, QStringLiteral("getVersion"), std::nullopt, timeout);
        // The call is registered by the time callRemote() returns, before the event loop has run.
        QCOMPARE(dataSource->getActiveCallCount(), 1);
        // The client is gone once the call is over: nothing can be reported after that.
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 15000);
        QCOMPARE(outcome->count(), 1);
        QCOMPARE(outcome->faults.size(), 1);
        const FaultEvent &fault = outcome->faults[0];
        QCOMPARE(fault.type, QStringLiteral("fault"));
        QCOMPARE(fault.faultCode, faultCode);
        QCOMPARE(fault.faultString, faultString);
        // Compared without a retry: once the client is gone its record must be gone too.
        QCOMPARE(dataSource->getActiveCallCount(), 0);
        if (faultCode == QLatin1String("Server.Error.Request")) {
            // The detail names the endpoint, without the cache-busting parameter.
            QVERIFY2(fault.faultDetail.contains(QStringLiteral(". URL: ") + dataSource->WEBSERVICE),
                     qPrintable(fault.faultDetail));
            QVERIFY(!fault.faultDetail.contains(QStringLiteral("r=")));
        }
        // The digest was part of the request, and the fault detail must not repeat it.
        QVERIFY(!fault.faultDetail.contains(DIGEST));
    }

    // Each row gives the raw bytes the server sends, the fault strings expected in order, a part
    // of the first fault's detail and the expected result. An invalid variant means that no result
    // may be reported.
    void malformedAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("faultStrings");
        QTest::addColumn<QString>("detailPart");
        QTest::addColumn<QVariant>("result");

        const QStringList transport{QStringLiteral("HTTP request error")};
        // Builds the full fault string around a reason: "it is empty" becomes "The server's answer
        // could not be read: it is empty."
        const auto unreadable = [](const char *reason) {
            return QStringList{QStringLiteral("The server's answer could not be read: ")
                               + QLatin1String(reason) + QLatin1Char('.')};
        };
        // Without a SOAP fault in the body, a status of 500 is reported as a transport error, with
        // the status in the detail.
        QTest::newRow("HTTP 500 without a fault")
            << httpAnswer(500, "<html>Internal error</html>") << transport
            << QStringLiteral("HTTP status 500") << QVariant();
        QTest::newRow("body not XML")
            << httpAnswer(200, "java.lang.NullPointerException")
            << QStringList{QStringLiteral("The server's answer could not be read: it is not a "
                                          "SOAP response (Start tag expected at line 1, column 1).")}
            << QStringLiteral("The answer begins: java.lang.NullPointerException") << QVariant();
        // The cut after 200 bytes falls inside the opening Envelope tag. The declared length
        // matches the shortened body, so HTTP is satisfied and only the XML parser complains, at
        // column 200 of the single line.
        QTest::newRow("truncated envelope")
            << httpAnswer(200, callRemoteReturn("cut").left(200))
            << QStringList{QStringLiteral("The server's answer could not be read: it is not a "
                                          "SOAP response (Premature end of document at line 1, "
                                          "column 200).")}
            << QStringLiteral("not a SOAP response") << QVariant();
        const QByteArray full = callRemoteReturn("whole");
        // Here 100 bytes are sent but the full size is declared, so the transfer itself fails and
        // the parser's message does not appear, unlike in the truncated row.
        QTest::newRow("closed in the middle of the answer")
            << httpAnswer(200, full.left(100), full.size()) << transport << QString() << QVariant();
        // Each fault in the body gives a fault event of its own, in document order; the detail is
        // checked for the first one only.
        QTest::newRow("two faults in one body")
            << httpAnswer(500, envelope(soapFault("first") + soapFault("second")))
            << QStringList{QStringLiteral("first"), QStringLiteral("second")}
            << QStringLiteral("first detail") << QVariant();
        // The return element is empty and refers by href to an element outside the response. The
        // client must follow the reference, and the spaces around " referenced " must be gone from
        // the result.
        QTest::newRow("multiRef answer")
            << httpAnswer(200, envelope("<ns1:callRemoteResponse xmlns:ns1=\"urn:x\">"
                                        "<callRemoteReturn href=\"#id0\"/></ns1:callRemoteResponse>"
                                        "<multiRef id=\"id0\" soapenc:root=\"0\" xmlns:soapenc="
                                        "\"http://schemas.xmlsoap.org/soap/encoding/\" "
                                        "xsi:type=\"xsd:string\"> referenced </multiRef>"))
            << QStringList() << QString() << QVariant(QStringLiteral("referenced"));
        // 30 MiB of text, which must arrive whole as a normal result.
        const QByteArray huge(30 * 1024 * 1024, 'x');
        QTest::newRow("empty body")
            << httpAnswer(200, QByteArray()) << unreadable("it is empty") << QString() << QVariant();
        QTest::newRow("huge answer")
            << httpAnswer(200, callRemoteReturn(huge)) << QStringList() << QString()
            << QVariant(QString::fromLatin1(huge));
    }

    void malformedAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, faultStrings);
        QFETCH(QString, detailPart);
        QFETCH(QVariant, result);
        // A new server for each row, given to the client as its endpoint directly, so DataSource
        // plays no part here.
        HostileServer canned;
        QVERIFY(canned.start());
        canned.answer(QStringLiteral("anything"), HostileServer::raw(answer));
        const std::shared_ptr<Outcome> outcome =
            callAndWaitForTheEnd(canned.webServiceUrl(), QStringLiteral("anything"));
        // An unexpected result fails here too, and the size check guards the access to results[0]
        // below.
        QCOMPARE(outcome->results.size(), result.isValid() ? 1 : 0);
        // QVERIFY reports only the expression on failure, not the two values, which can be 30 MiB
        // each.
        if (result.isValid())
            QVERIFY(outcome->results[0] == result);
        QStringList strings;
        for (const FaultEvent &fault : outcome->faults)
            strings << fault.faultString;
        // Must come before the detail check: rows with a detail part expect at least one fault, so
        // faults[0] exists once this has passed.
        QCOMPARE(strings, faultStrings);
        if (!detailPart.isEmpty())
            QVERIFY2(outcome->faults[0].faultDetail.contains(detailPart),
                     qPrintable(outcome->faults[0].faultDetail));
    }

    void abortedCallsReportNothing()
    {
        // The delay keeps both getVersion calls unanswered while they are being killed.
        QVERIFY(m_server.fault({{"target", "getVersion"}, {"action", "delay"}, {"seconds", 2}}));
        DataSource *dataSource = DataSource::getInstance();
        auto outcome = std::make_shared<Outcome>();
        QList<QPointer<StorageWebServiceService>> services;
        // The two calls to be killed are next to each other on purpose: a loop that removes a
        // record and then steps on would miss the second one.
        for (const QString &method : {QStringLiteral("getVersion"), QStringLiteral("getVersion"),
                                      QStringLiteral("isSystemAdministrator")}) {
            StorageWebServiceService *service = dataSource->getStorageWebService();
            listen(service, outcome);
            service->callRemote(LOGIN, DIGEST, method, std::nullopt);
            services << service;
        }
        // All three calls count as active, whether their request has gone out or is still waiting
        // for its turn.
        QCOMPARE(dataSource->getActiveCallCount(), 3);
        // Two adjacent records of the method go; the other call goes on.
        dataSource->killCalls(QStringLiteral("getVersion"));
        // Checked at once, so killCalls() has to remove the records before it returns. It also
        // ensures that the entry read next exists.
        QCOMPARE(dataSource->getActiveCallCount(), 1);
        QCOMPARE(dataSource->getMethodCallsInProgress().value(0)->method,
                 QStringLiteral("isSystemAdministrator"));
        // Aborted clients must delete themselves just like the one that gets its answer.
        QTRY_VERIFY(services[0].isNull() && services[1].isNull() && services[2].isNull());
        // All three clients share this outcome, so one result and no fault prove that the aborted
        // calls stayed silent.
        QCOMPARE(outcome->results, QVariantList{QStringLiteral("false")});
        QCOMPARE(outcome->faults.size(), 0);
    }

    // Works on the channel below the client. With the default of one call at a time the later
    // channels would wait for their turn and the timing would not hold, hence the setting of 3.
    void channelTimeOutsAndLoader()
    {
        // The three channels run side by side.
        OperatorSettingsFixture::install(m_config.path(), {{QStringLiteral("maxConcurrentCalls"), QStringLiteral("3")}});
        QVERIFY(m_server.fault({{"target", "getVersion"}, {"action", "delay"}, {"seconds", 2}}));
        const auto send = [this](AbortableHTTPChannel &channel, int *completions, int *faults) {
            sendGetVersion(channel, completions, faults);
        };

        // A request time-out of 30 seconds gives the transfer an idle time-out of 30000 ms.
        AbortableHTTPChannel closed(QStringLiteral("direct_http_channel"));
        // A channel has no loader until its request goes out; the turn-taking tests rely on this
        // to see what has been sent.
        QVERIFY(!closed.getLoader());
        int closedCompletions = 0;
        int closedFaults = 0;
        send(closed, &closedCompletions, &closedFaults);
        QCOMPARE(closed.getLoader()->reply()->request().transferTimeout(), 30000);

        // The late answer to a timed-out request is never reported.
        AbortableHTTPChannel timed(QStringLiteral("direct_http_channel"));
        // Shorter than the server's delay of 2 seconds, so the fault comes about a second before
        // the answer would.
        timed.setRequestTimeout(1);
        int timedCompletions = 0;
        int timedFaults = 0;
        send(timed, &timedCompletions, &timedFaults);
        QTRY_COMPARE_WITH_TIMEOUT(timedFaults, 1, 5000);

        // Closing the loader aborts without a report.
        closed.getLoader()->close();
        QVERIFY(!closed.isPending());

        // A third request, answered after both late answers were due.
        AbortableHTTPChannel later(QStringLiteral("direct_http_channel"));
        int laterCompletions = 0;
        int laterFaults = 0;
        // Sent about 1 second after the others and delayed by 2 seconds itself, it completes at
        // about 3 seconds, while the late answers were due at about 2. Waiting for it gives a
        // wrong report time to show.
        send(later, &laterCompletions, &laterFaults);
        QTRY_COMPARE_WITH_TIMEOUT(laterCompletions, 1, 10000);
        // The counters are read again after the wait: the timed-out channel must still have its
        // single fault, and the closed one nothing.
        QCOMPARE(timedCompletions, 0);
        QCOMPARE(timedFaults, 1);
        QCOMPARE(closedCompletions + closedFaults, 0);
        OperatorSettingsFixture::install(m_config.path());
    }

    // A request waits for its turn before anything of it goes out, and its time-out counts
    // from then: a 1 s call behind a slow one still gets its answer.
    void callsToOneServerTakeTurns_data()
    {
        // 0 installs no setting at all, which tests the default, not a configured value of zero.
        QTest::addColumn<int>("allowed");
        QTest::newRow("one at a time by default") << 0;
        QTest::newRow("two, as the operator allows") << 2;
    }
    void callsToOneServerTakeTurns()
    {
        QFETCH(int, allowed);
        OperatorSettingsFixture::install(
            m_config.path(),
            allowed > 0 ? QMap<QString, QString>{{QStringLiteral("maxConcurrentCalls"), QString::number(allowed)}}
                        : QMap<QString, QString>{});
        QVERIFY(m_server.clearFaults());
        // The rule is limited to three requests, one for each channel, and holds every answer back
        // for 1.5 seconds.
        QVERIFY(m_server.fault({{"target", "getVersion"}, {"action", "delay"}, {"seconds", 1.5}, {"count", 3}}));
        AbortableHTTPChannel a(QStringLiteral("a"));
        AbortableHTTPChannel b(QStringLiteral("b"));
        AbortableHTTPChannel c(QStringLiteral("c"));
        const std::array<AbortableHTTPChannel *, 3> channels{&a, &b, &c};
        std::array<int, 3> completions{};
        std::array<int, 3> faults{};
        for (int i = 0; i < 3; ++i) {
            // The 2 seconds prove when the clock starts. One at a time, the third answer comes
            // about 4.5 seconds after sending began, so a time-out counted from send() would have
            // expired, while one counted from its turn has half a second left.
            channels[i]->setRequestTimeout(i == 0 ? 30 : 2);
            sendGetVersion(*channels[i], &completions[i], &faults[i]);
        }
        // Counts the channels whose request has gone out, recognised by their loader.
        const auto sent = [&channels] {
            return int(std::count_if(channels.begin(), channels.end(),
                                     [](const AbortableHTTPChannel *channel) { return channel->getLoader() != nullptr; }));
        };
        // The setting 0 gives 1 and 2 gives 2. This is checked before the event loop runs, so no
        // first answer can have freed a turn yet.
        QCOMPARE(sent(), qMax(allowed, 1));
        QTRY_COMPARE_WITH_TIMEOUT(completions[0], 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(completions[1] + completions[2], 2, 10000);
        QCOMPARE(faults, (std::array<int, 3>{}));
        OperatorSettingsFixture::install(m_config.path());
    }

    void nextCallIsOnItsWayBeforeAnAnswerIsRead()
    {
        // One at a time: the second call waits for the first one's answer, not for its reading.
        AbortableHTTPChannel first(QStringLiteral("first"));
        AbortableHTTPChannel second(QStringLiteral("second"));
        int completions[2] = {};
        int faults[2] = {};
        bool secondSentBeforeFirstRead = false;
        // The callback runs while the first answer is being handed over and notes whether the
        // second request has left by then. Looking only after the wait would not show the order.
        sendGetVersion(first, &completions[0], &faults[0],
                       [&] { secondSentBeforeFirstRead = second.getLoader() != nullptr; });
        sendGetVersion(second, &completions[1], &faults[1]);
        // The first request holds the only turn, so the second must not have started.
        QVERIFY(!second.getLoader());
        QTRY_COMPARE_WITH_TIMEOUT(completions[0], 1, 10000);
        QVERIFY(secondSentBeforeFirstRead);
        QTRY_COMPARE_WITH_TIMEOUT(completions[1], 1, 10000);
        QCOMPARE(faults[0] + faults[1], 0);
    }

    void https_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("untrusted certificate") << false;
        QTest::newRow("certificate trusted by the operator setting") << true;
    }

    // Uses a TLS server of its own. Both rows make the same call and differ only in whether the
    // operator settings name that server's certificate.
    void https()
    {
        QFETCH(bool, trusted);
        RefServer secure;
        RefServer::Options options;
        options.tls = true;
        options.configPath = m_configPath;
        QVERIFY(secure.start(options));
        // A separate directory keeps these settings apart from the common ones, whose path the
        // shared server was given.
        QTemporaryDir settings;
        OperatorSettingsFixture::install(
            settings.path(),
            {{QStringLiteral("trustedCertificates"), trusted ? secure.certificateFile() : QString()}});
        // Reloaded after each change of the settings in this test, so that the network layer takes
        // up the new list of certificates.
        NetworkAccess::reload();

        const std::shared_ptr<Outcome> outcome =
            callAndWaitForTheEnd(secure.webServiceUrl(), QStringLiteral("loginTest"));

        // The common settings come back before the checks, because a failed QCOMPARE leaves the
        // function and would pass this set-up on to later tests.
        OperatorSettingsFixture::install(m_config.path());
        NetworkAccess::reload();
        QCOMPARE(outcome->count(), 1);
        if (trusted) {
            QCOMPARE(outcome->results, QVariantList{QStringLiteral("true")});
        } else {
            // A certificate that is not accepted has a fault code of its own, apart from the
            // general request error, and the detail names the endpoint.
            QCOMPARE(outcome->faults[0].faultCode, QStringLiteral("Channel.Security.Error"));
            QVERIFY(outcome->faults[0].faultDetail.contains(secure.webServiceUrl()));
        }
    }

private:
    // Sends a getVersion call through a bare channel, without the client or DataSource. The
    // counters are kept as plain pointers, so they must outlive every callback of the channel.
    void sendGetVersion(AbortableHTTPChannel &channel, int *completions, int *faults,
                        std::function<void()> onComplete = {})
    {
        HttpRequestMessage message;
        message.url = m_server.webServiceUrl();
        message.httpHeaders.insert(QStringLiteral("SOAPAction"), QStringLiteral("\"\""));
        message.body = SoapEnvelopeWriter::writeRequest(
            QStringLiteral("callRemote"), OperatorSettings::instance().storageNamespace(),
            BaseStorageWebServiceService::implNamespace(),
            {{QStringLiteral("loginId"), SoapPart::Type::String, LOGIN},
             {QStringLiteral("password"), SoapPart::Type::String, DIGEST},
             {QStringLiteral("method"), SoapPart::Type::String, QStringLiteral("getVersion")}});
        channel.send(message,
                     [completions, onComplete](const HttpResponse &) {
                         // The counter goes up before onComplete runs, so the callback already
                         // sees this completion counted.
                         ++*completions;
                         if (onComplete)
                             onComplete();
                     },
                     [faults](const FaultRecord &) { ++*faults; });
    }

    // Members are destroyed in reverse order, so this directory, declared first, is removed only
    // after the server that was started with a file in it.
    QTemporaryDir m_config;
    QString m_configPath;
    RefServer m_server;
};

// Runs the tests on a QCoreApplication: the network code needs an event loop, but no display.
QTEST_GUILESS_MAIN(tst_WebServiceClient)
#include "tst_WebServiceClient.moc"
