// The journal of answered uploads waiting for their listing, as the next run reads it after a
// kill: every whole entry back as it was written, whatever its path holds, and nothing of an
// entry the kill cut short.
#include "backup/ListingConfirmationJournal.h"

#include <QtTest>

using Entry = ListingConfirmationJournal::Entry;

class tst_ListingConfirmationJournal : public QObject
{
    Q_OBJECT

private slots:
    void entriesComeBackAsWritten_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/home/ann/Pictures/beach.jpg";
        QTest::newRow("tab, line feed and percent in the name") << "/home/ann/a\tb\nc%41.txt";
        QTest::newRow("non-ASCII, Windows separators") << "C:\\Users\\Zoë\\Документы\\отчёт.pdf";
    }
    void entriesComeBackAsWritten()
    {
        QFETCH(QString, path);
        const Entry first{"127.0.0.1:8080", "4711", "123", 5000, 1798217267741,
                          "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", path};
        const Entry second{"server:443", "17", "<file id='5'/>", 0, -1, QString(), path + "2"};
        const QByteArray content = ListingConfirmationJournal::line(first) + ListingConfirmationJournal::line(second);
        QCOMPARE(content.count('\n'), 2);
        QCOMPARE(ListingConfirmationJournal::parse(content), (QList<Entry>{first, second}));
        // Killed while the second entry was written: the first alone is read.
        QCOMPARE(ListingConfirmationJournal::parse(content.chopped(5)), QList<Entry>{first});
    }

    void otherLinesArePassedOver()
    {
        const Entry entry{"h:1", "9", "1", 3, 4, QString(), "/f"};
        const QByteArray content = "garbage\n" + ListingConfirmationJournal::line(entry)
            + "v1\th:1\t\t1\t3\t4\t\t/no-folder\n" + "v1\th:1\t9\t1\tthree\t4\t\t/f\n" + "v2\tfuture\n";
        QCOMPARE(ListingConfirmationJournal::parse(content), QList<Entry>{entry});
    }
};

QTEST_GUILESS_MAIN(tst_ListingConfirmationJournal)
#include "tst_ListingConfirmationJournal.moc"
