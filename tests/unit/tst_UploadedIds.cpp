// The server ids of confirmed uploads, kept beside the file cache: the last upload of a file
// wins, and the file drops the lines it replaces once they are the greater part of it.
#include "TemporaryStorageHost.h"
#include "TestFiles.h"

#include "backup/UploadedIds.h"

#include <QFile>
#include <QtTest>

namespace {
UploadedIds::Entry upload(const QString &path, int id)
{
    return {path, 1766620800000, 4, UploadedIds::Location{QStringLiteral("10"), QString::number(id)}};
}

int linesIn(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : -1;
}
} // namespace

class tst_UploadedIds : public QObject
{
    Q_OBJECT

private slots:
    void lastUploadWinsAndReplacedLinesGo_data()
    {
        QTest::addColumn<int>("uploadsOfA");
        QTest::addColumn<int>("linesKept");
        // b.jpg is uploaded once, after the uploads of a.jpg, then a line cut short by a crash.
        QTest::newRow("one upload each: kept") << 1 << 2;
        QTest::newRow("replaced lines as many as the others: kept") << 3 << 4;
        QTest::newRow("replaced lines the greater part: dropped") << 4 << 2;
    }
    void lastUploadWinsAndReplacedLinesGo()
    {
        QFETCH(int, uploadsOfA);
        QFETCH(int, linesKept);
        TemporaryStorageHost host;
        const QString a = QStringLiteral("/home/u/Pictures/a.jpg");
        const QString b = QStringLiteral("/home/u/Pictures/b.jpg");
        for (int id = 1; id <= uploadsOfA; ++id)
            UploadedIds::append({upload(a, id)});
        UploadedIds::append({upload(b, 100)});
        const QString file = host.filePath(UploadedIds::fileName());
        QFile cut(file);
        QVERIFY(cut.open(QIODevice::Append) && cut.write("/home/u/Pictures/c.jpg\t17") > 0);
        cut.close();

        for (int reading = 0; reading < 2; ++reading) {
            const UploadedIds ids = UploadedIds::read();
            QCOMPARE(ids.find(a, 1766620800000, 4)->fileId, QString::number(uploadsOfA));
            QCOMPARE(ids.find(b, 1766620800000, 4)->fileId, QStringLiteral("100"));
            QVERIFY(!ids.find(a, 1766620800001, 4));
            QCOMPARE(ids.uploadedFrom(QStringLiteral("10"), QString::number(uploadsOfA))->path, a);
            QCOMPARE(linesIn(file), linesKept);
        }
        // Later uploads are kept, after a compaction as after the line cut short.
        UploadedIds::append({upload(a, 200)});
        QCOMPARE(UploadedIds::read().find(a, 1766620800000, 4)->fileId, QStringLiteral("200"));
    }
};

QTEST_GUILESS_MAIN(tst_UploadedIds)
#include "tst_UploadedIds.moc"
