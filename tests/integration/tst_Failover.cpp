// Connection failures against two refserver instances known as alternative addresses: the
// switch question, the calls it settles with one answer, the quiet period and the home-server
// rule on resend.
#include "OperatorSettingsFixture.h"
#include "RecordingPresenter.h"
#include "RefServer.h"
#include "access/DataSource.h"
#include "base/Alert.h"
#include "base/Log.h"
#include "headless/HeadlessPresenter.h"
#include "security/MD5Sum.h"
#include "soap/BaseStorageWebServiceService.h"
#include "soap/CompletionToken.h"
#include "soap/FailoverState.h"
#include "soap/StorageWebServiceService.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>

namespace {

const QString DEMO = QStringLiteral("demo");
const QString LOGIN_TEST = QStringLiteral("loginTest");
const QString SAVE_METHOD = QStringLiteral("saveObjectAsDisplayXML");

// The outcome each caller saw, keyed by the parameter text it sent.
struct Outcomes
{
    // A list per name, so a call that ends twice leaves two entries and fails the comparisons with
    // a one-element list. A name with no entry reads as an empty list, which lets the tests wait
    // for it.
    QMap<QString, QStringList> seen;

    FaultHandler fault(const QString &name)
    {
        // The handler keeps a pointer to this object, so the object must stay alive until the call
        // has ended.
        return [this, name](const FaultEvent &event) { seen[name] << event.faultString; };
    }
    ResultHandler result(const QString &name)
    {
        return [this, name](const ResultEvent &event) {
            // The prefix keeps a returned text apart from a fault text: a call returning true is
            // seen as "result:true", which is RESULT_TRUE.
            seen[name] << QStringLiteral("result:") + event.result.toString();
        };
    }
};

// The first parameter text of every web-service call the server received, in arrival order.
QStringList receivedParameters(const RefServer &server)
{
    // Takes the text of an item element with or without attributes, up to the next tag. Entities
    // are not decoded, which does not matter for the one-letter names sent here.
    static const QRegularExpression item(QStringLiteral("<item[^>]*>([^<]*)</item>"));
    QStringList texts;
    for (const QJsonObject &request : server.recordedRequests()) {
        const QRegularExpressionMatch match =
            item.match(request.value(QStringLiteral("body")).toString());
        // A request without an item is left out, so the list can be shorter than the list of
        // recorded requests.
        if (match.hasMatch())
            texts << match.captured(1);
    }
    return texts;
}

// A whole HTTP answer to a callRemote that returns the text.
QByteArray answerOf(const QByteArray &text)
{
    const QByteArray body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soapenv:Envelope xmlns:soapenv="
        "\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><ns1:callRemoteResponse "
        "xmlns:ns1=\"urn:x\"><callRemoteReturn>"
        + text + "</callRemoteReturn></ns1:callRemoteResponse></soapenv:Body></soapenv:Envelope>";
    // The length is counted in bytes from the finished body, so the client can tell where the
    // answer ends even before the connection closes.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\n"
           "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

const QString HTTP_ERROR = QStringLiteral("HTTP request error");
const QString RESULT_TRUE = QStringLiteral("result:true");

} // namespace

// The tests share two running servers, one recording presenter and the process-wide DataSource and
// FailoverState objects. What one test changes there would carry over into the next, so init()
// puts the starting position back and cleanup() checks that nothing is still pending.
class tst_Failover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString config = OperatorSettingsFixture::install(m_config.path());
        for (RefServer *server : {&m_home, &m_other}) {
            RefServer::Options options;
            options.faults = true;
            options.record = true;
            // Both servers run with the same configuration, so a call that moves from one to the
            // other meets the same login data.
            options.configPath = config;
            QVERIFY(server->start(options));
        }
        m_presenter = std::make_unique<RecordingPresenter>();
    }

    // Qt Test runs this before each test function and again for each data row. A refusal set for
    // 30 seconds can outlast the test that asked for it, hence the clearing of faults on both
    // servers.
    void init()
    {
        for (RefServer *server : {&m_home, &m_other}) {
            QVERIFY(server->clearFaults());
            server->clearRecordedRequests();
        }
        // A quiet period left over from an earlier answer would keep the next test's question from
        // being asked.
        FailoverState::instance().reset();
        m_presenter->clear();
        Log::clear();
        DataSource *dataSource = DataSource::getInstance();
        // The home server is the address in use at the start of a test.
        dataSource->setServerNameAndProtocol(QString::number(m_home.port()), m_home.host(),
                                             QStringLiteral("http"));
        dataSource->setLoginIdAndPassword(DEMO, MD5Sum::calcMD5(DEMO));
        // One alternative address is enough for the switch question to be asked;
        // singleAddressNeverAsks() empties this list to get the opposite.
        dataSource->setRemoteStorageEngineURLs({m_other.webServiceUrl()});
    }

    // Runs after each test and data row. A call still in progress, a dialog left unanswered or a
    // call still waiting for an answer fails the test that caused it, so tests have to answer even
    // a plain notice.
    void cleanup()
    {
        QTRY_COMPARE(DataSource::getInstance()->getActiveCallCount(), 0);
        QCOMPARE(m_presenter->openCount(), 0);
        QVERIFY(DataSource::getPotentialFaultRetries().isEmpty());
    }

    void singleAddressNeverAsks()
    {
        // With no alternative there is nothing to switch to, so the fault goes straight to the
        // caller. The next init() sets the list again.
        DataSource::getInstance()->setRemoteStorageEngineURLs({});
        // The 30 seconds outlast the default wait of the QTRY macros (5 seconds), so the server
        // cannot come back while the test is still checking.
        QVERIFY(m_home.fault({{"action", "refuse"}, {"seconds", 30}}));
        Outcomes outcomes;
        send(outcomes, QStringLiteral("a"));
        QTRY_COMPARE(outcomes.seen.value(QStringLiteral("a")), QStringList{HTTP_ERROR});
        QCOMPARE(m_presenter->count(), 0);
    }

    // A row with a null question expects no dialog at all; the test branches on that.
    void faultRaisesItsQuestion_data()
    {
        QTest::addColumn<bool>("timeOut");
        QTest::addColumn<bool>("failoverPrompt");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("fault");

        QTest::newRow("refused connection") << false << true
                                            << BaseStorageWebServiceService::CONNECTION_QUESTION
                                            << HTTP_ERROR;
        QTest::newRow("time-out") << true << true
                                  << BaseStorageWebServiceService::TIMEOUT_QUESTION
                                  << QStringLiteral("Request timed out");
        QTest::newRow("prompt off") << false << false << QString() << HTTP_ERROR;
    }

    // Answered Cancel, the question's call gets its own fault.
    void faultRaisesItsQuestion()
    {
        QFETCH(bool, timeOut);
        QFETCH(bool, failoverPrompt);
        QFETCH(QString, question);
        QFETCH(QString, fault);
        // Only the time-out row lets the connection succeed. Its server holds the answer back for
        // 3 seconds while the call is sent with a time-out of 1, so the time-out comes first.
        if (timeOut)
            QVERIFY(m_home.fault({{"target", LOGIN_TEST}, {"action", "delay"}, {"seconds", 3}}));
        else
            QVERIFY(m_home.fault({{"action", "refuse"}, {"seconds", 30}}));

        Outcomes outcomes;
        send(outcomes, QStringLiteral("a"), LOGIN_TEST, 1, failoverPrompt);
        // Without a question the fault arrives by itself, and the dialog checks further down would
        // have nothing to look at.
        if (question.isNull()) {
            QTRY_COMPARE(outcomes.seen.value(QStringLiteral("a")), QStringList{fault});
            QCOMPARE(m_presenter->count(), 0);
            return;
        }
        QTRY_COMPARE(m_presenter->count(), 1);
        QCOMPARE(m_presenter->last().text, question);
        QVERIFY(m_presenter->last().hasButton(Alert::YES));
        QVERIFY(m_presenter->last().hasButton(Alert::NO));
        QVERIFY(m_presenter->last().hasButton(Alert::CANCEL));
        // As long as the question is open, the caller has heard nothing.
        QVERIFY(outcomes.seen.isEmpty());
        QVERIFY(m_presenter->answerLast(Alert::CANCEL));
        // Compared without waiting: the fault is delivered before answerLast() returns.
        QCOMPARE(outcomes.seen.value(QStringLiteral("a")), QStringList{fault});
    }

    // Calls failing while the question is open wait for it; Yes resends them all to the other
    // server, the question's call first, except a save, which is refused there.
    void yesMovesEveryCallToTheOtherServer()
    {
        QVERIFY(m_home.fault({{"action", "refuse"}, {"seconds", 30}}));
        Outcomes outcomes;
        send(outcomes, QStringLiteral("a"));
        // The question has to be open before the next calls are sent, otherwise they would not be
        // failures that wait for its answer.
        QTRY_COMPARE(m_presenter->count(), 1);
        send(outcomes, QStringLiteral("b"), SAVE_METHOD);
        // The unusual time-out of 3600 makes this call recognisable among the resends and shows
        // that its own value is kept.
        send(outcomes, QStringLiteral("c"), LOGIN_TEST, 3600);
        // Two calls wait, "b" and "c". The call that raised the question is not counted in this
        // list.
        QTRY_COMPARE(DataSource::getPotentialFaultRetries().size(), 2);
        // Keeps the resends in flight long enough to look at their records.
        QVERIFY(m_other.fault({{"target", LOGIN_TEST}, {"action", "delay"}, {"seconds", 1}}));

        QVERIFY(m_presenter->answerLast(Alert::YES));
        DataSource *dataSource = DataSource::getInstance();
        // From here to the check of "b" no event loop runs, so these lines prove that the switch,
        // the resends and the refusal of the save all happen inside answerLast().
        QCOMPARE(dataSource->WEBSERVICE, m_other.webServiceUrl());
        QVERIFY(!dataSource->isOriginalWebService());
        const QList<CallObjectPtr> resent = dataSource->getMethodCallsInProgress();
        // Two records for three calls: "b" is a save and is not sent to the other server.
        QCOMPARE(resent.size(), 2);
        // The time-outs tell the order: 30 is the default used for "a", the question's call, and
        // 3600 belongs to "c".
        QCOMPARE(resent[0]->requestTimeout, 30);
        QCOMPARE(resent[1]->requestTimeout, 3600);
        for (const CallObjectPtr &record : resent) {
            QCOMPARE(record->endpointURI, m_other.webServiceUrl());
            QVERIFY(record->failoverPrompt);
        }
        QCOMPARE(outcomes.seen.value(QStringLiteral("b")),
                 QStringList{BaseStorageWebServiceService::SAVE_PREVENTED});

        QTRY_COMPARE(outcomes.seen.value(QStringLiteral("a")), QStringList{RESULT_TRUE});
        QTRY_COMPARE(outcomes.seen.value(QStringLiteral("c")), QStringList{RESULT_TRUE});
        // Sent in that order (the registry above); they may arrive in either.
        QStringList received = receivedParameters(m_other);
        received.sort();
        QCOMPARE(received, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
        // One notice for the switch as a whole, not one for each resent call.
        QCOMPARE(m_presenter->countStartingWith(BaseStorageWebServiceService::SWITCHED_NOTICE), 1);
        QCOMPARE(m_presenter->last().text,
                 BaseStorageWebServiceService::SWITCHED_NOTICE + m_other.webServiceUrl());
        // The notice is a dialog too, and cleanup() demands that none is left open.
        QVERIFY(m_presenter->answerLast(Alert::OK));
    }

    // No resends to the same server, again each time it fails, until it answers; failures of
    // the quiet period are resent without a question, whatever their prompt flag, and keep
    // their time-out.
    void noRetriesTheSameServer()
    {
        // The refusal lasts only one second, so the resends get through within the default wait of
        // the QTRY macros.
        QVERIFY(m_home.fault({{"action", "refuse"}, {"seconds", 1}}));
        Outcomes outcomes;
        send(outcomes, QStringLiteral("a"));
        QTRY_COMPARE(m_presenter->count(), 1);
        send(outcomes, QStringLiteral("b"));
        QTRY_COMPARE(DataSource::getPotentialFaultRetries().size(), 1);
        // One No settles both calls, the question's own and the one waiting behind it.
        QVERIFY(m_presenter->answerLast(Alert::NO));
        QTRY_COMPARE(outcomes.seen.value(QStringLiteral("a")), QStringList{RESULT_TRUE});
        QTRY_COMPARE(outcomes.seen.value(QStringLiteral("b")), QStringList{RESULT_TRUE});

        // The second round of failures falls into the quiet period that the No has started.
        QVERIFY(m_home.fault({{"action", "refuse"}, {"seconds", 1}}));
        // Holds the resend that gets through for a second, so that its record can still be read
        // below.
        QVERIFY(m_home.fault({{"target", LOGIN_TEST}, {"action", "delay"}, {"seconds", 1}}));
        // Both values differ from the defaults of send(), so a resend that fell back to the
        // defaults would show.
        send(outcomes, QStringLiteral("c"), LOGIN_TEST, 3600, false);
        DataSource *dataSource = DataSource::getInstance();
        QCOMPARE(dataSource->getActiveCallCount(), 1);
        // A resend carries a new token, so a changed pointer tells it from the first attempt. The
        // pointer is only compared, not followed.
        const CompletionToken *first = dataSource->getMethodCallsInProgress().constFirst()->token;
        // The count is tested first because constFirst() must not be called on an empty list, and
        // the list may be empty between a failure and its resend.
        QTRY_VERIFY(dataSource->getActiveCallCount() == 1
                    && dataSource->getMethodCallsInProgress().constFirst()->token != first);
        const QList<CallObjectPtr> resent = dataSource->getMethodCallsInProgress();
        QCOMPARE(resent[0]->requestTimeout, 3600);
        QVERIFY(!resent[0]->failoverPrompt);
        QTRY_COMPARE(outcomes.seen.value(QStringLiteral("c")), QStringList{RESULT_TRUE});

        // Still the one question of the first round: "c" failed and was resent without another.
        QCOMPARE(m_presenter->count(), 1);
        QVERIFY(receivedParameters(m_other).isEmpty());
        QCOMPARE(dataSource->WEBSERVICE, m_home.webServiceUrl());
    }

    // After No the call is resent until the quiet period is over; its first failure after
    // that asks again.
    void quietPeriodEnds()
    {
        // A short interval, so that the quiet period ends long before the 30 seconds of refusal do
        // and the call is certain to fail once more after it.
        FailoverState::instance().setQuietInterval(200);
        QVERIFY(m_home.fault({{"action", "refuse"}, {"seconds", 30}}));
        Outcomes outcomes;
        send(outcomes, QStringLiteral("a"));
        QTRY_COMPARE(m_presenter->count(), 1);
        QVERIFY(m_presenter->answerLast(Alert::NO));
        // The flag is set as soon as No is answered, before any resend has had time to fail.
        QVERIFY(FailoverState::instance().skipAskSwitch);
        // The second question comes from the same call: it kept failing unseen during the quiet
        // period, and its caller still has no outcome.
        QTRY_COMPARE(m_presenter->count(), 2);
        QCOMPARE(m_presenter->last().text, BaseStorageWebServiceService::CONNECTION_QUESTION);
        QVERIFY(outcomes.seen.isEmpty());
        // Cancel ends the call, which would otherwise still be in progress when cleanup() looks.
        QVERIFY(m_presenter->answerLast(Alert::CANCEL));
        QCOMPARE(outcomes.seen.value(QStringLiteral("a")), QStringList{HTTP_ERROR});
    }

    // A server that keeps closing its connections, with the user keeping it (No): the call is
    // resent without a count limit, but each pause is longer than the one before (from half the
    // first pause up to the longest), and an answer starts the pauses again from the first.
    void resendsToAFailingServerPauseLonger()
    {
        constexpr int FIRST = 40;
        constexpr int LONGEST = 160;
        FailoverState &state = FailoverState::instance();
        state.setResendPauses(FIRST, LONGEST);
        QTcpServer closing;
        // No port is given, so the system picks a free one; serverPort() tells the client which.
        QVERIFY(closing.listen(QHostAddress::LocalHost));
        QElapsedTimer clock;
        clock.start();
        QList<qint64> arrivals;
        bool answering = false;
        connect(&closing, &QTcpServer::newConnection, &closing, [&] {
            // One signal can stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket *socket = closing.nextPendingConnection()) {
                arrivals << clock.elapsed();
                if (!answering) {
                    // Dropping the connection without an answer is the failure the client sees.
                    // The arrival was noted before, so failed attempts count too.
                    socket->abort();
                    socket->deleteLater();
                    continue;
                }
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // peek() leaves the bytes in the buffer, so each call searches the whole
                    // request received so far. Answering before the closing tag has arrived could
                    // cut the client off while it is still sending.
                    if (!socket->peek(1 << 20).contains("</soapenv:Envelope>"))
                        return;
                    socket->write(answerOf("true"));
                    // Closes only after the bytes already written have gone out.
                    socket->disconnectFromHost();
                });
            }
        });
        DataSource *dataSource = DataSource::getInstance();
        // The closing server takes the place of the home server that init() has set; the real one
        // takes no part here.
        dataSource->setServerNameAndProtocol(QString::number(closing.serverPort()),
                                             QStringLiteral("127.0.0.1"), QStringLiteral("http"));
        dataSource->setRemoteStorageEngineURLs({m_other.webServiceUrl()});

        Outcomes outcomes;
        send(outcomes, QStringLiteral("a"));
        QTRY_COMPARE(m_presenter->count(), 1);
        QVERIFY(m_presenter->answerLast(Alert::NO));
        // Read before the event loop runs again, so arrivals[answered] is the first request after
        // the No.
        const qsizetype answered = arrivals.size();
        // Five gaps need six arrivals, indexes 0 to 5 from the answer on; waiting for seven leaves
        // one to spare.
        QTRY_VERIFY_WITH_TIMEOUT(arrivals.size() >= answered + 7, 10000);

        // The resend right after the answer, then pauses of at least 20, 40, 80, 80, 80 ms.
        QList<qint64> least;
        // The full pauses run 40, 80, 160, 160, 160, doubling until LONGEST caps them. Half of
        // each is the least that may be seen: 20, 40, 80, 80, 80.
        for (int pause = FIRST; least.size() < 5; pause = qMin(LONGEST, pause * 2))
            least << pause / 2;
        for (qsizetype i = 0; i < least.size(); ++i) {
            const qint64 gap = arrivals[answered + i + 1] - arrivals[answered + i];
            // Only the lower limit is checked, because a busy machine can make a gap longer but
            // not shorter.
            QVERIFY2(gap >= least[i], qPrintable(QStringLiteral("pause %1: %2 ms").arg(i).arg(gap)));
        }
        // So a window of 200 ms after the answer holds a handful of requests (not thousands).
        const qint64 windowEnd = arrivals[answered] + 200;
        const auto inWindow = std::count_if(arrivals.cbegin() + answered, arrivals.cend(),
                                            [windowEnd](qint64 at) { return at < windowEnd; });
        // With the shortest gaps, requests come at 0, 20, 60, 140 and 220 ms, so four fall into
        // the window of 200. The limit of five leaves room for one more.
        QVERIFY2(inWindow <= 5, qPrintable(QString::number(inWindow)));
        QVERIFY(outcomes.seen.isEmpty());

        // The server answers again: the call ends, and the pauses start again from the first.
        answering = true;
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.seen.value(QStringLiteral("a")),
                                  QStringList{RESULT_TRUE}, 10000);
        // By now the pauses had grown to between 80 and 160 ms. A value of at most 40 is possible
        // only if the answer has set them back to the first.
        QVERIFY(state.nextResendPause() <= FIRST);
    }

    // Cancel gives every waiting caller its own fault, and the quiet period asks nothing.
    void cancelFailsEveryCall()
    {
        QVERIFY(m_home.fault({{"action", "refuse"}, {"seconds", 30}}));
        Outcomes outcomes;
        send(outcomes, QStringLiteral("a"));
        QTRY_COMPARE(m_presenter->count(), 1);
        send(outcomes, QStringLiteral("b"));
        // Another method name shows that waiting for the answer does not depend on which method
        // was called.
        send(outcomes, QStringLiteral("c"), QStringLiteral("getVersion"));
        QTRY_COMPARE(DataSource::getPotentialFaultRetries().size(), 2);
        QVERIFY(outcomes.seen.isEmpty());
        QVERIFY(m_presenter->answerLast(Alert::CANCEL));
        // Again without waiting: the one answer has already reached the three callers.
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            QCOMPARE(outcomes.seen.value(name), QStringList{HTTP_ERROR});

        // Sent within the quiet period after Cancel: where No would have it resent, this call gets
        // its fault without a dialog.
        send(outcomes, QStringLiteral("d"));
        QTRY_COMPARE(outcomes.seen.value(QStringLiteral("d")), QStringList{HTTP_ERROR});
        QCOMPARE(m_presenter->count(), 1);
        QVERIFY(receivedParameters(m_other).isEmpty());
    }

    // The headless front end answers the question by its policy while it is being shown.
    void headlessAnswerSettlesAtOnce_data()
    {
        QTest::addColumn<CommandLine::Answer>("policy");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("server");

        // The addresses can be used in a data function because initTestCase() has started both
        // servers by then.
        QTest::newRow("yes") << CommandLine::Answer::Yes << QStringLiteral("Yes") << RESULT_TRUE
                             << m_other.webServiceUrl();
        // No leads to a result as well: the home server refuses for one second only, and a later
        // resend gets through.
        QTest::newRow("no") << CommandLine::Answer::No << QStringLiteral("No") << RESULT_TRUE
                            << m_home.webServiceUrl();
        QTest::newRow("cancel") << CommandLine::Answer::Cancel << QStringLiteral("Cancel")
                                << HTTP_ERROR << m_home.webServiceUrl();
    }

    void headlessAnswerSettlesAtOnce()
    {
        QFETCH(CommandLine::Answer, policy);
        QFETCH(QString, answer);
        QFETCH(QString, outcome);
        QFETCH(QString, server);
        QVERIFY(m_home.fault({{"action", "refuse"}, {"seconds", 1}}));
        QString shown;
        QTextStream err(&shown);
        HeadlessPresenter headless(policy, err);
        DialogPresenter::setInstance(&headless);
        Outcomes outcomes;
        send(outcomes, QStringLiteral("a"));
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.seen.value(QStringLiteral("a")), QStringList{outcome},
                                  10000);
        // headless lives on this function's stack, so the shared presenter must be back in place
        // before it is destroyed.
        DialogPresenter::setInstance(m_presenter.get());
        // Only the beginning is compared, since a further dialog, such as the notice after a
        // switch, may add to the text.
        QVERIFY(shown.startsWith(QStringLiteral("dialog: ")
                                 + BaseStorageWebServiceService::CONNECTION_QUESTION
                                 + QStringLiteral("\nanswer: ") + answer + QLatin1Char('\n')));
        QCOMPARE(DataSource::getInstance()->WEBSERVICE, server);
        // The answer comes while the question is still being shown, so this checks that the flag
        // is not left set afterwards. A flag left set would make later failures wait for an answer
        // that never comes.
        QVERIFY(!FailoverState::instance().showingFailoverDialog);
    }

    void cleanupTestCase() { m_presenter.reset(); }

private:
    // The name does three jobs: it is the parameter sent to the server, the key in Outcomes and
    // the text that receivedParameters() finds. That ties a request to its caller, so names within
    // a test must differ.
    static void send(Outcomes &outcomes, const QString &name, const QString &method = LOGIN_TEST,
                     int requestTimeout = 30, bool failoverPrompt = true)
    {
        DataSource::getInstance()->callRemote(name, method, outcomes.fault(name),
                                              outcomes.result(name), {}, requestTimeout,
                                              failoverPrompt);
    }

    // Declared before the servers and so destroyed after them, which keeps the configuration
    // folder in place for as long as they exist.
    QTemporaryDir m_config;
    RefServer m_home;
    RefServer m_other;
    std::unique_ptr<RecordingPresenter> m_presenter;
};

QTEST_GUILESS_MAIN(tst_Failover)
#include "tst_Failover.moc"
