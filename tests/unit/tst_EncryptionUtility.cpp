/*
 * Checks the AES functions, the "vxenc" item format built on them and the XOR scramblers for
 * texts, mostly against fixed expected output. Such comparison works because the output depends on
 * the key and the data alone. Failures are read through errorOf(), which turns an EncryptionError
 * into its message so that a table row can name it. The scramblers take KEY and NETKEY from
 * operator settings, which the fixture installs once for all tests, so a test that changes them
 * has to put them back.
 */
#include <QTemporaryDir>
#include <QTest>

#include "OperatorSettingsFixture.h"
#include "security/EncryptionUtility.h"

#include <functional>

// The expected cipher bytes were made once with `openssl enc -aes-256-cbc -K <key> -iv <iv>`
// and the format items with a small script around it; they are kept here as data.

namespace {

const QString KEY32 = QStringLiteral("0123456789abcdef0123456789abcdef");
// 36 characters, so it is longer than the 32 bytes an AES-256 key has and exercises the cutting of
// keys.
const QString GUID_KEY = QStringLiteral("6f1c2b7e-93d4-4a58-b0e2-7c9d1a3f5e84");

// "vxenc" item of "hello" under GUID_KEY, check block under formatPassPhrase "Fm7kQ2x".
const QByteArray HELLO_ITEM = QByteArray::fromBase64(
    "dnhlbmNSWEdUZGQvWGd6VXRvdVF4ZE12MEhaN2dPL3UxTCt0RnY3V0YrYkszRDQxOC9kMkwyTVIxRzZCNWpMLzRiOHNn"
    "NGdwcEhIK0FOd3ErNHNBZWlmL0lMQm9BdGxZaDZ1R1UrWFhpK1liaTNLaz3DAzDIwOkTwdtWyPEjpB86");

const QString PADDING_ERROR = QStringLiteral("Given final block not properly padded");
const QString LENGTH_ERROR =
    QStringLiteral("Input length must be multiple of 16 when decrypting with padded cipher");
const QString WRONG_PASSWORD = QStringLiteral("The supplied password is incorrect.");

// Returns a null string when nothing was thrown, so comparing with an expected message also fails
// if the work succeeds. Exceptions of other types pass through.
QString errorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const EncryptionError &error) {
        return error.message();
    }
    return QString();
}

} // namespace

