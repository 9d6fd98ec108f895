#pragma once

#include "soap/ResultEvent.h"

// The result event ("GetFileBytes_result") of the operation; result is bytes or none.
class GetFileBytesResultEvent : public ResultEvent
{
public:
    static inline const QString TYPE = QStringLiteral("GetFileBytes_result");

    GetFileBytesResultEvent(const QVariant &value, const QVariant &responseHeaders,
                            StorageWebServiceService *source)
        : ResultEvent(TYPE, QMetaType::QByteArray, value, responseHeaders, source)
    {
    }
};
