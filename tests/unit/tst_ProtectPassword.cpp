/*
 * Runs the password-protecting command on in-memory text and checks its exit code, output and
 * error text, then checks the library calls that undo the protection. The command tests go through
 * protect(), which stands in for the three console streams, while the others call
 * PasswordProtection directly. The results depend on the pass phrases in the operator settings, so
 * init() installs these again before each test and data row; one test replaces the outer phrase
 * and relies on that to have it restored.
 */
#include <QTemporaryDir>
#include <QTest>

#include "OperatorSettingsFixture.h"
#include "headless/ProtectPassword.h"
#include "security/EncryptionUtility.h"
#include "security/PasswordProtection.h"

// Expected protected texts were made once with the `openssl` command line: Base64 of
// aes-256-cbc under the fixture's inner pass phrase, then the same under the outer one.

namespace {

const QString DEMO_PROTECTED = QStringLiteral("e698CSd1g7bLJrEU4Pu45XoOdvNZrUiSwgLFeCaaTcg=");
// The text between the two layers. The sizes follow from it: "demo" is padded to one 16-byte
// block, which is 24 characters of Base64; those 24 bytes are padded to 32 for the outer layer,
// which gives the 44 characters of DEMO_PROTECTED.
const QString DEMO_INNER_LAYER = QStringLiteral("svFDewoAP4JGW+q1Im+SXA==");

struct Run {
    int code;
    QString out;
    QString err;
};

Run protect(const QString &input)
{
    // QTextStream reads from a QString it can modify, so the constant input is copied first.
    QString inText = input;
    Run run{0, {}, {}};
    QTextStream in(&inText);
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.code = runProtectPassword(in, out, err);
    return run;
}

} // namespace

class TestProtectPassword : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void init() { OperatorSettingsFixture::install(m_dir.path()); }
    void cleanupTestCase() { OperatorSettingsFixture::uninstall(); }

    // The first four rows differ only in line end or in what follows the first line, and must give
    // the same text: neither "\r", "\n" nor a second line may become part of the password.
    void printsProtectedText_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("clear");
        QTest::addColumn<QString>("expected");
        QTest::newRow("line") << QStringLiteral("demo\n") << QStringLiteral("demo") << DEMO_PROTECTED;
        QTest::newRow("no line feed") << QStringLiteral("demo") << QStringLiteral("demo") << DEMO_PROTECTED;
        QTest::newRow("CRLF") << QStringLiteral("demo\r\n") << QStringLiteral("demo") << DEMO_PROTECTED;
        QTest::newRow("first line only") << QStringLiteral("demo\nmore\n") << QStringLiteral("demo") << DEMO_PROTECTED;
        QTest::newRow("spaces and UTF-8 kept") << QStringLiteral("pässwört 1\n") << QStringLiteral("pässwört 1")
                                               << QStringLiteral("cimzzuq7v9dOWSJep5na+GVMcDNYSeAndtn3sOBHzJE=");
    }
    void printsProtectedText()
    {
        QFETCH(QString, input);
        QFETCH(QString, clear);
        QFETCH(QString, expected);
        const Run run = protect(input);
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, expected + QLatin1Char('\n'));
        QCOMPARE(run.err, QString());
        // The command must agree with the library call, and the text must open again to the clear
        // password, so a change made on one side only shows up here.
        QCOMPARE(PasswordProtection::protectPassword(clear), expected);
        QCOMPARE(PasswordProtection::unprotectPassword(expected), clear);
    }

    void emptyInputIsAnError_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("nothing") << QString();
        // The second line must not be taken as the password when the first is empty.
        QTest::newRow("empty line") << QStringLiteral("\nsecond\n");
    }
    void emptyInputIsAnError()
    {
        QFETCH(QString, input);
        const Run run = protect(input);
        // Code 2 means no password was given; code 1, checked in the next test, means the settings
        // lack a pass phrase.
        QCOMPARE(run.code, 2);
        QCOMPARE(run.out, QString());
        QVERIFY(!run.err.isEmpty());
    }

    void missingPassPhrasesAreReportedWithoutOutput()
    {
        OperatorSettingsFixture::install(m_dir.path(), {{QStringLiteral("passwordOuterPassPhrase"), QString()}});
        const Run run = protect(QStringLiteral("demo\n"));
        QCOMPARE(run.code, 1);
        QCOMPARE(run.out, QString());
        QVERIFY(run.err.contains(QStringLiteral("passwordOuterPassPhrase")));
        QVERIFY(PasswordProtection::unprotectPassword(DEMO_PROTECTED).isNull());
        // Without the outer phrase the two calls differ: unprotecting gives null, while decoding
        // hands the value back as it came.
        QCOMPARE(PasswordProtection::decodePasswordParameter(DEMO_PROTECTED), DEMO_PROTECTED);
    }

    void unprotectFailsAsNull_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("clear password") << QStringLiteral("secret");
        // Well-formed Base64 with whole cipher blocks, but not made with the outer phrase, so the
        // form of a text alone does not make it a protected one.
        QTest::newRow("inner layer only") << DEMO_INNER_LAYER;
        QTest::newRow("other pass phrases")
            << EncryptionUtility::encryptStringAES(QStringLiteral("other"), DEMO_INNER_LAYER);
    }
    void unprotectFailsAsNull()
    {
        QFETCH(QString, text);
        QVERIFY(PasswordProtection::unprotectPassword(text).isNull());
    }

    void decodePasswordParameter_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString(QLatin1String("")) << QString(QLatin1String(""));
        QTest::newRow("both layers") << DEMO_PROTECTED << QStringLiteral("demo");
        QTest::newRow("clear password used unchanged") << QStringLiteral("secret") << QStringLiteral("secret");
        // The outer layer opens to "plain", which is no inner cipher text, so decoding stops there
        // and returns "plain" rather than the value it was given.
        QTest::newRow("inner layer fails: outer result kept")
            << EncryptionUtility::encryptStringAES(OperatorSettingsFixture::OUTER_PASS_PHRASE, QStringLiteral("plain"))
            << QStringLiteral("plain");
    }
    void decodePasswordParameter()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(PasswordProtection::decodePasswordParameter(value), expected);
    }
};

QTEST_GUILESS_MAIN(TestProtectPassword)
#include "tst_ProtectPassword.moc"
