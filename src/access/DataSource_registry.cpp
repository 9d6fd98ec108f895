// The registry of calls in progress and the retry list, kept by the web-service client
// (CallRegistry) and offered here under the server-access object's names; the abort of calls.
#include "access/DataSource.h"

#include "base/Log.h"
#include "soap/AbortableHTTPChannel.h"
#include "soap/CallRegistry.h"

#include <exception>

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

void DataSource::killCalls(const QString &method)
{
    for (const CallObjectPtr &record : CallRegistry::takeCallsOf(method)) {
        if (AbortableHTTPChannel *channel = record->request) {
            channel->detach();
            try {
                if (UrlLoader *loader = channel->getLoader())
                    loader->close();
            } catch (const std::exception &error) {
                Log::write(QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
            }
            channel->deleteLater();
        }
    }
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

void DataSource::handleConnectionFault(BaseStorageWebServiceService *, CompletionToken *token,
                                       const FaultRecord &fault)
{
    CallRegistry::settleFault(token, fault);
}
