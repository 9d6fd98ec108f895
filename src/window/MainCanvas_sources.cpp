/*
 * Forwards finder registration and lookups in a finished call's name/value map to SourceMap. The
 * methods are static and use no window state, so they need no built MainCanvas, but a finder must
 * be added before a lookup that depends on it.
 */
#include "window/MainCanvas.h"

#include "base/SourceMap.h"

void MainCanvas::addSourceMapFinder(SourceMapFinder finder)
{
    SourceMap::addFinder(std::move(finder));
}

QVariant MainCanvas::getSourceObject(const QString &key, const QObject *source)
{
    return SourceMap::getSourceObject(key, source);
}

QString MainCanvas::getSourceId(const QObject *source)
{
    return SourceMap::getSourceId(source);
}

QString MainCanvas::getSourceName(const QObject *source)
{
    return SourceMap::getSourceName(source);
}

QVariantList MainCanvas::getSourceFiles(const QObject *source)
{
    return SourceMap::getSourceFiles(source);
}

FileHandle MainCanvas::getSourceFile(const QObject *source)
{
    // The key is fixed here, and the template argument sets the type expected.
    return SourceMap::value<FileHandle>(QStringLiteral("file"), source);
}

QDomElement MainCanvas::getSourceXML(const QObject *source)
{
    return SourceMap::getSourceXML(source);
}

QDomElement MainCanvas::getSourceTreeXML(const QObject *source)
{
    return SourceMap::getSourceTreeXML(source);
}
