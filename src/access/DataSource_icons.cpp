// The icon cache: the server's small pictures for kinds of objects, fetched once per login,
// decoded and kept by id; trees draw them in their rows (Arbolet/TreeIcons).
#include "access/DataSource.h"

#include "base/Guard.h"
#include "base/Log.h"
#include "webservices/ServerXml.h"

#include <QDomDocument>
#include <QTimer>

#include <stdexcept>

namespace {

const QString PAGE_ICON_ID = QStringLiteral("1");

} // namespace

void DataSource::cacheIcons()
{
    callRemote(QString(), QStringLiteral("getIconsAsXML"), sharedFaultHandler(),
               [this](const ResultEvent &event) { cacheIconsHandler(event); });
}

void DataSource::cacheIconsHandler(const ResultEvent &event)
{
    runGuarded([&] {
        checkResultForException(nullptr, event.result);
        const QString reply = event.text();
        if (reply.isNull()) {
            return;
        }
        QDomDocument document;
        QString problem;
        if (!ServerXml::parse(reply, document, problem, QStringLiteral("The icon list"))) {
            throw std::runtime_error(problem.toStdString());
        }
        const QDomElement root = document.documentElement();
        for (QDomElement icon = root.firstChildElement(); !icon.isNull();
             icon = icon.nextSiblingElement()) {
            const QString name = icon.firstChildElement(QStringLiteral("name")).text();
            const QString base64 = icon.firstChildElement(QStringLiteral("iconBytes")).text();
            const QString id = icon.firstChildElement(QStringLiteral("id"))
                                   .firstChildElement(QStringLiteral("value"))
                                   .text();
            const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
            iconBytes.insert(id, bytes);
            if (bytes.isEmpty()) {
                continue;
            }
            decodeIcon(id, bytes, false);
            if (name.toLower() == QLatin1String("page")) {
                decodeIcon(id, bytes, true);
            }
        }
    });
}

// Decodes on a later turn of the event loop, so that each picture arrives in its own event, as
// an asynchronous image loader delivers them. The page icon's second decoding is stored under
// "1", the id trees use for plain pages.
void DataSource::decodeIcon(const QString &id, const QByteArray &bytes, bool pageIcon)
{
    QTimer::singleShot(0, this, [this, id, bytes, pageIcon] {
        runGuarded([&] {
            const QImage picture = QImage::fromData(bytes);
            if (picture.isNull()) {
                ioErrorHandler(QStringLiteral("The icon ") + id
                               + QStringLiteral(" could not be decoded as an image."));
                return;
            }
            iconLoadedEvent(pageIcon ? PAGE_ICON_ID : id, picture);
        });
    });
}

void DataSource::iconLoadedEvent(const QString &id, const QImage &picture)
{
    iconClasses.insert(id, picture);
    emit loadComplete(IconEvent(picture, IconEvent::LOAD_COMPLETE));
}

QImage DataSource::getIconClass(const QString &id) const
{
    const auto found = iconClasses.constFind(id);
    return found == iconClasses.cend() ? QImage() : found->copy();
}

QByteArray DataSource::getIconBytes(const QString &id) const
{
    return iconBytes.value(id);
}

QImage DataSource::getIconClassStatic(const QDomElement &node)
{
    if (node.isNull() || !node.hasAttribute(QStringLiteral("icon"))) {
        return QImage();
    }
    return getInstance()->getIconClass(node.attribute(QStringLiteral("icon")));
}
