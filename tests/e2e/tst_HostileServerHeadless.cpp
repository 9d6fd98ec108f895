// The headless client, run as a scheduled job would run it, against the small hostile server of
// the test: what its launch arguments give away, and a login whose answer multiplies as it is
// decoded.
#include "HeadlessRun.h"
#include "HostileServer.h"
#include "OperatorSettingsFixture.h"
#include "security/PasswordProtection.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The server runs in the test's own thread, so a client gets its answers only while the event loop
// turns. Each test therefore starts the client without blocking, lets QTRY_VERIFY_WITH_TIMEOUT run
// the loop until it has ended, and collects the result afterwards.
class tst_HostileServerHeadless : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void passwordOnTheCommandLine_data();
    void passwordOnTheCommandLine();
    void loginAnswerOfMultiplyingReferencesEndsTheLogin();

private:
    // Starts "list-queues" logged in as demo with the password as "-password".
    void startListQueues(QProcess &process, const QString &password, const QString &configFile);

    // Shared by all rows, unlike the settings, which each test installs anew before it starts the
    // client.
    QTemporaryDir m_home;
    QTemporaryDir m_config;
    HostileServer m_server;
};

void tst_HostileServerHeadless::initTestCase()
{
    QVERIFY(m_server.start());
    HeadlessRun::makeRuntimeFolder(m_home.path());
}

void tst_HostileServerHeadless::init()
{
    // The tests compare request counts with fixed numbers, so the requests of an earlier row must
    // not be counted again.
    m_server.reset();
}

// Returns as soon as the process is started. The caller has to keep the event loop running, or the
// client waits for a server that cannot answer.
void tst_HostileServerHeadless::startListQueues(QProcess &process, const QString &password,
                                                const QString &configFile)
{
    process.setProcessEnvironment(HeadlessRun::environment(m_home.path(), configFile));
    process.start(QStringLiteral(VXBACKUP_BINARY),
                  {QStringLiteral("--headless"), QStringLiteral("--job"),
                   QStringLiteral("list-queues"), QStringLiteral("-loginId:demo"),
                   QStringLiteral("-password:") + password,
                   QStringLiteral("-server:") + m_server.serverText(),
                   QStringLiteral("-secure:false"), QStringLiteral("-environment:")});
}

// Another user reads every launch argument (/proc/PID/cmdline on Linux): "-password" carries
// the protected text only, unless the operator keeps old scripts running.
void tst_HostileServerHeadless::passwordOnTheCommandLine_data()
{
    QTest::addColumn<QString>("password"); // "{protected}": the protected text of "demo"
    QTest::addColumn<bool>("allowClearPassword");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("loggedIn");

    QTest::newRow("protected text") << "{protected}" << false << 0 << true;
    QTest::newRow("clear password") << "demo" << false << 2 << false;
    // Being valid Base64 does not make a text a protected one; it is refused like any other clear
    // password.
    QTest::newRow("clear password that is Base64") << "ZGVtbw==" << false << 2 << false;
    // Made by the same protection but with a different outer pass phrase: the right form alone is
    // not enough.
    QTest::newRow("protected under other pass phrases") << "{foreign}" << false << 2 << false;
    QTest::newRow("clear password, allowed for old scripts") << "demo" << true << 0 << true;
    // The setting adds clear passwords and does not take the protected form away.
    QTest::newRow("protected text, clear passwords allowed") << "{protected}" << true << 0 << true;
}

void tst_HostileServerHeadless::passwordOnTheCommandLine()
{
    QFETCH(QString, password);
    QFETCH(bool, allowClearPassword);
    QFETCH(int, exitCode);
    QFETCH(bool, loggedIn);
    // This first installation serves only to make the {foreign} text, so its path is not kept.
    // protectPassword() has to be called between the two installations.
    OperatorSettingsFixture::install(m_config.path(),
                                     {{QStringLiteral("passwordOuterPassPhrase"),
                                       QStringLiteral("Zz9Yy8Xx")}});
    const QString foreign = PasswordProtection::protectPassword(QStringLiteral("demo"));
    const QString configFile = OperatorSettingsFixture::install(
        m_config.path(), {{QStringLiteral("allowClearPassword"),
                           allowClearPassword ? QStringLiteral("true") : QStringLiteral("false")}});
    // Only after the second installation, so that the text is protected under the settings the
    // client is started with.
    password.replace(QStringLiteral("{protected}"),
                     PasswordProtection::protectPassword(QStringLiteral("demo")));
    password.replace(QStringLiteral("{foreign}"), foreign);

    // If the wait below times out, the function returns and the destructor of QProcess kills the
    // client, so no client outlives its row.
    QProcess process;
    startListQueues(process, password, configFile);
    // The server answers on this thread: the event loop runs until the client has ended.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 30000);
    // The process has already ended, so no waiting time is needed; this only collects the exit
    // code and the outputs.
    const HeadlessRun::Result run = HeadlessRun::finish(process, 0);

    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
    // A refused password must be stopped before anything is sent: no login request may arrive at
    // all. An accepted one is sent exactly once, without a second try.
    QCOMPARE(m_server.requestCount(QStringLiteral("loginTest")), loggedIn ? 1 : 0);
    if (!loggedIn) {
        // The refusal has to name the command that makes the protected text, so that an operator
        // knows how to go on.
        QVERIFY2(run.err.contains(QStringLiteral("'vxbackup --protect-password'")),
                 qPrintable(run.err));
    }
}

void tst_HostileServerHeadless::loginAnswerOfMultiplyingReferencesEndsTheLogin()
{
    const QString configFile = OperatorSettingsFixture::install(m_config.path());
    // Set after init() has reset the server and before the client starts, so that its first login
    // request already gets this answer.
    m_server.answer(QStringLiteral("loginTest"), HostileServer::multiRefChain(21));

    QProcess process;
    startListQueues(process, PasswordProtection::protectPassword(QStringLiteral("demo")),
                    configFile);
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 30000);
    const HeadlessRun::Result run = HeadlessRun::finish(process, 0);

    // The same exit code as for a login the server refuses, not that of a server that cannot be
    // reached.
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(QStringLiteral("dialog: The server's answer could not be read: it "
                                             "is not a SOAP response (its references make more "
                                             "than 100000 values).")),
             qPrintable(run.err));
    // The client must stop at the unreadable answer and not go on to ask about the user's rights.
    QCOMPARE(m_server.requestCount(QStringLiteral("isSystemAdministrator")), 0);
}

QTEST_MAIN(tst_HostileServerHeadless)
#include "tst_HostileServerHeadless.moc"
