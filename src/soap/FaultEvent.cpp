/*
 * Copies a fault record into an event and gives the event's log text. The source is held through a
 * QPointer, which turns null if the facade is destroyed.
 */
#include "soap/FaultEvent.h"

#include "soap/StorageWebServiceService.h"

FaultEvent::FaultEvent(const FaultRecord &record, StorageWebServiceService *eventSource)
    : faultCode(record.faultCode)
    , faultString(record.faultString)
    , faultDetail(record.faultDetail)
    , rootCause(record.rootCause)
    , source(eventSource)
{
}

QString FaultEvent::toString() const
{
    // rootCause is left out.
    return QStringLiteral("[FaultEvent faultCode=\"") + faultCode + QStringLiteral("\" faultString=\"")
        + faultString + QStringLiteral("\" faultDetail=\"") + faultDetail + QStringLiteral("\"]");
}
