#pragma once

#include <QString>

// The standard namespaces of SOAP 1.1 and XML Schema.
namespace SoapNamespaces {

inline const QString ENVELOPE = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
inline const QString ENCODING = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
inline const QString XSD = QStringLiteral("http://www.w3.org/2001/XMLSchema");
inline const QString XSI = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

} // namespace SoapNamespaces
