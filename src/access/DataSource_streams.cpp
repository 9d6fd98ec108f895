// The streaming HTTP requests in progress (downloads) and the name/value map of each.
#include "access/DataSource.h"

#include "base/Log.h"
#include "base/StatusLineService.h"

#include <QHash>
#include <QNetworkReply>
#include <QPointer>

#include <exception>

namespace {

// Holds the streaming requests and their name/value maps in one instance shared by the whole
// program, created at first use. The list's guarded pointers turn null when a reply is deleted,
// while the maps are keyed by plain address and stay until removed.
struct Streams
{
    QList<QPointer<QNetworkReply>> urlRequestsInProgressArray;
    QHash<const QObject *, NameValues> urlLoaders;
};

Streams &streams()
{
    static Streams instance;
    return instance;
}

} // namespace

void DataSource::addURLRequestInProgress(QNetworkReply *request)
{
    streams().urlRequestsInProgressArray.append(request);
}

void DataSource::removeURLRequestInProgress(QNetworkReply *request)
{
    streams().urlRequestsInProgressArray.removeOne(request);
}

// Forgets the requests without aborting them and leaves their maps; killURLRequestsInProgress
// aborts first and drops the maps too.
void DataSource::removeURLRequestsInProgress()
{
    streams().urlRequestsInProgressArray.clear();
    StatusLineService::setNormalEffect();
}

void DataSource::setDictionary(const QObject *request, const NameValues &nameValues)
{
    streams().urlLoaders.insert(request, nameValues);
}

std::optional<NameValues> DataSource::getDictionary(const QObject *request)
{
    const auto found = streams().urlLoaders.constFind(request);
    // No value means the request is unknown, which differs from a known request with an empty map.
    if (found == streams().urlLoaders.cend())
        return std::nullopt;
    return *found;
}

void DataSource::removeItemFromDictionary(const QObject *request)
{
    streams().urlLoaders.remove(request);
}

void DataSource::killURLRequestsInProgress()
{
    // Works on a copy, because abort can emit finished at once and a handler may then change the
    // list.
    const QList<QPointer<QNetworkReply>> requests = streams().urlRequestsInProgressArray;
    for (const QPointer<QNetworkReply> &request : requests) {
        try {
            if (request)
                request->abort();
        } catch (const std::exception &error) {
            Log::write(QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
        }
    }
    removeURLRequestsInProgress();
    streams().urlLoaders.clear();
}
