#pragma once

#include <QDomElement>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QObject;

// Finds the name/value map of the call or download an event's source reported, for the handlers
// of that event. Each kind of source (a web-service client, a streaming request) is made known by
// the layer that makes it.
class SourceMap
{
public:
    // A way to find the name/value map of one kind of source: returns true and fills `map`
    // when `source` is of its kind. Kinds are tried in the order they were added.
    using Finder = std::function<bool(const QObject *source, QVariantMap &map)>;
    static void addFinder(Finder finder);

    // The value stored under `key`; an invalid QVariant for an unknown source, a missing map or
    // a missing key.
    static QVariant getSourceObject(const QString &key, const QObject *source);

    // The value under `key` when it has type T; nothing (a null value) otherwise.
    template<typename T>
    static T value(const QString &key, const QObject *source)
    {
        const QVariant found = getSourceObject(key, source);
        return found.metaType() == QMetaType::fromType<T>() ? found.value<T>() : T();
    }

    static QString getSourceId(const QObject *source);
    static QString getSourceName(const QObject *source);
    static QVariantList getSourceFiles(const QObject *source);
    static QDomElement getSourceXML(const QObject *source);
    static QDomElement getSourceTreeXML(const QObject *source);
};
