#pragma once

#include "soap/ArrayOf_xsd_string.h"
#include "soap/FaultEvent.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class AbortableHTTPChannel;
class CompletionToken;

// One call in progress, as the call registry keeps it.
struct CallObject
{
    // The remote method name; null for saveFile and getFileBytes, which carry none.
    QString method;
    // The token on which the call reports; the registry's key.
    QPointer<CompletionToken> token;
    // The channel that carries the call; its loader is the HTTP transfer.
    QPointer<AbortableHTTPChannel> request;
    // "callRemote", "callRemoteByteArray", "saveFile" or "getFileBytes".
    QString wsMethod;
    QString loginId;
    // The password digest sent with the call.
    QString password;
    // The parameter array sent; for saveFile id, name, parent container id and bytes; for
    // getFileBytes the file id.
    std::optional<ArrayOf_xsd_string> parameters;
    int requestTimeout = 30;
    // Set when the call has failed and is held back for the user's decision.
    std::optional<FaultEvent> faultEvent;
    bool failoverPrompt = true;
    QString endpointURI;
};

// The registry and the retry list share their records.
using CallObjectPtr = std::shared_ptr<CallObject>;
