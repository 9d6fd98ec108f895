// The login dialog against refserver over real HTTP: environment resolution through the ports
// file, its failures, the login itself, the automatic login and the restore after a failure.
#include "LoginDriver.h"
#include "OperatorSettingsFixture.h"
#include "RecordingPresenter.h"
#include "RefServer.h"
#include "TemporaryStorageHost.h"
#include "access/DataSource.h"
#include "base/Alert.h"
#include "security/MD5Sum.h"
#include "security/PasswordProtection.h"
#include "window/LoginPopup.h"
#include "window/MainCanvas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {
// init() puts this connection into the data source before each test, and
// verifyPreviousConnection() expects it back after a failed login. The values must stay different
// from what a login on the test server stores, or a missing restore would go unnoticed. The host
// lies in the reserved "invalid" domain, which no DNS server resolves.
const QString PREVIOUS_LOGIN = QStringLiteral("previous");
// Goes to setLoginIdAndPassword() as it stands and is expected back unchanged. After a real login
// the same getter returns the MD5 digest of the typed password, see loginStoresItsValues().
const QString PREVIOUS_DIGEST = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString PREVIOUS_HOST = QStringLiteral("previous.invalid");
const QString PREVIOUS_PORT = QStringLiteral("8123");

// Only the first line of the dialog text: portsFileUnreachable() adds a line break and the cause
// before it compares. The comparison is exact, so the double spaces between the sentences count.
QString notAccessed(const QString &server)
{
    return QStringLiteral("The environments could not be accessed for '") + server
        + QStringLiteral("'.  Please verify the supplied server/port.  If the problem persists, "
                         "contact the system administrator.");
}

// Without a port argument listen() takes a free one chosen by the system. The number has to be
// read while the probe still listens, since a closed QTcpServer reports port 0.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // closed again when the probe goes
}
} // namespace

// One RefServer and one configuration directory serve the whole run, while the canvas, presenter
// and storage host are made anew for each test. DataSource is a singleton and also lives on
// between tests, so init() and cleanup() must bring both it and the server back to a known state.
class tst_LoginFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginStoresItsValues();
    void loginMakesTheServerTheHomeServer();
    void failedLoginRestoresThePreviousConnection_data();
    void failedLoginRestoresThePreviousConnection();
    void portsFile_data();
    void portsFile();
    void portsFileUnreachable_data();
    void portsFileUnreachable();
    void automaticLogin_data();
    void automaticLogin();
    void pendingActionsAreConfirmedFirst();

private:
    QString serverText() const { return m_server.host() + QLatin1Char(':') + QString::number(m_server.port()); }
    // Takes a copy because QString::replace() changes the string in place. Only {server} is filled
    // in here, with host and port together; a {port} inside the environments setting is sent to
    // the server as it stands and is resolved there.
    QString withPort(QString text) const { return text.replace(QStringLiteral("{server}"), serverText()); }
    void verifyPreviousConnection() const;

    QTemporaryDir m_config;
    RefServer m_server;
    std::unique_ptr<TemporaryStorageHost> m_host;
    std::unique_ptr<RecordingPresenter> m_presenter;
    std::unique_ptr<MainCanvas> m_canvas;
};

// The settings are installed before the server starts and before init() touches DataSource for the
// first time. Faults have to be switched on in the options because several tests plant them with
// m_server.fault().
void tst_LoginFlow::initTestCase()
{
    OperatorSettingsFixture::install(m_config.path());
    RefServer::Options options;
    options.faults = true;
    QVERIFY(m_server.start(options));
}

void tst_LoginFlow::init()
{
    // Logged out, the Backup view asks for nothing while it is built.
    DataSource::getInstance()->logout();
    m_host = std::make_unique<TemporaryStorageHost>();
    m_presenter = std::make_unique<RecordingPresenter>();
    m_canvas = std::make_unique<MainCanvas>(MainCanvas::Start::ProfileOnly);
    DataSource *dataSource = DataSource::getInstance();
    // Set only once the canvas is built, so that the building runs right after the logout. From
    // here on a failed login has something definite to restore: id, digest, host, port, protocol
    // and environment.
    dataSource->setLoginIdAndPassword(PREVIOUS_LOGIN, PREVIOUS_DIGEST);
    dataSource->setServerNameAndProtocol(PREVIOUS_PORT, PREVIOUS_HOST, QStringLiteral("http"));
    dataSource->setEnvironment(QStringLiteral("Previous"));
}

