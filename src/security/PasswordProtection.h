#pragma once

#include <QString>

// The protected password text kept in the profile and passed as "-password": the clear password
// encrypted with encryptStringAES under passwordInnerPassPhrase, then again under
// passwordOuterPassPhrase (operator settings).
class PasswordProtection
{
public:
    static QString protectPassword(const QString &clear);
    // Outer layer first, then inner; a null QString when either layer does not decrypt.
    static QString unprotectPassword(const QString &text);
    // The login dialog's decoding of a "-password" value: decryption stops at the first layer
    // that fails and the text from before that layer is returned (so a clear password passed
    // as a launch argument is used as it stands); an empty value is returned unchanged.
    static QString decodePasswordParameter(const QString &value);
    // Whether the value is a protected text under this installation's pass phrases (its outer
    // layer decrypts), and not a password as typed.
    static bool isProtected(const QString &value);
};
