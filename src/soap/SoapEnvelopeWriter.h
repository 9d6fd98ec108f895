#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

// One accessor of an RPC/encoded request: an unqualified element named after the part.
struct SoapPart
{
    enum class Type { String, Base64Binary, StringArray };

    QString name;
    Type type = Type::String;
    // QString (a null one is written as nil), QByteArray, or ArrayOf_xsd_string; a null
    // QVariant is written as a nil element.
    QVariant value;
};

// Writes a SOAP 1.1 request envelope in one line: XML declaration, soapenv:Envelope declaring
// soapenv, xsd and xsi, a Body holding the operation element in operationNamespace with the SOAP
// encoding style, and one typed accessor per part. Arrays are typed ArrayOf_xsd_string in
// arrayNamespace. Non-ASCII characters are written as character references.
namespace SoapEnvelopeWriter {

QByteArray writeRequest(const QString &operation, const QString &operationNamespace,
                        const QString &arrayNamespace, const QList<SoapPart> &parts);

// The text escaped for XML element content, every non-ASCII character as a character
// reference. Characters XML 1.0 cannot carry become U+FFFD.
QString escapeText(const QString &text);

} // namespace SoapEnvelopeWriter
