#include "security/EncryptionUtility.h"

#include <openssl/evp.h>

#include <limits>
#include <memory>

// AES-256-CBC with PKCS#7 padding on 16-byte blocks. The key is the UTF-8 form of the
// normalised text key and the initialisation vector its first 16 bytes; neither is stored with
// the data.
//
// Keys outside ASCII: a normalised key has 32 characters, but its UTF-8 form is longer than the
// 32 bytes AES-256 takes as soon as it holds a character outside ASCII. Such a key is cut to its
// first 32 UTF-8 bytes (and the initialisation vector is the first 16 of those), so every text
// is a usable key and ASCII keys are untouched. Other writers of the same data must cut the same
// way for such keys to interoperate.

namespace {

constexpr int BLOCK_SIZE = 16;

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

QByteArray keyBytes(const QString &key)
{
    return EncryptionUtility::normalizeKey(key).toUtf8().left(EncryptionUtility::KEY_LENGTH);
}

// One pass of the cipher over the whole input; false when the final block does not check out.
bool runCipher(bool encrypting, const QByteArray &key, const QByteArray &iv, const QByteArray &input,
               QByteArray &output)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context
        || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr,
                             reinterpret_cast<const unsigned char *>(key.constData()),
                             reinterpret_cast<const unsigned char *>(iv.constData()),
                             encrypting ? 1 : 0)
            != 1) {
        throw EncryptionError(QStringLiteral("The cipher could not be set up."));
    }
    output.resize(input.size() + BLOCK_SIZE);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    const auto *in = reinterpret_cast<const unsigned char *>(input.constData());
    qsizetype written = 0;
    // EVP takes int lengths: feed large inputs in whole-block chunks.
    constexpr qsizetype CHUNK = (std::numeric_limits<int>::max() / BLOCK_SIZE - 1) * BLOCK_SIZE;
    for (qsizetype offset = 0; offset < input.size(); offset += CHUNK) {
        const int length = int(std::min(CHUNK, input.size() - offset));
        int produced = 0;
        if (EVP_CipherUpdate(context.get(), out + written, &produced, in + offset, length) != 1) {
            return false;
        }
        written += produced;
    }
    int produced = 0;
    if (EVP_CipherFinal_ex(context.get(), out + written, &produced) != 1) {
        return false;
    }
    output.resize(written + produced);
    return true;
}

} // namespace

QString EncryptionUtility::normalizeKey(const QString &key)
{
    if (key.isNull()) {
        throw EncryptionError(QStringLiteral("No key was given."));
    }
    if (key.size() >= KEY_LENGTH) {
        return key.left(KEY_LENGTH);
    }
    return key + QString(KEY_LENGTH - key.size(), QLatin1Char('X'));
}

QByteArray EncryptionUtility::encryptAES(const QString &key, const QByteArray &data)
{
    const QByteArray k = keyBytes(key);
    QByteArray cipher;
    if (!runCipher(true, k, k.left(BLOCK_SIZE), data, cipher)) {
        throw EncryptionError(QStringLiteral("The data could not be encrypted."));
    }
    return cipher;
}

QByteArray EncryptionUtility::decryptAES(const QString &key, const QByteArray &cipher)
{
    const QByteArray k = keyBytes(key);
    if (cipher.size() % BLOCK_SIZE != 0) {
        throw EncryptionError(
            QStringLiteral("Input length must be multiple of 16 when decrypting with padded cipher"));
    }
    QByteArray plain;
    if (runCipher(false, k, k.left(BLOCK_SIZE), cipher, plain)) {
        return plain;
    }
    // Data written with a zero initialisation vector.
    if (runCipher(false, k, QByteArray(BLOCK_SIZE, '\0'), cipher, plain)) {
        return plain;
    }
    throw EncryptionError(QStringLiteral("Given final block not properly padded"));
}

QString EncryptionUtility::encryptStringAES(const QString &key, const QString &text)
{
    return QString::fromLatin1(encryptAES(key, text.toUtf8()).toBase64());
}

QString EncryptionUtility::decryptStringAES(const QString &key, const QString &text)
{
    const QByteArray plain = decryptAES(key, QByteArray::fromBase64(text.toLatin1()));
    return plain.isEmpty() ? QString(QLatin1String("")) : QString::fromUtf8(plain);
}
