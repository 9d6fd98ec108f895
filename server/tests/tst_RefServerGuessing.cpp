// Guessing passwords and forging log lines through the login fields: each guess costs a wait
// that grows, without shutting the owner out, and the log keeps one bounded line per entry.
#include "ServerProcess.h"

#include <QtTest>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <functional>

namespace {
const char kErrorPrefix[] = "An error occurred on the server: ";
const char kServlet[] = "/axis/StorageServlet";

struct Login {
    std::string id;
    std::string digest;
};
const Login kDemo{"demo", kDemoDigest};
const Login kOther{"other", QCryptographicHash::hash("other", QCryptographicHash::Md5).toHex().toStdString()};

// A token asked for by LOGIN from the loopback address SOURCE: the token, or the refusal.
std::string tokenFrom(const ServerProcess &server, const char *source, const Login &login)
{
    return servletFrom(server.port(), source, {{"operation", "getSecurityToken"}, {"loginId", login.id}, {"password", login.digest}});
}

const std::string kWrong = "00000000000000000000000000000000";

// The first answer to ASK that is not a wait, asking again (within 5 s) while it is one.
std::string afterTheWait(const std::function<std::string()> &ask)
{
    std::string answer = ask();
    for (QDeadlineTimer deadline(5000); answer.find("Too many failed logins") != std::string::npos && !deadline.hasExpired(); answer = ask())
        QTest::qWait(50);
    return answer;
}
} // namespace

class tst_RefServerGuessing : public QObject {
    Q_OBJECT

private slots:
    // Wrong guesses make the account and the address wait, longer with every further failure;
    // the owner is never shut out for good, and a known address is not held back at all.
    void passwordGuessingWaits()
    {
        ServerProcess guarded;
        guarded.keepLog();
        QVERIFY(guarded.start());
        int code = -1;
        ServerProcess::run({"user", "--data", guarded.dataDir(), "--login", "other", "--password", "other"}, &code);
        QCOMPARE(code, 0);
        const Login wrongDemo{"demo", kWrong};
        const std::string invalid = std::string(kErrorPrefix) + "Invalid login id or password.";
        // Whether ANSWER is the wait WAIT, as it must be when it came less than WITHINMS after
        // the last failure was answered (a machine too busy for that cannot tell).
        QElapsedTimer sinceFailure;
        auto heldBack = [&](const std::string &answer, qint64 withinMs, const std::string &wait) {
            return answer == std::string(kErrorPrefix) + wait || sinceFailure.elapsed() >= withinMs;
        };
        QVERIFY(tokenFrom(guarded, "127.0.0.9", kDemo).size() == 32); // the owner's usual address
        for (int i = 0; i < 5; ++i) QCOMPARE(tokenFrom(guarded, "127.0.0.2", wrongDemo), invalid);
        sinceFailure.start();
        // Within the wait even the right password is not checked...
        QVERIFY(heldBack(tokenFrom(guarded, "127.0.0.3", kDemo), 1000, "Too many failed logins; try again in 1 second."));
        // ...except from where the owner logged in before.
        QCOMPARE(tokenFrom(guarded, "127.0.0.9", kDemo).size(), size_t(32));
        // After the wait the next guess is checked, and each failure doubles the wait.
        QCOMPARE(afterTheWait([&] { return tokenFrom(guarded, "127.0.0.3", wrongDemo); }), invalid);
        sinceFailure.start();
        QVERIFY(heldBack(tokenFrom(guarded, "127.0.0.4", kDemo), 1000, "Too many failed logins; try again in 2 seconds."));

        // Guesses over many login ids from one address make that address wait, for every account.
        for (int i = 0; i < 10; ++i) QCOMPARE(tokenFrom(guarded, "127.0.0.5", {"nobody" + std::to_string(i), kWrong}), invalid);
        sinceFailure.start();
        QVERIFY(heldBack(tokenFrom(guarded, "127.0.0.5", kOther), 1000, "Too many failed logins; try again in 1 second."));
        QCOMPARE(tokenFrom(guarded, "127.0.0.6", kOther).size(), size_t(32));
        // The SOAP endpoint shares the waits.
        std::string soap = rawExchange(guarded.port(),
                                       [&] {
                                           std::string envelope = callRemoteEnvelope("loginTest", {}, kOther.digest, kOther.id);
                                           return "POST /axis/services/StorageWebService HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                                  "SOAPAction: \"\"\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: "
                                                  + std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
                                       }(),
                                       "127.0.0.5");
        QVERIFY2(soap.find("java.lang.Exception: Too many failed logins") != std::string::npos || sinceFailure.elapsed() >= 1000,
                 soap.c_str());
        QVERIFY(guarded.log().contains("login of 'demo' from 127.0.0.2 refused (5 failures for the login id, 5 for the address)"));
        QVERIFY(guarded.log().contains("login of 'demo' from 127.0.0.3 refused (6 failures for the login id, 1 for the address)"));
    }

    // A login id with line breaks cannot forge log lines, and a huge one does not fill the disk.
    void logLinesStayLinesOfBoundedLength()
    {
        ServerProcess logged;
        logged.keepLog();
        QVERIFY(logged.start());
        auto client = logged.client();
        const std::string forged = "demo\nrefserver: servlet getFile by 'admin'\r\nrefserver: forged";
        client->Post(kServlet, httplib::Params{{"operation", "getSecurityToken"}, {"loginId", forged}, {"password", kDemoDigest}});
        postSoap(*client, callRemoteEnvelope("loginTest", {}, kDemoDigest, forged));
        postSoap(*client, callRemoteEnvelope("loginTest", {}, kDemoDigest, std::string(20 << 20, 'L')));
        QCOMPARE(callRemote(*client, "loginTest").value_or(""), std::string("true"));
        QCOMPARE(logged.stop(), 0);
        const QByteArray log = logged.log();
        QVERIFY2(log.size() < 16 * 1024, QByteArray::number(log.size()));
        QVERIFY(log.contains("demo\\x0arefserver: servlet getFile by 'admin'\\x0d\\x0arefserver: forged"));
        for (const QByteArray &line : log.split('\n'))
            QVERIFY2(line.isEmpty() || (line.startsWith("refserver: ") && !line.contains('\r') && !line.startsWith("refserver: forged")
                                        && !line.startsWith("refserver: servlet getFile by 'admin'")), line.left(200).constData());
    }

};

QTEST_GUILESS_MAIN(tst_RefServerGuessing)
#include "tst_RefServerGuessing.moc"
