#pragma once

#include <QString>

// The arguments of getFileBytes, for getFileBytes_send().
struct GetFileBytes_request
{
    QString loginId;
    QString password;
    QString fileId;

    friend bool operator==(const GetFileBytes_request &, const GetFileBytes_request &) = default;
};
