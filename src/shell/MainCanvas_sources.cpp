/*
 * Looks up values in the name/value map that belongs to a source object. A shared list of finders
 * is asked in order, the first one that recognises the object supplies the map, and the typed
 * getters each read one fixed key from it.
 */
#include "shell/MainCanvas.h"

#include "webservices/StorageWebServiceService.h"

#include <QList>

namespace {
// The web-service client object of a remote call carries the call's name/value map.
bool findCallNameValues(const QObject *source, QVariantMap &map)
{
    const auto *service = qobject_cast<const StorageWebServiceService *>(source);
    if (!service) {
        return false;
    }
    map = service->getNameValues();
    return true;
}

QList<MainCanvas::SourceMapFinder> &sourceMapFinders()
{
    // Built on first use, so a finder can be added at any time, even during static initialisation.
    // Added finders are appended and so come after the built-in one.
    static QList<MainCanvas::SourceMapFinder> finders{findCallNameValues};
    return finders;
}

template<typename T>
T sourceValue(const QString &key, const QObject *source)
{
    const QVariant value = MainCanvas::getSourceObject(key, source);
    // The stored type must match exactly and nothing is converted: an int under "id" gives a null
    // QString, not its digits.
    return value.metaType() == QMetaType::fromType<T>() ? value.value<T>() : T();
}
}

void MainCanvas::addSourceMapFinder(SourceMapFinder finder)
{
    sourceMapFinders().append(std::move(finder));
}

QVariant MainCanvas::getSourceObject(const QString &key, const QObject *source)
{
    if (!source) {
        return QVariant();
    }
    for (const SourceMapFinder &finder : sourceMapFinders()) {
        QVariantMap map;
        if (finder(source, map)) {
            // The first finder that accepts the object ends the search, even if its map lacks the
            // key; the result is then an invalid QVariant.
            return map.value(key);
        }
    }
    return QVariant();
}

QString MainCanvas::getSourceId(const QObject *source)
{
    return sourceValue<QString>(QStringLiteral("id"), source);
}

QString MainCanvas::getSourceName(const QObject *source)
{
    return sourceValue<QString>(QStringLiteral("name"), source);
}

QVariantList MainCanvas::getSourceFiles(const QObject *source)
{
    return sourceValue<QVariantList>(QStringLiteral("files"), source);
}

FileHandle MainCanvas::getSourceFile(const QObject *source)
{
    return sourceValue<FileHandle>(QStringLiteral("file"), source);
}

QDomElement MainCanvas::getSourceXML(const QObject *source)
{
    return sourceValue<QDomElement>(QStringLiteral("xml"), source);
}

QDomElement MainCanvas::getSourceTreeXML(const QObject *source)
{
    return sourceValue<QDomElement>(QStringLiteral("treexml"), source);
}
