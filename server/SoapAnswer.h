// Writes the answers of the storage web service as a Java SOAP engine does: one line, the
// response wrapper OPResponse holding OPReturn, or a soapenv:Fault.
#pragma once

#include <string>

namespace soap {

// returnType is "xsd:string" (value is text) or "xsd:base64Binary" (value is raw bytes).
std::string response(const std::string &operation, const std::string &returnType,
                     const std::string &value, const std::string &responseNamespace);
// The same answer in two pieces, for a base64 value streamed between them.
std::string responseHead(const std::string &operation, const std::string &returnType, const std::string &responseNamespace);
std::string responseTail(const std::string &operation);
std::string fault(const std::string &faultCode, const std::string &faultString, const std::string &detail);

} // namespace soap
