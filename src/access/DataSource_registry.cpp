// The registry of calls in progress, the retry list and the abort of calls.
#include "access/DataSource.h"

#include "base/Log.h"
#include "webservices/AbortableHTTPChannel.h"
#include "webservices/CompletionToken.h"

#include <QHash>

#include <exception>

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

void DataSource::addMethodCallInProgress(CompletionToken *token, const QString &method,
                                         AbortableHTTPChannel *request, const QString &wsMethod,
                                         const QString &loginId, const QString &password,
                                         const std::optional<ArrayOf_xsd_string> &parameters,
                                         int requestTimeout, bool failoverPrompt,
                                         const QString &endpointURI)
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
    // A token registered twice keeps one record: the newer one.
    removeMethodCallInProgress(token);
    calls.methodCallsInProgress.insert(token, record);
    calls.methodCallsInProgressArray.append(record);
}

CallObjectPtr DataSource::getMethodCallInProgress(const CompletionToken *token)
{
    return registry().methodCallsInProgress.value(token);
}

void DataSource::removeMethodCallInProgress(const CompletionToken *token)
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

int DataSource::getActiveCallCount() const
{
    return int(registry().methodCallsInProgress.size());
}

QList<CallObjectPtr> DataSource::getMethodCallsInProgress() const
{
    return registry().methodCallsInProgressArray;
}

void DataSource::killCalls(const QString &method)
{
    Registry &calls = registry();
    QList<CallObjectPtr> &list = calls.methodCallsInProgressArray;
    qsizetype i = 0;
    while (i < list.size()) {
        const CallObjectPtr record = list[i];
        if (record->method != method) {
            ++i;
            continue;
        }
        calls.methodCallsInProgress.remove(record->token.data());
        list.removeAt(i);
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
    return registry().potentialCallRetries;
}

void DataSource::addPotentialFaultRetries(const CallObjectPtr &record)
{
    registry().potentialCallRetries.append(record);
}

void DataSource::clearPotentialFaultRetries()
{
    registry().potentialCallRetries.clear();
}

void DataSource::handleConnectionFault(BaseStorageWebServiceService *, CompletionToken *token,
                                       const FaultRecord &fault)
{
    removeMethodCallInProgress(token);
    if (token)
        token->reportFault(fault);
}