// The canvas goes first and the other two stay until the wait is over, so that an answer arriving
// meanwhile still finds the presenter and the storage host in place. Queued calls are waited for
// as well as active ones, since a queued call would otherwise go out during the next test.
void tst_LoginFlow::cleanup()
{
    m_canvas.reset();
    // The post-login requests of a test finish before the next test starts.
    QTRY_VERIFY_WITH_TIMEOUT(DataSource::getInstance()->getActiveCallCount() == 0
                                 && DataSource::getInstance()->getQueueCallCount() == 0,
                             15000);
    m_presenter.reset();
    m_host.reset();
    // The server outlives the test, so a planted fault that was not used up would hit the next
    // login, and an environment list set by portsFile() would still be served.
    QVERIFY(m_server.clearFaults());
    QVERIFY(m_server.setSetting(QStringLiteral("environments"),
                                QStringLiteral("Production:{port}\nTrial:{port}\n")));
}

// By default a failing QCOMPARE returns from this helper only. The test is then marked as failed,
// but the caller goes on with its own checks.
void tst_LoginFlow::verifyPreviousConnection() const
{
    const DataSource *dataSource = DataSource::getInstance();
    QCOMPARE(dataSource->getLoginId(), PREVIOUS_LOGIN);
    QCOMPARE(dataSource->getPassword(), PREVIOUS_DIGEST);
    QCOMPARE(dataSource->getServerName(), PREVIOUS_HOST);
    QCOMPARE(dataSource->getPort(), PREVIOUS_PORT);
    QCOMPARE(dataSource->getProtocol(), QStringLiteral("http"));
    QCOMPARE(dataSource->getEnvironment(), QStringLiteral("Previous"));
}

// Naming an environment sends this login through the ports file first. The default list from
// cleanup() maps Trial to the port of the running server, so the stored server is the same as the
// typed one.
void tst_LoginFlow::loginStoresItsValues()
{
    // A remembered id that differs only in case is not added again.
    m_canvas->setLocalProfileValues(QStringLiteral("loginIds"), {QStringLiteral("DEMO"), QStringLiteral("alice")});

    QVERIFY(LoginDriver::logIn(*m_canvas, LoginDriver::demoOn(serverText(), QStringLiteral("Trial"))));

    QCOMPARE(m_presenter->count(), 0);
    const DataSource *dataSource = DataSource::getInstance();
    QCOMPARE(dataSource->getLoginId(), QStringLiteral("demo"));
    QCOMPARE(dataSource->getPassword(), MD5Sum::calcMD5(QStringLiteral("demo")));
    QCOMPARE(dataSource->getServerName(), m_server.host());
    QCOMPARE(dataSource->getPort(), QString::number(m_server.port()));
    QCOMPARE(dataSource->getProtocol(), QStringLiteral("http"));
    // The post-login set-up re-read the profile the dialog wrote.
    QCOMPARE(m_canvas->getParameterValue(QStringLiteral("-loginId")), QStringLiteral("demo"));
    QCOMPARE(m_canvas->getParameterValue(QStringLiteral("-server")), serverText());
    QCOMPARE(m_canvas->getParameterValue(QStringLiteral("-secure")), QStringLiteral("false"));
    QCOMPARE(m_canvas->getParameterValue(QStringLiteral("-environment")), QStringLiteral("Trial"));
    // The typed id "demo" matches the remembered "DEMO", so the list keeps its two entries, their
    // order and the old spelling, while -loginId above holds the id as typed.
    QCOMPARE(m_canvas->getParameterValues(QStringLiteral("loginIds")),
             QStringList({QStringLiteral("DEMO"), QStringLiteral("alice")}));
    // The popup may still exist when logIn() returns, so its release is waited for instead of
    // checked once.
    QTRY_VERIFY(!m_canvas->loginPopup());
}

void tst_LoginFlow::loginMakesTheServerTheHomeServer()
{
    // Saves are allowed on the server logged in to even when its list of alternative
    // addresses never arrives.
    QVERIFY(m_server.fault({{"target", "getRemoteStorageEngineURLsAsXML"},
                            {"action", "error"},
                            {"text", "java.lang.Exception: broken"}}));

    QVERIFY(LoginDriver::logIn(*m_canvas, LoginDriver::demoOn(serverText())));
    // The broken address list is one of the requests that follow the login. Only when no call is
    // active any more has its error been handled, and only then does the check below say something
    // about that case.
    QTRY_VERIFY_WITH_TIMEOUT(DataSource::getInstance()->getActiveCallCount() == 0, 15000);

    QVERIFY(DataSource::getInstance()->isOriginalWebService());
}

