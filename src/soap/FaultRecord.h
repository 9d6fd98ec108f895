#pragma once

#include <QString>

// What went wrong with a call: a short code, the short text shown to the user and the long text
// written to the client log. rootCause is the transport's own error text, when there was one.
struct FaultRecord
{
    QString faultCode;
    QString faultString;
    QString faultDetail;
    QString rootCause;

    friend bool operator==(const FaultRecord &, const FaultRecord &) = default;
};
