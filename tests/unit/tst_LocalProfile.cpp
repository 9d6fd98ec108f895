/*
 * Exercises LocalProfile's reading and writing against a folder that each test gets from its own
 * TemporaryStorageHost. The host is built before the first LocalProfile call and outlives the last
 * one, because those calls take a file name at most and no folder. A result is checked from
 * several sides: the returned document, the bytes and entries on disk, and the log, which init()
 * empties first so that its text can be compared whole.
 */
#include "TemporaryStorageHost.h"
#include "TestFiles.h"
#include "base/Log.h"
#include "platform/LocalProfile.h"
#include "platform/ProfileParameters.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {
using TestFiles::contentOf;

// The log entry with its closing line feed, so that a test comparing it with all of Log::read()
// also proves that nothing else was logged.
QString readingLine(const QString &path)
{
    return QStringLiteral("Reading data from '") + QDir::toNativeSeparators(path)
        + QStringLiteral("'\n");
}
}

class tst_LocalProfile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row; entries left by an earlier
    // one would break the exact log comparisons.
    void init() { Log::clear(); }

    void firstReadCreatesTheDefaultProfile();
    void missingOtherFileGivesNothingAndCreatesNothing();
    void damagedFileIsLoggedAndGivesNothing_data();
    void damagedFileIsLoggedAndGivesNothing();
    void writeReplacesTheWholeFileWithoutDeclaration();
    void nullDocumentWritesAnEmptyFile();
    void failedWriteIsLoggedAndKeepsNothingHalfWritten();
    void unusableStorageFolderIsLogged();
};

void tst_LocalProfile::firstReadCreatesTheDefaultProfile()
{
    TemporaryStorageHost host;
    const QString path = host.filePath(QStringLiteral("vxbackupprofile.xml"));

    const QDomDocument document = LocalProfile::readLocalProfile();

    // Creating the default is silent: the log holds the reading line and no complaint about a
    // missing file.
    QCOMPARE(Log::read(), readingLine(path));
    // Compared as text, since == on DOM nodes asks whether both are the same node, not whether
    // their content is equal.
    QCOMPARE(document.toString(), ProfileParameters::getDefaultProfile().toString());
    QDomDocument onDisk;
    // Parsed afresh from the disk, so a default that was returned but never saved would fail here.
    QVERIFY(onDisk.setContent(contentOf(path)));
    QCOMPARE(onDisk.documentElement().tagName(), QStringLiteral("vxbackupprofile"));
    const QDomElement loginId = onDisk.documentElement().firstChildElement();
    QCOMPARE(loginId.tagName(), QStringLiteral("loginId"));
    QVERIFY(loginId.text().isEmpty());
    // With no sibling after it, the empty loginId is the only element below the root.
    QVERIFY(loginId.nextSiblingElement().isNull());
    // It can come to hold the protected password: the owner's alone.
    QCOMPARE(QFileInfo(path).permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner),
             QFileDevice::ReadUser | QFileDevice::WriteUser);
}

void tst_LocalProfile::missingOtherFileGivesNothingAndCreatesNothing()
{
    TemporaryStorageHost host;
    const QString path = host.filePath(QStringLiteral("backedupfiles.xml"));

    // The default stands in for vxbackupprofile.xml; another name that is missing gives a null
    // document, and no file may appear for it.
    QVERIFY(LocalProfile::readLocalProfile(QStringLiteral("backedupfiles.xml")).isNull());

    QCOMPARE(Log::read(), readingLine(path));
    QVERIFY(!QFile::exists(path));
}

void tst_LocalProfile::damagedFileIsLoggedAndGivesNothing_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("not XML") << "vxbackupprofile.xml" << QByteArray("server=h:80\n");
    QTest::newRow("cut off") << "vxbackupprofile.xml" << QByteArray("<vxbackupprofile><server>h");
    // An existing file of zero bytes counts as damaged, not as missing, so even
    // vxbackupprofile.xml must not be filled with the default.
    QTest::newRow("empty") << "vxbackupprofile.xml" << QByteArray();
    // The length is given because the data starts with a zero byte; without it the array would end
    // there and repeat the "empty" row.
    QTest::newRow("binary") << "backedupfiles.xml" << QByteArray("\x00\xff\xfe<\x01", 5);
    // The first element is complete by itself, yet a document has one root, so what was parsed
    // before the error must not be returned.
    QTest::newRow("two roots") << "backedupfiles.xml" << QByteArray("<a/><b/>");
}

