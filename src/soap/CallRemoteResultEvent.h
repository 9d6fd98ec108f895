#pragma once

#include "soap/ResultEvent.h"

// The result event ("CallRemote_result") of the operation; result is text or none.
class CallRemoteResultEvent : public ResultEvent
{
public:
    static inline const QString TYPE = QStringLiteral("CallRemote_result");

    CallRemoteResultEvent(const QVariant &value, const QVariant &responseHeaders,
                          StorageWebServiceService *source)
        : ResultEvent(TYPE, QMetaType::QString, value, responseHeaders, source)
    {
    }
};
