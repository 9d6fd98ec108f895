#pragma once

#include "soap/FaultRecord.h"

#include <QObject>
#include <QVariant>

// The object on which the core reports the outcome of one request it sent: one "result", one or
// more "fault"s (one per SOAP fault in the answer), or nothing (an empty answer, an abort). Its
// identity is the key of the call registry. Owned by the core that made it.
class CompletionToken : public QObject
{
    Q_OBJECT

public:
    explicit CompletionToken(const QString &operation, QObject *parent = nullptr)
        : QObject(parent)
        , m_operation(operation)
    {
    }

    // "callRemote", "callRemoteByteArray", "saveFile" or "getFileBytes".
    QString operation() const { return m_operation; }

    void reportResult(const QVariant &value, const QVariant &headers) { emit result(value, headers); }
    void reportFault(const FaultRecord &record) { emit fault(record); }

signals:
    void result(const QVariant &value, const QVariant &headers);
    void fault(const FaultRecord &record);

private:
    QString m_operation;
};
