/*
 * A plain value type whose equality covers all four members.
 */
#pragma once

#include "soap/ArrayOf_xsd_string.h"

#include <QString>

#include <optional>

// The arguments of callRemote, for callRemote_send().
struct CallRemote_request
{
    QString loginId;
    QString password;
    QString method;
    // No array is distinct from an empty array.
    std::optional<ArrayOf_xsd_string> parameters;

    friend bool operator==(const CallRemote_request &, const CallRemote_request &) = default;
};
