#pragma once

#include "soap/ArrayOf_xsd_string.h"
#include "soap/CallObject.h"
#include "soap/FaultRecord.h"

#include <QList>
#include <QString>

#include <optional>

class AbortableHTTPChannel;
class CompletionToken;

// The registry of calls in progress, keyed by the token each call reports on, and the list of
// failed calls held for the answer to the switch question. One of each per process; the
// server-access object offers both under its own names (DataSource::addMethodCallInProgress ...).
class CallRegistry
{
public:
    // A token registered twice keeps one record: the newer one.
    static void add(CompletionToken *token, const QString &method, AbortableHTTPChannel *request,
                    const QString &wsMethod, const QString &loginId, const QString &password,
                    const std::optional<ArrayOf_xsd_string> &parameters, int requestTimeout,
                    bool failoverPrompt, const QString &endpointURI);
    // The record, or nullptr.
    static CallObjectPtr get(const CompletionToken *token);
    static void remove(const CompletionToken *token);
    static int count();
    // The records in registration order.
    static QList<CallObjectPtr> all();
    // Takes every record of that method (exact name) out of the registry and returns them.
    static QList<CallObjectPtr> takeCallsOf(const QString &method);

    // A transport fault that is neither resent nor held for the switch question: the call leaves
    // the registry and the fault goes to the caller's fault handlers.
    static void settleFault(CompletionToken *token, const FaultRecord &fault);

    static QList<CallObjectPtr> potentialFaultRetries();
    static void addPotentialFaultRetry(const CallObjectPtr &record);
    static void clearPotentialFaultRetries();
};
