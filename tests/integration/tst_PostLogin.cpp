// What follows a login, against refserver over real HTTP: the four requests, the broadcast
// poll and its cache, the server address list with its failover walk, and the icon cache.
#include "tree/Tree.h"
#include "tree/TreeRowRenderer.h"
#include "tree/XMLLinearIList.h"
#include "LoginDriver.h"
#include "OperatorSettingsFixture.h"
#include "RecordingPresenter.h"
#include "RefServer.h"
#include "TemporaryStorageHost.h"
#include "access/DataSource.h"
#include "access/LoginFlow.h"
#include "platform/ShownMessages.h"
#include "window/MainCanvas.h"
#include "soap/CallRemoteResultEvent.h"

#include <QBuffer>
#include <QListView>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
const QString WS = QStringLiteral("/axis/services/StorageWebService");
const QString SERVLET = QStringLiteral("/axis/StorageServlet");

// Wraps a text in the event the result handlers take, so a test can hand an answer straight to a
// handler without sending a request. The other two arguments stay empty.
CallRemoteResultEvent textResult(const QString &text)
{
    return CallRemoteResultEvent(QVariant(text), QVariant(), nullptr);
}

// Makes a square picture of one colour. PNG is lossless, so a test can compare a decoded pixel
// with the colour exactly.
QByteArray pngOf(const QColor &colour, int size = 16)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes into bytes itself, so the encoded picture is complete there once save
    // returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds one icon entry with its bytes in Base64. Name and id go in unescaped, so they must hold
// no markup. Empty bytes give an empty iconBytes element, which the icon cache test uses as a case
// of its own.
QString iconXml(const QString &name, const QByteArray &bytes, const QString &id)
{
    return QStringLiteral("<icon><name>%1</name><iconBytes>%2</iconBytes><id><value>%3</value></id></icon>")
        .arg(name, QString::fromLatin1(bytes.toBase64()), id);
}
} // namespace

// One refserver serves all tests, and the DataSource singleton carries state from one to the next.
// The storage, the presenter and the canvas are built anew for each test, so remembered messages
// and open windows do not leak between them.
class tst_PostLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fourRequestsInOrder();
    void broadcastPollShowsEachMessageOnce();
    void broadcastCache_data();
    void broadcastCache();
    void broadcastShownOncePerInstallation();
    void serverAddressListFromTheServer();
    void serverAddressList_data();
    void serverAddressList();
    void serverAddressAnswers_data();
    void serverAddressAnswers();
    void iconsFromTheServer();
    void iconCache();
    void treeRowDrawsItsIcon();

private:
    // No remote call in progress or waiting in the request queue.
    static bool quiet()
    {
        // Both counts must be zero, since a call that still waits in the queue would otherwise
        // start after the test believed the traffic had ended.
        return DataSource::getInstance()->getActiveCallCount() == 0
            && DataSource::getInstance()->getQueueCallCount() == 0;
    }
    // The remote methods the server received, in order.
    QStringList receivedMethods() const;
    // Changes the current server without a login or a request. The setter takes the port before
    // the host, the reverse of this helper.
    void pointAt(const QString &host, const QString &port) const
    {
        DataSource::getInstance()->setServerNameAndProtocol(port, host, QStringLiteral("http"));
    }
    // The server field holds host and port joined by a colon, with the port refserver was given at
    // this start.
    LoginDriver::Fields fields() const
    {
        return LoginDriver::demoOn(m_server.host() + QLatin1Char(':') + QString::number(m_server.port()));
    }

    // Holds the installed operator settings. It is removed with the test object, so it lasts for
    // all tests.
    QTemporaryDir m_config;
    RefServer m_server;
    // Members are destroyed in reverse order, so the canvas goes before the presenter and the
    // storage, the same order cleanup uses.
    std::unique_ptr<TemporaryStorageHost> m_host;
    std::unique_ptr<RecordingPresenter> m_presenter;
    std::unique_ptr<MainCanvas> m_canvas;
};

// Runs once. Recording has to be switched on here, because receivedMethods reads the recorded
// requests and the server is not restarted between tests.
void tst_PostLogin::initTestCase()
{
    OperatorSettingsFixture::install(m_config.path());
    RefServer::Options options;
    options.record = true;
    QVERIFY(m_server.start(options));
}

