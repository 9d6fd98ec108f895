// The login flow on its own, without any widget (a QCoreApplication), against refserver over
// real HTTP: logged in, refused, unreachable, the environment resolved from the ports file, and
// the login at start-up from the launch arguments.
#include "OperatorSettingsFixture.h"
#include "RecordingPresenter.h"
#include "RefServer.h"
#include "TemporaryStorageHost.h"
#include "access/DataSource.h"
#include "access/LoginFlow.h"
#include "platform/ProfileParameters.h"
#include "security/PasswordProtection.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
// Only the login id is planted as the earlier login, with a null password. A failed or cancelled
// attempt must leave this id in the data source.
const QString PREVIOUS_LOGIN = QStringLiteral("previous");

// The system picks the free port, and its number is read while the probe still listens. Afterwards
// a connection to it is refused at once, which gives the unreachable rows a quick and certain
// failure.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // closed again when the probe goes
}

// How an attempt ended, from the flow's signals.
struct Outcome
{
    // Has to be made before the attempt starts: the spies record only what is emitted after they
    // are connected, and startFromProfile() may emit needsInput within the call.
    explicit Outcome(LoginFlow &flow)
        : loggedIn(&flow, &LoginFlow::loggedIn)
        , refused(&flow, &LoginFlow::refused)
        , unreachable(&flow, &LoginFlow::unreachable)
        , needsInput(&flow, &LoginFlow::needsInput)
    {
    }
    bool ended() const
    {
        return !loggedIn.isEmpty() || !refused.isEmpty() || !unreachable.isEmpty()
            || !needsInput.isEmpty();
    }
    // If more than one signal had been emitted, the first in this order would give the name.
    // "none" means that the attempt has not ended.
    QString name() const
    {
        return !loggedIn.isEmpty() ? QStringLiteral("loggedIn")
            : !refused.isEmpty()   ? QStringLiteral("refused")
            : !unreachable.isEmpty() ? QStringLiteral("unreachable")
            : !needsInput.isEmpty() ? QStringLiteral("needsInput")
                                    : QStringLiteral("none");
    }
    // Returns the first argument of the first emission. The loggedIn spy is left out, so a
    // successful attempt yields an empty string, as its rows expect.
    QString message() const
    {
        for (const QSignalSpy *spy : {&refused, &unreachable, &needsInput}) {
            if (!spy->isEmpty()) {
                return spy->first().first().toString();
            }
        }
        return QString();
    }

    QSignalSpy loggedIn;
    QSignalSpy refused;
    QSignalSpy unreachable;
    QSignalSpy needsInput;
};
} // namespace

// Drives LoginFlow directly, with a fresh profile, presenter and storage host for each test and
// one server for all of them. Results are read from three places: the signals, the profile and the
// DataSource singleton.
class tst_LoginFlowAlone : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void attempt_data();
    void attempt();
    void loginAtStartUp_data();
    void loginAtStartUp();
    void cancelDropsTheAttempt();
    void splitServer_data();
    void splitServer();
    void portsFileAddress_data();
    void portsFileAddress();

private:
    QString serverText() const { return m_server.host() + QLatin1Char(':') + QString::number(m_server.port()); }
    QString expand(QString text) const
    {
        return text.replace(QStringLiteral("{server}"), serverText())
            .replace(QStringLiteral("{port}"), QString::number(m_server.port()))
            .replace(QStringLiteral("{closed}"), QString::number(m_closedPort));
    }

    // The dialogs shown, without the server's broadcast messages (those come after a login).
    QStringList shownTexts() const
    {
        QStringList texts;
        for (int i = 0; i < m_presenter->count(); ++i) {
            if (!m_presenter->dialog(i).broadcast) {
                texts.append(m_presenter->dialog(i).text);
            }
        }
        return texts;
    }

    QTemporaryDir m_config;
    RefServer m_server;
    quint16 m_closedPort = 0;
    std::unique_ptr<TemporaryStorageHost> m_host;
    std::unique_ptr<RecordingPresenter> m_presenter;
    std::unique_ptr<ProfileParameters> m_profile;
    // Built on *m_profile, so it must go before the profile does. cleanup() keeps that order, and
    // so does the declaration here, since members are destroyed from the last to the first.
    std::unique_ptr<LoginFlow> m_flow;
};

