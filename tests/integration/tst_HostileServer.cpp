// The client against a broken or malicious server (a small server inside the test): answers
// nested too deep, huge answers with and without a length (also while the client is busy),
// references that multiply, redirects, answers that are no answers, icons of huge pixel sizes,
// bad ports wherever a port comes from, an http alternative behind an https home, and line
// feeds, bidi overrides and markup in server texts. Every row ends in its own clear error: no
// crash, no freeze, and for the size rows a bounded peak memory (read from this process's own
// VmHWM).
#include "HostileServer.h"
#include "LoginDriver.h"
#include "OperatorSettingsFixture.h"
#include "PeakMemory.h"
#include "RecordingPresenter.h"
#include "TemporaryStorageHost.h"
#include "access/DataSource.h"
#include "access/LoginFlow.h"
#include "base/Alert.h"
#include "base/Log.h"
#include "headless/HeadlessPresenter.h"
#include "security/MD5Sum.h"
#include "security/PasswordProtection.h"
#include "window/LoginPopup.h"
#include "window/MainCanvas.h"
#include "backup/BatchUpload.h"
#include "tabs/StatusLine.h"
#include "tabs/VXBackupCaptureView.h"
#include "soap/FaultEvent.h"
#include "soap/ResultEvent.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(HostileServer::Answer)

