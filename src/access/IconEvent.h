#pragma once

#include <QImage>
#include <QString>

// Announces that a server icon has been decoded and entered the icon cache. bitmapAsset is the
// decoded picture (the cache keeps its own copy).
class IconEvent
{
public:
    static inline const QString LOAD_COMPLETE = QStringLiteral("load_complete");

    explicit IconEvent(const QImage &picture = QImage(), const QString &eventType = LOAD_COMPLETE,
                       bool bubbles = false, bool cancelable = false);

    QString type;
    bool bubbles = false;
    bool cancelable = false;
    QImage bitmapAsset;
};
