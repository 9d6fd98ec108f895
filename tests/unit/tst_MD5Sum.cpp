#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "security/GUID.h"
#include "security/MD5Sum.h"

// ASCII and Latin-1 digests are `md5sum` values; the others were computed once with a separate
// script that builds the message words from the 16-bit codes as the server's digest does.

class TestMD5Sum : public QObject
{
    Q_OBJECT

private slots:
    void digest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << QString() << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
        QTest::newRow("password") << QStringLiteral("password") << QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");
        QTest::newRow("fox") << QStringLiteral("The quick brown fox jumps over the lazy dog")
                             << QStringLiteral("9e107d9d372bb6826bd81d3542a419d6");
        QTest::newRow("Latin-1 byte") << QStringLiteral("café") << QStringLiteral("961f50f6282239d09e48f812c1ca7276");
        // Block boundaries: 55 characters fit one block, 56 need two.
        QTest::newRow("55") << QString(55, QLatin1Char('x')) << QStringLiteral("04364420e25c512fd958a70738aa8f72");
        QTest::newRow("56") << QString(56, QLatin1Char('y')) << QStringLiteral("6c830a5d23df58dbe0171eb5639bf3e4");
        QTest::newRow("120") << QString(120, QLatin1Char('z')) << QStringLiteral("3ef532159716ecfb9117f56f4ead4fb6");
        // High byte at the fourth position of a word is lost: same as bytes 61 62 63 01.
        QTest::newRow("high byte lost") << QStringLiteral("abc\u0101") << QStringLiteral("bbe64ba657ee2837d6099a6c3b985f89");
        // High byte OR-ed into the next character: same as bytes 01 63 63 64.
        QTest::newRow("high byte into next") << QStringLiteral("\u0101bcd")
                                             << QStringLiteral("c8a54f5a12378c4cd65822ea78909b92");
        // Last character above 255 at positions 0, 1, 2 changes the end marker; at 3 it does not.
        QTest::newRow("end marker, position 0") << QStringLiteral("\u0141") << QStringLiteral("7420618e193aef552e673a15c1c9ffa7");
        QTest::newRow("end marker, position 1") << QStringLiteral("a\u0141") << QStringLiteral("fc83008fb00d2d9a928a37245275cb0a");
        QTest::newRow("end marker, position 2") << QStringLiteral("ab\u0141") << QStringLiteral("2897c3e9b83a17608043b29e8a1d3efd");
        QTest::newRow("position 3") << QStringLiteral("abc\u0141") << QStringLiteral("d3b46a0a3b245089bbaad32393915742");
        QTest::newRow("end marker at byte 55") << QString(54, QLatin1Char('x')) + QStringLiteral("€")
                                               << QStringLiteral("18dc51bceeb976a8e8c77e3a88583195");
        QTest::newRow("mixed") << QStringLiteral("Passwört€") << QStringLiteral("1766596b09a31fbce5d18b585f219e61");
        QTest::newRow("CJK") << QStringLiteral("日本語のパスワード") << QStringLiteral("fb961f411430c0ddfd5256c7d805ed3e");
        QTest::newRow("surrogate pair") << QStringLiteral("😀") << QStringLiteral("2843eed96aa1750ead0763263455f324");
    }
    void digest()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(MD5Sum::calcMD5(text), digest);
    }

    void guidForm()
    {
        static const QRegularExpression FORM(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QSet<QString> made;
        for (int i = 0; i < 1000; ++i) {
            const QString guid = GUID::create();
            QVERIFY2(FORM.match(guid).hasMatch(), qPrintable(guid));
            made.insert(guid);
        }
        // Most of these fall within one millisecond; the counter keeps them apart.
        QCOMPARE(made.size(), 1000);
    }
};

QTEST_GUILESS_MAIN(TestMD5Sum)
#include "tst_MD5Sum.moc"