namespace {

using PeakMemory::MiB;
// Peak memory allowed while a hostile answer is refused.
constexpr qint64 PEAK_LIMIT = 150 * MiB;
const QString UNREADABLE = QStringLiteral("The server's answer could not be read: ");

HostileServer::Answer typed(const QByteArray &contentType, const QByteArray &body)
{
    HostileServer::Answer answer;
    answer.contentType = contentType;
    answer.body = body;
    return answer;
}

HostileServer::Answer generated(qint64 bytes, bool declareLength)
{
    HostileServer::Answer answer;
    answer.generatedBytes = bytes;
    answer.declareLength = declareLength;
    return answer;
}

QByteArray soapFault(const QByteArray &detail)
{
    return "<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>boom</faultstring>"
           "<detail>"
        + detail + "</detail></soapenv:Fault>";
}

QString deepText(int depth, const QByteArray &root, const QByteArray &inner = {})
{
    return QString::fromUtf8('<' + root + '>' + HostileServer::nested(depth, "e", inner) + "</"
                             + root + '>');
}

void verifyPeakMemory()
{
    const qint64 peak = PeakMemory::peak();
    qInfo("peak memory: %lld MiB", peak / MiB);
    if (PeakMemory::CHECKED)
        QVERIFY2(peak > 0 && peak < PEAK_LIMIT, qPrintable(QString::number(peak / MiB)));
}

// What reading an answer costs beyond what the process held before: the rows before leave
// freed memory that the allocator keeps, which the process's peak would count again.
void verifyMemoryGrowth(qint64 residentBefore, qint64 limit)
{
    const qint64 growth = PeakMemory::peak() - residentBefore;
    qInfo("peak memory: %lld MiB above the %lld MiB held before", growth / MiB, residentBefore / MiB);
    if (PeakMemory::CHECKED)
        QVERIFY2(growth < limit, qPrintable(QString::number(growth / MiB)));
}

struct CallOutcome
{
    bool ended = false;
    QString faultString;
    QVariant result;
};

// A callRemote answer whose return is an array of `uses` references to one text of `size`
// characters.
HostileServer::Answer sharedText(int uses, qint64 size)
{
    const QByteArray item = "<item href=\"#t\"/>";
    return HostileServer::envelope(
        "<ns1:callRemoteResponse xmlns:ns1=\"urn:x\"><callRemoteReturn soapenc:arrayType="
        "\"xsd:string["
        + QByteArray::number(uses) + "]\">" + item.repeated(uses)
        + "</callRemoteReturn></ns1:callRemoteResponse><multiRef id=\"t\" soapenc:root=\"0\" "
          "xsi:type=\"xsd:string\">"
        + QByteArray(size, 'x') + "</multiRef>");
}

HostileServer::Answer redirect(int status, const QByteArray &location)
{
    return HostileServer::raw("HTTP/1.1 " + QByteArray::number(status) + " Elsewhere\r\nLocation: "
                              + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// Starts the call and records how it ended.
std::shared_ptr<CallOutcome> startCall(const QString &call)
{
    auto outcome = std::make_shared<CallOutcome>();
    const FaultHandler onFault = [outcome](const FaultEvent &event) {
        outcome->ended = true;
        outcome->faultString = event.faultString;
    };
    const ResultHandler onResult = [outcome](const ResultEvent &event) {
        outcome->ended = true;
        outcome->result = event.result;
    };
    DataSource *dataSource = DataSource::getInstance();
    if (call == QLatin1String("callRemoteByteArray"))
        dataSource->callRemoteByteArray(QString(), QStringLiteral("getVersion"), onFault, onResult);
    else if (call == QLatin1String("getBroadcastMessages"))
        dataSource->getBroadcastMessages(onFault, onResult);
    else
        dataSource->callRemote(QString(), QStringLiteral("getVersion"), onFault, onResult);
    return outcome;
}

// A hostile server on a thread of its own, as a server on another machine: it goes on sending
// while the client's thread is busy.
class ServerThread
{
public:
    explicit ServerThread(const std::function<void(HostileServer &)> &setUp)
    {
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_context,
            [this, setUp] {
                m_server = new HostileServer;
                m_started = m_server->start();
                setUp(*m_server);
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(m_context, [this] { delete m_server; },
                                  Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    bool started() const { return m_started; }
    quint16 port() const { return m_server->port(); }
    qint64 sent() const { return m_server->generatedBytesSent(); }

private:
    QThread m_thread;
    QObject *m_context = new QObject;
    HostileServer *m_server = nullptr;
    bool m_started = false;
};

} // namespace

class tst_HostileServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void remoteCallAnswers_data();
    void remoteCallAnswers();
    void answersStayCappedWhileTheClientIsBusy_data();
    void answersStayCappedWhileTheClientIsBusy();
    void iconsBeyondTheBoundsAreNotDecoded_data();
    void iconsBeyondTheBoundsAreNotDecoded();
    void textsInsideAnswers_data();
    void textsInsideAnswers();
    void folderTreeOf100000FoldersIsRead();
    void badPortOrHost_data();
    void badPortOrHost();
    void alternativeAddresses_data();
    void alternativeAddresses();
    void serverTextsStayOneLineAndPlain();

private:
    void pointAtServer(quint16 port = 0);

    QTemporaryDir m_config;
    HostileServer m_server;
    // Where redirects point.
    HostileServer m_elsewhere;
    std::unique_ptr<TemporaryStorageHost> m_host;
    std::unique_ptr<RecordingPresenter> m_presenter;
    std::unique_ptr<MainCanvas> m_canvas;
};

void tst_HostileServer::initTestCase()
{
    OperatorSettingsFixture::install(m_config.path());
    QVERIFY(m_server.start());
    QVERIFY(m_elsewhere.start());
}

void tst_HostileServer::init()
{
    DataSource::getInstance()->logout();
    m_host = std::make_unique<TemporaryStorageHost>();
    m_presenter = std::make_unique<RecordingPresenter>();
    m_canvas = std::make_unique<MainCanvas>(MainCanvas::Start::ProfileOnly);
    Log::clear();
}

void tst_HostileServer::cleanup()
{
    m_canvas.reset();
    QTRY_VERIFY_WITH_TIMEOUT(DataSource::getInstance()->getActiveCallCount() == 0, 15000);
    m_presenter.reset();
    m_host.reset();
    m_server.reset();
    m_elsewhere.reset();
}

void tst_HostileServer::pointAtServer(quint16 port)
{
    DataSource *dataSource = DataSource::getInstance();
    dataSource->setLoginIdAndPassword(QStringLiteral("demo"), MD5Sum::calcMD5(QStringLiteral("demo")));
    dataSource->setServerNameAndProtocol(QString::number(port ? port : m_server.port()),
                                         m_server.host(), QStringLiteral("http"));
    dataSource->setRemoteStorageEngineURLs({});
}

void tst_HostileServer::remoteCallAnswers_data()
{
    QTest::addColumn<bool>("bytes");
    QTest::addColumn<HostileServer::Answer>("answer");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("sizeRow");

    const QString tooDeep = UNREADABLE
        + QStringLiteral("it is not a SOAP response (it nests deeper than 256 elements).");
    QTest::newRow("SOAP fault whose detail nests 60,000 deep")
        << false << HostileServer::envelope(soapFault(HostileServer::nested(60000)), 500)
        << tooDeep << false;
    QTest::newRow("SOAP fault whose detail nests 200 deep")
        << false << HostileServer::envelope(soapFault(HostileServer::nested(200)), 500)
        << QStringLiteral("boom") << false;
    QTest::newRow("result nesting 60,000 deep")
        << false
        << HostileServer::envelope("<r>" + HostileServer::nested(60000) + "</r>")
        << tooDeep << false;
    QTest::newRow("document type declaration")
        << false
        << typed("text/xml", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;</x>")
        << UNREADABLE + QStringLiteral("it is not a SOAP response (it holds a document type "
                                       "declaration).")
        << false;
    QTest::newRow("empty answer") << false << typed("text/xml", {})
                                  << UNREADABLE + QStringLiteral("it is empty.") << false;
    const QString html = UNREADABLE + QStringLiteral("it is an HTML page, not a SOAP response.");
    QTest::newRow("HTML page") << false
                               << typed("text/html", "<html><body>Maintenance</body></html>")
                               << html << false;
    QTest::newRow("HTML page typed as XML")
        << false << typed("text/xml", "\n<!DOCTYPE HTML><HTML><body>Gone</body></HTML>") << html
        << false;
    QTest::newRow("binary answer")
        << false << typed("application/octet-stream", QByteArray("\x00\x01\xfe\xff PK\x03\x04", 10))
        << UNREADABLE + QStringLiteral("it is not a SOAP response (") << false;
    const QString tooLarge = UNREADABLE + QStringLiteral("it is larger than 32 MiB.");
    QTest::newRow("400 MiB text answer with its length")
        << false << generated(400 * MiB, true) << tooLarge << true;
    QTest::newRow("400 MiB text answer without a length")
        << false << generated(400 * MiB, false) << tooLarge << true;
    QTest::newRow("20 MiB byte answer without a length")
        << true << generated(20 * MiB, false)
        << UNREADABLE + QStringLiteral("it is larger than 16 MiB.") << true;

    // References: each element is decoded once, and what the references stand for is bounded.
    const QString outOfBounds = UNREADABLE + QStringLiteral("it is not a SOAP response (");
    QTest::newRow("21 arrays of 3 KB, each referring twice to the next")
        << false << HostileServer::multiRefChain(21)
        << outOfBounds + QStringLiteral("its references make more than 100000 values).") << true;
    QTest::newRow("one text of 1 MiB referred to 65 times")
        << false << sharedText(65, MiB)
        << outOfBounds + QStringLiteral("its values hold more than 64 MiB).") << true;
    QTest::newRow("100,001 elements")
        << false
        << HostileServer::envelope("<ns1:r xmlns:ns1=\"urn:x\"><v>"
                                   + QByteArray("<a/>").repeated(100001) + "</v></ns1:r>")
        << outOfBounds + QStringLiteral("it holds more than 100000 elements).") << false;

    // Redirects: the call carries the login id and the digest, so it goes nowhere else.
    const QString redirected = UNREADABLE + QStringLiteral("it is a redirect (HTTP %1) to %2, "
                                                           "which calls do not follow.");
    for (int status : {301, 302, 303, 307, 308}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 redirect to another server").arg(status)))
            << false << redirect(status, "{elsewhere}")
            << redirected.arg(status).arg(QStringLiteral("{elsewhere}")) << false;
    }
    QTest::newRow("307 redirect to another path of the same server")
        << false << redirect(307, "/other/StorageWebService?x=1")
        << redirected.arg(307).arg(QStringLiteral("http://127.0.0.1:{port}/other/StorageWebService?x=1"))
        << false;
    QTest::newRow("302 without an address")
        << false << HostileServer::raw("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n")
        << redirected.arg(302).arg(QStringLiteral("no address")) << false;
}

void tst_HostileServer::remoteCallAnswers()
{
    QFETCH(bool, bytes);
    QFETCH(HostileServer::Answer, answer);
    QFETCH(QString, fault);
    QFETCH(bool, sizeRow);
    const auto placed = [this](QString text) {
        return text.replace(QStringLiteral("{elsewhere}"), m_elsewhere.webServiceUrl())
            .replace(QStringLiteral("{port}"), QString::number(m_server.port()));
    };
    answer.raw = placed(QString::fromLatin1(answer.raw)).toLatin1();
    fault = placed(fault);
    pointAtServer();
    m_server.answer(QStringLiteral("getVersion"), answer);
    PeakMemory::reset();

    const auto outcome =
        startCall(bytes ? QStringLiteral("callRemoteByteArray") : QStringLiteral("callRemote"));

    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 20000);
    QVERIFY2(outcome->faultString.startsWith(fault), qPrintable(outcome->faultString));
    // An answer that was refused is not a connection failure: nothing is sent again, here or
    // where a redirect points.
    QCOMPARE(m_server.requestCount(QStringLiteral("getVersion")), 1);
    QCOMPARE(m_elsewhere.requestCount(QStringLiteral("getVersion")), 0);
    if (sizeRow)
        verifyPeakMemory();
}

void tst_HostileServer::answersStayCappedWhileTheClientIsBusy_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("fault");
    const QString tooLarge = UNREADABLE + QStringLiteral("it is larger than %1 MiB.");
    QTest::newRow("the login's kind of call") << "callRemote" << tooLarge.arg(32);
    QTest::newRow("the broadcast messages") << "getBroadcastMessages" << tooLarge.arg(32);
    QTest::newRow("a byte answer") << "callRemoteByteArray" << tooLarge.arg(16);
}

// While the client's thread is busy (a large list parsed, the post-login answers arriving
// together), an answer of 400 MiB streams in; the cap holds however long the client takes to
// read.
void tst_HostileServer::answersStayCappedWhileTheClientIsBusy()
{
    QFETCH(QString, call);
    QFETCH(QString, fault);
    const ServerThread server([](HostileServer &hostile) {
        for (const char *method : {"getVersion", "getBroadcastMessagesAsXML"})
            hostile.answer(QString::fromLatin1(method), generated(400 * MiB, false));
    });
    QVERIFY(server.started());
    pointAtServer(server.port());
    PeakMemory::reset();

    const auto outcome = startCall(call);
    // The request leaves once the event loop has run.
    QTRY_VERIFY_WITH_TIMEOUT(server.sent() > 0, 10000);
    // Busy: the event loop does not run until the server has sent 300 MiB, or has been held
    // back by the connection for a moment.
    QElapsedTimer quiet;
    quiet.start();
    qint64 sent = server.sent();
    while (server.sent() < 300 * MiB && quiet.elapsed() < 300) {
        QThread::msleep(5);
        if (server.sent() != sent) {
            sent = server.sent();
            quiet.restart();
        }
    }
    qInfo("sent while the client was busy: %lld MiB", server.sent() / MiB);

    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 20000);
    QCOMPARE(outcome->faultString, fault);
    verifyPeakMemory();
}

void tst_HostileServer::iconsBeyondTheBoundsAreNotDecoded_data()
{
    QTest::addColumn<QString>("icons");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("sizeRow");

    const QString tooLarge =
        QStringLiteral("The icon %1 is not shown: it is %2 pixels, larger than the 256 x 256 an "
                       "icon may be.");
    QTest::newRow("20 icons of 93 KB that decode to 8000 x 4000 pixels")
        << HostileServer::iconList(20, HostileServer::blackPng(8000, 4000)) << 0
        << tooLarge.arg(20).arg(QStringLiteral("8000 x 4000")) << true;
    QTest::newRow("an icon of 257 x 16 pixels")
        << HostileServer::iconList(1, HostileServer::blackPng(257, 16)) << 0
        << tooLarge.arg(1).arg(QStringLiteral("257 x 16")) << false;
    QTest::newRow("an icon of 256 x 256 pixels is shown")
        << HostileServer::iconList(1, HostileServer::blackPng(256, 256)) << 1 << QString() << false;
    QTest::newRow("300 icons: the first 256 are shown")
        << HostileServer::iconList(300, HostileServer::blackPng(16, 16)) << 256
        << QStringLiteral("The icon list holds more than 256 icons; the icons after the first "
                          "256 are not kept.")
        << false;
}

void tst_HostileServer::iconsBeyondTheBoundsAreNotDecoded()
{
    QFETCH(QString, icons);
    QFETCH(int, shown);
    QFETCH(QString, logged);
    QFETCH(bool, sizeRow);
    pointAtServer();
    m_server.answer(QStringLiteral("getIconsAsXML"), HostileServer::soapReturn(icons));
    icons.clear();
    DataSource *dataSource = DataSource::getInstance();
    QSignalSpy loaded(&dataSource->icons(), &IconCache::loadComplete);
    PeakMemory::reset();

    dataSource->cacheIcons();

    if (!logged.isEmpty())
        QTRY_VERIFY2_WITH_TIMEOUT(Log::read().contains(logged), qPrintable(Log::read()), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), shown, 20000);
    // Every decoding has had its turn: nothing more arrives.
    QCoreApplication::processEvents();
    QCOMPARE(loaded.size(), shown);
    if (shown > 0)
        QCOMPARE(dataSource->getIconClass(QString::number(shown)).width(), shown > 1 ? 16 : 256);
    QVERIFY(dataSource->getIconBytes(QStringLiteral("257")).isEmpty());
    if (sizeRow)
        verifyPeakMemory();
}

void tst_HostileServer::textsInsideAnswers_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected");

