#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>

class StorageWebServiceService;

// A result event of the web-service client. result holds the decoded return value: a QString
// for the operations that return text, a QByteArray for those that return bytes, or a null
// QVariant ("none") when the answer held no value of that kind. headers are the SOAP headers of
// the response (a QVariantMap by header name), null when there were none. source is the facade
// of the call; its getNameValues() and getParameters() give the caller's context back.
class ResultEvent
{
public:
    virtual ~ResultEvent() = default;

    QString type;
    QVariant result;
    QVariant headers;
    QPointer<StorageWebServiceService> source;

    // The result as text; a null QString when it is none or not a text.
    QString text() const
    {
        return result.typeId() == QMetaType::QString ? result.toString() : QString();
    }
    // The result as bytes; a null QByteArray when it is none or not bytes.
    QByteArray bytes() const
    {
        return result.typeId() == QMetaType::QByteArray ? result.toByteArray() : QByteArray();
    }

protected:
    // A value of another kind than the operation returns becomes none.
    ResultEvent(const QString &eventType, QMetaType::Type kind, const QVariant &value,
                const QVariant &responseHeaders, StorageWebServiceService *eventSource);
};