void tst_LoginFlowAlone::initTestCase()
{
    // No widget can be made here: a flow that built one would abort the test.
    QVERIFY(!qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    // The settings come before the server and before the first use of DataSource. The closed port
    // is looked up last, while the server already holds its own, so the two cannot be the same.
    OperatorSettingsFixture::install(m_config.path());
    QVERIFY(m_server.start());
    m_closedPort = closedPort();
}

// The logout clears what the test before left in the shared data source, and only then is the
// earlier id planted. The profile is read before the flow is built on it.
void tst_LoginFlowAlone::init()
{
    DataSource::getInstance()->logout();
    DataSource::getInstance()->setLoginIdAndPassword(PREVIOUS_LOGIN, QString());
    m_host = std::make_unique<TemporaryStorageHost>();
    m_presenter = std::make_unique<RecordingPresenter>();
    m_profile = std::make_unique<ProfileParameters>();
    m_profile->readLocalProfile();
    m_flow = std::make_unique<LoginFlow>(*m_profile);
}

// Without the flow no new attempt can start while the wait runs. The profile, presenter and host
// stay until the last call has been answered.
void tst_LoginFlowAlone::cleanup()
{
    m_flow.reset();
    // The post-login requests of a test finish before the next test starts.
    QTRY_VERIFY_WITH_TIMEOUT(DataSource::getInstance()->getActiveCallCount() == 0, 15000);
    m_profile.reset();
    m_presenter.reset();
    m_host.reset();
    QVERIFY(m_server.setSetting(QStringLiteral("environments"),
                                QStringLiteral("Production:{port}\nTrial:{port}\n")));
}

void tst_LoginFlowAlone::attempt_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("portsFile");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("message"); // the start of what the user was told
    QTest::addColumn<QString>("serverAfter");
    QTest::addColumn<bool>("secureAfter");
    QTest::addColumn<QStringList>("dialogs");

    // Production leads to the closed port and Trial to the running server. The outcome therefore
    // shows which line was used: a login that ignored the resolved port would succeed where the
    // row expects "unreachable".
    const QString environments = QStringLiteral("Production:{closed}\nTrial:{port}\n");
    QTest::newRow("logged in without an environment")
        << "demo" << "{server}" << "" << environments << "loggedIn" << "" << "{server}" << false
        << QStringList();
    QTest::newRow("environment found in the ports file, any case")
        << "demo" << "{server}" << "trial" << environments << "loggedIn" << "" << "{server}"
        << false << QStringList();
    // The typed server answers with the ports file, the Production line sends the login to the
    // closed port, and nothing answers there. The values afterwards hold the resolved port and not
    // the typed one.
    QTest::newRow("environment resolved to another port")
        << "demo" << "{server}" << "Production" << environments << "unreachable"
        << LoginFlow::CONNECTION_FAILED << "127.0.0.1:{closed}" << false << QStringList();
    // The Production line has a message but no switch, so the text is shown and the search goes on
    // to Trial. The row after it adds FALSE, which turns the message into the reason for a
    // refusal.
    QTest::newRow("announcement before the match, login goes on")
        << "demo" << "{server}" << "Trial"
        << "Production:{closed}:Maintenance tonight\nTrial:{port}\n" << "loggedIn" << ""
        << "{server}" << false << QStringList{"Maintenance tonight"};
    QTest::newRow("stop switch")
        << "demo" << "{server}" << "Trial" << "Any:1:Logins are closed:FALSE\nTrial:{port}\n"
        << "refused" << "Logins are closed" << "{server}" << false
        << QStringList{"Logins are closed"};
    QTest::newRow("environment missing from the ports file")
        << "demo" << "{server}" << "Staging" << environments << "refused"
        << "The environment 'Staging' could not be found for '{server}'" << "{server}" << false
        << QStringList{"The environment 'Staging' could not be found for '{server}'.  Please use "
                       "a different server/port or a different 'Environment' value."};
    QTest::newRow("wrong password") << "wrong" << "{server}" << "" << environments << "refused"
                                    << "Invalid login id or password." << "{server}" << false
                                    << QStringList{"Invalid login id or password."};
    // The list of dialogs stays empty in the unreachable rows because attempt() checks their
    // single dialog separately, by its beginning. Without an environment no ports file is read, so
    // the server keeps its port and stays insecure.
    QTest::newRow("closed port") << "demo" << "127.0.0.1:{closed}" << "" << environments
                                 << "unreachable" << LoginFlow::CONNECTION_FAILED
                                 << "127.0.0.1:{closed}" << false << QStringList();
    // The ports file is tried again on the secure port of the same host, closed as well.
    QTest::newRow("ports file on a closed port")
        << "demo" << "127.0.0.1:{closed}" << "Trial" << environments << "unreachable"
        << "The environments could not be accessed for '127.0.0.1:{closed}'"
        << "127.0.0.1:443" << true << QStringList();
}