void tst_PostLogin::init()
{
    // Logged out, the Backup view asks for nothing while it is built.
    DataSource::getInstance()->logout();
    // Storage and presenter come before the canvas, so both are in place while it is built and
    // when it shows its first message.
    m_host = std::make_unique<TemporaryStorageHost>();
    m_presenter = std::make_unique<RecordingPresenter>();
    m_canvas = std::make_unique<MainCanvas>(MainCanvas::Start::ProfileOnly);
    // Counts of received methods start from zero in each test.
    m_server.clearRecordedRequests();
}

// The canvas goes first, so that nothing new is asked for by its timer. Storage and presenter stay
// until the open calls have ended, because an answer may still arrive after the canvas is gone.
void tst_PostLogin::cleanup()
{
    m_canvas.reset();
    // The post-login requests of a test finish before the next test starts.
    QTRY_VERIFY_WITH_TIMEOUT(quiet(), 15000);
    m_presenter.reset();
    m_host.reset();
    // The server is shared, so addresses set by one test would otherwise be handed out at the
    // login of the next.
    QVERIFY(m_server.setAlternativeAddresses({}));
}

// Takes the text of the method element from each recorded body: a body holding
// <method>getIconsAsXML</method> gives getIconsAsXML. Requests without such an element are left
// out, and repeated methods stay repeated, which the poll test relies on for counting.
QStringList tst_PostLogin::receivedMethods() const
{
    static const QRegularExpression method(QStringLiteral("<method[^>]*>([^<]*)</method>"));
    QStringList methods;
    for (const QJsonObject &request : m_server.recordedRequests()) {
        const QRegularExpressionMatch match = method.match(request.value("body").toString());
        if (match.hasMatch()) {
            methods.append(match.captured(1));
        }
    }
    return methods;
}

// Checks the order on the sending side only. On the server side the four are compared as a sorted
// list, because parallel connections may deliver them in another order.
void tst_PostLogin::fourRequestsInOrder()
{
    const QStringList expected{"getDefaultSecurityAllow", "getIconsAsXML",
                               "getBroadcastMessagesAsXML", "getRemoteStorageEngineURLsAsXML"};
    // The calls in progress in the order they were sent, taken as soon as the set-up is done.
    QStringList sent;
    connect(m_canvas.get(), &MainCanvas::loginComplete, this, [&sent, &expected] {
        // The zero timer fires after the slots of the signal have returned, so requests started by
        // slots connected later are seen too. Reading the list inside the slot could miss them.
        QTimer::singleShot(0, [&sent, &expected] {
            for (const CallObjectPtr &call : DataSource::getInstance()->getMethodCallsInProgress()) {
                // Other calls may be in progress at that moment, so only the four are kept, in the
                // order of the list.
                if (expected.contains(call->method)) {
                    sent.append(call->method);
                }
            }
        });
    });
    // The spy must be connected before the login, as it records only signals sent after its
    // creation.
    QSignalSpy announced(m_canvas.get(), &MainCanvas::loginComplete);

    QVERIFY(LoginDriver::logIn(*m_canvas, fields()));

    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.first().first().value<LoginEvent>().type, LoginEvent::LOGIN_COMPLETE);
    QTRY_COMPARE(sent, expected);
    // Each reached the server, in whatever order the connections delivered them.
    QTRY_VERIFY_WITH_TIMEOUT(quiet(), 10000);
    QStringList received = receivedMethods();
    // Sorting removes the arrival order but not duplicates: a method sent twice would make the
    // list longer than four and fail the comparison.
    received.removeIf([&](const QString &method) { return !expected.contains(method); });
    received.sort();
    QStringList sorted = expected;
    sorted.sort();
    QCOMPARE(received, sorted);
}

