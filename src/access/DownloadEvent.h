#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>

class QNetworkReply;

// An event of a streaming download: progress (bytes received, bytes in all; the total is 0 or
// less when the server did not announce it), completion (every received byte in `data`) or an
// input/output error (its text). source is the streaming request; its name/value map is found
// through SourceMap::getSourceObject.
struct DownloadEvent
{
    static inline const QString PROGRESS = QStringLiteral("progress");
    static inline const QString COMPLETE = QStringLiteral("complete");
    static inline const QString IO_ERROR = QStringLiteral("ioError");

    QString type;
    QPointer<QNetworkReply> source;
    qint64 bytesLoaded = 0;
    qint64 bytesTotal = 0;
    QByteArray data;
    QString text;
};

using DownloadHandler = std::function<void(const DownloadEvent &event)>;
