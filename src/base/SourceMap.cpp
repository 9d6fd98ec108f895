/*
 * Looks up a value by asking the registered finders in turn for the map that belongs to a source.
 * The typed getters go through value(), which returns an empty value when the stored type is not
 * exactly the requested one.
 */
#include "base/SourceMap.h"

#include <QList>

namespace {

QList<SourceMap::Finder> &finders()
{
    static QList<SourceMap::Finder> instance;
    return instance;
}

} // namespace

void SourceMap::addFinder(Finder finder)
{
    finders().append(std::move(finder));
}

QVariant SourceMap::getSourceObject(const QString &key, const QObject *source)
{
    if (!source) {
        return QVariant();
    }
    for (const Finder &finder : finders()) {
        // A fresh map for each finder, so entries left by one that declined cannot leak into the
        // next.
        QVariantMap map;
        if (finder(source, map)) {
            // The first finder that accepts the source ends the search, even when its map lacks
            // the key.
            return map.value(key);
        }
    }
    return QVariant();
}

QString SourceMap::getSourceId(const QObject *source)
{
    return value<QString>(QStringLiteral("id"), source);
}

QString SourceMap::getSourceName(const QObject *source)
{
    return value<QString>(QStringLiteral("name"), source);
}

QVariantList SourceMap::getSourceFiles(const QObject *source)
{
    return value<QVariantList>(QStringLiteral("files"), source);
}

QDomElement SourceMap::getSourceXML(const QObject *source)
{
    return value<QDomElement>(QStringLiteral("xml"), source);
}

QDomElement SourceMap::getSourceTreeXML(const QObject *source)
{
    return value<QDomElement>(QStringLiteral("treexml"), source);
}