void tst_LocalProfile::damagedFileIsLoggedAndGivesNothing()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);

    TemporaryStorageHost host;
    const QString path = host.filePath(fileName);
    QVERIFY(TestFiles::write(path, content));

    QVERIFY(LocalProfile::readLocalProfile(fileName).isNull());

    // "A\nB\n" splits into A, B and an empty piece, which is skipped. That leaves the reading line
    // and one line for the error, which has to name the file.
    const QStringList lines = Log::read().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first() + QLatin1Char('\n'), readingLine(path));
    QVERIFY2(lines.last().contains(QDir::toNativeSeparators(path)), qPrintable(lines.last()));
    // Reading never repairs or replaces the file.
    QCOMPARE(contentOf(path), content);
}

void tst_LocalProfile::writeReplacesTheWholeFileWithoutDeclaration()
{
    TemporaryStorageHost host;
    const QString path = host.filePath(QStringLiteral("backedupfiles.xml"));
    // Far longer than the new text, so writing over it without truncating would leave a tail of x.
    QVERIFY(TestFiles::write(path, QByteArray(4096, 'x')));

    QDomDocument document;
    // The declaration is given here and expected to be missing from the file, while the escaped
    // ampersand and the two UTF-8 bytes of ë must come through unchanged.
    QVERIFY(document.setContent(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                           "<files><file name=\"a&amp;b\">Zo\xc3\xab</file></files>")));
    LocalProfile::writeLocalProfile(document, QStringLiteral("backedupfiles.xml"));

    // The whole earlier content is gone, and the text starts at the root element.
    QCOMPARE(contentOf(path),
             QByteArray("<files>\n <file name=\"a&amp;b\">Zo\xc3\xab</file>\n</files>\n"));
    // No temporary file stays behind.
    QVERIFY(QDir(host.storageDirectory()).entryList(QDir::Files) == QStringList{"backedupfiles.xml"});
}

void tst_LocalProfile::nullDocumentWritesAnEmptyFile()
{
    TemporaryStorageHost host;
    const QString path = host.filePath(QStringLiteral("vxbackupprofile.xml"));
    QVERIFY(TestFiles::write(path, "<vxbackupprofile/>"));

    // Without a file name the call writes vxbackupprofile.xml, the file filled just above.
    LocalProfile::writeLocalProfile(QDomDocument());

    // Asked separately because QFileInfo::size() is 0 for a missing file too, so the size alone
    // would also pass if the file had been deleted.
    QVERIFY(QFile::exists(path));
    QCOMPARE(QFileInfo(path).size(), 0);
}

void tst_LocalProfile::failedWriteIsLoggedAndKeepsNothingHalfWritten()
{
    TemporaryStorageHost host;
    // A folder in the file's place cannot be replaced by the new text.
    const QString path = host.filePath(QStringLiteral("vxbackupprofile.xml"));
    QVERIFY(QDir().mkdir(path));

    QVERIFY(!LocalProfile::writeLocalProfile(ProfileParameters::getDefaultProfile()));

    // The reason is the system's own.
    QVERIFY2(Log::read().contains(QStringLiteral("Cannot write '") + QDir::toNativeSeparators(path)
                                  + QStringLiteral("': cannot replace the file: Is a directory")),
             qPrintable(Log::read()));
    QVERIFY(QFileInfo(path).isDir());
    // The folder is the sole entry, so the failed write left no temporary file beside it.
    QCOMPARE(QDir(host.storageDirectory()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{"vxbackupprofile.xml"});
}

void tst_LocalProfile::unusableStorageFolderIsLogged()
{
    // A storage "folder" below a plain file can be neither read nor written.
    class BrokenStorageHost : public TemporaryStorageHost
    {
    public:
        QString storageDirectory() const override
        {
            // The qualified call resolves the path in the temporary folder itself; "file" is made
            // a plain file below, so no folder can exist or be created under it.
            return TemporaryStorageHost::filePath(QStringLiteral("file/storage"));
        }
    };
    BrokenStorageHost host;
    QVERIFY(TestFiles::write(host.TemporaryStorageHost::filePath(QStringLiteral("file")), "x"));

    // The first start still gets the default document to work with; the failed write is logged.
    const QDomDocument document = LocalProfile::readLocalProfile();
    QCOMPARE(document.toString(), ProfileParameters::getDefaultProfile().toString());
    QVERIFY2(Log::read().contains(QStringLiteral("Cannot write '")), qPrintable(Log::read()));
    // Any other file below the unusable folder reads as a missing one does: a null document.
    QVERIFY(LocalProfile::readLocalProfile(QStringLiteral("backedupfiles.xml")).isNull());
}

QTEST_GUILESS_MAIN(tst_LocalProfile)
#include "tst_LocalProfile.moc"