class TestEncryptionUtility : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Runs once before the first test; the directory must be usable before the fixture gets its
    // path.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        OperatorSettingsFixture::install(m_dir.path());
    }
    void cleanupTestCase() { OperatorSettingsFixture::uninstall(); }

    // Rows come in pairs that must give the same cipher: a key over 32 characters equals its first
    // 32, and a short key equals itself filled up with "X", here 7 + 25 = 32.
    void aesMatchesOpenSsl_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("cipherHex");
        const QByteArray hello = "hello";
        QTest::newRow("32-character key unchanged")
            << KEY32 << hello << QByteArray("510770e38243ab3b316299120b05c320");
        QTest::newRow("36-character key") << GUID_KEY << hello << QByteArray("c30330c8c0e913c1db56c8f123a41f3a");
        QTest::newRow("36-character key cut to 32")
            << GUID_KEY.left(32) << hello << QByteArray("c30330c8c0e913c1db56c8f123a41f3a");
        QTest::newRow("7-character key") << QStringLiteral("Fm7kQ2x") << hello
                                         << QByteArray("e62d344c84459cd92b3b1e06ad61555a");
        QTest::newRow("7-character key with 25 X")
            << QStringLiteral("Fm7kQ2x") + QString(25, QLatin1Char('X')) << hello
            << QByteArray("e62d344c84459cd92b3b1e06ad61555a");
        QTest::newRow("no data gives one block")
            << KEY32 << QByteArray("") << QByteArray("38ae83a3edd22a71ecf296539ddf7320");
        // Padding is added even to full blocks, so that it can be removed without doubt: 16 bytes
        // become 32, which is 64 hex digits.
        QTest::newRow("16 bytes gain a whole block of padding")
            << KEY32 << QByteArray("0123456789ABCDEF")
            << QByteArray("e89604592cac68ef4c05c1c4860dce8ccefb78e37348dde1cf884ac5907580fa");
        QTest::newRow("multi-block data")
            << GUID_KEY << QByteArray("0123456789abcdef0123456789abcdef")
            << QByteArray("696358a5dec2468be92af50dfec9780713874b99e5846737550ea5d004a6170177e40e56"
                          "64975129b45b0f39000c3176");
        // A key outside ASCII is cut to its first 32 UTF-8 bytes, the IV is the first 16 of them.
        QTest::newRow("non-ASCII key cut to 32 UTF-8 bytes")
            << QStringLiteral("ключ") << QStringLiteral("привет").toUtf8()
            << QByteArray("7bdd27985c54fefe651fd25ae0d17b62");
    }
    void aesMatchesOpenSsl()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, cipherHex);
        const QByteArray cipher = EncryptionUtility::encryptAES(key, data);
        QCOMPARE(cipher.toHex(), cipherHex);
        QCOMPARE(EncryptionUtility::decryptAES(key, cipher), data);
    }

    // In CBC mode the IV affects the first block alone, and the padding sits in the last. The
    // sample therefore has to be a single block: with more blocks a wrong IV would leave the
    // padding intact and give no cause for a second try.
    void decryptAESRetriesWithZeroIv()
    {
        // "secret" encrypted with sixteen zero bytes as IV: the key's own IV spoils the padding.
        const QByteArray cipher = QByteArray::fromHex("576d4fc3463e61e181f76d0884ab620c");
        QCOMPARE(EncryptionUtility::decryptAES(KEY32, cipher), QByteArray("secret"));
    }

    void decryptAESErrors_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("cipher");
        QTest::addColumn<QString>("error");
        QTest::newRow("length not a multiple of 16")
            << KEY32 << QByteArray::fromHex("510770e38243ab3b316299120b05c3") << LENGTH_ERROR;
        // These 48 bytes are the multi-block sample from above, which was encrypted under
        // GUID_KEY.
        QTest::newRow("wrong key spoils the padding under both IVs")
            << KEY32
            << QByteArray::fromHex("696358a5dec2468be92af50dfec9780713874b99e5846737550ea5d004a6170177e40e56"
                                   "64975129b45b0f39000c3176")
            << PADDING_ERROR;
        // Zero is a multiple of 16, so empty input passes the length rule and fails at the
        // padding.
        QTest::newRow("no cipher bytes") << KEY32 << QByteArray() << PADDING_ERROR;
        QTest::newRow("null key") << QString() << QByteArray::fromHex("510770e38243ab3b316299120b05c320")
                                  << QStringLiteral("No key was given.");
    }
    void decryptAESErrors()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, cipher);
        QFETCH(QString, error);
        QCOMPARE(errorOf([&] { EncryptionUtility::decryptAES(key, cipher); }), error);
    }

    // Requires just some message, not a certain one; the exact text for decryptAES() is in the
    // table above.
    void nullKeyIsRefusedByEveryAesFunction()
    {
        const QString none;
        QVERIFY(!errorOf([&] { EncryptionUtility::encryptAES(none, "x"); }).isEmpty());
        QVERIFY(!errorOf([&] { EncryptionUtility::encryptStringAES(none, QStringLiteral("x")); }).isEmpty());
        QVERIFY(!errorOf([&] { EncryptionUtility::encrypt(none, "x"); }).isEmpty());
        QVERIFY(!errorOf([&] { EncryptionUtility::decrypt(none, HELLO_ITEM); }).isEmpty());
    }

    void stringCipher_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("base64");
        // The same block as in the hex row for no data, here in Base64: the string functions add
        // just the text encodings.
        QTest::newRow("empty text") << QString(QLatin1String("")) << QStringLiteral("OK6Do+3SKnHs8pZTnd9zIA==");
        QTest::newRow("UTF-8 text") << QStringLiteral("привет") << QStringLiteral("gvcNTr7O1a4ZE4jrBI865Q==");
    }
    void stringCipher()
    {
        QFETCH(QString, text);
        QFETCH(QString, base64);
        QCOMPARE(EncryptionUtility::encryptStringAES(KEY32, text), base64);
        const QString back = EncryptionUtility::decryptStringAES(KEY32, base64);
        QCOMPARE(back, text);
        // QCOMPARE takes null and empty for equal, so this separate check makes sure that an empty
        // text comes back as empty and not as missing.
        QVERIFY(!back.isNull());
    }

    // encrypt() and decrypt() must give the same results as the functions that name the format,
    // and the item made elsewhere must be readable by both.
    void formatMatchesIndependentItem()
    {
        QCOMPARE(EncryptionUtility::encryptAESWithVXFormat(GUID_KEY, "hello"), HELLO_ITEM);
        QCOMPARE(EncryptionUtility::encrypt(GUID_KEY, "hello"), HELLO_ITEM);
        QCOMPARE(EncryptionUtility::decryptAESWithVXFormat(GUID_KEY, HELLO_ITEM), QByteArray("hello"));
        QCOMPARE(EncryptionUtility::decrypt(GUID_KEY, HELLO_ITEM), QByteArray("hello"));
    }

    void formatLength_data()
    {
        QTest::addColumn<int>("length");
        // The lengths lie on both sides of a block boundary, where the padding adds a further
        // block.
        for (int length : {0, 15, 16, 17, 100}) {
            QTest::addRow("%d bytes", length) << length;
        }
    }
    void formatLength()
    {
        QFETCH(int, length);
        const QByteArray data(length, 'd');
        const QByteArray item = EncryptionUtility::encryptAESWithVXFormat(GUID_KEY, data);
        // 113 bytes of header, then the padded data: 15 bytes give 113 + 16 = 129, 16 bytes give
        // 113 + 32 = 145, and 100 bytes give 113 + 112 = 225.
        QCOMPARE(item.size(), 113 + 16 * (length / 16 + 1));
        // The header depends on the key alone.
        QCOMPARE(item.left(113), HELLO_ITEM.left(113));
        QCOMPARE(EncryptionUtility::decryptAESWithVXFormat(GUID_KEY, item), data);
    }

    void formatErrors_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // One byte below the shortest length that is taken for an item. The right key gives a
        // padding error here, but a length error at 116 bytes.
        QTest::newRow("115 bytes with magic") << GUID_KEY << HELLO_ITEM.left(115) << PADDING_ERROR;
        // Full length, and just the case of the first five letters differs, so the magic is
        // compared exactly.
        QTest::newRow("no magic") << GUID_KEY << QByteArray("VXENC") + HELLO_ITEM.mid(5) << PADDING_ERROR;
        QTest::newRow("wrong key") << KEY32 << HELLO_ITEM << WRONG_PASSWORD;
        // 116 bytes reach the key check; the right key passes it and the 3 payload bytes fail.
        QTest::newRow("116 bytes, wrong key") << KEY32 << HELLO_ITEM.left(116) << WRONG_PASSWORD;
        // 116 - 113 leaves 3 bytes of payload, which is not a multiple of 16.
        QTest::newRow("116 bytes, right key") << GUID_KEY << HELLO_ITEM.left(116) << LENGTH_ERROR;
    }
    void formatErrors()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QCOMPARE(errorOf([&] { EncryptionUtility::decryptAESWithVXFormat(key, bytes); }), error);
    }

    // decrypt() tries the item format first and then plain AES, so data without a header still
    // opens. When both fail, the second error is the one reported: the item has 129 bytes, 8 * 16
    // + 1, hence the length error and not the one about the password.
    void decryptFallsBackToPlainAes()
    {
        const QByteArray data = "plain AES, no header";
        QCOMPARE(EncryptionUtility::decrypt(GUID_KEY, EncryptionUtility::encryptAES(GUID_KEY, data)), data);
        // A wrong key on a format item surfaces as the plain attempt's error over all 129 bytes.
        QCOMPARE(errorOf([&] { EncryptionUtility::decrypt(KEY32, HELLO_ITEM); }), LENGTH_ERROR);
    }

    // Just the start of the bytes and their number count: "vxenc!" passes although nothing in it
    // could be decrypted, while the magic needs at least one byte after it.
    void isVXEncrypted_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("expected");
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("magic alone") << QByteArray("vxenc") << false;
        QTest::newRow("magic and one byte") << QByteArray("vxenc!") << true;
        QTest::newRow("other case") << QByteArray("VXENC!") << false;
        QTest::newRow("item") << HELLO_ITEM << true;
    }
    void isVXEncrypted()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, expected);
        QCOMPARE(EncryptionUtility::isVXEncrypted(bytes), expected);
    }

    // Expected forms computed independently (XOR with the fixture's KEY / NETKEY, then Base64).
    void scramblers_data()
    {
        QTest::addColumn<bool>("net");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("scrambled");
        QTest::newRow("net") << true << QStringLiteral("secret") << QStringLiteral("vxnetencRQNSEVcW");
        QTest::newRow("key") << false << QStringLiteral("secret") << QStringLiteral("QwNaF10Q");
        // Outside ASCII the scrambled text goes out as UTF-8, which the decoder reads back.
        QTest::newRow("key, non-ASCII") << false << QStringLiteral("ü€") << QStringLiteral("w4zig4o=");
        // An empty text still gets the prefix, so the result can be recognised as scrambled.
        QTest::newRow("net, empty") << true << QString(QLatin1String("")) << QStringLiteral("vxnetenc");
        QTest::newRow("key, empty") << false << QString(QLatin1String("")) << QString(QLatin1String(""));
        // 58 bytes make 80 Base64 characters: a line of 76, a line feed and the remaining "BA==".
        // The prefix does not count towards the line.
        QTest::newRow("net, 58 characters")
            << true << QString(58, QLatin1Char('a'))
            << QStringLiteral("vxnetencVwdQAlMDVgRMWFIFVUxVAFRZTANRBFNMVgJYBVAAUgdUBFlVVwdQAlMDVgRMWFIFVUxVAFRZTANR\nBA==");
    }
    void scramblers()
    {
        QFETCH(bool, net);
        QFETCH(QString, text);
        QFETCH(QString, scrambled);
        const QString out = net ? EncryptionUtility::encryptNet(text) : EncryptionUtility::encryptXOR(text);
        QCOMPARE(out, scrambled);
        // An empty text must stay distinct from a null one in both directions, which QCOMPARE
        // alone would not notice.
        QVERIFY(!out.isNull());
        const QString back = net ? EncryptionUtility::decryptNet(out) : EncryptionUtility::decryptXOR(out);
        QCOMPARE(back, text);
        QVERIFY(!back.isNull());
    }

    // Null stands for no text and stays null in all four functions. A text without the "vxnetenc"
    // prefix is returned by decryptNet() as it is.
    void scramblersPassNoneAndUnprefixedTexts()
    {
        QVERIFY(EncryptionUtility::encryptNet(QString()).isNull());
        QVERIFY(EncryptionUtility::encryptXOR(QString()).isNull());
        QVERIFY(EncryptionUtility::decryptNet(QString()).isNull());
        QVERIFY(EncryptionUtility::decryptXOR(QString()).isNull());
        QCOMPARE(EncryptionUtility::decryptNet(QStringLiteral("abc")), QStringLiteral("abc"));
        // The emoji takes two UTF-16 units in a QString, so the size and round-trip checks also
        // cover surrogate pairs.
        const QString text = QStringLiteral("any text: ü, €, 😀");
        QCOMPARE(EncryptionUtility::xorText(text).size(), text.size());
        // XOR with the same key twice restores the input, so one function serves both directions.
        QCOMPARE(EncryptionUtility::xorText(EncryptionUtility::xorText(text)), text);
        QCOMPARE(EncryptionUtility::xorNet(EncryptionUtility::xorNet(text)), text);
        QCOMPARE(EncryptionUtility::decryptNet(EncryptionUtility::encryptNet(text)), text);
    }

    void emptyKeyLeavesTextAsItIs()
    {
        // Replaces the shared settings with an empty KEY, a case in which there is no key
        // character to combine the text with.
        OperatorSettingsFixture::install(m_dir.path(), {{QStringLiteral("KEY"), QString()}});
        QCOMPARE(EncryptionUtility::xorText(QStringLiteral("abc")), QStringLiteral("abc"));
        QCOMPARE(EncryptionUtility::decryptXOR(EncryptionUtility::encryptXOR(QStringLiteral("abc"))),
                 QStringLiteral("abc"));
        // Puts the usual settings back, since the tests after this one read the same ones.
        OperatorSettingsFixture::install(m_dir.path());
    }

    // Three bytes make four characters, rounded up, and a line feed follows each full line of 76,
    // even when nothing comes after it. So 55 bytes give 19 * 4 = 76 characters and then an empty
    // line, while 54 give 72 and no line feed.
    void lineFeeds_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("lineLengths"); // Base64 characters per line
        QTest::newRow("54") << 54 << QList<int>{72};
        QTest::newRow("55") << 55 << QList<int>{76, 0};
        QTest::newRow("57") << 57 << QList<int>{76, 0};
        QTest::newRow("58") << 58 << QList<int>{76, 4};
        QTest::newRow("114") << 114 << QList<int>{76, 76, 0};
        // 67 groups make 268 characters: three lines of 76 and one of 40.
        QTest::newRow("200") << 200 << QList<int>{76, 76, 76, 40};
    }
    void lineFeeds()
    {
        QFETCH(int, length);
        QFETCH(QList<int>, lineLengths);
        QString text;
        for (int i = 0; i < length; ++i) {
            // Runs through the 95 printable ASCII characters, so each character of the text is one
            // byte in UTF-8.
            text += QLatin1Char(char(' ' + i % 95));
        }
        const QString scrambled = EncryptionUtility::encryptNet(text);
        QList<int> lengths;
        // Skips the 8 characters of the "vxnetenc" prefix, which would otherwise lengthen the
        // first line.
        for (const QString &line : scrambled.mid(8).split(QLatin1Char('\n'))) {
            lengths.append(int(line.size()));
        }
        QCOMPARE(lengths, lineLengths);
        QCOMPARE(EncryptionUtility::decryptNet(scrambled), text);
    }
};

QTEST_GUILESS_MAIN(TestEncryptionUtility)
#include "tst_EncryptionUtility.moc"
