// The server-access object: its one instance and the wiring of its parts.
#include "access/DataSource.h"

#include "base/SourceMap.h"

#include <QDomElement>

DataSource *DataSource::getInstance()
{
    static DataSource *singleton = new DataSource();
    return singleton;
}

DataSource::DataSource()
{
    FailoverAddresses::setInstance(&m_failover);
    // Handlers find a download's name/value map through the map registered for its streaming
    // request (a call's through its web-service client).
    SourceMap::addFinder([](const QObject *source, QVariantMap &map) {
        const std::optional<NameValues> found = getDictionary(source);
        if (found)
            map = *found;
        return found.has_value();
    });
}

QImage DataSource::getIconClassStatic(const QDomElement &node)
{
    if (node.isNull() || !node.hasAttribute(QStringLiteral("icon"))) {
        return QImage();
    }
    return getInstance()->getIconClass(node.attribute(QStringLiteral("icon")));
}
