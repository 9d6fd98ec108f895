#include "access/IconCache.h"

#include "access/RemoteCalls.h"
#include "base/Guard.h"
#include "base/Log.h"
#include "soap/ResultEvent.h"
#include "soap/ServerXml.h"

#include <QBuffer>
#include <QDomDocument>
#include <QImageReader>
#include <QTimer>

#include <stdexcept>

namespace {

const QString PAGE_ICON_ID = QStringLiteral("1");

// Icons stand for kinds of objects in tree rows: a server has a few dozen, a few dozen pixels
// wide. The bounds keep a hostile list from decoding into gigabytes (a PNG of 93 KB can hold
// 8000 x 4000 pixels, 128 MB decoded).
constexpr int MAX_ICONS = 256;
constexpr int MAX_ICON_SIDE = 256;
// Qt's own limit for one decoding, for a file whose header does not tell its size.
constexpr int ICON_ALLOCATION_LIMIT_MB = 1;

// The picture, or why it is not decoded.
QImage decodedIcon(const QByteArray &bytes, QString &problem)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(ICON_ALLOCATION_LIMIT_MB);
    // The size is read from the file's header, before a single pixel is decoded.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > MAX_ICON_SIDE || size.height() > MAX_ICON_SIDE)) {
        problem = QStringLiteral("it is %1 x %2 pixels, larger than the %3 x %3 an icon may be")
                      .arg(size.width())
                      .arg(size.height())
                      .arg(MAX_ICON_SIDE);
        return QImage();
    }
    const QImage picture = reader.read();
    if (picture.isNull())
        problem = QStringLiteral("it could not be decoded as an image");
    return picture;
}

} // namespace

IconCache::IconCache(RemoteCalls &calls)
    : m_calls(calls)
{
}

void IconCache::cacheIcons()
{
    m_calls.callRemote(QString(), QStringLiteral("getIconsAsXML"),
                       RemoteCalls::sharedFaultHandler(),
                       [this](const ResultEvent &event) { cacheIconsHandler(event); });
}

void IconCache::cacheIconsHandler(const ResultEvent &event)
{
    runGuarded([&] {
        RemoteCalls::checkResultForException(nullptr, event.result);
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
        int count = 0;
        for (QDomElement icon = root.firstChildElement(); !icon.isNull();
             icon = icon.nextSiblingElement()) {
            if (++count > MAX_ICONS) {
                Log::write(QStringLiteral("The icon list holds more than %1 icons; the icons "
                                          "after the first %1 are not kept.")
                               .arg(MAX_ICONS));
                break;
            }
            const QString name = icon.firstChildElement(QStringLiteral("name")).text();
            const QString base64 = icon.firstChildElement(QStringLiteral("iconBytes")).text();
            const QString id = icon.firstChildElement(QStringLiteral("id"))
                                   .firstChildElement(QStringLiteral("value"))
                                   .text();
            const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
            m_iconBytes.insert(id, bytes);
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
void IconCache::decodeIcon(const QString &id, const QByteArray &bytes, bool pageIcon)
{
    QTimer::singleShot(0, this, [this, id, bytes, pageIcon] {
        runGuarded([&] {
            QString problem;
            const QImage picture = decodedIcon(bytes, problem);
            if (picture.isNull()) {
                RemoteCalls::ioErrorHandler(QStringLiteral("The icon ") + id
                                            + QStringLiteral(" is not shown: ") + problem
                                            + QLatin1Char('.'));
                return;
            }
            iconLoadedEvent(pageIcon ? PAGE_ICON_ID : id, picture);
        });
    });
}

void IconCache::iconLoadedEvent(const QString &id, const QImage &picture)
{
    m_iconClasses.insert(id, picture);
    emit loadComplete(IconEvent(picture, IconEvent::LOAD_COMPLETE));
}

QImage IconCache::getIconClass(const QString &id) const
{
    const auto found = m_iconClasses.constFind(id);
    return found == m_iconClasses.cend() ? QImage() : found->copy();
}

QByteArray IconCache::getIconBytes(const QString &id) const
{
    return m_iconBytes.value(id);
}
