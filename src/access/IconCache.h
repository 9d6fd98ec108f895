#pragma once

#include "access/IconEvent.h"

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QString>

class RemoteCalls;
class ResultEvent;

// The server's small pictures for kinds of objects, fetched once per login ("getIconsAsXML"),
// decoded and kept by id; trees draw them in their rows.
class IconCache : public QObject
{
    Q_OBJECT

public:
    explicit IconCache(RemoteCalls &calls);

    // Fetches every icon into the cache; each decoded picture is announced with loadComplete.
    void cacheIcons();
    void cacheIconsHandler(const ResultEvent &event);
    // A deep copy of the decoded picture stored under the id (every caller gets its own); a
    // null image when there is none.
    QImage getIconClass(const QString &id) const;
    // The raw image bytes stored under the id; a null QByteArray when there are none.
    QByteArray getIconBytes(const QString &id) const;

signals:
    // An icon became available in the cache (IconEvent::LOAD_COMPLETE).
    void loadComplete(const IconEvent &event);

private:
    void decodeIcon(const QString &id, const QByteArray &bytes, bool pageIcon);
    void iconLoadedEvent(const QString &id, const QImage &picture);

    RemoteCalls &m_calls;
    QMap<QString, QByteArray> m_iconBytes;
    QMap<QString, QImage> m_iconClasses;
};
