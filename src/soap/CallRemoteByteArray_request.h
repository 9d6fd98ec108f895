/*
 * A plain value type that is passed whole and compared member by member.
 */
#pragma once

#include "soap/ArrayOf_xsd_string.h"

#include <QString>

#include <optional>

// The arguments of callRemoteByteArray, for callRemoteByteArray_send().
struct CallRemoteByteArray_request
{
    QString loginId;
    QString password;
    QString method;
    // An absent array and an empty one compare unequal.
    std::optional<ArrayOf_xsd_string> parameters;

    friend bool operator==(const CallRemoteByteArray_request &, const CallRemoteByteArray_request &) = default;
};
