#pragma once

#include <QString>
#include <QVariant>

// The answer of a dialog together with the asker's context: `source` is who asked, `object`
// what the question was about, `alert` the answer value (Alert::YES, ...).
struct AlertEvent
{
    static inline const QString ALERT_CLOSE = QStringLiteral("alert_close");

    AlertEvent(const QString &type, const QVariant &source, const QVariant &object, unsigned alert)
        : type(type)
        , source(source)
        , object(object)
        , alert(alert)
    {
    }

    QString type;
    QVariant source;
    QVariant object;
    unsigned alert = 0;
};
