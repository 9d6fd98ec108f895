/*
 * Answers one servlet request in a fixed order: read the body, record it, refuse a bad form, apply
 * injected faults, then run the operation. A multipart body is parsed while it arrives, with the
 * file part going straight to a blob writer and the text parts into a field map; a form-encoded
 * body is collected in memory first. The Upload object carries the state between the parser's
 * callbacks and the later steps. Helpers report failures by throwing, and handleServlet turns
 * those into error texts. Downloads only install a content provider, which httplib calls after the
 * handler has returned.
 */
#include "Servlet.h"

#include "Faults.h"
#include "FrontDoor.h"
#include "LoginGuard.h"
#include "MultipartReader.h"
#include "Names.h"
#include "NetCipher.h"
#include "Recorder.h"
#include "RemoteMethods.h"
#include "StorageRoom.h"
#include "StorageService.h"

#include <algorithm>
#include <httplib.h>

#include <fstream>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// What a form may hold besides its file: legitimate forms carry a handful of short fields.
constexpr size_t kMaxFormFields = 64;
constexpr size_t kMaxFormTextBytes = 1 << 20;
// How often a streamed upload looks at the disk's free space and the account's quota again.
constexpr int64_t kRoomCheckBytes = int64_t(8) << 20;
const char kErrorPrefix[] = "An error occurred on the server: ";

using Fields = std::map<std::string, std::string>;

// State of one request's form, filled while the body streams in and used by storeUpload
// afterwards. A problem without stopped lets the rest of the body be read and is then answered
// with status 200; stop() ends the reading and answers with its own status.
struct Upload {
    Fields fields;
    std::vector<RecordedPart> parts;
    // Null until a file part is accepted, so a null writer at the end means that there is nothing
    // to store.
    std::unique_ptr<BlobStore::Writer> writer;
    std::optional<Account> account; // when the login fields came before the file part
    // The stall rule is taken when the file part begins; stalled makes it act once, not on every
    // later chunk.
    std::optional<FaultRule> stall;
    bool stalled = false;
    bool inFile = false;
    bool fileSeen = false;
    std::string peer; // the sender's address
    size_t textBytes = 0;
    // File size at which roomForMore looks again, first at 8 MiB.
    int64_t nextRoomCheck = kRoomCheckBytes;
    std::string problem; // the first thing wrong with the form
    int problemStatus = 200;
    bool stopped = false; // the rest of the body is not read: the problem ends the request

    // Refuses the form at once with STATUS: returns false so that reading stops here.
    bool stop(const std::string &reason, int status)
    {
        problem = reason;
        problemStatus = status;
        stopped = true;
        return false;
    }
};

// Decodes form encoding: "a%2Bb+c" becomes "a+b c". A percent sign without two hex digits after it
// stays as it is, so "100%" comes through unchanged.
std::string urlDecode(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') out += ' ';
        else if (text[i] == '%' && i + 2 < text.size() && util::hexDigit(text[i + 1]) >= 0 && util::hexDigit(text[i + 2]) >= 0) {
            out += char(util::hexDigit(text[i + 1]) * 16 + util::hexDigit(text[i + 2]));
            i += 2;
        } else out += text[i];
    }
    return out;
}

