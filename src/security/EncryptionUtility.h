#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// Raised by the AES functions and the encrypted-data format readers; message() is the text a
// caller may show or log (it never holds a key or plain data).
class EncryptionError : public std::runtime_error
{
public:
    explicit EncryptionError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }

    QString message() const { return m_message; }

private:
    QString m_message;
};

// Stateless ciphers and scramblers keyed by texts:
// - AES-256-CBC with PKCS#7 padding, key and initialisation vector derived from a text key
//   (encryptAES, decryptAES) and its Base64 text form (encryptStringAES, decryptStringAES);
// - the "vxenc" encrypted-data format: magic, a check block that tells whether a key is right,
//   then the AES payload (encryptAESWithVXFormat, decryptAESWithVXFormat, encrypt, decrypt,
//   isVXEncrypted);
// - XOR scramblers for short texts under the operator settings KEY (xorText, encryptXOR,
//   decryptXOR) and NETKEY (xorNet, encryptNet, decryptNet, the "vxnetenc" wire form).
// AES functions raise EncryptionError; a null key is an error. XOR functions never raise and
// map a null text to a null text.
class EncryptionUtility
{
public:
    // Every AES key is first cut or filled with 'X' to KEY_LENGTH characters; a null key raises.
    static constexpr qsizetype KEY_LENGTH = 32;
    static constexpr qsizetype FORMAT_HEADER_LENGTH = 113;

    static QString normalizeKey(const QString &key);

    // Returns the cipher bytes of the data (1 to 16 bytes longer, a multiple of 16).
    static QByteArray encryptAES(const QString &key, const QByteArray &data);
    // Tries the key-derived initialisation vector, then sixteen zero bytes.
    static QByteArray decryptAES(const QString &key, const QByteArray &cipher);

    static QString encryptStringAES(const QString &key, const QString &text);
    static QString decryptStringAES(const QString &key, const QString &text);

    static QByteArray encryptAESWithVXFormat(const QString &key, const QByteArray &data);
    static QByteArray decryptAESWithVXFormat(const QString &key, const QByteArray &bytes);
    static QByteArray encrypt(const QString &key, const QByteArray &data);
    static QByteArray decrypt(const QString &key, const QByteArray &bytes);
    static bool isVXEncrypted(const QByteArray &bytes);

    // The scrambler the design calls "xor": that word is an operator in C++.
    static QString xorText(const QString &text);
    static QString xorNet(const QString &text);
    static QString encryptXOR(const QString &text);
    static QString decryptXOR(const QString &text);
    static QString encryptNet(const QString &text);
    static QString decryptNet(const QString &text);
};
