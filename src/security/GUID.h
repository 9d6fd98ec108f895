#pragma once

#include <QString>

// Random identifiers in the 8-4-4-4-12 form of upper-case hexadecimal digits.
class GUID
{
public:
    static QString create();
};
