#pragma once

#include "webservices/FaultRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

// A decoded SOAP 1.1 response.
struct SoapResponse
{
    enum class Kind {
        Result,    // a Body with a response element; result may be null (none)
        Faults,    // the Body holds one or more SOAP faults
        Malformed, // not XML, not a SOAP envelope, or an undecodable value; error says why
    };

    Kind kind = Kind::Malformed;
    // The single return part (QString, QByteArray, QVariantList for an array, QVariantMap for a
    // struct), several parts as a QVariantMap by part name, or null.
    QVariant result;
    // The response's SOAP headers as a QVariantMap by element name, null when there are none.
    QVariant headers;
    QList<FaultRecord> faults;
    QString error;
    // Malformed because the answer broke the bounds of server XML (too deep, a document type
    // declaration), not merely because it is something other than SOAP.
    bool outOfBounds = false;
};

// Reads any form SOAP 1.1 encoding allows: any namespace prefixes, typed or untyped values,
// href/multiRef references, xsi:nil, base64 with or without line breaks. Leading and trailing
// XML white space of text content is dropped. An untyped return value is decoded as
// expectedReturnType (String or Base64Binary).
namespace SoapEnvelopeReader {

enum class ReturnType { String, Base64Binary };

SoapResponse read(const QByteArray &body, ReturnType expectedReturnType);

} // namespace SoapEnvelopeReader