    const QString tooDeep = QStringLiteral(" could not be read: it nests deeper than 256 elements.");
    QTest::newRow("broadcast messages 10,000 deep")
        << "getBroadcastMessagesAsXML" << deepText(10000, "messages")
        << "The broadcast message list" + tooDeep;
    QTest::newRow("broadcast message 200 deep is shown")
        << "getBroadcastMessagesAsXML"
        << "<messages><m><message>Maintenance tonight</message>"
               + QString::fromUtf8(HostileServer::nested(200)) + "</m></messages>"
        << "Maintenance tonight";
    QTest::newRow("server address list 20,000 deep")
        << "getRemoteStorageEngineURLsAsXML" << deepText(20000, "urls")
        << "The server address list" + tooDeep;
    QTest::newRow("icon list 20,000 deep")
        << "getIconsAsXML" << deepText(20000, "icons") << "The icon list" + tooDeep;
    QTest::newRow("security allowances 20,000 deep")
        << "getDefaultSecurityAllow" << deepText(20000, "allow")
        << "The default security allowances" + tooDeep;
    QTest::newRow("backup-folder tree 20,000 deep")
        << "getBackupFolderAsTreeXML" << deepText(20000, "n") << "The capture queue list" + tooDeep;
    QTest::newRow("backup-folder tree 200 deep is read")
        << "getBackupFolderAsTreeXML"
        << QStringLiteral("<n id='Root' name='Root'><n id='7' name='Deep'>")
               + QString::fromUtf8(HostileServer::nested(200, "n")) + QStringLiteral("</n></n>")
        << "Deep";
}