// A short interval of 20 ms makes the timer poll several times within the test. The server gives
// the same two messages at each poll, so the presenter's list shows whether one is repeated.
void tst_PostLogin::broadcastPollShowsEachMessageOnce()
{
    m_canvas->loginFlow().broadcastPoll().setBroadcastInterval(20);
    QVERIFY(LoginDriver::logIn(*m_canvas, fields()));
    const QStringList seeded{"Welcome to the reference document-imaging server.",
                             "Backups are kept in the folders Phone Backups and Laptop Backups."};
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter->texts(), seeded, 10000);
    QTimer *timer = m_canvas->loginFlow().broadcastPoll().broadcastTimer();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 20);
    // One request comes from the login and the others from the timer, so three prove that the poll
    // goes on by itself.
    QTRY_VERIFY_WITH_TIMEOUT(receivedMethods().count("getBroadcastMessagesAsXML") >= 3, 10000);

    // A second login in the same run: one more request, no second timer, nothing shown again.
    timer->setInterval(BroadcastPoll::BROADCAST_INTERVAL_MS);
    QTRY_VERIFY_WITH_TIMEOUT(quiet(), 15000);
    // Counts only timers that are direct children of the canvas. The same count after the second
    // login shows that it added none.
    const qsizetype timers = m_canvas->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).size();
    // Taken when all calls have ended and the interval is back at its normal value, so the second
    // login alone accounts for the one further request expected below.
    const qsizetype polls = receivedMethods().count("getBroadcastMessagesAsXML");
    QVERIFY(LoginDriver::logIn(*m_canvas, fields()));
    QTRY_COMPARE_WITH_TIMEOUT(receivedMethods().count("getBroadcastMessagesAsXML"), polls + 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(quiet(), 15000);
    QCOMPARE(m_presenter->texts(), seeded);
    // The pointer is compared, so stopping the old timer and making a new one would fail as well.
    QCOMPARE(m_canvas->loginFlow().broadcastPoll().broadcastTimer(), timer);
    QCOMPARE(m_canvas->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).size(), timers);
    QCOMPARE(m_canvas->loginFlow().broadcastPoll().broadcastCache().size(), 2);
}

// Each row gives the answers in the order they arrive, the number of messages remembered
// afterwards and the texts shown.
void tst_PostLogin::broadcastCache_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("cached");
    QTest::addColumn<QStringList>("shown");

    const QString hi = "<r><m id='1'><message>Hi</message></m></r>";
    // The text is exactly ten characters, eight of markup and content and two spaces, so it sits
    // on the limit and is ignored.
    QTest::newRow("ten characters or fewer") << QStringList{"<r>x</r>  "} << 0 << QStringList();
    QTest::newRow("same element twice") << QStringList{hi, hi} << 1 << QStringList{"Hi"};
    // The whole element identifies a message, not just its text: the same "Hi" under another id
    // counts as new and is shown again.
    QTest::newRow("attribute differs")
        << QStringList{hi, "<r><m id='2'><message>Hi</message></m></r>"} << 2
        << QStringList{"Hi", "Hi"};
    QTest::newRow("whitespace inside the text differs")
        << QStringList{hi, "<r><m id='1'><message>Hi </message></m></r>"} << 2
        << QStringList{"Hi", "Hi "};
    // In the second entry the message element is not the first child, so it has to be found by its
    // name.
    QTest::newRow("two in one answer")
        << QStringList{"<r><m><message>A</message></m><m><other/><message>B</message></m></r>"}
        << 2 << QStringList{"A", "B"};
    // An answer that cannot be parsed is dropped without a dialog, and nothing from its readable
    // part is remembered.
    QTest::newRow("not XML") << QStringList{"<r><m><message>cut off"} << 0 << QStringList();
    // The exception prefix is cut off before the text is shown. An error is not remembered as a
    // message, so the cache stays empty.
    QTest::newRow("server error")
        << QStringList{"java.lang.Exception: broadcast store offline"} << 0
        << QStringList{"broadcast store offline"};
}

void tst_PostLogin::broadcastCache()
{
    QFETCH(QStringList, answers);
    QFETCH(int, cached);
    QFETCH(QStringList, shown);

    // The handler is called directly, so the rows need no login and no server.
    for (const QString &answer : answers) {
        m_canvas->loginFlow().broadcastPoll().broadcastMessagesHandler(textResult(answer));
    }

    QCOMPARE(m_canvas->loginFlow().broadcastPoll().broadcastCache().size(), cached);
    QCOMPARE(m_presenter->texts(), shown);
    // The first result starts the poll, whatever it held.
    QVERIFY(m_canvas->loginFlow().broadcastPoll().broadcastTimer());
    // No interval was set on this canvas, so the timer must have the default one.
    QCOMPARE(m_canvas->loginFlow().broadcastPoll().broadcastTimer()->interval(), BroadcastPoll::BROADCAST_INTERVAL_MS);
    QVERIFY(m_canvas->loginFlow().broadcastPoll().broadcastTimer()->isActive());
}

