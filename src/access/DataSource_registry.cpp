// The registry of calls in progress and the retry list, kept by the web-service client
// (CallRegistry) and offered here under the server-access object's names.
#include "access/DataSource.h"

#include "soap/CallRegistry.h"

// Passes each request on to CallRegistry and keeps nothing in the object itself, so the records do
// not belong to one DataSource. A call is entered under its completion token, and the same token
// later finds it, removes it or settles its fault. The list of potential fault retries is reached
// separately and is filled and cleared through methods of its own.
void DataSource::addMethodCallInProgress(CompletionToken *token, const QString &method,
                                         AbortableHTTPChannel *request, const QString &wsMethod,
                                         const QString &loginId, const QString &password,
                                         const std::optional<ArrayOf_xsd_string> &parameters,
                                         int requestTimeout, bool failoverPrompt,
                                         const QString &endpointURI)
{
    CallRegistry::add(token, method, request, wsMethod, loginId, password, parameters,
                      requestTimeout, failoverPrompt, endpointURI);
}

CallObjectPtr DataSource::getMethodCallInProgress(const CompletionToken *token)
{
    return CallRegistry::get(token);
}

void DataSource::removeMethodCallInProgress(const CompletionToken *token)
{
    CallRegistry::remove(token);
}

int DataSource::getActiveCallCount() const
{
    return CallRegistry::count();
}

QList<CallObjectPtr> DataSource::getMethodCallsInProgress() const
{
    return CallRegistry::all();
}

QList<CallObjectPtr> DataSource::getPotentialFaultRetries()
{
    return CallRegistry::potentialFaultRetries();
}

void DataSource::addPotentialFaultRetries(const CallObjectPtr &record)
{
    CallRegistry::addPotentialFaultRetry(record);
}

void DataSource::clearPotentialFaultRetries()
{
    CallRegistry::clearPotentialFaultRetries();
}

// The service argument is unnamed because it plays no part: the token alone tells the registry
// which call the fault belongs to.
void DataSource::handleConnectionFault(BaseStorageWebServiceService *, CompletionToken *token,
                                       const FaultRecord &fault)
{
    CallRegistry::settleFault(token, fault);
}
