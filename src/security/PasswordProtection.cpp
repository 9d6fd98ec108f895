/*
 * Turns a clear password into a text encrypted under two pass phrases, inner first and outer
 * second, and back again. The functions get both phrases from passPhrases(), which raises
 * EncryptionError when either is unset; protectPassword lets that error out, while the others
 * catch it like a failed decryption and return their fallback.
 */
#include "security/PasswordProtection.h"

#include "platform/OperatorSettings.h"
#include "security/EncryptionUtility.h"

namespace {

struct PassPhrases {
    QString inner;
    QString outer;
};

PassPhrases passPhrases()
{
    const OperatorSettings &settings = OperatorSettings::instance();
    if (settings.passwordInnerPassPhrase().isEmpty() || settings.passwordOuterPassPhrase().isEmpty()) {
        throw EncryptionError(QStringLiteral(
            "The operator settings passwordInnerPassPhrase and passwordOuterPassPhrase are not set."));
    }
    return {settings.passwordInnerPassPhrase(), settings.passwordOuterPassPhrase()};
}

} // namespace

QString PasswordProtection::protectPassword(const QString &clear)
{
    const PassPhrases phrases = passPhrases();
    return EncryptionUtility::encryptStringAES(
        phrases.outer, EncryptionUtility::encryptStringAES(phrases.inner, clear));
}

QString PasswordProtection::unprotectPassword(const QString &text)
{
    try {
        const PassPhrases phrases = passPhrases();
        return EncryptionUtility::decryptStringAES(
            phrases.inner, EncryptionUtility::decryptStringAES(phrases.outer, text));
    } catch (const EncryptionError &) {
        // Null means failure only: an empty password that decrypts well comes back as an empty,
        // non-null text.
        return QString();
    }
}

QString PasswordProtection::decodePasswordParameter(const QString &value)
{
    if (value.isEmpty()) {
        return value;
    }
    // Assigned only after a layer has decrypted, so a throw leaves the last good text. The clear
    // password "abc" decodes from Base64 to 2 bytes, not a multiple of 16, so the outer layer
    // raises and "abc" is returned.
    QString decoded = value;
    try {
        const PassPhrases phrases = passPhrases();
        decoded = EncryptionUtility::decryptStringAES(phrases.outer, decoded);
        decoded = EncryptionUtility::decryptStringAES(phrases.inner, decoded);
    } catch (const EncryptionError &) {
        // Keep the text from before the layer that failed.
    }
    return decoded;
}

bool PasswordProtection::isProtected(const QString &value)
{
    try {
        EncryptionUtility::decryptStringAES(passPhrases().outer, value);
        return true;
    } catch (const EncryptionError &) {
        return false;
    }
}
