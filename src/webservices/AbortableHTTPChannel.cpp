/*
 * Holds the network reply a loader was built with and hands it back on request, and keeps a
 * channel's id and URI from construction.
 */
#include "webservices/AbortableHTTPChannel.h"

#include <QNetworkReply>

UrlLoader::UrlLoader(QNetworkReply *reply, QObject *parent)
    : QObject(parent)
    , m_reply(reply)
{
}

QNetworkReply *UrlLoader::reply() const
{
    return m_reply;
}

void UrlLoader::close()
{
}

AbortableHTTPChannel::AbortableHTTPChannel(const QString &id, const QString &uri, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_uri(uri)
{
}

AbortableHTTPChannel::~AbortableHTTPChannel() = default;
