// Reading a server's listing of a folder's files, whatever way the server writes its entries.
#include "access/FolderListing.h"

#include <QtTest>

namespace {
const QString SHA = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
}

class tst_FolderListing : public QObject
{
    Q_OBJECT

private slots:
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
        QTest::newRow("other content") << tree << qint64(4) << QString(SHA).replace(0, 1, QLatin1Char('0')) << false;
        QTest::newRow("the digest not known here") << tree << qint64(4) << QString() << true;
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
        QTest::newRow("an entry without an id") << QStringLiteral("<list><item name='a.jpg'/></list>") << qint64(4)
                                                << SHA << false;
        QTest::newRow("a folder of that name") << QStringLiteral("<list><n id='3' name='a.jpg' kind='Folder'/></list>")
                                               << qint64(4) << SHA << false;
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
        QVERIFY2(listing, qPrintable(problem));
        QCOMPARE(listing->holds(QStringLiteral("a.jpg"), size, sha256), held);
    }

    void unreadableAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("an error text") << QStringLiteral("java.lang.NoSuchMethodException: getObjectChildren");
        QTest::newRow("broken XML") << QStringLiteral("<n id='Root'><n id='1' name='a.jpg'>");
        QTest::newRow("nothing") << QString();
        QTest::newRow("a document type") << QStringLiteral("<!DOCTYPE n [<!ENTITY x 'y'>]><n/>");
    }
    void unreadableAnswers()
    {
        QFETCH(QString, answer);
        QString problem;
        QVERIFY(!FolderListing::read(answer, problem));
        QVERIFY(!problem.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_FolderListing)
#include "tst_FolderListing.moc"
