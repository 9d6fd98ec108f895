// Reading a server's listing of a folder's files, whatever way the server writes its entries.
#include "access/FolderListing.h"

#include <QtTest>

namespace {
// The digest in lower case, both written into the sample answers and asked for, so that a row
// departs from it only where its name says so.
const QString SHA = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
}

// Each test hands XML text to FolderListing::read(), which returns a listing or, on failure,
// nothing and a text in problem. One test asks the listing for a given file, one looks at the
// entries themselves, and one checks the answers that must be refused.
class tst_FolderListing : public QObject
{
    Q_OBJECT

private slots:
    // Each row asks whether the listing has a.jpg with the given size and digest. The name must
    // match; size and digest speak against an entry only where they are known and differ.
    void holds_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<bool>("held");
        const QString tree = QStringLiteral("<n id='Root' name='Root'><n id='7' name='a.jpg' type='File' "
                                            "size='4' sha256='%1'/></n>")
                                 .arg(SHA);
        QTest::newRow("attributes, all agree") << tree << qint64(4) << SHA << true;
        QTest::newRow("SHA-256 in upper case") << tree << qint64(4) << SHA.toUpper() << true;
        QTest::newRow("another size") << tree << qint64(5) << SHA << false;
        // Works on a copy, since replace() changes the string in place. The first digit turns from
        // 9 to 0 and the length stays the same.
        QTest::newRow("other content") << tree << qint64(4) << QString(SHA).replace(0, 1, QLatin1Char('0')) << false;
        // An empty digest means unknown, so name and size decide.
        QTest::newRow("the digest not known here") << tree << qint64(4) << QString() << true;
        // The entry lies two levels below the root, in a wrapper that is no entry itself, and its
        // id and name are child elements with a prefix.
        QTest::newRow("child elements, a namespace, a wrapper")
            << QStringLiteral("<r:list xmlns:r='urn:x'><r:children><r:file><r:id>7</r:id><r:name>a.jpg</r:name>"
                              "<r:Size>4</r:Size><r:SHA-256>%1</r:SHA-256></r:file></r:children></r:list>")
                   .arg(SHA)
            << qint64(4) << SHA << true;
        QTest::newRow("no size or digest given: the name decides")
            << QStringLiteral("<list><item id='3' name='a.jpg'/></list>") << qint64(4) << SHA << true;
        QTest::newRow("a size that is no number counts as not given")
            << QStringLiteral("<list><item id='3' name='a.jpg' size='big'/></list>") << qint64(4) << SHA << true;
        QTest::newRow("another name") << QStringLiteral("<list><item id='3' name='b.jpg'/></list>") << qint64(4)
                                      << SHA << false;
        // The name alone does not make an entry: without an id the element is passed over,
        // although its name matches.
        QTest::newRow("an entry without an id") << QStringLiteral("<list><item name='a.jpg'/></list>") << qint64(4)
                                                << SHA << false;
        // A folder does not count as the file, even with the right name. The kind stands in "kind"
        // here and in "type" in other rows, and both must be understood.
        QTest::newRow("a folder of that name") << QStringLiteral("<list><n id='3' name='a.jpg' kind='Folder'/></list>")
                                               << qint64(4) << SHA << false;
        // Only the folder's own entries count, so the search must not go down into sub.
        QTest::newRow("a file inside another entry belongs to it")
            << QStringLiteral("<list><n id='3' name='sub' type='Folder'><n id='4' name='a.jpg'/></n></list>")
            << qint64(4) << SHA << false;
        QTest::newRow("the folder itself is no entry") << QStringLiteral("<n id='1' name='a.jpg'/>") << qint64(4)
                                                       << SHA << false;
    }
    void holds()
    {
        QFETCH(QString, answer);
        QFETCH(qint64, size);
        QFETCH(QString, sha256);
        QFETCH(bool, held);
        QString problem;
        const std::optional<FolderListing> listing = FolderListing::read(answer, problem);
        // Reading must succeed in every row, so that a false from holds() comes from the
        // comparison and not from an answer that could not be read.
        QVERIFY2(listing, qPrintable(problem));
        QCOMPARE(listing->holds(QStringLiteral("a.jpg"), size, sha256), held);
    }

    // What restore and verify read of each entry: its kind and, where given, its time; and
    // whether every entry told its kind, without which folders and files cannot be told apart.
    void kindsAndTimes_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<qint64>("modifiedMs"); // of the first file; -1: not given
        QTest::addColumn<bool>("everyKindGiven");
        // A folder's name may be a whole path and is kept as the server wrote it.
        QTest::newRow("kinds as attributes, no time")
            << QStringLiteral("<n id='Root' name='Root'><n id='2' name='/home/u/Pictures' type='Folder'/>"
                              "<n id='3' name='a.jpg' type='File' size='4'/></n>")
            << QStringList{QStringLiteral("/home/u/Pictures")} << QStringList{QStringLiteral("a.jpg")} << qint64(-1)
            << true;
        // The second entry tells no kind. It is listed as a file, but everyKindGiven becomes false
        // for the whole listing.
        QTest::newRow("kind and time as child elements, milliseconds")
            << QStringLiteral("<list><entry><id>2</id><name>sub</name><kind>folder</kind></entry>"
                              "<entry><id>3</id><name>a.jpg</name><lastModified>1766620800123</lastModified></entry></list>")
            << QStringList{QStringLiteral("sub")} << QStringList{QStringLiteral("a.jpg")} << qint64(1766620800123)
            << false;
        // The ten-digit value is multiplied by 1000, while the thirteen-digit one in the row above
        // is taken as it stands.
        QTest::newRow("seconds since the epoch")
            << QStringLiteral("<list><f id='3' name='a.jpg' mtime='1766620800'/></list>") << QStringList()
            << QStringList{QStringLiteral("a.jpg")} << qint64(1766620800000) << false;
        // Midnight without a zone is read as UTC, and 01:00 at +01:00 is the same moment. Both
        // files therefore give 1766620800000.
        QTest::newRow("an ISO 8601 time, UTC unless it says otherwise")
            << QStringLiteral("<list><f id='3' name='a.jpg' modified='2025-12-25T00:00:00.000'/>"
                              "<f id='4' name='b.jpg' modified='2025-12-25T01:00:00+01:00'/></list>")
            << QStringList() << QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}
            << qint64(1766620800000) << false;
        // The unreadable time is dropped, but the file stays in the listing.
        QTest::newRow("a time that is no time counts as not given")
            << QStringLiteral("<list><f id='3' name='a.jpg' modified='yesterday'/></list>") << QStringList()
            << QStringList{QStringLiteral("a.jpg")} << qint64(-1) << false;
        // a.jpg has no kind, yet everyKindGiven stays true, because the file belongs to sub and
        // not to the folder being read.
        QTest::newRow("an entry of no kind inside a folder entry belongs to it")
            << QStringLiteral("<list><n id='2' name='sub' type='folder'><n id='3' name='a.jpg'/></n>"
                              "<n id='4' name='b.jpg' type='file' mtime='1766620800'/></list>")
            << QStringList{QStringLiteral("sub")} << QStringList{QStringLiteral("b.jpg")} << qint64(1766620800000)
            << true;
    }
    void kindsAndTimes()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(qint64, modifiedMs);
        QFETCH(bool, everyKindGiven);
        QString problem;
        const std::optional<FolderListing> listing = FolderListing::read(answer, problem);
        QVERIFY2(listing, qPrintable(problem));
        const auto names = [](const QList<FolderListing::Entry> &entries) {
            QStringList out;
            for (const FolderListing::Entry &entry : entries)
                out.append(entry.name);
            return out;
        };
        QCOMPARE(names(listing->folders), folders);
        // Has to come before first() below: every row expects at least one file, so an empty list
        // ends the test here.
        QCOMPARE(names(listing->files), files);
        QCOMPARE(listing->everyKindGiven, everyKindGiven);
        const std::optional<QDateTime> modified = listing->files.first().modified;
        QCOMPARE(modified ? modified->toMSecsSinceEpoch() : qint64(-1), modifiedMs);
        // Each file that has a time is held to the row's single value, so a row with several times
        // must write the same moment each time.
        for (const FolderListing::Entry &file : listing->files)
            if (file.modified)
                QCOMPARE(file.modified->toMSecsSinceEpoch(), modifiedMs);
    }

    void unreadableAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("an error text") << QStringLiteral("java.lang.NoSuchMethodException: getObjectChildren");
        // Neither element is closed. The entry for a.jpg could be read up to that point, but a
        // listing cut short must not pass as complete.
        QTest::newRow("broken XML") << QStringLiteral("<n id='Root'><n id='1' name='a.jpg'>");
        QTest::newRow("nothing") << QString();
        // Well-formed XML, refused all the same because it declares a document type, even though
        // the entity is not used.
        QTest::newRow("a document type") << QStringLiteral("<!DOCTYPE n [<!ENTITY x 'y'>]><n/>");
    }
    void unreadableAnswers()
    {
        QFETCH(QString, answer);
        QString problem;
        QVERIFY(!FolderListing::read(answer, problem));
        // A refusal must come with a reason, so that the caller has something to report.
        QVERIFY(!problem.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_FolderListing)
#include "tst_FolderListing.moc"
