/*
 * Answers one SOAP request over HTTP. handleSoapRequest checks the headers, has the body parsed
 * with a login check in the middle, logs the call, applies a fault rule if there is one, and only
 * then acts on the result of the login and runs the operation. saveFile stores through the blob
 * store and the database, fileBytesAnswer sets up a stream, and the remaining operations go to
 * callRemoteMethod. The helpers report a failure by throwing; the end of handleSoapRequest turns
 * it into an answer.
 */
#include "StorageService.h"

#include "Faults.h"
#include "LoginGuard.h"
#include "Names.h"
#include "RemoteMethods.h"
#include "SoapAnswer.h"
#include "SoapEnvelope.h"
#include "StorageRoom.h"

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <mutex>

namespace {

HttpAnswer soapAnswer(int status, std::string body)
{
    HttpAnswer a;
    a.status = status;
    a.contentType = "text/xml; charset=utf-8";
    a.body = std::move(body);
    return a;
}

// Status 500 is what SOAP 1.1 prescribes for a fault sent over HTTP.
HttpAnswer faultAnswer(const std::string &code, const std::string &message)
{
    return soapAnswer(500, soap::fault(code, message, message));
}

// Decides the declared return type and also how a failure is reported, since an error text cannot
// stand in for base64.
bool returnsBytes(const std::string &operation)
{
    return operation == "callRemoteByteArray" || operation == "getFileBytes";
}

// Writes the content first and the row second, so the row is made only once its content exists; if
// the row cannot be written, the new content is removed again. Returns the id of the file as text.
std::string saveFile(ServerContext &ctx, const SoapCall &call, const Account &account)
{
    std::string name = call.value("name").value_or("");
    std::string id = call.value("id").value_or("");
    std::string bytes = call.value("bytes").value_or("");
    names::checkFileName(name);
    // Both checks come before the writer opens, so a refused upload writes nothing.
    room::checkDisk(ctx, int64_t(bytes.size()));
    room::checkQuota(ctx, account.loginId, int64_t(bytes.size()));
    BlobStore::Writer writer(*ctx.blobs);
    writer.write(bytes.data(), bytes.size());
    ObjectRow content = writer.commit();
    content.name = name;
    try {
        // An empty id, or the literal text "null", means a new file; otherwise the id must name an
        // existing file and parentContainerId is ignored.
        if (!id.empty() && id != "null") {
            ObjectRow old = fileRow(ctx, account.loginId, id);
            ctx.blobs->remove(ctx.store->replaceFileContent(old.id, content));
            return std::to_string(old.id);
        }
        std::string parent = call.value("parentContainerId").value_or("");
        auto parentId = util::parseId(parent);
        if (!parentId) throw ServerError("The folder '" + parent + "' could not be found.");
        return std::to_string(ctx.store->addFile(*parentId, content, account.loginId));
    } catch (...) {
        ctx.blobs->remove(content.blob);
        throw;
    }
}

std::string runOperation(ServerContext &ctx, const SoapCall &call, const Account &account)
{
    if (call.operation == "saveFile")
        return saveFile(ctx, call, account);
    auto method = call.value("method");
    if (!method)
        throw ServerError("No method was given.");
    return callRemoteMethod(ctx, account, *method, call.parameters.value_or(Parameters{}));
}

// The stored file streamed as the base64 return of getFileBytes.
HttpAnswer fileBytesAnswer(ServerContext &ctx, const SoapCall &call, const Account &account)
{
    const ObjectRow row = fileRow(ctx, account.loginId, call.value("fileId").value_or(""));
    auto path = ctx.blobs->path(row.blob);
    // Opened before the answer is built, so missing content still becomes a fault rather than a
    // broken stream.
    auto in = std::make_shared<std::ifstream>(path.value_or(""), std::ios::binary);
    if (!path || !*in) throw ServerError("The content of file " + std::to_string(row.id) + " is missing.");
    HttpAnswer a = soapAnswer(200, soap::responseHead(call.operation, "xsd:base64Binary", ctx.shared.implNamespace));
    a.base64Content = std::move(in);
    a.tail = soap::responseTail(call.operation);
    return a;
}

} // namespace

void logRequest(const std::string &line)
{
    // Whatever a caller put in, one call is one line of bounded length.
    const std::string safe = util::printable(line, 2048);
    // Keeps the lines of concurrent requests from mixing.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "refserver: %s\n", safe.c_str());
}

