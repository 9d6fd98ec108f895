#pragma once

#include <QString>

// MD5 (RFC 1321) of a text taken as its 16-bit character codes, in lower-case hexadecimal: the
// password digest the server stores. For texts whose codes all lie in 0..255 it equals the
// standard MD5 of the Latin-1 bytes; see calcMD5 for what happens to higher codes.
class MD5Sum
{
public:
    static QString calcMD5(const QString &text);
};