void tst_HostileServer::textsInsideAnswers()
{
    QFETCH(QString, method);
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    pointAtServer();
    m_server.answer(method, HostileServer::soapReturn(answer));
    DataSource *dataSource = DataSource::getInstance();
    MainCanvas *canvas = m_canvas.get();
    BatchUpload &batch = canvas->getBackupView()->batchUpload();

    // What a login starts: the post-login requests and the capture boxes' lists.
    canvas->loginFlow().afterLogin();
    batch.loadLists();
    QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount(method) >= 1
                                 && dataSource->getActiveCallCount() == 0,
                             20000);

    const QString shown = m_presenter->texts().join(QLatin1Char('\n')) + QLatin1Char('\n')
        + Log::read();
    QStringList labels;
    for (const BatchUpload::Entry &entry : batch.captureQueues().entries)
        labels << entry.label;
    QVERIFY2(shown.contains(expected) || labels.contains(expected), qPrintable(shown));
}

// The neighbour of the size rows: a real answer of the size the limits must let through.
void tst_HostileServer::folderTreeOf100000FoldersIsRead()
{
    pointAtServer();
    QString tree = QStringLiteral("<n id=\"Root\" name=\"Root\">");
    for (int id = 1; id <= 100000; ++id) {
        tree += QStringLiteral("<n id=\"%1\" name=\"Backup folder %1\" type=\"Folder\" "
                               "folderType=\"Photos\" icon=\"2\"/>")
                    .arg(id);
    }
    tree += QStringLiteral("</n>");
    const HostileServer::Answer answer = HostileServer::soapReturn(tree);
    qInfo("answer of %lld MiB", qlonglong(answer.body.size() / MiB));
    m_server.answer(QStringLiteral("getBackupFolderAsTreeXML"), answer);
    tree.clear();
    tree.squeeze();
    BatchUpload &batch = m_canvas->getBackupView()->batchUpload();
    PeakMemory::reset();
    const qint64 residentBefore = PeakMemory::resident();

    batch.loadLists();

    // Every folder, after the box's "--SELECT--" entry.
    QTRY_COMPARE_WITH_TIMEOUT(batch.captureQueues().entries.size(), qsizetype(100001), 20000);
    QCOMPARE(batch.captureQueues().entries.constLast().label, QStringLiteral("Backup folder 100000"));
    verifyMemoryGrowth(residentBefore, 120 * MiB);
}