// An empty fault plants nothing. An empty message means that the text comes from the server, so
// the test only asks that there is one; the other rows compare with the constants of LoginFlow.
void tst_LoginFlow::failedLoginRestoresThePreviousConnection_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");

    // The server's error text opens the error dialog; its text is the server's.
    QTest::newRow("wrong password") << "wrong" << QString() << QString();
    QTest::newRow("connection closed") << "demo" << "close" << LoginFlow::CONNECTION_FAILED;
    QTest::newRow("server fault") << "demo" << "soapFault" << LoginFlow::LOGIN_FAILED_SETTINGS;
}

void tst_LoginFlow::failedLoginRestoresThePreviousConnection()
{
    QFETCH(QString, password);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    if (!fault.isEmpty()) {
        // The login as a whole depends on the answer to isSystemAdministrator: closing the
        // connection there counts as a failed connection, while a SOAP fault is reported as a
        // failed login.
        QVERIFY(m_server.fault({{"target", "isSystemAdministrator"}, {"action", fault}, {"text", "broken"}}));
    }
    // Both values are taken before the attempt because neither has a fixed expected value. They
    // are compared again afterwards to show that the attempt left no trace.
    const QString profileBefore = m_canvas->profile().document().toString();
    const QString clearPasswordBefore = DataSource::getInstance()->getClearPassword();

    LoginDriver::Fields fields = LoginDriver::demoOn(serverText());
    fields.password = password;
    QVERIFY(!LoginDriver::logIn(*m_canvas, fields));

    verifyPreviousConnection();
    // The failed attempt's password does not stay behind the earlier login.
    QCOMPARE(DataSource::getInstance()->getClearPassword(), clearPasswordBefore);
    // After a failure the same popup has to stay open and usable for another try: present,
    // enabled, its button enabled and no attempt running. Exactly one dialog tells the user what
    // happened.
    LoginPopup *popup = m_canvas->loginPopup();
    QVERIFY(popup);
    QVERIFY(popup->isEnabled());
    QVERIFY(popup->loginButton()->isEnabled());
    QVERIFY(!popup->isLoggingIn());
    QCOMPARE(m_presenter->count(), 1);
    if (message.isEmpty()) {
        QVERIFY(!m_presenter->last().text.isEmpty());
    } else {
        QCOMPARE(m_presenter->last().text, message);
    }
    // Nothing was stored.
    m_canvas->readLocalProfile();
    // The profile was read again just before, so this compares what is stored and not merely the
    // copy the canvas held in memory.
    QCOMPARE(m_canvas->profile().document().toString(), profileBefore);
}

