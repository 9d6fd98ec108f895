#pragma once

#include "soap/ResultEvent.h"

// The result event ("CallRemoteByteArray_result") of the operation; result is bytes or none.
class CallRemoteByteArrayResultEvent : public ResultEvent
{
public:
    static inline const QString TYPE = QStringLiteral("CallRemoteByteArray_result");

    CallRemoteByteArrayResultEvent(const QVariant &value, const QVariant &responseHeaders,
                                   StorageWebServiceService *source)
        : ResultEvent(TYPE, QMetaType::QByteArray, value, responseHeaders, source)
    {
    }
};