void tst_HostileServer::badPortOrHost_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("sizeRow");

    const QString portRule = QStringLiteral("the port must be a number from 1 to 65535");
    const auto refused = [](const QString &server, const QString &reason) {
        return QString(QStringLiteral("The server '") + server + QStringLiteral("' cannot be used: ")
                       + reason + QLatin1Char('.'));
    };
    const QString portsFileMessage =
        QStringLiteral("The environment 'Production' has no valid port in the environments of "
                       "'{server}': ")
        + portRule + QLatin1Char('.');
    for (const char *port : {"443@127.0.0.2", "0", "65536", "+80", " 80", "80/x", ""}) {
        QTest::newRow(qPrintable(QStringLiteral("ports file: '%1'").arg(QLatin1String(port))))
            << "ports file" << QString::fromLatin1(port) << portsFileMessage << false;
    }
    const QString tooLarge = QStringLiteral(
        "The environments of '{server}' could not be read: the file is larger than 64 KiB.");
    QTest::newRow("ports file of 400 MiB without a length")
        << "ports file size" << QString::number(400 * MiB) << tooLarge << true;
    QTest::newRow("ports file of 700 KiB with its length")
        << "ports file size" << QString::number(700 * 1024) << tooLarge << true;
    QTest::newRow("server field: a host after the port")
        << "server field" << "127.0.0.1:443@127.0.0.2" << refused("127.0.0.1:443@127.0.0.2", portRule)
        << false;
    QTest::newRow("server field: a path in the host")
        << "server field" << "evil.example/x:80"
        << refused("evil.example/x:80", "'evil.example/x' is not a host name or IP address")
        << false;
    QTest::newRow("launch argument: port 99999")
        << "launch argument" << "127.0.0.1:99999" << refused("127.0.0.1:99999", portRule) << false;
    QTest::newRow("profile: port 0")
        << "profile" << "127.0.0.1:0" << refused("127.0.0.1:0", portRule) << false;
}

