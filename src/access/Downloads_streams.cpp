// The streaming HTTP requests in progress and the name/value map of each.
#include "access/Downloads.h"

#include "base/Log.h"
#include "base/SourceMap.h"
#include "base/StatusLineService.h"

#include <QHash>
#include <QNetworkReply>
#include <QPointer>

#include <exception>

namespace {

// Process-wide record of streaming requests. List and maps are kept separately: taking a request
// off one leaves the other alone, and only killURLRequestsInProgress empties both.
struct Streams
{
    QList<QPointer<QNetworkReply>> urlRequestsInProgressArray;
    // Keyed by address, which is compared and not dereferenced; unlike the guarded pointers above,
    // an entry stays when its request is deleted.
    QHash<const QObject *, NameValues> urlLoaders;
};

Streams &streams()
{
    static Streams instance;
    return instance;
}

} // namespace

Downloads::Downloads(const LoginState &login, RemoteCalls &calls)
    : m_login(login)
    , m_calls(calls)
{
    // Handlers find a download's name/value map through the map registered for its streaming
    // request (a call's through its web-service client).
    SourceMap::addFinder([](const QObject *source, QVariantMap &map) {
        // Captures nothing and reads only static state, so the finder does not depend on this
        // object's lifetime.
        const std::optional<NameValues> found = getDictionary(source);
        if (found)
            map = *found;
        return found.has_value();
    });
}

void Downloads::addURLRequestInProgress(QNetworkReply *request)
{
    streams().urlRequestsInProgressArray.append(request);
}

void Downloads::removeURLRequestInProgress(QNetworkReply *request)
{
    // Takes out the first match only: a request added twice is still listed once.
    streams().urlRequestsInProgressArray.removeOne(request);
}

void Downloads::removeURLRequestsInProgress()
{
    streams().urlRequestsInProgressArray.clear();
    StatusLineService::setNormalEffect();
}

void Downloads::setDictionary(const QObject *request, const NameValues &nameValues)
{
    streams().urlLoaders.insert(request, nameValues);
}

std::optional<NameValues> Downloads::getDictionary(const QObject *request)
{
    const auto found = streams().urlLoaders.constFind(request);
    if (found == streams().urlLoaders.cend())
        return std::nullopt;
    return *found;
}

void Downloads::removeItemFromDictionary(const QObject *request)
{
    streams().urlLoaders.remove(request);
}

void Downloads::killURLRequestsInProgress()
{
    // Loops over a copy, because abort() emits finished() at once and a handler may change the
    // list meanwhile.
    const QList<QPointer<QNetworkReply>> requests = streams().urlRequestsInProgressArray;
    for (const QPointer<QNetworkReply> &request : requests) {
        try {
            // Null once the reply has been deleted, perhaps by a handler during an earlier abort.
            if (request)
                request->abort();
        } catch (const std::exception &error) {
            Log::write(QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
        }
    }
    removeURLRequestsInProgress();
    // Cleared last, so handlers run by abort() can still find their maps.
    streams().urlLoaders.clear();
}
