#include "platform/OperatorSettings.h"
#include "security/EncryptionUtility.h"

#include <QCryptographicHash>

// The "vxenc" encrypted-data format:
//   0    5    "vxenc"
//   5    108  Base64 (no line breaks) of the key check text encrypted under formatPassPhrase
//   113  16n  the data encrypted under the data key
// The key check text is the hexadecimal SHA-256 of the hexadecimal SHA-256 of the normalised
// data key, so it depends on the key alone and tells a reader whether its key is right.

namespace {

const QByteArray MAGIC = QByteArrayLiteral("vxenc");
constexpr qsizetype CHECK_BLOCK_LENGTH = 108;

QString formatPassPhrase()
{
    const QString phrase = OperatorSettings::instance().formatPassPhrase();
    if (phrase.isEmpty()) {
        throw EncryptionError(QStringLiteral("The operator setting formatPassPhrase is not set."));
    }
    return phrase;
}

QByteArray keyCheckText(const QString &normalizedKey)
{
    const QByteArray first =
        QCryptographicHash::hash(normalizedKey.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QCryptographicHash::hash(first, QCryptographicHash::Sha256).toHex();
}

[[noreturn]] void badPadding()
{
    throw EncryptionError(QStringLiteral("Given final block not properly padded"));
}

} // namespace

QByteArray EncryptionUtility::encryptAESWithVXFormat(const QString &key, const QByteArray &data)
{
    const QString normalized = normalizeKey(key);
    QByteArray output = MAGIC;
    output += encryptAES(formatPassPhrase(), keyCheckText(normalized)).toBase64();
    output += encryptAES(normalized, data);
    return output;
}

QByteArray EncryptionUtility::decryptAESWithVXFormat(const QString &key, const QByteArray &bytes)
{
    const QString normalized = normalizeKey(key);
    if (bytes.size() <= FORMAT_HEADER_LENGTH + 2 || !bytes.startsWith(MAGIC)) {
        badPadding();
    }
    const QByteArray checkBlock = bytes.mid(MAGIC.size(), CHECK_BLOCK_LENGTH);
    const QByteArray check = decryptAES(formatPassPhrase(), QByteArray::fromBase64(checkBlock));
    if (check != keyCheckText(normalized)) {
        throw EncryptionError(QStringLiteral("The supplied password is incorrect."));
    }
    return decryptAES(normalized, bytes.mid(FORMAT_HEADER_LENGTH));
}

QByteArray EncryptionUtility::encrypt(const QString &key, const QByteArray &data)
{
    try {
        return encryptAESWithVXFormat(key, data);
    } catch (const EncryptionError &) {
        return encryptAES(key, data);
    }
}

QByteArray EncryptionUtility::decrypt(const QString &key, const QByteArray &bytes)
{
    try {
        return decryptAESWithVXFormat(key, bytes);
    } catch (const EncryptionError &) {
        return decryptAES(key, bytes);
    }
}

bool EncryptionUtility::isVXEncrypted(const QByteArray &bytes)
{
    return bytes.size() > MAGIC.size() && bytes.startsWith(MAGIC);
}
