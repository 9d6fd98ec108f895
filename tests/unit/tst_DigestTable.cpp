/*
 * Checks a hash set of two-part digests: insertion, lookup, growth, union and copying. The rows
 * are chosen so that digests collide, since a lookup then has to compare both halves and follow
 * the chain to its end.
 */
#include "backup/DigestTable.h"

#include <QtTest>

Q_DECLARE_METATYPE(KeyDigest)

class tst_DigestTable : public QObject
{
    Q_OBJECT

private slots:
    void findsWhatWasInsertedAndNothingElse_data();
    void findsWhatWasInsertedAndNothingElse();
    void copiesDoNotShareChanges();
};

void tst_DigestTable::findsWhatWasInsertedAndNothingElse_data()
{
    QTest::addColumn<QList<KeyDigest>>("inserted");
    QTest::addColumn<QList<KeyDigest>>("absent");
    // A new table has 16 slots: digests whose first halves agree modulo 16 start at one slot.
    QTest::newRow("one first half, several second halves")
        << QList<KeyDigest>{{7, 100}, {7, 200}, {7, 300}} << QList<KeyDigest>{{7, 400}, {100, 7}};
    QTest::newRow("one starting slot, other first halves")
        << QList<KeyDigest>{{3, 1}, {19, 1}, {35, 1}} << QList<KeyDigest>{{51, 1}, {3, 2}};
    // 15, 31 and 47 all leave 15 modulo 16, the last slot, so the chain continues at the front,
    // where {0, 9} also wants to start.
    QTest::newRow("a chain that wraps past the last slot")
        << QList<KeyDigest>{{15, 1}, {31, 1}, {47, 1}, {0, 9}} << QList<KeyDigest>{{16, 9}, {63, 1}};
    // A digest of zeros must be told apart from a slot that is empty.
    QTest::newRow("the zero digest") << QList<KeyDigest>{{0, 0}} << QList<KeyDigest>{{0, 2}, {16, 0}};
    QList<KeyDigest> many;
    // Multiples of 64 also leave 0 modulo 16, and 5000 entries force the table to grow many times
    // over.
    for (quint64 i = 0; i < 5000; ++i) {
        many.append({i * 64, i}); // one starting slot until the table grows
    }
    QTest::newRow("growth from crowded chains") << many << QList<KeyDigest>{{64, 2}, {5000 * 64, 5000}};
}

void tst_DigestTable::findsWhatWasInsertedAndNothingElse()
{
    QFETCH(QList<KeyDigest>, inserted);
    QFETCH(QList<KeyDigest>, absent);
    DigestTable table;
    // A lookup must also end in a table that holds nothing yet.
    QVERIFY(!table.contains(inserted.first()));
    for (const KeyDigest &digest : inserted) {
        QVERIFY(table.insert(digest));
    }
    for (const KeyDigest &digest : inserted) {
        QVERIFY(!table.insert(digest)); // there already
        QVERIFY(table.contains(digest));
    }
    for (const KeyDigest &digest : absent) {
        QVERIFY(!table.contains(digest));
    }
    QCOMPARE(table.size(), inserted.size());

    DigestTable united;
    // No row contains this digest, so the union must count one more than the inserted list.
    united.insert({1234, 5678});
    united.unite(table);
    QCOMPARE(united.size(), inserted.size() + 1);
    for (const KeyDigest &digest : inserted) {
        QVERIFY(united.contains(digest));
    }
}

void tst_DigestTable::copiesDoNotShareChanges()
{
    DigestTable table;
    table.insert({1, 1});
    DigestTable copy = table;
    // The change must stay in the copy, even if both tables shared their storage until now.
    copy.insert({2, 2});
    QVERIFY(!table.contains({2, 2}));
    QCOMPARE(table.size(), 1);
    QVERIFY(copy.contains({1, 1}));
}

QTEST_GUILESS_MAIN(tst_DigestTable)
#include "tst_DigestTable.moc"