void tst_HostileServer::badPortOrHost()
{
    QFETCH(QString, place);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QFETCH(bool, sizeRow);
    message.replace(QStringLiteral("{server}"), m_server.serverText());
    QString environment;
    QString server = value;
    if (place.startsWith(QLatin1String("ports file"))) {
        environment = QStringLiteral("Production");
        server = m_server.serverText();
        m_server.answerPorts(place == QLatin1String("ports file")
                                 ? typed("text/plain", "Production:" + value.toUtf8() + '\n')
                                 : generated(value.toLongLong(), value.toLongLong() < 1 * MiB));
    }
    PeakMemory::reset();
    const qint64 residentBefore = PeakMemory::resident();

    if (place == QLatin1String("launch argument") || place == QLatin1String("profile")) {
        const QStringList login{QStringLiteral("-loginId:demo"),
                                QStringLiteral("-password:")
                                    + PasswordProtection::protectPassword(QStringLiteral("demo"))};
        if (place == QLatin1String("profile")) {
            m_host->setLaunchArguments(login);
            m_canvas->setLocalProfileValue(QStringLiteral("server"), value);
        } else {
            m_host->setLaunchArguments(login + QStringList{QStringLiteral("-server:") + value});
        }
        m_canvas->login(true);
    } else {
        LoginDriver::Fields fields = LoginDriver::demoOn(server, environment);
        LoginDriver::startLogin(*m_canvas, fields);
    }

    QTRY_VERIFY_WITH_TIMEOUT(m_presenter->texts().contains(message), 20000);
    LoginPopup *popup = m_canvas->loginPopup();
    QTRY_VERIFY(!popup->isLoggingIn());
    // The attempt went no further: nothing reached a server.
    QCOMPARE(m_server.requestCount(QStringLiteral("loginTest")), 0);
    QCOMPARE(DataSource::getInstance()->getActiveCallCount(), 0);
    // Stopped at 64 KiB: the file costs next to nothing, however large it is.
    if (sizeRow)
        verifyMemoryGrowth(residentBefore, 16 * MiB);
}