HttpAnswer handleSoapRequest(ServerContext &ctx, const httplib::Request &request, const std::string &body)
{
    if (!request.has_header("SOAPAction"))
        return faultAnswer("soapenv:Client", "The request has no SOAPAction header.");
    std::string contentType = util::lower(request.get_header_value("Content-Type"));
    // For text/xml; charset="utf-8" the text after the equals sign is cut at the next semicolon
    // and stripped of its quotes, giving utf-8. A header without a charset is accepted, since
    // parseSoapCall checks the bytes anyway.
    if (size_t cs = contentType.find("charset="); cs != std::string::npos) {
        std::string charset = contentType.substr(cs + 8);
        charset = charset.substr(0, charset.find(';'));
        if (charset.size() >= 2 && charset.front() == '"') charset = charset.substr(1, charset.size() - 2);
        if (charset != "utf-8" && charset != "utf8")
            return faultAnswer("soapenv:Client", "Only UTF-8 requests are accepted, not " + charset + ".");
    }
    SoapParseError error;
    // The login is checked before the large parts are decoded: a caller without one never
    // makes the server decode its parameters or bytes.
    std::optional<Account> account;
    std::string refusal;
    // A refused login is kept in REFUSAL and not thrown, so the parser returns normally and the
    // answer can later take the form that fits the operation.
    auto admit = [&](const SoapCall &texts) {
        try {
            account = ctx.logins->check(texts.value("loginId").value_or(""), texts.value("password").value_or(""), request.remote_addr);
        } catch (const ServerError &e) {
            refusal = e.what();
        }
        return account.has_value();
    };
    auto call = parseSoapCall(body, ctx.shared.storageNamespace, error, admit);
    if (!call) {
        logRequest("SOAP request refused: " + error.message);
        return faultAnswer(error.faultCode, error.message);
    }
    // saveFile and getFileBytes have no method part, so the log and the fault rules know them by
    // operation name.
    std::string target = call->method().value_or(call->operation);
    logRequest(call->operation + " " + util::printable(target, 128) + " by '" + util::printable(call->value("loginId").value_or(""), 128) + "'");

    bool closeAfter = false;
    // A delay goes on to the normal work, and storeThenClose runs the operation before dropping
    // the connection; the other actions replace the answer altogether. Rules apply before the
    // login result is looked at.
    if (auto rule = ctx.faults->take(target, {"delay", "error", "raw", "soapFault", "close", "storeThenClose"})) {
        closeAfter = rule->action == "storeThenClose";
        if (rule->action == "delay") Faults::sleepSeconds(rule->seconds);
        if (rule->action == "close") { HttpAnswer a; a.close = true; return a; }
        if (rule->action == "soapFault") return faultAnswer("soapenv:Server", rule->text);
        if (rule->action == "raw") {
            HttpAnswer a;
            a.status = rule->status;
            a.contentType = rule->contentType.empty() ? "text/xml; charset=utf-8" : rule->contentType;
            a.body = rule->text;
            return a;
        }
        if (rule->action == "error")
            return soapAnswer(200, soap::response(call->operation, "xsd:string", rule->text, ctx.shared.implNamespace));
    }

    const std::string returnType = returnsBytes(call->operation) ? "xsd:base64Binary" : "xsd:string";
    try {
        if (!account)
            throw ServerError(refusal);
        // Returns ahead of the closeAfter test, so storeThenClose has no effect on this operation.
        if (call->operation == "getFileBytes") return fileBytesAnswer(ctx, *call, *account);
        std::string result = runOperation(ctx, *call, *account);
        if (closeAfter) { HttpAnswer a; a.close = true; return a; }
        return soapAnswer(200, soap::response(call->operation, returnType, result, ctx.shared.implNamespace));
    } catch (const ServerError &e) {
        std::string text = ServerContext::exceptionText(e.what());
        // A failure of a text operation is its answer text; byte operations can only fault.
        if (returnsBytes(call->operation))
            return faultAnswer("soapenv:Server.userException", text);
        return soapAnswer(200, soap::response(call->operation, returnType, text, ctx.shared.implNamespace));
    } catch (const std::exception &e) {
        return faultAnswer("soapenv:Server", ServerContext::exceptionText(e.what()));
    }
}