// Replaces the canvas but keeps the storage, which is what a restart of the program looks like to
// the poll. The presenter is kept as well, so its list covers both runs.
void tst_PostLogin::broadcastShownOncePerInstallation()
{
    const QString hi = "<r><m id='1'><message>Hi</message></m></r>";
    m_canvas->loginFlow().broadcastPoll().broadcastMessagesHandler(textResult(hi));
    QCOMPARE(m_presenter->texts(), QStringList{"Hi"});

    // The next start of the same installation: known messages stay quiet, new ones are shown.
    m_canvas.reset();
    m_canvas = std::make_unique<MainCanvas>(MainCanvas::Start::ProfileOnly);
    m_canvas->loginFlow().broadcastPoll().broadcastMessagesHandler(
        textResult("<r><m id='1'><message>Hi</message></m><m id='2'><message>New</message></m></r>"));
    QCOMPARE(m_presenter->texts(), (QStringList{"Hi", "New"}));
    // The known message is in the new canvas's cache too, though it was not shown again.
    QCOMPARE(m_canvas->loginFlow().broadcastPoll().broadcastCache().size(), 2);
    QVERIFY(m_presenter->last().broadcast);

    // What is remembered is no message text.
    QFile shown(m_host->filePath(ShownMessages::FILE_NAME));
    QVERIFY(shown.open(QIODevice::ReadOnly));
    const QByteArray stored = shown.readAll();
    // One line is stored for each message, two in all.
    QCOMPARE(stored.count('\n'), 2);
    QVERIFY(!stored.contains("Hi") && !stored.contains("New"));
}

// Logs in at the first address while the server offers two more, then walks through all three.
// Upload and web-service addresses must move together, or files would go to one server and calls
// to another.
void tst_PostLogin::serverAddressListFromTheServer()
{
    const QString b = "http://127.0.0.2:1" + WS;
    const QString c = "http://127.0.0.3:1" + WS;
    QVERIFY(m_server.setAlternativeAddresses({b, c}));
    DataSource *dataSource = DataSource::getInstance();

    QVERIFY(LoginDriver::logIn(*m_canvas, fields()));

    const QString a = m_server.webServiceUrl();
    // The address used for the login comes first, followed by the server's own in the order given.
    QTRY_COMPARE_WITH_TIMEOUT(dataSource->getCachedRemoteStorageEngineURLs(), QStringList({a, b, c}), 10000);
    QCOMPARE(dataSource->uploadServletUrls,
             QStringList({m_server.servletUrl(), "http://127.0.0.2:1" + SERVLET, "http://127.0.0.3:1" + SERVLET}));
    QVERIFY(dataSource->isOriginalWebService());
    // The walk goes from a to b to c and then back to a. Only at a is the current server the
    // original one.
    QCOMPARE(dataSource->failoverToDifferentServer(), b);
    QCOMPARE(dataSource->UPLOAD_SERVLET, "http://127.0.0.2:1" + SERVLET);
    QVERIFY(!dataSource->isOriginalWebService());
    QCOMPARE(dataSource->failoverToDifferentServer(), c);
    QCOMPARE(dataSource->failoverToDifferentServer(), a);
    QCOMPARE(dataSource->UPLOAD_SERVLET, m_server.servletUrl());
    QVERIFY(dataSource->isOriginalWebService());
}

// The failover column is the address expected from the first switch away from a. It is null where
// the list holds no second address.
void tst_PostLogin::serverAddressList_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("webServices");
    QTest::addColumn<QStringList>("servlets");
    QTest::addColumn<QString>("failover");

    const QString a = "http://a:80" + WS, b = "http://b:80" + WS;
    QTest::newRow("only the current address") << QStringList{a} << QStringList{a}
                                              << QStringList{"http://a:80" + SERVLET} << QString();
    // A null string stands for an absent entry. It takes no place in either list, so b follows the
    // current address directly.
    QTest::newRow("absent entries skipped") << QStringList{QString(), b} << QStringList{a, b}
                                            << QStringList{"http://a:80" + SERVLET, "http://b:80" + SERVLET}
                                            << b;
    // Without the web-service path there is nothing to swap, so the address is used unchanged for
    // uploads too.
    QTest::newRow("entry without the web-service path")
        << QStringList{"http://c:80/other"} << QStringList{a, "http://c:80/other"}
        << QStringList{"http://a:80" + SERVLET, "http://c:80/other"} << "http://c:80/other";
    // Its servlet address is the current one, so the two lists differ in length.
    QTest::newRow("entry that is the current servlet")
        << QStringList{"http://a:80" + SERVLET} << QStringList{a, "http://a:80" + SERVLET}
        << QStringList{"http://a:80" + SERVLET} << "http://a:80" + SERVLET;
}

