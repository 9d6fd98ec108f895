/*
 * Builds SOAP answers by joining strings between one fixed head and tail. response() puts the
 * encoded value between responseHead and responseTail, so a caller that streams the value between
 * the same two pieces sends the same envelope.
 */
#include "SoapAnswer.h"

#include "Util.h"

namespace soap {

namespace {
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>";
const char kTail[] = "</soapenv:Body></soapenv:Envelope>";
} // namespace

// Only the namespace is escaped. operation becomes part of element names and returnType is
// inserted as given, so both must already be valid there.
std::string responseHead(const std::string &operation, const std::string &returnType, const std::string &responseNamespace)
{
    return std::string(kHead) + "<ns1:" + operation + "Response soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:ns1=\""
           + util::xmlEscape(responseNamespace) + "\"><" + operation + "Return xsi:type=\"" + returnType + "\">";
}

// Needs the same operation as responseHead, or the closing tags do not match.
std::string responseTail(const std::string &operation)
{
    return "</" + operation + "Return></ns1:" + operation + "Response>" + kTail;
}

std::string response(const std::string &operation, const std::string &returnType,
                     const std::string &value, const std::string &responseNamespace)
{
    // Base64 has no characters that XML reserves, so only text needs escaping.
    std::string content = returnType == "xsd:base64Binary" ? util::base64Encode(value) : util::xmlEscape(value);
    return responseHead(operation, returnType, responseNamespace) + content + responseTail(operation);
}

std::string fault(const std::string &faultCode, const std::string &faultString, const std::string &detail)
{
    return std::string(kHead) + "<soapenv:Fault><faultcode>" + util::xmlEscape(faultCode) + "</faultcode><faultstring>"
           + util::xmlEscape(faultString) + "</faultstring><detail><stackTrace>" + util::xmlEscape(detail)
           + "</stackTrace></detail></soapenv:Fault>" + kTail;
}

} // namespace soap
