#pragma once

#include <QString>

// Random identifiers in the 8-4-4-4-12 form of upper-case hexadecimal digits.
class GUID
{
public:
    static QString create();
    // An identifier of the same form from 128 bits of the system's secure random source, for
    // values that must not be guessed (pass phrases, keys).
    static QString createRandom();
};
