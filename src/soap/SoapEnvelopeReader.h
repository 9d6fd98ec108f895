#pragma once

#include "soap/FaultRecord.h"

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
//
// An answer is decoded within bounds: at most MAX_ELEMENTS elements, and values that stand for at
// most MAX_DECODED_VALUES values and MAX_DECODED_SIZE characters (or bytes) once every reference
// is followed. A reference shares the value of its target, decoded once; what it stands for
// still counts at each use. An answer beyond the bounds is Malformed and outOfBounds.
namespace SoapEnvelopeReader {

enum class ReturnType { String, Base64Binary };

// A real answer holds a handful of values, a whole folder tree among them as one text.
inline constexpr int MAX_ELEMENTS = 100000;
inline constexpr qint64 MAX_DECODED_VALUES = 100000;
// Twice the largest text answer the channel lets through (32 MiB).
inline constexpr qint64 MAX_DECODED_SIZE = qint64(64) * 1024 * 1024;

SoapResponse read(const QByteArray &body, ReturnType expectedReturnType);

} // namespace SoapEnvelopeReader