// The current address is set first, because the list is built around it and it becomes the head of
// the list.
void tst_PostLogin::serverAddressList()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, webServices);
    QFETCH(QStringList, servlets);
    QFETCH(QString, failover);
    DataSource *dataSource = DataSource::getInstance();
    pointAt("a", "80");

    // Setting the same list twice gives the same lists as setting it once.
    dataSource->setRemoteStorageEngineURLs(given);
    dataSource->setRemoteStorageEngineURLs(given);

    QCOMPARE(dataSource->getCachedRemoteStorageEngineURLs(), webServices);
    QCOMPARE(dataSource->uploadServletUrls, servlets);
    // The head of the list is also kept as the original address, which decides what counts as the
    // home server.
    QCOMPARE(dataSource->ORIGINAL_WEBSERVICE, "http://a:80" + WS);
    QCOMPARE(dataSource->failoverToDifferentServer(), failover);

    // After a login elsewhere the current address is not in the list: it stays, and it is not
    // the home server.
    pointAt("elsewhere", "80");
    QVERIFY(!dataSource->isOriginalWebService());
    // A row with one address has no failover, so there is no switch to check. In the other rows
    // the switch must return the current address instead of jumping to an entry of the list.
    if (!failover.isNull()) {
        QCOMPARE(dataSource->failoverToDifferentServer(), "http://elsewhere:80" + WS);
    }
}

void tst_PostLogin::serverAddressAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("webServices");
    QTest::addColumn<int>("dialogs");

    const QString a = "http://a:80" + WS;
    // An empty text is no address: it is left out.
    QTest::newRow("three children, an empty one included")
        << "<urls><url>http://b:80" + WS + "</url><x/><anything>http://c:80" + WS + "</anything></urls>"
        << QStringList{a, "http://b:80" + WS, "http://c:80" + WS} << 0;
    QTest::newRow("not XML") << "<urls><url>" << QStringList{"kept"} << 0;
    QTest::newRow("server error") << "java.lang.Exception: no list" << QStringList{"kept"} << 1;
}

// Shows which answers replace the address list. Each child of the root counts whatever its element
// name, as the row with the element "anything" shows, while an unreadable answer or an error
// leaves the list alone.
void tst_PostLogin::serverAddressAnswers()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, webServices);
    QFETCH(int, dialogs);
    DataSource *dataSource = DataSource::getInstance();
    pointAt("a", "80");
    // The getter returns a reference, so this writes the list itself. "kept" is no address:
    // finding it afterwards proves that the handler left the list untouched, and its absence that
    // the list was replaced, not extended.
    dataSource->getCachedRemoteStorageEngineURLs() = {"kept"};

    m_canvas->loginFlow().remoteStorageEngineURLsHandler(textResult(answer));

    QCOMPARE(dataSource->getCachedRemoteStorageEngineURLs(), webServices);
    QCOMPARE(m_presenter->count(), dialogs);
}

// Loads the icons as part of a real login. The spy is set before the login so that no event is
// missed.
void tst_PostLogin::iconsFromTheServer()
{
    DataSource *dataSource = DataSource::getInstance();
    QSignalSpy loaded(&dataSource->icons(), &IconCache::loadComplete);

    QVERIFY(LoginDriver::logIn(*m_canvas, fields()));

    // Three icons, the page icon decoded twice.
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() >= 4, 10000);
    QCOMPARE(loaded.first().first().value<IconEvent>().type, IconEvent::LOAD_COMPLETE);
    for (const QString id : {"1", "2", "3"}) {
        // The four bytes are the start of the PNG signature, so this checks that the Base64 text
        // was decoded back to picture bytes.
        QVERIFY2(dataSource->getIconBytes(id).startsWith("\x89PNG"), qPrintable(id));
        QVERIFY2(!dataSource->getIconClass(id).isNull(), qPrintable(id));
    }
    // Every caller gets its own picture.
    const QImage first = dataSource->getIconClass("2");
    const QImage second = dataSource->getIconClass("2");
    // QImage shares its pixels between copies until one is changed. constBits reads the address
    // without forcing a copy, so different addresses here mean the cache handed out separate
    // pictures.
    QVERIFY(first.constBits() != second.constBits());
    QCOMPARE(first, second);
}

