/*
 * Checks the log's text: a line feed closes each entry, a null string is written as the word null,
 * and text beyond Log::MAX_LENGTH is cut at the front. The log is shared by the whole process, so
 * init() empties it before each test.
 */
#include <QTest>

#include "base/Log.h"

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void init() { Log::clear(); }

    void nullValueAppendsNullLine()
    {
        Log::write(QString());
        QCOMPARE(Log::read(), QStringLiteral("null\n"));
    }

    void entriesAreSeparatedByLineFeeds()
    {
        Log::write(QStringLiteral("a"));
        Log::write(QStringLiteral("b"));
        QCOMPARE(Log::read(), QStringLiteral("a\nb\n"));
    }

    void oversizedTextKeepsItsTailWithoutLineFeed()
    {
        Log::write(QStringLiteral("first"));
        QString big(2000000, QLatin1Char('x'));
        // Marks the first of the last MAX_LENGTH characters; finding it in front proves the tail
        // was kept whole.
        big[big.size() - Log::MAX_LENGTH] = QLatin1Char('S');
        Log::write(big);
        QCOMPARE(Log::read().size(), Log::MAX_LENGTH);
        QVERIFY(Log::read().startsWith(QLatin1Char('S')));
        QVERIFY(!Log::read().endsWith(QLatin1Char('\n')));
    }

    void growthDropsOldestCharacters()
    {
        // For an even limit the three entries make 4 + 2 * (MAX_LENGTH / 2 + 1) = MAX_LENGTH + 6
        // characters, so the oldest six go, "old" among them.
        const QString chunk(Log::MAX_LENGTH / 2, QLatin1Char('y'));
        Log::write(QStringLiteral("old"));
        Log::write(chunk);
        Log::write(chunk);
        QCOMPARE(Log::read().size(), Log::MAX_LENGTH);
        QVERIFY(!Log::read().contains(QStringLiteral("old")));
        QVERIFY(Log::read().endsWith(QLatin1Char('\n')));
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_Log.moc"
