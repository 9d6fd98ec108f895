/*
 * Builds the common part of the result events; a value of the wrong kind is not converted, so
 * bytes given to a text operation become a null QVariant.
 */
#include "soap/ResultEvent.h"

#include "soap/StorageWebServiceService.h"

ResultEvent::ResultEvent(const QString &eventType, QMetaType::Type kind, const QVariant &value,
                         const QVariant &responseHeaders, StorageWebServiceService *eventSource)
    : type(eventType)
    , result(value.typeId() == kind ? value : QVariant())
    , headers(responseHeaders)
    , source(eventSource)
{
}
