/*
 * Keeps two views of the same shared records: a hash that finds a call by its token and a list
 * that holds registration order. add() writes to both views, while remove() and takeCallsOf() take
 * from both, so they must change together. The retry list is separate: putting a record there does
 * not unregister its call. Nothing here locks, so callers need to stay on one thread.
 */
#include "soap/CallRegistry.h"

#include "soap/AbortableHTTPChannel.h"
#include "soap/CompletionToken.h"

#include <QHash>

namespace {

struct Registry
{
    QHash<const CompletionToken *, CallObjectPtr> methodCallsInProgress;
    QList<CallObjectPtr> methodCallsInProgressArray;
    QList<CallObjectPtr> potentialCallRetries;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

} // namespace

void CallRegistry::add(CompletionToken *token, const QString &method, AbortableHTTPChannel *request,
                       const QString &wsMethod, const QString &loginId, const QString &password,
                       const std::optional<ArrayOf_xsd_string> &parameters, int requestTimeout,
                       bool failoverPrompt, const QString &endpointURI)
{
    auto record = std::make_shared<CallObject>();
    record->method = method;
    record->token = token;
    record->request = request;
    record->wsMethod = wsMethod;
    record->loginId = loginId;
    record->password = password;
    record->parameters = parameters;
    record->requestTimeout = requestTimeout;
    record->failoverPrompt = failoverPrompt;
    record->endpointURI = endpointURI;
    Registry &calls = registry();
    // An earlier record of this token goes first; insert() would replace it in the hash, but the
    // list would then hold both.
    remove(token);
    calls.methodCallsInProgress.insert(token, record);
    calls.methodCallsInProgressArray.append(record);
}

CallObjectPtr CallRegistry::get(const CompletionToken *token)
{
    // An unknown token yields a default-constructed, hence null, pointer and adds no entry.
    return registry().methodCallsInProgress.value(token);
}

void CallRegistry::remove(const CompletionToken *token)
{
    Registry &calls = registry();
    if (!calls.methodCallsInProgress.contains(token))
        return;
    QList<CallObjectPtr> &list = calls.methodCallsInProgressArray;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i]->token == token) {
            list.removeAt(i);
            break;
        }
    }
    calls.methodCallsInProgress.remove(token);
}

int CallRegistry::count()
{
    return int(registry().methodCallsInProgress.size());
}

QList<CallObjectPtr> CallRegistry::all()
{
    // The list returned is a copy, so a caller may remove calls while walking it; the records
    // themselves are shared.
    return registry().methodCallsInProgressArray;
}

QList<CallObjectPtr> CallRegistry::takeCallsOf(const QString &method)
{
    Registry &calls = registry();
    QList<CallObjectPtr> &list = calls.methodCallsInProgressArray;
    QList<CallObjectPtr> taken;
    qsizetype i = 0;
    while (i < list.size()) {
        // This copy of the pointer keeps the record alive once both containers have dropped it.
        const CallObjectPtr record = list[i];
        // Null and empty QStrings compare equal, so an empty name takes the records whose method
        // is null.
        if (record->method != method) {
            ++i;
            continue;
        }
        calls.methodCallsInProgress.remove(record->token.data());
        // The index stays put because the next record moves into it: asking for A in A, B, A
        // removes index 0, passes B at 0, then removes index 1.
        list.removeAt(i);
        taken.append(record);
    }
    return taken;
}

void CallRegistry::settleFault(CompletionToken *token, const FaultRecord &fault)
{
    // The call leaves before the report, so a directly connected handler already finds the
    // registry without it.
    remove(token);
    if (token)
        token->reportFault(fault);
}

QList<CallObjectPtr> CallRegistry::potentialFaultRetries()
{
    return registry().potentialCallRetries;
}

void CallRegistry::addPotentialFaultRetry(const CallObjectPtr &record)
{
    registry().potentialCallRetries.append(record);
}

void CallRegistry::clearPotentialFaultRetries()
{
    registry().potentialCallRetries.clear();
}