// The fields of a form-encoded body; nothing when it holds more than kMaxFormFields.
std::optional<Fields> parseForm(const std::string &body)
{
    Fields fields;
    size_t count = 0;
    size_t start = 0;
    // The bound includes body.size() so that a last piece that is empty is still visited; start
    // then moves past the end and the loop stops.
    while (start <= body.size()) {
        // Empty pieces count too: a body of 64 ampersands has 65 pieces and is refused.
        if (++count > kMaxFormFields) return std::nullopt;
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            // emplace keeps the first value of a repeated name. A piece without "=" becomes a
            // field with an empty value.
            fields.emplace(urlDecode(pair.substr(0, eq)), eq == std::string::npos ? "" : urlDecode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    return fields;
}

// Throws for a missing field only; one that is present but empty is returned as an empty string.
std::string field(const Fields &fields, const char *name)
{
    auto it = fields.find(name);
    if (it == fields.end()) throw ServerError(std::string("The field '") + name + "' is missing.");
    return it->second;
}

std::optional<std::string> optionalField(const Fields &fields, const char *name)
{
    auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return it->second;
}

// Missing login fields are checked as empty strings, so such a request goes through the login
// guard like any other, together with the sender's address.
Account authenticate(ServerContext &ctx, const Fields &fields, const std::string &peer)
{
    return ctx.logins->check(optionalField(fields, "loginId").value_or(""), optionalField(fields, "password").value_or(""), peer);
}

// An absent field gives nothing and leaves the decision to the caller; a field that is present but
// cannot be decrypted throws.
std::optional<std::string> passPhrase(ServerContext &ctx, const Fields &fields, const char *name)
{
    auto value = optionalField(fields, name);
    if (!value) return std::nullopt;
    auto plain = netcipher::decryptNet(*value, ctx.shared.netKey);
    if (!plain) throw ServerError(std::string("The field '") + name + "' is not a valid scrambled pass phrase.");
    return plain;
}

// Makes every check on the form first, then commits the spooled content and enters it in the
// store. Returns the id of the new file, or of the existing file when its content is replaced or a
// version is added.
std::string storeUpload(ServerContext &ctx, Upload &upload)
{
    const Fields &f = upload.fields;
    // A file part spooled before the login fields arrived is kept only now that they check out.
    const Account account = authenticate(ctx, f, upload.peer);
    if (!upload.writer) throw ServerError("The form holds no file part 'Filedata'.");
    // The size is final here. roomForMore tests the quota only at intervals and only when the
    // login came first, so for a small file this is the first quota check.
    room::checkQuota(ctx, account.loginId, upload.writer->size());
    std::string operation = optionalField(f, "operation").value_or("");
    std::string name = field(f, "fileName");
    names::checkFileName(name);
    // A form without an operation has no name that asks for encryption, so the presence of
    // encryptPassword decides.
    bool encrypted = operation == "saveFileBytesEncrypted" || operation == "saveFileBytesEncryptedAsNewVersion"
                     || (operation.empty() && f.count("encryptPassword"));
    std::optional<std::string> phrase = encrypted ? passPhrase(ctx, f, "encryptPassword") : std::nullopt;
    if (encrypted && !phrase) throw ServerError("The field 'encryptPassword' is missing.");
    if (operation == "saveFileToFileSystem" && field(f, "remoteDirectory") != ".")
        throw ServerError("The remote directory '" + field(f, "remoteDirectory") + "' is not allowed.");
    // The empty name stands for a form without an operation, which adds a new file to the folder
    // in parentId.
    static const std::vector<std::string> known = {"", "saveFileBytes", "saveFileBytesEncrypted", "saveFileBytesAsNewVersion",
                                                   "saveFileBytesEncryptedAsNewVersion", "saveFileToFileSystem"};
    if (std::find(known.begin(), known.end(), operation) == known.end())
        throw ServerError("Unknown operation " + operation);
    // Check the target before anything is stored.
    std::optional<int64_t> parentId;
    if (operation.empty()) {
        std::string parent = field(f, "parentId");
        auto row = readableObject(ctx, account.loginId, parent);
        if (!row || row->kind != "Folder") throw ServerError("The folder '" + parent + "' could not be found.");
        parentId = row->id;
    }
    std::optional<int64_t> fileId;
    // The prefix matches the four operations that work on an existing file, but not
    // saveFileToFileSystem, which differs at the ninth letter. fileRow throws unless the account
    // may read that file.
    if (operation.rfind("saveFileBytes", 0) == 0) fileId = fileRow(ctx, account.loginId, field(f, "id")).id;
    std::string versionName = operation.find("AsNewVersion") != std::string::npos ? field(f, "versionName") : "";

    // From here on a blob exists that no store row refers to, so each later failure has to remove
    // it.
    ObjectRow content = upload.writer->commit();
    upload.writer.reset();
    content.name = name;
    try {
        // content changes only when encrypt returns, so the handler below removes the blob that is
        // current at the moment of the failure.
        if (phrase) content = ctx.blobs->encrypt(content, *phrase, ctx.shared.formatPassPhrase);
        if (operation.empty()) return std::to_string(ctx.store->addFile(*parentId, content, account.loginId));
        if (operation == "saveFileToFileSystem")
            return std::to_string(ctx.store->addFile(ctx.store->folderNamed("File System"), content, account.loginId));
        if (!versionName.empty()) {
            ctx.store->addVersion(*fileId, versionName, content);
        } else {
            ctx.blobs->remove(ctx.store->replaceFileContent(*fileId, content));
        }
        return std::to_string(*fileId);
    } catch (...) {
        ctx.blobs->remove(content.blob);
        throw;
    }
}

// Opens the file and makes its checks now, while a throw can still become an error text. The bytes
// are read later by the provider, so it holds the stream and the cipher through shared pointers
// that outlive this call.
void streamFile(ServerContext &ctx, httplib::Response &response, const ObjectRow &row,
                const std::optional<std::string> &phrase)
{
    auto path = ctx.blobs->path(row.blob);
    auto in = std::make_shared<std::ifstream>(path.value_or(""), std::ios::binary);
    if (!path || !*in) throw ServerError("The content of file " + std::to_string(row.id) + " is missing.");
    std::string safeName;
    // A quote, a backslash or a control character would break the quoted header value, so each
    // becomes an underscore: a"b.txt is sent as a_b.txt.
    for (char c : row.name) safeName += (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
    response.set_header("Content-Disposition", "attachment; filename=\"" + safeName + "\"");
    // Without a phrase the bytes go out as stored, so an encrypted file is sent in its encrypted
    // form. A phrase given for a file with an empty keyCheck is ignored.
    if (!phrase || row.keyCheck.empty()) {
        in->seekg(0, std::ios::end);
        size_t size = size_t(in->tellg());
        response.set_content_provider(size, "application/octet-stream",
                                      [in](size_t offset, size_t length, httplib::DataSink &sink) {
                                          // Sends at most 1 MiB per call; httplib calls again with
                                          // a higher offset until the announced size is reached.
                                          // The seek makes each call independent of the one
                                          // before.
                                          std::vector<char> chunk(std::min<size_t>(length, 1 << 20));
                                          in->seekg(std::streamoff(offset));
                                          in->read(chunk.data(), std::streamsize(chunk.size()));
                                          return in->gcount() > 0 && sink.write(chunk.data(), size_t(in->gcount()));
                                      });
        return;
    }
    // The header made from the phrase must equal the stored one. Testing it before the first byte
    // is sent lets a wrong password be answered with a text instead of a broken download.
    if (vxformat::header(*phrase, ctx.shared.formatPassPhrase) != row.keyCheck)
        throw ServerError("The supplied password is incorrect.");
    // Decryption starts behind the header, which is not part of the file's content.
    in->seekg(std::streamoff(vxformat::kHeaderSize));
    auto cipher = std::make_shared<vxformat::Cipher>(*phrase, false);
    // Chunked, so that no length has to be announced before the content is decrypted.
    response.set_chunked_content_provider("application/octet-stream", [in, cipher](size_t, httplib::DataSink &sink) {
        std::vector<char> chunk(1 << 20);
        std::string out;
        in->read(chunk.data(), std::streamsize(chunk.size()));
        if (!cipher->update(chunk.data(), size_t(in->gcount()), out)) return false;
        // A short read marks the end of the file: 2.5 MiB of data take two full reads and a third
        // that also finishes the cipher. At an exact multiple of 1 MiB the last read brings no
        // bytes and still gets here.
        if (!*in) {
            if (!cipher->finish(out)) return false;
            if (!out.empty() && !sink.write(out.data(), out.size())) return false;
            sink.done();
            return true;
        }
        return out.empty() || sink.write(out.data(), out.size());
    });
}

// The form-encoded operations; returns the answer text, or streams the content into RESPONSE.
std::optional<std::string> formOperation(ServerContext &ctx, const Fields &f, const std::string &peer,
                                         httplib::Response &response)
{
    std::string operation = field(f, "operation");
    if (operation == "getFile" && f.count("securityToken")) {
        // A token reads only what its account may read, and only its file when it was issued
        // for one; a token offered for anything else is used up all the same.
        auto grant = ctx.store->consumeToken(field(f, "securityToken"), ctx.tokenLifetimeMs);
        auto row = grant ? readableObject(ctx, grant->loginId, field(f, "id")) : std::nullopt;
        // An unknown token, an unreadable object, a folder and a file other than the token's share
        // one message, so the answer does not tell them apart.
        if (!row || row->kind != "File" || (grant->fileId && *grant->fileId != row->id))
            throw ServerError("The security token is not valid or was used before.");
        streamFile(ctx, response, *row, std::nullopt);
        return std::nullopt;
    }
    const Account account = authenticate(ctx, f, peer);
    if (operation == "getSecurityToken") {
        auto id = optionalField(f, "id");
        // With an id, fileRow first makes sure that the account may read the file, and the token
        // is then bound to it. Without one the token carries no file id.
        return ctx.store->issueToken(account.loginId, id ? std::optional(fileRow(ctx, account.loginId, *id).id) : std::nullopt);
    }
    static const std::vector<std::string> scaled = {"getEncodedFileScaled", "getPNGEncodedFileScaled",
                                                    "getDecryptedEncodedFileScaled", "getDecryptedPNGEncodedFileScaled"};
    bool isScaled = std::find(scaled.begin(), scaled.end(), operation) != scaled.end();
    if (operation != "getFile" && operation != "getFileDecrypted" && !isScaled)
        throw ServerError("Unknown operation " + operation);
    ObjectRow row = fileRow(ctx, account.loginId, field(f, "id"));
    if (isScaled) {
        auto pixels = util::parseId(field(f, "maxPixels"));
        // Zero is refused for maxPixels only; pageNumber just has to be a number.
        if (!pixels || *pixels == 0) throw ServerError("The field 'maxPixels' must be a positive whole number.");
        if (operation.find("PNG") != std::string::npos && !util::parseId(field(f, "pageNumber")))
            throw ServerError("The field 'pageNumber' must be a whole number.");
    }
    std::optional<std::string> phrase;
    if (operation.find("Decrypted") != std::string::npos) {
        phrase = passPhrase(ctx, f, "decryptPassword");
        if (!phrase) throw ServerError("The field 'decryptPassword' is missing.");
    }
    streamFile(ctx, response, row, phrase);
    return std::nullopt;
}

// Why the file part that begins now is not stored, or nothing. Login fields ahead of the file
// part are checked before any of it reaches the disk (a refused part is read and dropped, then
// the whole form is refused); without them the part is spooled to a temporary file, which only
// a valid login at the end of the form keeps.
std::string fileRefusal(ServerContext &ctx, Upload &upload)
{
    // The flag is set even when the first file part is refused, so a second one can never take its
    // place.
    if (std::exchange(upload.fileSeen, true)) return "The form holds more than one file part 'Filedata'.";
    // An empty answer accepts the part. account stays unset in this case, which puts off the login
    // and quota checks until storeUpload.
    if (!upload.fields.count("loginId") || !upload.fields.count("password")) return {};
    try {
        upload.account = authenticate(ctx, upload.fields, upload.peer);
    } catch (const ServerError &e) {
        // Returned, not thrown, so that the caller can drop the part and go on reading the form.
        return e.what();
    }
    return {};
}

// Looks again, every few MiB of a file part, at the disk's free space and the account's quota.
bool roomForMore(ServerContext &ctx, Upload &upload)
{
    if (upload.writer->size() < upload.nextRoomCheck) return true;
    // Counted from the size reached, not from the old mark: a check at 8 MiB and 10 KiB sets the
    // next one at 16 MiB and 10 KiB.
    upload.nextRoomCheck = upload.writer->size() + kRoomCheckBytes;
    try {
        room::checkDisk(ctx, 0);
        // The quota needs a known account; for a file sent ahead of its login fields only the disk
        // is watched here.
        if (upload.account) room::checkQuota(ctx, upload.account->loginId, upload.writer->size());
    } catch (const StorageFull &e) {
        return upload.stop(e.what(), room::kStorageFullStatus);
    }
    return true;
}

// One chunk of a part's data: file data goes to disk (with an injected stall, if any),
// text fields are kept within the form's limit, other file parts are only counted.
bool receivePartData(ServerContext &ctx, Upload &upload, const char *data, size_t size)
{
    RecordedPart &current = upload.parts.back();
    // Dropped parts are counted as well, so the record shows the size that was sent.
    current.size += int64_t(size);
    if (upload.inFile) {
        // The chunk that crosses the stall point is split there. With afterBytes 10000, 8192 bytes
        // written and a chunk of 4096, the first 1808 bytes are written, the pause follows, then
        // the other 2288.
        if (upload.stall && !upload.stalled && upload.writer->size() + int64_t(size) > upload.stall->afterBytes) {
            size_t before = size_t(std::max<int64_t>(0, upload.stall->afterBytes - upload.writer->size()));
            upload.writer->write(data, before);
            upload.stalled = true;
            Faults::sleepSeconds(upload.stall->seconds);
            data += before;
            size -= before;
        }
        return upload.writer->write(data, size) && roomForMore(ctx, upload);
    }
    // Reached for a refused file part and for file parts under other names; true keeps the reading
    // going.
    if (current.isFile) return true;
    upload.textBytes += size;
    // The limit holds for all text fields of the form together, not for each one.
    if (upload.textBytes > kMaxFormTextBytes)
        return upload.stop("The form's fields hold more than " + std::to_string(kMaxFormTextBytes) + " bytes of text.", 413);
    current.text.append(data, size);
    return true;
}

} // namespace

// With the default status of 200 only the prefix tells a client that the answer is a failure.
void servletError(httplib::Response &response, const std::string &reason, int status)
{
    response.status = status;
    response.set_content(kErrorPrefix + reason, "text/plain; charset=utf-8");
}

void handleServlet(ServerContext &ctx, const httplib::Request &request, httplib::Response &response,
                   const httplib::ContentReader &reader, uint64_t recordNumber)
{
    Upload upload;
    upload.peer = request.remote_addr;
    std::string body;
    const bool multipart = request.is_multipart_form_data();
    bool ok;
    if (multipart) {
        // A part is known to be complete only when the next one begins or the body ends, so this
        // runs at both points.
        auto flushField = [&upload] {
            if (!upload.parts.empty() && !upload.parts.back().isFile)
                upload.fields.emplace(upload.parts.back().name, upload.parts.back().text); // the first one counts
        };
        MultipartReader parser(
            MultipartReader::boundaryOf(request.get_header_value("Content-Type")).value_or(""),
            [&](const MultipartReader::PartHeader &part) {
                flushField();
                if (upload.parts.size() >= kMaxFormFields)
                    return upload.stop("The form holds more than " + std::to_string(kMaxFormFields) + " parts.", 413);
                // A part named Filedata counts as a file even without a file name, which keeps its
                // bytes out of the text fields.
                upload.parts.push_back({part.name, part.fileName, !part.fileName.empty() || part.name == "Filedata", {}, 0, {}});
                // Cleared for each part and set again only after every check, so the data of a
                // refused file part never reaches the writer.
                upload.inFile = false;
                if (part.name != "Filedata") return true;
                if (std::string refusal = fileRefusal(ctx, upload); !refusal.empty()) {
                    if (upload.problem.empty()) upload.problem = refusal;
                    return true;
                }
                try {
                    // The length of the whole body stands in for the file's size, which is not
                    // known yet.
                    room::checkDisk(ctx, int64_t(request.get_header_value<uint64_t>("Content-Length")));
                } catch (const StorageFull &e) {
                    return upload.stop(e.what(), room::kStorageFullStatus);
                }
                upload.inFile = true;
                upload.writer = std::make_unique<BlobStore::Writer>(*ctx.blobs);
                // A stall rule is left for a later upload when this body cannot reach its point.
                const auto reachesStall = [&request](const FaultRule &rule) {
                    return !request.has_header("Content-Length")
                        || request.get_header_value<uint64_t>("Content-Length") > uint64_t(rule.afterBytes);
                };
                // A rule for the operation's own name goes before one for "upload". The name is
                // known here only if its field came ahead of the file part.
                upload.stall = ctx.faults->take(optionalField(upload.fields, "operation").value_or("uploadFile"),
                                                {"stall"}, reachesStall);
                if (!upload.stall) upload.stall = ctx.faults->take("upload", {"stall"}, reachesStall);
                return true;
            },
            [&](const char *data, size_t size) { return receivePartData(ctx, upload, data, size); });
        // Without a boundary the body is not read at all, and the request ends below as malformed.
        ok = MultipartReader::boundaryOf(request.get_header_value("Content-Type")).has_value();
        // httplib's own multipart parser is slow on large parts: hand it the body as opaque bytes
        // and parse it here. The request object is ours for the time of this call.
        auto &headers = const_cast<httplib::Request &>(request).headers;
        auto contentType = headers.find("Content-Type");
        if (ok && contentType != headers.end()) {
            std::string original = contentType->second;
            contentType->second = "application/octet-stream";
            ok = reader([&](const char *data, size_t size) { return parser.feed(data, size); }) && parser.complete();
            // Put back before the recorder and the later steps see the request.
            contentType->second = original;
        }
        flushField();
        if (upload.writer)
            for (auto &p : upload.parts)
                if (p.name == "Filedata" && p.sha256.empty()) { p.sha256 = upload.writer->peekSha256(); break; }
    } else {
        ok = reader([&](const char *data, size_t size) {
            if (body.size() + size > kMaxFormTextBytes) {
                // The status serves as a mark for the code below, which has to tell a body that is
                // too large from one that could not be read.
                response.status = 413;
                return false;
            }
            body.append(data, size);
            return true;
        });
        if (auto fields = parseForm(body)) upload.fields = std::move(*fields);
        else if (ok) upload.stop("The form holds more than " + std::to_string(kMaxFormFields) + " fields.", 413);
    }
    // Recorded ahead of all answers, so refused and malformed requests are in the record too.
    if (ctx.recorder)
        ctx.recorder->write(recordNumber, request, body, multipart ? &upload.parts : nullptr);

    // Tested before ok, because stopping the reader also makes ok false and the specific reason
    // would be lost.
    if (upload.stopped) {
        // The rest of the body is never read: the connection ends with this answer.
        response.set_header("Connection", "close");
        return servletError(response, upload.problem, upload.problemStatus);
    }
    if (!ok) {
        if (auto refusal = currentRefusal()) return servletError(response, refusal->text, refusal->status);
        if (response.status == 413)
            return servletError(response, "The request body is larger than the server accepts.", 413);
        return servletError(response, multipart ? "The multipart body is malformed." : "The request body could not be read.", 400);
    }
    // The default name serves the log, the fault rules and the choice below. The field map is left
    // alone, so storeUpload still sees a form without an operation.
    std::string operation = optionalField(upload.fields, "operation").value_or(multipart ? "uploadFile" : "");
    logRequest("servlet " + util::printable(operation, 128) + " by '" + util::printable(optionalField(upload.fields, "loginId").value_or(""), 128) + "'");
    if (!upload.problem.empty())
        return servletError(response, upload.problem);
    const std::vector<std::string> answerFaults = {"delay", "error", "soapFault", "close",
                                                   "storeThenClose", "storeThenAnswer", "dropBody"};
    auto rule = ctx.faults->take(operation, answerFaults);
    if (!rule && multipart) rule = ctx.faults->take("upload", answerFaults);
    if (rule) {
        // A delay only postpones the normal work. The next four actions answer without running the
        // operation, and the two storeThen actions wait until it has run.
        if (rule->action == "delay") Faults::sleepSeconds(rule->seconds);
        if (rule->action == "close") {
            Faults::closeConnection(request);
            return;
        }
        if (rule->action == "error") return Faults::answerError(*rule, response);
        if (rule->action == "soapFault") return servletError(response, rule->text, 500);
        if (rule->action == "dropBody")
            return response.set_content(rule->text.empty() ? Faults::plausibleId() : rule->text,
                                        "text/plain; charset=utf-8");
    }
    try {
        // Other multipart forms are handled like form-encoded ones, and a file part in them is not
        // stored.
        bool isUpload = multipart && (operation == "uploadFile" || operation.rfind("save", 0) == 0);
        if (isUpload) {
            response.set_content(storeUpload(ctx, upload), "text/plain; charset=utf-8");
        } else if (auto text = formOperation(ctx, upload.fields, upload.peer, response)) {
            response.set_content(*text, "text/plain; charset=utf-8");
        }
    } catch (const StorageFull &e) {
        servletError(response, e.what(), room::kStorageFullStatus);
    } catch (const std::exception &e) {
        servletError(response, e.what());
    }
    // The operation has run by now, so an upload that succeeded stays stored although the client
    // loses its answer or gets an error.
    if (rule && rule->action == "storeThenClose") return Faults::closeConnection(request);
    if (rule && rule->action == "storeThenAnswer") return Faults::answerError(*rule, response);
}
