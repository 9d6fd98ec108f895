/*
 * Checks which files a backup takes, judged by extension and size. One test compares the set of
 * accepted extensions with a checked-in table, the other puts names and sizes through both forms
 * of accepts(). Bare extensions are compared in exact case, yet a name such as "IMG_0001.JPG"
 * passes, so accepts() has to fold the case before its lookup. Both forms share one expected
 * answer per row, so they must be changed together.
 */
#include "platform/FileHandle.h"
#include "backup/FileTypeFilter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_FileTypeFilter : public QObject
{
    Q_OBJECT

private slots:
    void acceptedList();
    void accepts_data();
    void accepts();

private:
    QTemporaryDir m_dir;
};

void tst_FileTypeFilter::acceptedList()
{
    const QSet<QString> &accepted = FileTypeFilter::acceptedExtensions();
    // The whole list, compared with the checked-in copy of the table it comes from.
    QFile table(QStringLiteral(VXBACKUP_SOURCE_DIR "/tests/data/accepted-extensions.txt"));
    // Text mode turns CRLF into a plain line feed, so no extension ends in a stray carriage
    // return.
    QVERIFY(table.open(QIODevice::ReadOnly | QIODevice::Text));
    QSet<QString> expected{QString(QLatin1String(""))};
    // Only a leading '#' marks a comment line, so "c#" is still read as an extension.
    for (const QByteArray &line : table.readAll().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            expected.insert(QString::fromUtf8(line));
    // A set drops duplicates, so this counts distinct extensions. A change to the table needs this
    // number and the one below changed as well.
    QCOMPARE(expected.size(), 706);
    // The difference is taken in both directions so that a failure names the extensions, which a
    // comparison of sizes could not.
    QStringList missing = QStringList(expected.begin(), expected.end());
    missing.removeIf([&](const QString &e) { return accepted.contains(e); });
    QStringList extra = QStringList(accepted.begin(), accepted.end());
    extra.removeIf([&](const QString &e) { return expected.contains(e); });
    QVERIFY2(missing.isEmpty(), qPrintable("not accepted: " + missing.join(u' ')));
    QVERIFY2(extra.isEmpty(), qPrintable("accepted but not in the table: " + extra.join(u' ')));
    for (const QString &extension : expected)
        QVERIFY2(FileTypeFilter::isSafeExtension(extension), qPrintable(extension));
    QCOMPARE(accepted.size(), 706);
    QVERIFY(FileTypeFilter::isSafeExtension(QString(QLatin1String(""))));
    for (const char *extension : {"x3d", "jpg", "c#", "sfd-hdstx", "fe_launch", "huf", "vxenc"}) {
        QVERIFY2(FileTypeFilter::isSafeExtension(QLatin1String(extension)), extension);
    }
    // Exact, case-sensitive comparison: no prefixes, no upper case.
    for (const char *extension : {"JPG", "jp", "jpgx", "heic", "gz", "tmp", "db"}) {
        QVERIFY2(!FileTypeFilter::isSafeExtension(QLatin1String(extension)), extension);
    }
}

void tst_FileTypeFilter::accepts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("upper-case jpg") << "IMG_0001.JPG" << 10 << true;
    QTest::newRow("upper-case jpeg") << "PHOTO.JPEG" << 10 << true;
    QTest::newRow("own formats") << "scan.vxenc" << 10 << true;
    QTest::newRow("own project format") << "job.VXIMAGING" << 10 << true;
    QTest::newRow("no dot") << "README" << 10 << true;
    QTest::newRow("ends in a dot") << "notes." << 10 << true;
    // The extension here is "gz", not "tar.gz".
    QTest::newRow("last dot counts") << "archive.tar.gz" << 10 << false;
    QTest::newRow("heic") << "IMG_0002.heic" << 10 << false;
    QTest::newRow("tmp") << "x.tmp" << 10 << false;
    QTest::newRow("temp in upper case") << "x.TEMP" << 10 << false;
    // The leading dot is also the last one, so "nomedia" is the extension; README, with no dot, is
    // accepted.
    QTest::newRow("nomedia") << ".nomedia" << 10 << false;
    QTest::newRow("photos sqlite") << "Photos.sqlite" << 10 << false;
    QTest::newRow("snapshots db") << "snapshots.db" << 10 << false;
    QTest::newRow("db") << "contacts.db" << 10 << false;
    QTest::newRow("log") << "app.log" << 10 << false;
    // An accepted extension does not help a file of 0 bytes.
    QTest::newRow("empty jpg") << "empty.jpg" << 0 << false;
    QTest::newRow("empty without dot") << "EMPTY" << 0 << false;
    QTest::newRow("name beyond ASCII") << QStringLiteral("Café ünï.JPG") << 10 << true;
    QTest::newRow("extension beyond ASCII") << QStringLiteral("photo.jpĝ") << 10 << false;
    QTest::newRow("long extension") << "x.SFD-HDSTX-SFD-HDSTX" << 10 << false;
}

void tst_FileTypeFilter::accepts()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(bool, accepted);

    QFile file(m_dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
    // Closing flushes the buffered bytes; before that the file could still show a size of 0.
    file.close();
    QCOMPARE(FileTypeFilter::accepts(FileHandle(file.fileName())), accepted);
    // As a walk meets the name, in UTF-8.
    QCOMPARE(FileTypeFilter::accepts(QByteArrayView(name.toUtf8()), size), accepted);
}

QTEST_GUILESS_MAIN(tst_FileTypeFilter)
#include "tst_FileTypeFilter.moc"