void tst_LoginFlowAlone::attempt()
{
    QFETCH(QString, password);
    QFETCH(QString, server);
    QFETCH(QString, environment);
    QFETCH(QString, portsFile);
    QFETCH(QString, outcome);
    QFETCH(QString, message);
    QFETCH(QString, serverAfter);
    QFETCH(bool, secureAfter);
    QFETCH(QStringList, dialogs);
    // Only {closed} is filled in here, as the server cannot know that port. {port} is passed on
    // and resolved by the server itself.
    QVERIFY(m_server.setSetting(QStringLiteral("environments"),
                                portsFile.replace(QStringLiteral("{closed}"),
                                                  QString::number(m_closedPort))));

    Outcome ended(*m_flow);
    m_flow->start({QStringLiteral("demo"), password, expand(server), false, environment});
    // Must hold as soon as start() returns, before any answer can have been processed.
    QVERIFY(m_flow->isWorking());
    QTRY_VERIFY_WITH_TIMEOUT(ended.ended(), 15000);

    QCOMPARE(ended.name(), outcome);
    // The expected text is only the beginning, so the message is cut to its length first. With an
    // empty expectation this compares two empty strings and passes; the outcome check above
    // carries those rows.
    QCOMPARE(ended.message().left(expand(message).size()), expand(message));
    QVERIFY(!m_flow->isWorking());
    QCOMPARE(m_flow->values().serverText, expand(serverAfter));
    QCOMPARE(m_flow->values().secure, secureAfter);
    for (QString &text : dialogs) {
        text = expand(text);
    }
    if (outcome == QLatin1String("unreachable")) {
        // The message with the cause found out after it.
        QCOMPARE(m_presenter->count(), 1);
        // A prefix is enough because the cause is appended to the message. That there is exactly
        // one dialog also shows that the cause did not open a second one.
        QVERIFY(m_presenter->texts().first().startsWith(expand(message)));
    } else {
        QCOMPARE(shownTexts(), dialogs);
    }

    const DataSource *dataSource = DataSource::getInstance();
    if (outcome == QLatin1String("loggedIn")) {
        QCOMPARE(dataSource->getLoginId(), QStringLiteral("demo"));
        QCOMPARE(dataSource->getPort(), QString::number(m_server.port()));
        // The values are stored and in effect after the profile's re-read.
        QCOMPARE(m_profile->getServer(), serverText());
        // The environment is stored as it was typed: "trial" stays in lower case although the
        // ports file spells it "Trial".
        QCOMPARE(m_profile->getEnvironment(), environment);
        QCOMPARE(m_profile->getParameterValues(QStringLiteral("loginIds")), QStringList{"demo"});
        // The post-login requests went out: the first broadcast answer starts the poll.
        QTRY_VERIFY_WITH_TIMEOUT(m_flow->broadcastPoll().broadcastTimer(), 15000);
        // Read only after the wait for the timer, since the broadcast messages arrive in answers
        // to requests sent after the login.
        QCOMPARE(m_flow->broadcastPoll().broadcastCache().size(), 2);
    } else {
        // A failed attempt leaves the previous login as it was, and the profile untouched.
        QCOMPARE(dataSource->getLoginId(), PREVIOUS_LOGIN);
        // An empty server shows that the attempt wrote nothing, because the profile started
        // without one.
        QVERIFY(m_profile->getServer().isEmpty());
    }
}

// Only the protected form of the password is accepted. The same word in clear ends in needsInput
// with a message of its own, different from the one for a missing password.
void tst_LoginFlowAlone::loginAtStartUp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("message");

    const QString protectedDemo = PasswordProtection::protectPassword(QStringLiteral("demo"));
    QTest::newRow("server, login id and protected password")
        << QStringList{"-server:{server}", "-loginId:demo", "-password:" + protectedDemo,
                       "-secure:false"}
        << "loggedIn" << "";
    QTest::newRow("no password") << QStringList{"-server:{server}", "-loginId:demo"}
                                 << "needsInput" << LoginFlow::LOGIN_VALUES_NEEDED;
    QTest::newRow("clear password")
        << QStringList{"-server:{server}", "-loginId:demo", "-password:demo"} << "needsInput"
        << LoginFlow::CLEAR_PASSWORD_REFUSED;
}