// Feeds four icons to the handler: one named like the page icon in mixed case, one without bytes,
// one that is no picture and one plain. The bytes are available at once, the pictures only after
// decoding.
void tst_PostLogin::iconCache()
{
    DataSource *dataSource = DataSource::getInstance();
    QSignalSpy loaded(&dataSource->icons(), &IconCache::loadComplete);
    const QByteArray red = pngOf(Qt::red), blue = pngOf(Qt::blue);

    dataSource->cacheIconsHandler(textResult(
        "<icons>" + iconXml("PaGe", red, "71") + iconXml("empty", {}, "72")
        + iconXml("broken", "not an image", "73") + iconXml("other", blue, "74") + "</icons>"));

    QCOMPARE(dataSource->getIconBytes("72"), QByteArray());
    // A null and an empty byte array compare equal, so this separate check is needed to show that
    // the icon is known but has no bytes.
    QVERIFY(!dataSource->getIconBytes("72").isNull());
    QCOMPARE(dataSource->getIconBytes("71"), red);
    // Decoding completes later, each picture in its own event; the broken one only logs.
    QVERIFY(dataSource->getIconClass("71").isNull());
    // The page icon gives two events, one for its own id 71 and one for id 1, and icon 74 gives
    // the third. Icons 72 and 73 add none.
    QTRY_COMPARE(loaded.count(), 3);
    QCOMPARE(dataSource->getIconClass("71").pixelColor(0, 0), QColor(Qt::red));
    // The name "PaGe" matches without regard to case, and the picture is then found under id 1 as
    // well.
    QCOMPARE(dataSource->getIconClass("1").pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(dataSource->getIconClass("74").pixelColor(0, 0), QColor(Qt::blue));
    QVERIFY(dataSource->getIconClass("72").isNull());
    QVERIFY(dataSource->getIconClass("73").isNull());

    // The static lookup takes the icon id from the element's icon attribute. An element without
    // one gets a null picture.
    QDomDocument document;
    document.setContent(QStringLiteral("<n><a icon='74'/><b/></n>"));
    QCOMPARE(DataSource::getIconClassStatic(document.documentElement().firstChildElement("a"))
                 .pixelColor(0, 0),
             QColor(Qt::blue));
    QVERIFY(DataSource::getIconClassStatic(document.documentElement().firstChildElement("b")).isNull());
}

// The tree is filled and shown before its icon exists, so the test covers an icon that arrives
// after the row was made.
void tst_PostLogin::treeRowDrawsItsIcon()
{
    DataSource *dataSource = DataSource::getInstance();
    QSignalSpy loaded(&dataSource->icons(), &IconCache::loadComplete);
    QDomDocument document;
    document.setContent(QStringLiteral("<n id='Root' name='Root'><n id='a' name='A' icon='81'/></n>"));
    Tree tree;
    tree.resize(200, 100);
    tree.setDataProvider(document.documentElement());
    tree.show();
    // Positions of rows are reliable only once the window is on screen and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&tree));

    dataSource->cacheIconsHandler(textResult("<icons>" + iconXml("green", pngOf(Qt::green, 24), "81") + "</icons>"));
    QTRY_VERIFY(!dataSource->getIconClass("81").isNull());

    // The first row is entry A: the Root element is the data provider and gets no row of its own.
    const QModelIndex row = tree.internalTree()->model()->index(0, 0);
    const QRect rowRect = tree.internalTree()->visualRect(row);
    const QRect iconRect = tree.itemRenderer()->layout(rowRect, row).icon;
    QVERIFY(iconRect.width() > 0);
    // visualRect gives positions within the viewport, so the viewport is grabbed and not the whole
    // list with its frame.
    const QImage shown = tree.internalTree()->viewport()->grab().toImage();
    // The centre lies away from the edges, where scaling or smoothing could mix in the background.
    QCOMPARE(shown.pixelColor(iconRect.center()), QColor(Qt::green));
}

QTEST_MAIN(tst_PostLogin)
#include "tst_PostLogin.moc"
