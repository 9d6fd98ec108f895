// The outage of the upload queue as a state of its own: the growing, jittered pause between
// attempts, when it begins and ends, and when it gives up.
#include "access/OutageState.h"

#include <QtTest>

class tst_OutageState : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_now = 1000000;
        m_outage = std::make_unique<OutageState>([this] { return m_now; });
        m_outage->setGiveUpAfter(120000);
    }

    void pauseGrowsFromHalfASecondToThirtySecondsWithJitter();
    void givesUpAfterTheGiveUpTimeSinceTheServerWasLastHeard_data();
    void givesUpAfterTheGiveUpTimeSinceTheServerWasLastHeard();
    void answersWithoutConfirmationPauseOnlyInARow();
    void retryNowMakesTheNextAttemptDue();

private:
    qint64 m_now = 0;
    std::unique_ptr<OutageState> m_outage;
};

void tst_OutageState::pauseGrowsFromHalfASecondToThirtySecondsWithJitter()
{
    const QList<qint64> nominal{500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
    QSet<qint64> seen;
    for (int round = 0; round < 20; ++round) {
        m_outage->reset();
        for (int attempt = 1; attempt <= nominal.size(); ++attempt) {
            m_outage->serverAway();
            QVERIFY(m_outage->isPaused());
            QCOMPARE(m_outage->attempt(), attempt);
            const qint64 pause = m_outage->nextAttemptAt() - m_now;
            const qint64 expected = nominal.at(attempt - 1);
            QVERIFY2(pause >= expected * (1 - OutageState::JITTER) - 1
                         && pause <= expected * (1 + OutageState::JITTER) + 1,
                     qPrintable(QStringLiteral("attempt %1: %2 ms").arg(attempt).arg(pause)));
            seen.insert(pause);
        }
    }
    // Drawn, not fixed: clients that lost the server together do not come back together.
    QVERIFY(seen.size() > nominal.size());
}

void tst_OutageState::givesUpAfterTheGiveUpTimeSinceTheServerWasLastHeard_data()
{
    QTest::addColumn<qint64>("lastHeard"); // ms before the failure; 0: the failure itself
    QTest::addColumn<qint64>("giveUpIn");  // ms after the failure
    QTest::newRow("a refused connection") << qint64(0) << qint64(120000);
    QTest::newRow("a transfer stalled for 30 s") << qint64(30000) << qint64(90000);
}

void tst_OutageState::givesUpAfterTheGiveUpTimeSinceTheServerWasLastHeard()
{
    QFETCH(qint64, lastHeard);
    QFETCH(qint64, giveUpIn);
    m_outage->serverAway(m_now - lastHeard);
    const qint64 failedAt = m_now;
    // Further failures do not move the start of the outage.
    for (m_now = failedAt; m_now < failedAt + giveUpIn - 1; m_now += 7000) {
        QVERIFY(!m_outage->shouldGiveUp());
        m_outage->serverAway();
    }
    m_now = failedAt + giveUpIn - 1;
    QVERIFY(!m_outage->shouldGiveUp());
    m_now = failedAt + giveUpIn;
    QVERIFY(m_outage->shouldGiveUp());
    // An answer ends the outage: the next failure counts from then.
    QVERIFY(m_outage->serverAnswered());
    QVERIFY(!m_outage->isPaused() && !m_outage->shouldGiveUp());
    m_outage->serverAway();
    QCOMPARE(m_outage->attempt(), 1);
    QCOMPARE(m_outage->giveUpAt(), m_now + 120000);
}

void tst_OutageState::answersWithoutConfirmationPauseOnlyInARow()
{
    QVERIFY(!m_outage->notConfirmed());
    QVERIFY(!m_outage->notConfirmed());
    m_outage->serverAnswered(); // a confirmation between them
    QVERIFY(!m_outage->notConfirmed());
    QVERIFY(!m_outage->notConfirmed());
    QVERIFY(!m_outage->isPaused());
    QVERIFY(m_outage->notConfirmed());
    QVERIFY(m_outage->isPaused());
    QCOMPARE(m_outage->attempt(), 1);
    // While paused, a further one keeps it paused and moves to the next attempt.
    QVERIFY(m_outage->notConfirmed());
    QCOMPARE(m_outage->attempt(), 2);
}

void tst_OutageState::retryNowMakesTheNextAttemptDue()
{
    m_outage->retryNow();
    QCOMPARE(m_outage->nextAttemptAt(), -1);
    for (int i = 0; i < 6; ++i)
        m_outage->serverAway();
    QVERIFY(m_outage->nextAttemptAt() > m_now + 10000);
    m_outage->retryNow();
    QCOMPARE(m_outage->nextAttemptAt(), m_now);
    QCOMPARE(m_outage->attempt(), 6);
}

QTEST_GUILESS_MAIN(tst_OutageState)
#include "tst_OutageState.moc"