void tst_LoginFlowAlone::loginAtStartUp()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, outcome);
    QFETCH(QString, message);
    for (QString &argument : arguments) {
        argument = expand(argument);
    }
    m_host->setLaunchArguments(arguments);

    Outcome ended(*m_flow);
    // The return value says whether an attempt was started. It is false when input is needed, and
    // the signal then carries the reason. The arguments were set after init() had read the
    // profile, so the call itself has to take them up.
    QCOMPARE(m_flow->startFromProfile(), outcome == QLatin1String("loggedIn"));
    QTRY_VERIFY_WITH_TIMEOUT(ended.ended(), 15000);
    QCOMPARE(ended.name(), outcome);
    QCOMPARE(ended.message(), message);
    // Nothing is asked of the user at start-up: what is missing goes with the signal.
    QCOMPARE(shownTexts(), QStringList());
}

// No event is processed between start() and cancel(), so the attempt is dropped while its request
// is still open. The state must change at once, and the answer that comes later must find nothing
// to act on.
void tst_LoginFlowAlone::cancelDropsTheAttempt()
{
    Outcome ended(*m_flow);
    QSignalSpy working(m_flow.get(), &LoginFlow::workingChanged);
    m_flow->start({QStringLiteral("demo"), QStringLiteral("demo"), serverText(), false, QString()});
    m_flow->cancel();
    QVERIFY(!m_flow->isWorking());
    QCOMPARE(working.last().first().toBool(), false);
    QCOMPARE(DataSource::getInstance()->getLoginId(), PREVIOUS_LOGIN);

    // The dropped attempt's answers come and change nothing.
    QTRY_VERIFY_WITH_TIMEOUT(DataSource::getInstance()->getActiveCallCount() == 0, 15000);
    // Delivers what the last answer may have queued, so that a late signal would be recorded
    // before the spies are checked.
    QCoreApplication::processEvents();
    QVERIFY(!ended.ended());
    QCOMPARE(DataSource::getInstance()->getLoginId(), PREVIOUS_LOGIN);
    QVERIFY(m_profile->getServer().isEmpty());
}

// The text is divided at the first colon, provided something stands before it. "host:1:2" gives
// "host" and "1:2", while ":81" stays whole as the host and gets the default port 80.
void tst_LoginFlowAlone::splitServer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");

    QTest::newRow("no colon") << "host" << "host" << "80";
    QTest::newRow("port") << "host:443" << "host" << "443";
    QTest::newRow("leading colon") << ":81" << ":81" << "80";
    QTest::newRow("two colons") << "host:1:2" << "host" << "1:2";
    // A colon with nothing after it gives an empty port that is not null, and the default 80 does
    // not step in. The empty text in the next row gives a null port instead.
    QTest::newRow("trailing colon") << "host:" << "host" << "";
    QTest::newRow("empty") << "" << "" << QString();
}

void tst_LoginFlowAlone::splitServer()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(QString, port);
    const LoginFlow::HostAndPort split = LoginFlow::splitServer(text);
    QCOMPARE(split.host, host);
    QCOMPARE(split.port, port);
    // Needed besides the comparison above because QString treats a null and an empty string as
    // equal, which would hide the difference between the last two rows.
    QCOMPARE(split.port.isNull(), port.isNull());
}

// The ports file can stop a login with a message of its own ("Your password expired. Call ..."):
// with HTTPS asked for, a network attacker must not be able to answer it over plain HTTP.
void tst_LoginFlowAlone::portsFileAddress_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("address");
    const QString path = QStringLiteral("/VXImagingClient.ports");
    // HTTPS is used when it is asked for, whatever the port, and also for port 443 when it is not.
    // A missing port becomes 443 with HTTPS and 80 without, and the port is written out even where
    // it is the default of the scheme.
    QTest::newRow("HTTPS, no port") << "host" << true << "https://host:443" + path;
    QTest::newRow("HTTPS, port 80") << "host:80" << true << "https://host:80" + path;
    QTest::newRow("HTTPS, port 8443") << "host:8443" << true << "https://host:8443" + path;
    QTest::newRow("HTTP, no port") << "host" << false << "http://host:80" + path;
    QTest::newRow("HTTP, port 8080") << "host:8080" << false << "http://host:8080" + path;
    QTest::newRow("HTTP, port 443 goes over HTTPS") << "host:443" << false << "https://host:443" + path;
}

void tst_LoginFlowAlone::portsFileAddress()
{
    QFETCH(QString, server);
    QFETCH(bool, secure);
    QFETCH(QString, address);
    // Compared as text, so scheme, host, port and path all have to match exactly. The function is
    // static and makes no request, so the host name need not exist.
    QCOMPARE(LoginFlow::portsFileAddress(server, secure).toString(), address);
}

// Makes a QCoreApplication, which the check at the start of initTestCase() relies on; with the
// ordinary test main the flow could build a widget unnoticed.
QTEST_GUILESS_MAIN(tst_LoginFlowAlone)
#include "tst_LoginFlowAlone.moc"
