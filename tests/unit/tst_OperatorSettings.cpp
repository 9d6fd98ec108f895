/*
 * Checks how the settings file is found, created on the first start and parsed. The path, the
 * environment variable, the user's configuration file and the loaded settings are shared by the
 * whole process, so init() puts them all back before each test and data row. Most tests write a
 * small file, pass it to load() and compare a single getter. The temporary folder lives as long as
 * the test object, so rows using the same file name overwrite each other's file.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "TestFiles.h"
#include "base/Log.h"
#include "platform/OperatorSettings.h"

namespace {

// Anchored at both ends and limited to upper-case digits, so a lower-case GUID or one in braces
// does not match.
const QRegularExpression GUID_FORM(
    QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

// Makes the next settings come from the given file, or from the usual lookup when the path is
// null. Setting the path alone changes nothing until reset(). The reference stands for the shared
// settings and is no snapshot, so values to be compared later are copied out before the next
// load().
const OperatorSettings &load(const QString &path)
{
    OperatorSettings::setConfigPath(path);
    OperatorSettings::reset();
    return OperatorSettings::instance();
}

// Points into Qt's test location only once initTestCase() has switched test mode on.
QString userConfigFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("vxbackup.conf"));
}

} // namespace

class TestOperatorSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // Has to come before any use of userConfigFile(): init() and cleanupTestCase() delete that
        // file, and without test mode it would be the real configuration of whoever runs the
        // tests.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        Log::clear();
        // The variable comes before the user's file in the lookup, so one set in the calling shell
        // would redirect every test that loads without a path.
        qunsetenv("VXBACKUP_CONFIG");
        QFile::remove(userConfigFile());
        OperatorSettings::setConfigPath(QString());
        // Comes last, so that the next instance() looks for its file under the conditions just
        // restored.
        OperatorSettings::reset();
    }

    void cleanupTestCase()
    {
        QFile::remove(userConfigFile());
        OperatorSettings::setConfigPath(QString());
        OperatorSettings::reset();
    }

    void firstStartCreatesFileWithRandomLocalValues()
    {
        // No path, no variable and no user file are left after init(), so this call has to create
        // the file.
        const OperatorSettings &created = OperatorSettings::instance();
        QCOMPARE(created.filePath(), userConfigFile());
        QVERIFY(QFileInfo(userConfigFile()).isFile());
        // The mask leaves out the 0x0700 digits, which Qt uses for the current user's rights. Of
        // the owner, group and other digits only the owner's read and write may remain.
        QCOMPARE(QFile::permissions(userConfigFile()) & 0x7077,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        // Copies, because the settings are loaded again several times below and these first values
        // are compared with each later state.
        const QString inner = created.passwordInnerPassPhrase();
        const QString outer = created.passwordOuterPassPhrase();
        const QString key = created.key();
        QVERIFY2(GUID_FORM.match(inner).hasMatch(), "inner pass phrase not in GUID form");
        QVERIFY2(GUID_FORM.match(key).hasMatch(), "KEY not in GUID form");
        QCOMPARE(outer.size(), 8);
        QVERIFY(inner != key);

        // The shared values are those the example documents.
        const QString example = QStringLiteral(VXBACKUP_SOURCE_DIR "/vxbackup.conf.example");
        // Gathered before load() switches the shared settings over to the example file.
        const QStringList shared = {created.defaultServerEntry(), created.netKey(),
                                    created.formatPassPhrase(),   created.storageNamespace(),
                                    created.generalNamespace(),   created.defaultServerHost()};
        QCOMPARE(created.trustedCertificatesFile(), QString());
        const OperatorSettings &fromExample = load(example);
        QCOMPARE(shared, (QStringList{fromExample.defaultServerEntry(), fromExample.netKey(),
                                      fromExample.formatPassPhrase(), fromExample.storageNamespace(),
                                      fromExample.generalNamespace(), fromExample.defaultServerHost()}));
        // Pinned as a literal as well: comparing the two files alone would still pass if both
        // changed together.
        QCOMPARE(fromExample.netKey(), QStringLiteral("6f1c2b7e-93d4-4a58-b0e2-7c9d1a3f5e84"));
        QCOMPARE(fromExample.trustedCertificatesFile(), QString());

        // The file is plain key=value lines that another reader can take as they stand.
        QFile file(userConfigFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(file.readAll());
        for (const QString &line : content.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // A line is a comment or a key of letters, an equals sign and a value free of quotes
            // and white space. The value may be empty.
            QVERIFY2(line.startsWith(QLatin1Char('#'))
                         || QRegularExpression(QStringLiteral("^[A-Za-z]+=[^\"\\s]*$")).match(line).hasMatch(),
                     qPrintable(line));
        }
        // The line feeds on both sides tie the match to one whole line, so the value is stored
        // exactly as the getter returned it.
        QVERIFY(content.contains(QStringLiteral("\npasswordOuterPassPhrase=") + outer + QLatin1Char('\n')));

        // Read back on the next start; the log names the file but never a value.
        const OperatorSettings &again = load(QString());
        // The null path leads back from the example to the user's file, which now exists and must
        // be read rather than created again.
        QCOMPARE(again.filePath(), userConfigFile());
        QCOMPARE(again.passwordInnerPassPhrase(), inner);
        QCOMPARE(again.passwordOuterPassPhrase(), outer);
        QCOMPARE(again.key(), key);
        QVERIFY(Log::read().contains(userConfigFile()));
        for (const QString &secret : {inner, outer, key}) {
            QVERIFY(!Log::read().contains(secret));
        }

        // Another installation draws other values.
        QVERIFY(QFile::remove(userConfigFile()));
        // With the file gone, load() creates it anew, and values drawn at random must differ from
        // the copies taken above.
        const OperatorSettings &other = load(QString());
        QVERIFY(other.passwordInnerPassPhrase() != inner);
        QVERIFY(other.passwordOuterPassPhrase() != outer);
        QVERIFY(other.key() != key);
    }

    // Each candidate file holds its own KEY, so the value read tells which file won.
    void lookupOrder()
    {
        const QString named = TestFiles::make(m_dir.filePath(QStringLiteral("named.conf")), "KEY=named\n");
        const QString fromEnvironment = TestFiles::make(m_dir.filePath(QStringLiteral("env.conf")), "KEY=env\n");
        // Present from the start, so the first two lookups prove that they take precedence over an
        // existing user file.
        TestFiles::make(userConfigFile(), "KEY=user\n");

        qputenv("VXBACKUP_CONFIG", fromEnvironment.toUtf8());
        QCOMPARE(load(named).key(), QStringLiteral("named"));
        QCOMPARE(load(QString()).key(), QStringLiteral("env"));
        // A variable that is set but empty counts as not set, and the lookup moves on to the
        // user's file.
        qputenv("VXBACKUP_CONFIG", "");
        QCOMPARE(load(QString()).key(), QStringLiteral("user"));

        // The path takes effect only after reset().
        OperatorSettings::setConfigPath(named);
        QCOMPARE(OperatorSettings::instance().key(), QStringLiteral("user"));
        OperatorSettings::reset();
        QCOMPARE(OperatorSettings::instance().key(), QStringLiteral("named"));
    }

    void namedMissingFileIsCreatedThere()
    {
        // Neither "new" nor "folder" exists yet, so the folders have to be created along with the
        // file.
        const QString path = m_dir.filePath(QStringLiteral("new/folder/vxbackup.conf"));
        const OperatorSettings &settings = load(path);
        QCOMPARE(settings.filePath(), path);
        QVERIFY(QFileInfo(path).isFile());
        QVERIFY(!QFileInfo::exists(userConfigFile()));
        QVERIFY(GUID_FORM.match(settings.key()).hasMatch());
    }

    void parsing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected"); // value of storageNamespace
        QTest::newRow("top level") << QByteArray("storageNamespace=urn:a") << QStringLiteral("urn:a");
        QTest::newRow("General section") << QByteArray("[General]\nstorageNamespace=urn:a\n") << QStringLiteral("urn:a");
        QTest::newRow("spaces trimmed") << QByteArray("  storageNamespace =  urn:a  \n") << QStringLiteral("urn:a");
        // Trimming stops at the quotes: the spaces inside them belong to the value, unlike those
        // in the row above.
        QTest::newRow("quotes removed") << QByteArray("storageNamespace=\" urn:a \"") << QStringLiteral(" urn:a ");
        QTest::newRow("comments skipped")
            << QByteArray("# storageNamespace=no\n; storageNamespace=no\nstorageNamespace=yes") << QStringLiteral("yes");
        // The carriage return must not stay behind as the last character of the value.
        QTest::newRow("CRLF lines") << QByteArray("; c\r\nstorageNamespace=urn:a\r\n") << QStringLiteral("urn:a");
        // The later line has the same key but stands in another section, so it must not replace
        // the value at the top.
        QTest::newRow("other section ignored")
            << QByteArray("storageNamespace=top\n[refserver]\nstorageNamespace=no\n") << QStringLiteral("top");
        QTest::newRow("back to General")
            << QByteArray("[refserver]\nstorageNamespace=no\n[General]\nstorageNamespace=yes\n") << QStringLiteral("yes");
        QTest::newRow("value with = , ; kept whole")
            << QByteArray("storageNamespace=http://x/y?a=b,c;d") << QStringLiteral("http://x/y?a=b,c;d");
        QTest::newRow("UTF-8 value") << QByteArray("storageNamespace=urn:\xc3\xbc") << QStringLiteral("urn:ü");
        // A null expected string stands for "not set", which test parsing() tells apart from an
        // empty value.
        QTest::newRow("empty value is not set") << QByteArray("storageNamespace=\n") << QString();
        QTest::newRow("missing key is not set") << QByteArray("KEY=x\n") << QString();
        QTest::newRow("line without =") << QByteArray("storageNamespace\n") << QString();
    }
    void parsing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        const QString path = TestFiles::make(m_dir.filePath(QStringLiteral("parse.conf")), content);
        const QString value = load(path).storageNamespace();
        QCOMPARE(value, expected);
        // QCOMPARE takes a null and an empty QString as equal, so being null is compared
        // separately.
        QCOMPARE(value.isNull(), expected.isNull());
        // The log complains exactly when the value is null. init() clears the log for each row, so
        // a complaint from the row before cannot count.
        QCOMPARE(Log::read().contains(QStringLiteral("has no value for storageNamespace")), expected.isNull());
    }

    void trustedCertificates_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QByteArray("") << QString();
        // The settings file lies in "conf", so certs/ca.pem becomes conf/certs/ca.pem there,
        // whatever the working directory is.
        QTest::newRow("relative to the file's folder")
            << QByteArray("certs/ca.pem") << m_dir.filePath(QStringLiteral("conf/certs/ca.pem"));
        QTest::newRow("absolute") << QByteArray("/etc/ssl/private-ca.pem") << QStringLiteral("/etc/ssl/private-ca.pem");
    }
    void trustedCertificates()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        const QString path =
            TestFiles::make(m_dir.filePath(QStringLiteral("conf/vxbackup.conf")), "trustedCertificates=" + value + '\n');
        QCOMPARE(load(path).trustedCertificatesFile(), expected);
    }

    // Off unless the operator turns it on: an empty upload answer must not record a file.
    void acceptEmptyUploadAnswer_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("expected");
        // Another key fills the file because empty content has a meaning of its own here: it
        // selects the example file.
        QTest::newRow("not in the file") << QByteArray("NETKEY=x\n") << false;
        QTest::newRow("false") << QByteArray("acceptEmptyUploadAnswer=false\n") << false;
        // A word that is not understood leaves the option off, just like a missing key.
        QTest::newRow("not a yes") << QByteArray("acceptEmptyUploadAnswer=maybe\n") << false;
        QTest::newRow("true") << QByteArray("acceptEmptyUploadAnswer=true\n") << true;
        QTest::newRow("Yes, any case") << QByteArray("acceptEmptyUploadAnswer=Yes\n") << true;
        QTest::newRow("the example") << QByteArray() << false;
    }
    void acceptEmptyUploadAnswer()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, expected);
        const QString path = content.isEmpty()
            ? QStringLiteral(VXBACKUP_SOURCE_DIR "/vxbackup.conf.example")
            : TestFiles::make(m_dir.filePath(QStringLiteral("conf/vxbackup.conf")), content);
        QCOMPARE(load(path).acceptEmptyUploadAnswer(), expected);
    }

    void uploadAnswerTimeout_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        // Taken from the class, so the rows stay valid when the default changes.
        const int fallback = OperatorSettings::DEFAULT_UPLOAD_ANSWER_TIMEOUT;
        // The test still writes the key, as "uploadAnswerTimeout=" with nothing after it, so this
        // row covers an empty value.
        QTest::newRow("not set") << QByteArray() << fallback;
        QTest::newRow("ten minutes") << QByteArray("600") << 600;
        QTest::newRow("zero") << QByteArray("0") << fallback;
        // A day has 86400 seconds, so this is the first value past it. It is replaced by the
        // default, not lowered to the limit.
        QTest::newRow("beyond a day") << QByteArray("86401") << fallback;
        // The leading digit must not be taken as 5; the whole value has to be a number.
        QTest::newRow("not a number") << QByteArray("5 minutes") << fallback;
    }
    void uploadAnswerTimeout()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        const QString path = TestFiles::make(m_dir.filePath(QStringLiteral("conf/vxbackup.conf")),
                                             "uploadAnswerTimeout=" + value + '\n');
        QCOMPARE(load(path).uploadAnswerTimeout(), expected);
    }
};

QTEST_GUILESS_MAIN(TestOperatorSettings)
#include "tst_OperatorSettings.moc"