void tst_HostileServer::alternativeAddresses_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QStringList>("alternatives");
    QTest::addColumn<QStringList>("used");
    QTest::addColumn<QString>("logged");

    const QString ws = QStringLiteral("/axis/services/StorageWebService");
    const QString secureHome = "https://home.example:443" + ws;
    QTest::newRow("http alternative behind an https home")
        << "https" << QStringList{"http://alt.example:80" + ws, "https://alt.example:443" + ws}
        << QStringList{secureHome, "https://alt.example:443" + ws}
        << "Alternative server addresses not used, they would leave HTTPS for plain HTTP: "
           "http://alt.example:80" + ws;
    QTest::newRow("https alternative behind an http home")
        << "http" << QStringList{"https://alt.example:443" + ws}
        << QStringList{"http://home.example:443" + ws, "https://alt.example:443" + ws} << QString();
    QTest::newRow("addresses that are not http or https")
        << "https"
        << QStringList{"ftp://alt.example" + ws, "https://alt.example:99999" + ws,
                       "https://user:secret@alt.example" + ws, "javascript:alert(1)",
                       "https://alt.example:0" + ws, "https://evil\nlog: x" + ws, ""}
        << QStringList{secureHome}
        << "Alternative server addresses not used, they are not http or https addresses: ftp://";
}

void tst_HostileServer::alternativeAddresses()
{
    QFETCH(QString, home);
    QFETCH(QStringList, alternatives);
    QFETCH(QStringList, used);
    QFETCH(QString, logged);
    DataSource *dataSource = DataSource::getInstance();
    dataSource->setServerNameAndProtocol(QStringLiteral("443"), QStringLiteral("home.example"), home);

    dataSource->setRemoteStorageEngineURLs(alternatives);

    QCOMPARE(dataSource->getCachedRemoteStorageEngineURLs(), used);
    if (!logged.isEmpty()) {
        QVERIFY2(Log::read().contains(logged), qPrintable(Log::read()));
        // Said once, on one line.
        QCOMPARE(Log::read().count(QStringLiteral("Alternative server addresses not used")), 1);
        QVERIFY(!Log::read().contains(QStringLiteral("\nlog: x")));
    }
    // A failover only ever goes to one of them.
    for (int i = 0; i < 3; ++i) {
        dataSource->failoverToDifferentServer();
        QVERIFY(used.contains(dataSource->WEBSERVICE));
    }
}

void tst_HostileServer::serverTextsStayOneLineAndPlain()
{
    // A dialog of the headless front end, with a broadcast message that tries a line of its own.
    QString printed;
    QTextStream stream(&printed);
    HeadlessPresenter presenter(CommandLine::Answer::No, stream);
    DialogPresenter::Dialog dialog;
    dialog.text = QStringLiteral("Maintenance\nlog: injected line\r\x1b[2Jdone\x7f")
        + QChar(0x202e) + QStringLiteral("0010-555") + QChar(0x200b) + QChar(0x2066) + QChar(0xfeff);
    dialog.buttons = Alert::buttonsFor(Alert::OK);
    presenter.present(dialog, {});
    // Its lines stay lines, each below the first and indented: none starts as a line of the
    // client's own would.
    QCOMPARE(printed,
             QStringLiteral("dialog: Maintenance\n        log: injected line\\r\\x1b[2Jdone\\x7f"
                            "\\u202e0010-555\\u200b\\u2066\\ufeff\n"));

    // Markup from a server is shown as it is written.
    StatusLine status;
    status.showBusy(QStringLiteral("<b>An error occurred:</b> <a href='x'>click</a>"));
    QCOMPARE(status.textFormat(), Qt::PlainText);
}

QTEST_MAIN(tst_HostileServer)
#include "tst_HostileServer.moc"