// A line of the ports file reads name:port, optionally followed by a message and a switch. Lines
// are taken in order up to the first match on the name, which ignores case. A message met on the
// way is shown even if its line belongs to another environment.
void tst_LoginFlow::portsFile_data()
{
    QTest::addColumn<QString>("environments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("loggedIn");

    QTest::newRow("carriage returns, environment in another case")
        << "Production:1\r\nTrial:{port}\r\n" << "trial" << QStringList() << true;
    // The first line shows its message although the name differs, the second matches and ends the
    // search. The third would show a message and stop the login, so the row fails if reading goes
    // on after the match.
    QTest::newRow("message for another environment before the match")
        << "Production:1:Hello production users\nTrial:{port}\nlater:2:never read:false\n"
        << "Trial" << QStringList{"Hello production users"} << true;
    // FALSE in the fourth field stops the login at once, whatever the name on that line. The Trial
    // line after it would match but is not reached.
    QTest::newRow("stop switch first")
        << "any:0:Closed for maintenance:FALSE\nTrial:{port}\n" << "Trial"
        << QStringList{"Closed for maintenance"} << false;
    // An empty line and a line with a name but no port are passed over. The bare "Trial" must not
    // count as a match, or the login would have no port to go to.
    QTest::newRow("short lines are skipped")
        << "\nTrial\n\nTrial:{port}\n" << "Trial" << QStringList() << true;
    QTest::newRow("no matching environment")
        << "Production:{port}\n" << "Trial"
        << QStringList{"The environment 'Trial' could not be found for '{server}'.  Please use a "
                       "different server/port or a different 'Environment' value."}
        << false;
    // A file without entries has its own text, which advises clearing the environment. The row
    // above has entries but no match, and its text names the environment that was asked for.
    QTest::newRow("empty file")
        << "" << "Production"
        << QStringList{"The environments could not be found for '{server}'.  Please use a "
                       "different server/port or clear the 'Environment' value."}
        << false;
}

void tst_LoginFlow::portsFile()
{
    QFETCH(QString, environments);
    QFETCH(QString, environment);
    QFETCH(QStringList, messages);
    QFETCH(bool, loggedIn);
    QVERIFY(m_server.setSetting(QStringLiteral("environments"), environments));

    QCOMPARE(LoginDriver::logIn(*m_canvas, LoginDriver::demoOn(serverText(), environment)), loggedIn);

    QStringList expected;
    for (const QString &message : messages) {
        expected.append(withPort(message));
    }
    // The whole list is compared, so an extra dialog, a missing one or a different order fails the
    // row.
    QCOMPARE(m_presenter->texts(), expected);
    if (loggedIn) {
        QCOMPARE(DataSource::getInstance()->getLoginId(), QStringLiteral("demo"));
    } else {
        verifyPreviousConnection();
        QVERIFY(m_canvas->loginPopup()->isEnabled());
    }
}

// The rows need ports 80 and 443 of the loopback address to be free on the machine that runs the
// test, since the causes expect a refused connection there.
void tst_LoginFlow::portsFileUnreachable_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("httpError");
    QTest::addColumn<QString>("serverAfter");
    QTest::addColumn<bool>("secureAfter");
    QTest::addColumn<QString>("cause");

    // Port 80: the field keeps the host typed, on port 443 (not the connection of an earlier
    // login). The message names the server as it was typed, and why it did not answer there.
    QTest::newRow("port 80") << "127.0.0.1" << false << "127.0.0.1:443" << true
                             << "nothing answers on 127.0.0.1:80 (connection refused)";
    // The typed port already is the one a retry would use, so neither the server field nor the
    // secure box changes.
    QTest::newRow("port 443") << "127.0.0.1:443" << false << "127.0.0.1:443" << false
                              << "nothing answers on 127.0.0.1:443 (connection refused)";
    // Any other port is retried at once on 443 over HTTPS; the message still names the port
    // typed.
    const QString closed = "127.0.0.1:" + QString::number(closedPort());
    QTest::newRow("another port") << closed << false << "127.0.0.1:443" << true
                                  << "nothing answers on " + closed + " (connection refused)";
    // Here the server does answer, but with an error. The field still moves to port 443, yet the
    // cause gives the HTTP status instead of a refused connection.
    QTest::newRow("ports file answered with an HTTP error")
        << "{server}" << true << "127.0.0.1:443" << true
        << "{server} answered HTTP 500 for /VXImagingClient.ports";
}

void tst_LoginFlow::portsFileUnreachable()
{
    QFETCH(QString, server);
    QFETCH(bool, httpError);
    QFETCH(QString, serverAfter);
    QFETCH(bool, secureAfter);
    QFETCH(QString, cause);
    if (httpError) {
        QVERIFY(m_server.fault({{"target", "ports"}, {"action", "soapFault"}, {"text", "gone"}}));
    }

    QVERIFY(!LoginDriver::logIn(*m_canvas, LoginDriver::demoOn(withPort(server), QStringLiteral("Production"))));

    LoginPopup *popup = m_canvas->loginPopup();
    QCOMPARE(popup->server()->currentText(), serverAfter);
    QCOMPARE(popup->secure()->isChecked(), secureAfter);
    QVERIFY(popup->isEnabled());
    QCOMPARE(m_presenter->texts(),
             QStringList{notAccessed(withPort(server)) + QLatin1Char('\n') + withPort(cause)});
    // Tells apart a server where nothing answered from one that answered with an error; only the
    // row with the planted fault expects false.
    QCOMPARE(popup->failedUnreachable(), !httpError);
    verifyPreviousConnection();
}

