/*
 * Reads a password line and writes its protected form, keeping errors off the output stream.
 */
#include "headless/ProtectPassword.h"

#include "security/EncryptionUtility.h"
#include "security/PasswordProtection.h"

int runProtectPassword(QTextStream &in, QTextStream &out, QTextStream &err)
{
    const QString password = in.readLine();
    // An empty line and the end of input both arrive here as an empty string.
    if (password.isEmpty()) {
        err << "No password was given on standard input.\n";
        err.flush();
        return 2;
    }
    try {
        out << PasswordProtection::protectPassword(password) << '\n';
        out.flush();
        return 0;
    } catch (const EncryptionError &error) {
        err << error.message() << '\n';
        err.flush();
        return 1;
    }
}
