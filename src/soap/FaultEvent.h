#pragma once

#include "soap/FaultRecord.h"

#include <QPointer>
#include <QString>

class StorageWebServiceService;

// The fault event (type "fault") of a call: the fault record and the object that reported it.
// source is the facade of the call; it is alive while the handlers run.
struct FaultEvent
{
    static inline const QString TYPE = QStringLiteral("fault");

    QString type = TYPE;
    QString faultCode;
    QString faultString;
    QString faultDetail;
    QString rootCause;
    QPointer<StorageWebServiceService> source;

    FaultEvent() = default;
    FaultEvent(const FaultRecord &record, StorageWebServiceService *eventSource);

    FaultRecord record() const { return {faultCode, faultString, faultDetail, rootCause}; }
    // The message the event carries: its fault string (empty when the fault has none).
    QString message() const { return faultString; }
    // The event's text form, for the client log and error dialogs.
    QString toString() const;
};
