#include "platform/OperatorSettings.h"
#include "security/EncryptionUtility.h"

// XOR scramblers for short texts. The scrambled character at i is the text's 16-bit code at i
// combined by exclusive or with the key's code at i modulo the key length; applying the same
// scrambler twice gives the text back. The Base64 forms carry a line feed after every 76th
// character, also when it is the last one; "vxnetenc" marks the NETKEY form on the wire.
//
// Characters outside ASCII: the scrambled text is turned into bytes as UTF-8, the same encoding
// the decoders read it back with. For ASCII texts this is one byte per character, as the other
// side of the wire expects; for other texts it keeps every character (taking only the low eight
// bits of each code would lose them for good), so that such texts survive the round trip. The
// keys are ASCII (GUID form), so scrambling never turns an ASCII character into another kind or
// breaks a surrogate pair.
//
// An empty key leaves the text as it is (there is nothing to combine it with).

namespace {

const QString NET_PREFIX = QStringLiteral("vxnetenc");
constexpr qsizetype LINE_LENGTH = 76;

QString scramble(const QString &text, const QString &key)
{
    if (text.isNull() || key.isEmpty()) {
        return text;
    }
    QString result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        result[i] = QChar(char16_t(text.at(i).unicode() ^ key.at(i % key.size()).unicode()));
    }
    return result;
}

QString toBase64Lines(const QString &scrambled)
{
    const QByteArray base64 = scrambled.toUtf8().toBase64();
    QString result = QLatin1String(""); // an empty text scrambles to an empty, non-null text
    result.reserve(base64.size() + base64.size() / LINE_LENGTH);
    for (qsizetype offset = 0; offset < base64.size(); offset += LINE_LENGTH) {
        const QByteArray line = base64.mid(offset, LINE_LENGTH);
        result += QLatin1String(line);
        if (line.size() == LINE_LENGTH) {
            result += QLatin1Char('\n');
        }
    }
    return result;
}

// Base64 decoding skips the line feeds; a non-null text gives a non-null result.
QString fromBase64(QStringView base64)
{
    const QString text = QString::fromUtf8(QByteArray::fromBase64(base64.toLatin1()));
    return text.isNull() ? QString(QLatin1String("")) : text;
}

} // namespace

QString EncryptionUtility::xorText(const QString &text)
{
    return scramble(text, OperatorSettings::instance().key());
}

QString EncryptionUtility::xorNet(const QString &text)
{
    return scramble(text, OperatorSettings::instance().netKey());
}

QString EncryptionUtility::encryptXOR(const QString &text)
{
    return text.isNull() ? QString() : toBase64Lines(xorText(text));
}

QString EncryptionUtility::decryptXOR(const QString &text)
{
    return text.isNull() ? QString() : xorText(fromBase64(text));
}

QString EncryptionUtility::encryptNet(const QString &text)
{
    return text.isNull() ? QString() : NET_PREFIX + toBase64Lines(xorNet(text));
}

QString EncryptionUtility::decryptNet(const QString &text)
{
    if (!text.startsWith(NET_PREFIX)) {
        return text;
    }
    return xorNet(fromBase64(QStringView(text).mid(NET_PREFIX.size())));
}
