#pragma once

#include "soap/ResultEvent.h"

// The result event ("SaveFile_result") of the operation; result is text or none.
class SaveFileResultEvent : public ResultEvent
{
public:
    static inline const QString TYPE = QStringLiteral("SaveFile_result");

    SaveFileResultEvent(const QVariant &value, const QVariant &responseHeaders,
                        StorageWebServiceService *source)
        : ResultEvent(TYPE, QMetaType::QString, value, responseHeaders, source)
    {
    }
};
