// The server-access object: its one instance and the wiring of its parts.
#include "access/DataSource.h"

#include <QDomElement>

DataSource *DataSource::getInstance()
{
    static DataSource *singleton = new DataSource();
    return singleton;
}

DataSource::DataSource()
{
    FailoverAddresses::setInstance(&m_failover);
}

QImage DataSource::getIconClassStatic(const QDomElement &node)
{
    if (node.isNull() || !node.hasAttribute(QStringLiteral("icon"))) {
        return QImage();
    }
    return getInstance()->getIconClass(node.attribute(QStringLiteral("icon")));
}