// Launch arguments are written as -name:value, profile entries as name=value without the dash. A
// row that is not attempted lacks the password or the server, or gives the password in clear.
void tst_LoginFlow::automaticLogin_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("profile");
    QTest::addColumn<bool>("attempted");

    const QString protectedPassword = PasswordProtection::protectPassword(QStringLiteral("demo"));
    QTest::newRow("stored values") << QStringList()
                                   << QStringList{"loginId=demo", "password=" + protectedPassword,
                                                  "server={server}", "secure=false"}
                                   << true;
    QTest::newRow("launch arguments with a protected password")
        << QStringList{"-loginId:demo", "-password:" + protectedPassword, "-server:{server}",
                       "-secure:FALSE"}
        << QStringList() << true;
    QTest::newRow("launch arguments with a clear password are refused")
        << QStringList{"-loginId:demo", "-password:demo", "-server:{server}", "-secure:FALSE"}
        << QStringList() << false;
    QTest::newRow("no password") << QStringList{"-loginId:demo", "-server:{server}"}
                                 << QStringList() << false;
    QTest::newRow("no server") << QStringList{"-loginId:demo", "-password:" + protectedPassword}
                               << QStringList() << false;
    // The secure setting given stands over the dialog's default, also for the login that
    // follows the ports file.
    QTest::newRow("launch arguments: secure off, with an environment")
        << QStringList{"-loginId:demo", "-password:" + protectedPassword, "-server:{server}",
                       "-secure:false", "-environment:Production"}
        << QStringList() << true;
    QTest::newRow("profile: secure off, with an environment")
        << QStringList()
        << QStringList{"loginId=demo", "password=" + protectedPassword, "server={server}",
                       "secure=false", "environment=Trial"}
        << true;
}

void tst_LoginFlow::automaticLogin()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, profile);
    QFETCH(bool, attempted);
    for (QString &argument : arguments) {
        argument = withPort(argument);
    }
    m_host->setLaunchArguments(arguments);
    for (const QString &entry : profile) {
        // Only the first equals sign separates, so a value may contain more of them. For
        // "loginId=demo" the sign is at 7: left(7) gives the name, mid(8) the value.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        m_canvas->setLocalProfileValue(entry.left(equals), withPort(entry.mid(equals + 1)));
    }
    QSignalSpy completed(m_canvas.get(), &MainCanvas::loginComplete);

    m_canvas->login(true);

    // Read straight after login(true), before any event is processed, so the decision whether to
    // try must be made within the call. The popup is there in both cases.
    QCOMPARE(m_canvas->loginPopup()->isLoggingIn(), attempted);
    if (!attempted) {
        return;
    }
    QVERIFY(completed.wait(15000));
    QCOMPARE(DataSource::getInstance()->getLoginId(), QStringLiteral("demo"));
    QCOMPARE(DataSource::getInstance()->getProtocol(), QStringLiteral("http"));
    // The dialog's set-up ticks the secure box while the automatic login runs; the profile
    // keeps the plain connection the login was made with.
    m_host->setLaunchArguments({});
    // The launch arguments were emptied just before, so that the value read here comes from the
    // stored profile and not from a -secure argument.
    m_canvas->readLocalProfile();
    QCOMPARE(m_canvas->getSecure(), QStringLiteral("false"));
}

// The earlier connection is pointed at the test server so that its calls really stay open. Each of
// the three getVersion answers is held back for two seconds, and the second click below must fall
// within that time, because the question is about calls still pending.
void tst_LoginFlow::pendingActionsAreConfirmedFirst()
{
    DataSource *dataSource = DataSource::getInstance();
    dataSource->setServerNameAndProtocol(QString::number(m_server.port()), m_server.host(), QStringLiteral("http"));
    QVERIFY(m_server.fault({{"target", "getVersion"}, {"action", "delay"}, {"seconds", 2}, {"count", 3}}));
    for (int i = 0; i < 3; ++i) {
        dataSource->getServerVersion([](const FaultEvent &) {}, [](const ResultEvent &) {});
    }
    QCOMPARE(dataSource->getActiveCallCount(), 3);

    LoginPopup *popup = LoginDriver::startLogin(*m_canvas, LoginDriver::demoOn(serverText()));

    QVERIFY(!popup->isLoggingIn());
    QCOMPARE(m_presenter->last().text,
             QStringLiteral("There are currently 3 pending actions.  Are you sure you want to logout?"));
    QVERIFY(m_presenter->last().hasButton(Alert::OK));
    QVERIFY(m_presenter->answerLast(Alert::CANCEL));
    // Lets anything the Cancel answer has queued run first; a login started late by mistake would
    // show in the next check.
    QCoreApplication::processEvents();
    QVERIFY(!popup->isLoggingIn());

    popup->loginButtonClicked();
    // The spy has to exist before the question is answered with OK, since that answer is what sets
    // the login going.
    QSignalSpy completed(m_canvas.get(), &MainCanvas::loginComplete);
    QVERIFY(m_presenter->answerLast(Alert::OK));
    QTRY_VERIFY(popup->isLoggingIn());
    QVERIFY(completed.wait(15000));
}

// The main function makes the application object the widgets need. The moc output is included
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(tst_LoginFlow)
#include "tst_LoginFlow.moc"
