// Requests meant to crash refserver, to make it spend memory or disk before it has checked the
// login, or to read what another account stored: each ends with the answer it names, and the
// server keeps serving.
#include "ServerProcess.h"

#include <QtTest>

#include <QCryptographicHash>
#include <QDir>

#include <pugixml.hpp>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {
// Sends refserver requests that must be refused and compares the answer, what is left on disk and
// the server's memory with what each row expects. Most tests share one server, where initTestCase
// adds a second account and lets demo store a folder and a file; those ids are what the other
// account then asks for. Small helpers turn a login and an operation into one answer text, so
// refusals from the SOAP endpoint and the servlet can be compared as strings. Tests that measure
// memory or need other arguments start a server of their own. Many end with serving(), a login on
// a new client.
const char kErrorPrefix[] = "An error occurred on the server: ";
const char kServlet[] = "/axis/StorageServlet";
// Must be an id that no object on the test server has. Its refusal is the yardstick for what an
// account is told about somebody else's object.
const char kMissingId[] = "999999";

// Gives 32 lower-case hex digits, the form in which the login fields carry a password.
std::string md5Hex(const std::string &text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

struct Login {
    std::string id;
    // The MD5 hex of the password, sent as it is; the password itself appears only where
    // initTestCase creates the account.
    std::string digest;
};
const Login kDemo{"demo", kDemoDigest};
// Matches the account that initTestCase creates with the password "other"; change both together.
const Login kOther{"other", md5Hex("other")};

// A callRemote "getVersion" envelope with LEVELS nested elements put WHERE ("header",
// "parameter" or "multiRef"); LOGIN false leaves the credentials out.
std::string deepEnvelope(int levels, const std::string &where, bool login)
{
    std::string nested;
    // A level costs 3 bytes to open and 4 to close, so 100,000 levels take 700,000 bytes in one
    // allocation.
    nested.reserve(size_t(levels) * 7);
    // Opening all the elements before closing any makes the depth equal to LEVELS; pairs side by
    // side would stay one deep.
    for (int i = 0; i < levels; ++i) nested += "<d>";
    for (int i = 0; i < levels; ++i) nested += "</d>";
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">";
    // Envelope and Header lie around the nested part, so 62 levels here reach a depth of 64.
    if (where == "header") out += "<e:Header>" + nested + "</e:Header>";
    out += std::string("<e:Body><s:callRemote xmlns:s=\"") + kStorageNs + "\">";
    if (login) out += std::string("<loginId>demo</loginId><password>") + kDemoDigest + "</password>";
    // For a multiRef the method's value is a reference, so the deep element is one the server is
    // pointed to, outside the call itself.
    out += where == "multiRef" ? "<method href=\"#m\"/>" : "<method>getVersion</method>";
    if (where == "parameter") out += "<parameters><i>" + nested + "</i></parameters>";
    out += "</s:callRemote>";
    // The referenced element is a sibling of callRemote inside Body, as SOAP encoding places
    // shared values.
    if (where == "multiRef") out += "<multiRef id=\"m\">" + nested + "</multiRef>";
    return out + "</e:Body></e:Envelope>";
}

// A multipart form whose file part of FILEBYTES bytes lies between the fields BEFORE and AFTER.
// AT_MIDDLE runs once about halfway through the file part, while the server is reading it.
httplib::Result postForm(httplib::Client &client, const httplib::Params &before, const httplib::Params &after,
                         size_t fileBytes, const std::function<void()> &atMiddle)
{
    const std::string boundary = "hostileBoundary7d1";
    // Params is a multimap, so fields go out sorted by name, not in the order a row lists them.
    // Only the split into BEFORE and AFTER decides what precedes the file.
    auto fields = [&](const httplib::Params &params) {
        std::string out;
        for (const auto &[name, value] : params)
            out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        return out;
    };
    const std::string head = fields(before) + "--" + boundary
                             + "\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"big.bin\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n" + fields(after) + "--" + boundary + "--\r\n";
    const std::string chunk(1 << 20, 'z');
    // The provider below captures by copy and its call operator is const. Shared pointers let it
    // change its progress and keep one state however often httplib copies it.
    auto sent = std::make_shared<size_t>(0);
    auto stage = std::make_shared<int>(0);
    // No length is passed, so httplib sends the body in chunks and the server cannot learn its
    // size from the head.
    return client.Post(
        kServlet,
        [=](size_t, httplib::DataSink &sink) {
            // Each call sends one step: first the fields and the file part's header, then up to 1
            // MiB of content per call, last the closing fields.
            if (*stage == 0) {
                ++*stage;
                return sink.write(head.data(), head.size());
            }
            if (*stage == 1) {
                size_t n = std::min(chunk.size(), fileBytes - *sent);
                // Returning false ends the upload, which happens when the server has closed the
                // connection on a refused form.
                if (!sink.write(chunk.data(), n)) return false;
                *sent += n;
                // True for the one chunk that crosses the half: with 64 MiB it is the 32nd, where
                // 32 MiB are sent and 31 MiB were before. The callback runs on the calling thread,
                // so the request stays open and half sent until it returns.
                if (*sent >= fileBytes / 2 && *sent - n < fileBytes / 2) atMiddle();
                if (*sent == fileBytes) ++*stage;
                return true;
            }
            sink.write(tail.data(), tail.size());
            // Without done() httplib would go on asking for data, as there is no length to tell it
            // that the body is complete.
            sink.done();
            return true;
        },
        "multipart/form-data; boundary=" + boundary);
}

// The digest goes into the password field, as the servlet expects it there.
httplib::Params loginFields(const Login &login) { return {{"loginId", login.id}, {"password", login.digest}}; }

// The suite a TLS client restricted to VERSION and CIPHERS (in its order of preference) ends up
// with, or an empty text when the server refuses the handshake.
std::string negotiatedCipher(int port, int version, const std::string &ciphers)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_security_level(ctx, 0); // the client offers what old clients offered
    // Equal lower and upper bounds leave one version to agree on, so a refusal cannot be hidden by
    // a fallback to another.
    SSL_CTX_set_min_proto_version(ctx, version);
    SSL_CTX_set_max_proto_version(ctx, version);
    // OpenSSL keeps the TLS 1.3 suites in a list of their own; set_cipher_list would leave them as
    // they are.
    if (version == TLS1_3_VERSION) SSL_CTX_set_ciphersuites(ctx, ciphers.c_str());
    else SSL_CTX_set_cipher_list(ctx, ciphers.c_str());
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    // Stays empty unless the handshake completes, and that empty text is what the rows for refused
    // suites expect.
    std::string cipher;
    SSL *ssl = SSL_new(ctx);
    // The steps run in order and stop at the first failure. The name is copied into a std::string
    // here, before the SSL object is freed.
    if (connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) == 0 && SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1)
        cipher = SSL_get_cipher_name(ssl);
    SSL_free(ssl);
    // SSL_free does not close a descriptor that was set with SSL_set_fd, so it is closed
    // separately.
    close(fd);
    SSL_CTX_free(ctx);
    return cipher;
}

} // namespace

class tst_RefServerHostile : public QObject {
    Q_OBJECT
    ServerProcess server;
    // Null until initTestCase has started the server. The helpers below use it without a check, so
    // they must not run earlier.
    std::unique_ptr<httplib::Client> http;
    std::string demoFolder; // made and filled by demo
    std::string demoFile;
    std::unique_ptr<ServerProcess> secure; // over HTTPS, started by the first TLS case

    // Takes a new client instead of http, so the result does not depend on the state of a
    // connection that a refused request may have ended.
    bool serving() { return callRemote(*server.client(), "loginTest").value_or("") == "true"; }

    std::string servlet(const Login &login, httplib::Params fields)
    {
        // merge moves the login entries into the by-value copy of FIELDS; the caller's map is not
        // touched.
        fields.merge(loginFields(login));
        auto res = http->Post(kServlet, fields);
        // A lost connection becomes a text of its own, which no expected refusal matches.
        return res ? res->body : std::string("no answer");
    }

    std::string remote(const Login &login, const std::string &method, const Texts &parameters)
    {
        auto res = postSoap(*http, callRemoteEnvelope(method, parameters, login.digest, login.id));
        // Gives the content of the return element, or the whole response when there is none, so
        // that a fault shows up in the failure message.
        return res ? elementText(res->body, "callRemoteReturn").value_or(res->body) : std::string("no answer");
    }

    std::string uploadAs(const Login &login, httplib::MultipartFormDataItems items)
    {
        // The login goes in front and the file part to the end, so the server has the credentials
        // before any content arrives.
        items.insert(items.begin(), {{"loginId", login.id, "", ""}, {"password", login.digest, "", ""}});
        items.push_back({"Filedata", "intruding content", "intruder.txt", "application/octet-stream"});
        auto res = http->Post(kServlet, items);
        return res ? res->body : std::string("no answer");
    }

    // What LOGIN is answered for OPERATION on the object ID.
    std::string ask(const QString &operation, const Login &login, const std::string &id)
    {
        // Each branch puts ID where its operation takes an object, and gives back the text in
        // which that operation reports a refusal. The names are those in the rows of
        // anotherAccountsIdIsNotFound_data().
        if (operation == "getObjectAsXML") return remote(login, "getObjectAsXML", {id});
        if (operation == "getObjectChildrenWithTypeAsTreeXML") return remote(login, "getObjectChildrenWithTypeAsTreeXML", {id, "all"});
        if (operation == "getEncodedFileScaled") return remote(login, "getEncodedFileScaled", {id, "100"});
        // Here ID is the parent of a folder to be made, so the question is whether one account can
        // add to another's folder.
        if (operation == "saveObjectAsDisplayXML") return remote(login, "saveObjectAsDisplayXML", {folderRequest("intruder", id, "1")});
        if (operation == "getFileBytes") {
            std::string envelope = std::string("<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>")
                                   + "<s:getFileBytes xmlns:s=\"" + kStorageNs + "\"><loginId>" + login.id + "</loginId><password>"
                                   + login.digest + "</password><fileId>" + id + "</fileId></s:getFileBytes></e:Body></e:Envelope>";
            auto res = postSoap(*http, envelope);
            // Reads the fault string first, because this operation reports a missing object as a
            // SOAP fault and not in a return element.
            return res ? elementText(res->body, "faultstring").value_or(res->body) : std::string("no answer");
        }
        if (operation == "servlet getFile") return servlet(login, {{"operation", "getFile"}, {"id", id}});
        if (operation == "servlet getEncodedFileScaled")
            return servlet(login, {{"operation", "getEncodedFileScaled"}, {"id", id}, {"maxPixels", "100"}});
        if (operation == "servlet getSecurityToken") return servlet(login, {{"operation", "getSecurityToken"}, {"id", id}});
        if (operation.startsWith("saveFile")) {
            // The two cases differ in where ID goes: "into" names it as the parent and leaves the
            // object id empty; "replacing" keeps parent 1 and names it as the object to overwrite.
            const bool into = operation == "saveFile into";
            auto res = postSoap(*http, saveFileEnvelope("intruder.txt", into ? id : "1", into ? "" : id, "intruding content", login.id, login.digest));
            return res ? elementText(res->body, "saveFileReturn").value_or(res->body) : std::string("no answer");
        }
        if (operation == "upload into") return uploadAs(login, {{"parentId", id, "", ""}, {"fileName", "intruder.txt", "", ""}});
        // Replacing through the form needs both the operation saveFileBytes and the id; the upload
        // into a folder above sends neither, just a parentId.
        if (operation == "upload replacing")
            return uploadAs(login, {{"operation", "saveFileBytes", "", ""}, {"id", id, "", ""}, {"fileName", "intruder.txt", "", ""}});
        // A misspelt row ends here, and the text fails the test's search for "could not be found".
        return "unknown operation";
    }

    std::string token(const Login &login, const std::string &fileId)
    {
        httplib::Params fields{{"operation", "getSecurityToken"}};
        // Without an id the token is not tied to a file; tokenReadsOnlyItsFile() tests both kinds.
        if (!fileId.empty()) fields.emplace("id", fileId);
        return servlet(login, fields);
    }

    std::string byToken(const std::string &token, const std::string &fileId)
    {
        // No login fields are sent, so the token alone has to carry the right to read.
        auto res = http->Post(kServlet, httplib::Params{{"securityToken", token}, {"id", fileId}, {"operation", "getFile"}});
        return res ? res->body : std::string("no answer");
    }

private slots:
    void initTestCase()
    {
        std::signal(SIGPIPE, SIG_IGN); // a refused body ends the connection while it is being sent
        int code = -1;
        // The account is written into the data directory before the server starts on it.
        ServerProcess::run({"user", "--data", server.dataDir(), "--login", "other", "--password", "other"}, &code);
        QCOMPARE(code, 0);
        QVERIFY(server.start());
        http = server.client();
        demoFolder = remote(kDemo, "saveObjectAsDisplayXML", {folderRequest("/storage/emulated/0/DCIM", "1", "1")});
        // Success is answered with the new object's id, digits and nothing else; any letter means
        // an error text, which is then printed.
        QVERIFY2(demoFolder.find_first_not_of("0123456789") == std::string::npos, demoFolder.c_str());
        // The file lies inside demo's folder, so the two ids cover an object and its parent.
        demoFile = upload(*http, demoFolder, "private.jpg", "demo's own picture");
        QVERIFY2(demoFile.find_first_not_of("0123456789") == std::string::npos, demoFile.c_str());
    }

    void deepRequestIsAFault_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("login");
        QTest::addColumn<bool>("refused");
        // The expected fault is about nesting even though the login is missing, so depth is judged
        // before the credentials.
        QTest::newRow("100,000 levels in a member, no login") << 100000 << "parameter" << false << true;
        QTest::newRow("100,000 levels in a member") << 100000 << "parameter" << true << true;
        QTest::newRow("100,000 levels in the header") << 100000 << "header" << true << true;
        QTest::newRow("100,000 levels in a multiRef") << 100000 << "multiRef" << true << true;
        // A modest depth is refused as well: 70 + 2 = 72 is over 64. The row below with 40 + 2 =
        // 42 shows that ordinary nesting gets through.
        QTest::newRow("70 levels in the header") << 70 << "header" << true << true;
        QTest::newRow("40 levels in the header are read") << 40 << "header" << true << false;
        // Envelope and Header are the first two of the 64 levels a request may nest.
        QTest::newRow("nested exactly at the limit is read") << 62 << "header" << true << false;
        // 63 + 2 = 65, the first depth refused.
        QTest::newRow("one level more") << 63 << "header" << true << true;
    }

    void deepRequestIsAFault()
    {
        QFETCH(int, levels);
        QFETCH(QString, where);
        QFETCH(bool, login);
        QFETCH(bool, refused);
        auto res = postSoap(*http, deepEnvelope(levels, where.toStdString(), login));
        QVERIFY(res);
        if (refused) {
            QCOMPARE(res->status, 500);
            // The Client fault code puts the blame on the request, which tells a deliberate
            // refusal from an internal failure that also has status 500.
            QCOMPARE(elementText(res->body, "faultcode").value_or(""), std::string("soapenv:Client"));
            QVERIFY2(elementText(res->body, "faultstring").value_or("").find("nests elements") != std::string::npos, res->body.c_str());
        } else {
            QCOMPARE(res->status, 200);
            QVERIFY2(res->body.find("callRemoteReturn") != std::string::npos, res->body.c_str());
        }
        // Asked after each row, because a parser that recursed too deep could end the process.
        QVERIFY(serving());
    }

    // Requests that are small on the wire but large once read: values shared by thousands of
    // references, floods of elements or attributes. Each is refused before it costs memory in
    // proportion to what it would decode to, and without a login before its parameters are read.
    void decodingBombsAreRefused_data()
    {
        QTest::addColumn<int>("members"); // array members pointing at one multiRef
        QTest::addColumn<int>("valueBytes");
        QTest::addColumn<QString>("flood"); // "elements" or "attributes" instead
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("answer"); // the return text, or the fault string's start
        // A reference is 14 bytes, so 40,000 of them take 560,000 bytes on the wire but stand for
        // 40,000 x 4096 = 163,840,000 bytes of values.
        QTest::newRow("40,000 references to one 4 KiB value") << 40000 << 4096 << "" << true << "The request's values come to more than";
        // Same request, but the answer is the login refusal and not the size fault, so the
        // references were not added up for a caller without credentials.
        QTest::newRow("the same without a login") << 40000 << 4096 << "" << false << "java.lang.Exception: Invalid login id or password.";
        // Sharing as such is allowed: 10 x 102,400 = 1,024,000 bytes stay under the cap, and
        // loginTest returns true.
        QTest::newRow("ten references to one 100 KiB value are read") << 10 << 102400 << "" << true << "true";
        // At 4 bytes for each element, 2 MiB hold 524,288 of them, more than twice the 250,000
        // allowed.
        QTest::newRow("2 MiB of empty elements") << 0 << 0 << "elements" << true << "The request holds more than 250000 XML";
        // Attributes count towards the same limit: numbered names take 6 to 11 bytes, so 4 MiB
        // hold about 391,000.
        QTest::newRow("4 MiB of attributes") << 0 << 0 << "attributes" << true << "The request holds more than 250000 XML";
    }

    void decodingBombsAreRefused()
    {
        QFETCH(int, members);
        QFETCH(int, valueBytes);
        QFETCH(QString, flood);
        QFETCH(bool, login);
        QFETCH(QString, answer);
        std::string inside;
        if (flood == "elements") {
            for (size_t i = 0; inside.size() < (size_t(2) << 20); ++i) inside += "<a/>";
        } else if (flood == "attributes") {
            inside = "<a";
            // The number makes the names differ; an element that repeats an attribute name is not
            // well-formed XML and could be refused for that instead.
            for (size_t i = 0; inside.size() < (size_t(4) << 20); ++i) inside += " a" + std::to_string(i) + "=\"\"";
            inside += "/>";
        }
        std::string array = "<parameters>";
        // All references name the one multiRef "v" added below, whose text is valueBytes long.
        for (int i = 0; i < members; ++i) array += "<i href=\"#v\"/>";
        array += "</parameters>";
        std::string envelope = "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
                               "<s:callRemote xmlns:s=\"" + std::string(kStorageNs) + "\">"
                               + (login ? std::string("<loginId>demo</loginId><password>") + kDemoDigest + "</password>" : std::string())
                               + "<method>loginTest</method>" + array + "</s:callRemote><multiRef id=\"v\">"
                               + std::string(size_t(valueBytes), 'x') + "</multiRef>" + inside + "</e:Body></e:Envelope>";
        auto res = postSoap(*http, envelope);
        QVERIFY(res);
        const bool fault = res->status == 500;
        // A refusal by size comes as a fault; a wrong login and a normal result both come in the
        // return element, so the status decides where to look.
        const std::string text = elementText(res->body, fault ? "faultstring" : "callRemoteReturn").value_or(res->body);
        QVERIFY2(text.rfind(answer.toStdString(), 0) == 0, text.c_str());
        // The rows have no column for this: an expected text that starts with "The request" is a
        // fault, the other two are returns with another status.
        QCOMPARE(fault, answer.startsWith("The request"));
        QVERIFY(serving());
    }

    // A stored file larger than the server would want to hold twice comes back whole through
    // getFileBytes, without the server's memory growing with it; the byte-returning remote
    // method that would hold it whole points to the servlet's download instead.
    void largeFileBytesAreStreamed()
    {
        // A server of its own, because peak memory never falls and earlier tests would have raised
        // it already.
        ServerProcess fresh;
        QVERIFY(fresh.start());
        auto client = fresh.client();
        std::string content(size_t(80) << 20, '\0');
        // Marks the start of each 4096-byte block with the low byte of its number: block 1 gets 1,
        // block 255 gets 255 and block 256 starts again at 0. Content of zeros alone would not
        // show blocks that were swapped within a mebibyte.
        for (size_t i = 0; i < content.size(); i += 4096) content[i] = char(i >> 12);
        const std::string id = upload(*client, "1", "large.bin", content);
        QVERIFY2(id.find_first_not_of("0123456789") == std::string::npos, id.c_str());
        // Taken after the upload, so what the upload cost is in the baseline and the difference
        // belongs to the download. It is unused in a sanitizer build, hence the attribute.
        [[maybe_unused]] const qint64 before = fresh.peakMemory();
        std::string envelope = std::string("<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>")
                               + "<s:getFileBytes xmlns:s=\"" + kStorageNs + "\"><loginId>demo</loginId><password>" + kDemoDigest
                               + "</password><fileId>" + id + "</fileId></s:getFileBytes></e:Body></e:Envelope>";
        auto res = postSoap(*client, envelope);
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        // The start tag may carry attributes, so the content begins after the first '>' that
        // follows the tag's name.
        const size_t start = res->body.find('>', res->body.find("<getFileBytesReturn")) + 1;
        const std::string encoded = res->body.substr(start, res->body.find("</getFileBytesReturn>") - start);
        // Hashes are compared so that a mismatch prints two short texts, not 80 MiB.
        QCOMPARE(sha256Hex(QByteArray::fromBase64(QByteArray::fromStdString(encoded)).toStdString()), sha256Hex(content));
#if !defined(__SANITIZE_ADDRESS__)
        const qint64 grown = fresh.peakMemory() - before;
        // The bound is 40 MiB. The file is 80 MiB and its Base64 text about 107 MiB, so holding
        // either one whole would exceed it.
        QVERIFY2(grown < qint64(content.size()) / 2, QByteArray::number(grown >> 20) + " MiB more");
#endif
        // Asks for the same large file through the method that returns bytes in one piece. A fault
        // that names the servlet is expected here, not content.
        const std::string byteArray = std::string("<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>")
                                      + "<s:callRemoteByteArray xmlns:s=\"" + kStorageNs + "\"><loginId>demo</loginId><password>" + kDemoDigest
                                      + "</password><method>getEncodedFileScaled</method><parameters><i>" + id
                                      + "</i><i>100</i></parameters></s:callRemoteByteArray></e:Body></e:Envelope>";
        auto scaled = postSoap(*client, byteArray);
        QVERIFY(scaled);
        QVERIFY2(elementText(scaled->body, "faultstring").value_or("").find("fetch it from the servlet") != std::string::npos, scaled->body.c_str());
    }

    void deepFolderRequestIsAnErrorText()
    {
        std::string nested;
        for (int i = 0; i < 100000; ++i) nested += "<d>";
        for (int i = 0; i < 100000; ++i) nested += "</d>";
        // The deep XML is the value of a parameter, read by a second parse after the request
        // itself was accepted. That is why the refusal comes as a return text and not as a SOAP
        // fault.
        std::string answer = remote(kDemo, "saveObjectAsDisplayXML", {nested});
        QVERIFY2(answer.rfind("java.lang.Exception: ", 0) == 0, answer.c_str());
        QVERIFY(serving());
    }

    // A SOAP request with no login yet: its size says no before anything is read.
    void declaredHugeSoapRequestIsRefusedUnread()
    {
        // Declares 1 GiB (1,073,741,824 bytes) and sends none of it, so a reply can rest on the
        // head alone. A server that waited for the body would have nothing to answer yet.
        std::string reply = rawExchange(server.port(),
                                        "POST /axis/services/StorageWebService HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                        "Content-Type: text/xml; charset=utf-8\r\nSOAPAction: \"\"\r\n"
                                        "Content-Length: 1073741824\r\n\r\n");
        QVERIFY2(reply.rfind("HTTP/1.1 413", 0) == 0, reply.c_str());
        QVERIFY2(reply.find("The request is larger than the server accepts.") != std::string::npos, reply.c_str());
        QVERIFY(serving());
    }

    // A SOAP request sent without a length is cut off at the cap, long before its 1 GiB arrived.
    void streamedHugeSoapRequestKeepsTheServerSmall()
    {
        // Started anew so that the peak measured below is not that of an earlier request.
        ServerProcess fresh;
        QVERIFY(fresh.start());
        auto client = fresh.client();
        const std::string chunk(1 << 20, ' ');
        size_t sent = 0;
        // There is no length argument, so the body goes out in chunks and the server has to count
        // as it reads.
        auto res = client->Post(
            "/axis/services/StorageWebService", httplib::Headers{{"SOAPAction", "\"\""}},
            [&](size_t, httplib::DataSink &sink) {
                // Reached only if the server took the whole GiB; the check after the call treats
                // that as a failure.
                if (sent >= (size_t(1) << 30)) {
                    sink.done();
                    return true;
                }
                // Counted before the write, so the chunk that fails is included. SENT can run
                // ahead of what the server read, but still stays below 1 GiB when the connection
                // ends early.
                sent += chunk.size();
                return sink.write(chunk.data(), chunk.size());
            },
            "text/xml; charset=utf-8");
        if (res) QCOMPARE(res->status, 413); // or the connection ended while the body was still being sent
        QVERIFY2(sent < (size_t(1) << 30), "the whole body was read");
        // A sanitizer's shadow memory and quarantine make the server's peak say nothing about
        // what it holds for the request, so the bound is checked only in a plain build.
#if !defined(__SANITIZE_ADDRESS__)
        const qint64 peak = fresh.peakMemory();
        // A peak of 0 fails too, so a missing measurement does not pass as a small one. The 200
        // MiB bound is less than a fifth of the body offered.
        QVERIFY2(peak > 0 && peak < 200ll * 1024 * 1024, QByteArray::number(peak / (1024 * 1024)) + " MiB");
#endif
        QCOMPARE(callRemote(*fresh.client(), "loginTest").value_or(""), std::string("true"));
    }

    // The form's field order carries no meaning: a file part ahead of the login fields is spooled
    // and kept only when they check out. Login fields ahead of it are checked before any of it
    // reaches the disk.
    void uploadIsKeptOnlyWithAValidLogin_data()
    {
        QTest::addColumn<QStringList>("before"); // fields ahead of the file part, name=value
        QTest::addColumn<QStringList>("after");  // fields after it
        QTest::addColumn<QString>("answer");     // "" for a stored file
        QTest::addColumn<bool>("spooled");       // the content may be on disk while it is sent
        // Both login fields have to be in front of the file for an early decision; the rows move
        // them one by one to show what happens when either is late.
        const QString demo = "loginId=demo", password = QString("password=") + kDemoDigest;
        const QString wrong = "password=00000000000000000000000000000000";
        const QStringList target{"parentId=1", "fileName=big.bin"};
        const QString invalid = "Invalid login id or password.";
        QTest::newRow("valid login") << QStringList{demo, password} + target << QStringList{} << "" << true;
        // The wrong password stands ahead of the file, so the refusal must come without a new file
        // on disk.
        QTest::newRow("wrong password") << QStringList{demo, wrong} + target << QStringList{} << invalid << false;
        QTest::newRow("unknown account") << QStringList{"loginId=nobody", password} + target << QStringList{} << invalid << false;
        QTest::newRow("login fields after the file part") << target << QStringList{demo, password} << "" << true;
        QTest::newRow("password after the file part") << QStringList{demo} + target << QStringList{password} << "" << true;
        // Here the login is incomplete until after the file, so the content may be spooled but has
        // to be gone again once the password fails.
        QTest::newRow("wrong password after the file part") << QStringList{demo} + target << QStringList{wrong} << invalid << true;
        QTest::newRow("no login fields at all") << target << QStringList{} << invalid << true;
    }

    void uploadIsKeptOnlyWithAValidLogin()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, answer);
        QFETCH(bool, spooled);
        auto params = [](const QStringList &pairs) {
            httplib::Params out;
            // Splits at the first '=' and keeps the rest as the value, so "a=b=c" gives the name a
            // and the value b=c.
            for (const QString &p : pairs) out.emplace(p.section('=', 0, 0).toStdString(), p.section('=', 1).toStdString());
            return out;
        };
        const QDir blobs(server.dataDir() + "/blobs");
        // Hidden files are listed too, so a temporary file whose name starts with a dot is not
        // overlooked.
        const QStringList blobsBefore = blobs.entryList(QDir::Files | QDir::Hidden);
        const QByteArray listingBefore = server.listing();
        QStringList duringUpload;
        // The callback lists the directory after 32 of the 64 MiB, while the request is still
        // open; a listing after the reply could not tell spooled content from content never
        // written.
        auto res = postForm(*http, params(before), params(after), size_t(64) << 20,
                            [&] { duringUpload = blobs.entryList(QDir::Files | QDir::Hidden); });
        QVERIFY(res);
        // Compares two truths: whether more files were there halfway than before, and whether the
        // row allows it. A needless spool fails as much as a missing one.
        QCOMPARE(duringUpload.size() > blobsBefore.size(), spooled); // the content went to disk as it came, or not at all
        if (answer.isEmpty()) {
            QVERIFY2(res->body.find_first_not_of("0123456789") == std::string::npos, res->body.c_str());
            // A stored upload rightly changes the directory and the listing, so the checks below
            // are for refusals.
            return;
        }
        QVERIFY2(res->body.rfind(kErrorPrefix, 0) == 0, res->body.c_str());
        QVERIFY2(QString::fromStdString(res->body).contains(answer), res->body.c_str());
        // After a refusal the directory must hold the same names as before, which also catches a
        // spooled file that was left behind.
        QCOMPARE(blobs.entryList(QDir::Files | QDir::Hidden), blobsBefore);
        QCOMPARE(server.listing(), listingBefore);
        QVERIFY(serving());
    }

    void anotherAccountsIdIsNotFound_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("onTheFolder"); // else on the file
        QTest::newRow("getObjectAsXML of a file") << "getObjectAsXML" << false;
        QTest::newRow("getObjectAsXML of a folder") << "getObjectAsXML" << true;
        QTest::newRow("children of a folder") << "getObjectChildrenWithTypeAsTreeXML" << true;
        QTest::newRow("getEncodedFileScaled") << "getEncodedFileScaled" << false;
        QTest::newRow("a folder made inside") << "saveObjectAsDisplayXML" << true;
        QTest::newRow("getFileBytes") << "getFileBytes" << false;
        QTest::newRow("servlet getFile") << "servlet getFile" << false;
        QTest::newRow("servlet getEncodedFileScaled") << "servlet getEncodedFileScaled" << false;
        QTest::newRow("a token for the file") << "servlet getSecurityToken" << false;
        QTest::newRow("an upload into the folder") << "upload into" << true;
        QTest::newRow("an upload replacing the file") << "upload replacing" << false;
        QTest::newRow("saveFile into the folder") << "saveFile into" << true;
        QTest::newRow("saveFile replacing the file") << "saveFile replacing" << false;
    }

    void anotherAccountsIdIsNotFound()
    {
        QFETCH(QString, operation);
        QFETCH(bool, onTheFolder);
        // Demo's folder or file from initTestCase. It must exist, or the comparison with a missing
        // id would prove nothing.
        const std::string id = onTheFolder ? demoFolder : demoFile;
        const QByteArray listingBefore = server.listing();
        std::string answer = ask(operation, kOther, id);
        std::string missing = ask(operation, kOther, kMissingId);
        // Puts the real id in place of the missing one, so the texts can be compared whole: with
        // id 12, "999999" in the message becomes "12". The loop searches from the start each time,
        // so it needs an id that does not contain kMissingId.
        for (size_t at; (at = missing.find(kMissingId)) != std::string::npos;) missing.replace(at, std::strlen(kMissingId), id);
        QVERIFY2(answer.find("could not be found") != std::string::npos, answer.c_str());
        // Equal texts mean the account cannot tell an object of someone else from one that does
        // not exist.
        QCOMPARE(answer, missing);
        QCOMPARE(server.listing(), listingBefore);
        // The owner's request shows that the refusal was due to the account and not to a malformed
        // call. It comes after the listing check because the saving operations change demo's
        // files.
        std::string own = ask(operation, kDemo, id);
        QVERIFY2(own.find("could not be found") == std::string::npos, own.c_str());
    }

    void listsShowOnlyTheAccountsOwnObjects()
    {
        auto folderIds = [&](const Login &login) {
            QStringList ids;
            pugi::xml_document doc;
            // Asks for the folders directly below object 1, where demo's folder was made, and
            // reads the ids from the children of the answer's root element.
            doc.load_string(remote(login, "getObjectChildrenWithTypeAsTreeXML", {"1", "Folder"}).c_str());
            for (pugi::xml_node n : doc.document_element().children()) ids << n.attribute("id").value();
            return ids;
        };
        // Demo must see the folder, or its absence from the other account's list would say nothing
        // about accounts.
        QVERIFY(folderIds(kDemo).contains(QString::fromStdString(demoFolder)));
        QVERIFY(!folderIds(kOther).contains(QString::fromStdString(demoFolder)));
        // The backup folders the operator set up are everybody's.
        QCOMPARE(remote(kOther, "getBackupFolderAsTreeXML", {}), remote(kDemo, "getBackupFolderAsTreeXML", {}));
    }

    void tokenReadsOnlyItsFile()
    {
        std::string first = upload(*http, demoFolder, "first.txt", "first content");
        std::string second = upload(*http, demoFolder, "second.txt", "second content");
        const std::string refused = std::string(kErrorPrefix) + "The security token is not valid or was used before.";

        std::string forFirst = token(kDemo, first);
        QCOMPARE(forFirst.size(), size_t(32));
        // The order of these two calls matters: the wrong file is tried first, and the right one
        // then fails because that attempt has spent the token.
        QCOMPARE(byToken(forFirst, second), refused);
        QCOMPARE(byToken(forFirst, first), refused); // offered for another file, it is used up
        // A new token used at once on its own file works, so the refusals above are not caused by
        // tokens for files in general.
        QCOMPARE(byToken(token(kDemo, first), first), std::string("first content"));

        // A token asked for without a file reads only its own account's files.
        QCOMPARE(byToken(token(kDemo, ""), second), std::string("second content"));
        std::string others = token(kOther, "");
        // The token has the full length of a valid one, so the refusal that follows is about whose
        // file it is.
        QCOMPARE(others.size(), size_t(32));
        QCOMPARE(byToken(others, first), refused);
    }

    // One check for every path that stores a name, whatever the name holds.
    void fileNamesAreCheckedOnEveryPath_data()
    {
        QTest::addColumn<QByteArray>("name");    // as the servlet's field carries it
        QTest::addColumn<QByteArray>("nameXml"); // the same in a SOAP request; empty: XML cannot carry it
        QTest::addColumn<bool>("accepted");
        // With ".txt" added these make names of 255 and 256 bytes, the last length accepted and
        // the first refused.
        const QByteArray a251(251, 'a'), a252(252, 'a');
        QTest::newRow("line feed") << QByteArray("a\nb.txt") << QByteArray("a&#10;b.txt") << false;
        QTest::newRow("carriage return") << QByteArray("a\rb.txt") << QByteArray("a&#13;b.txt") << false;
        // The length 7 is needed because the constructor would otherwise stop at the NUL and test
        // the plain name "a".
        QTest::newRow("NUL") << QByteArray("a\0b.txt", 7) << QByteArray("a&#0;b.txt") << false;
        QTest::newRow("escape") << QByteArray("a\x1b[31mb.txt") << QByteArray("a&#27;[31mb.txt") << false;
        QTest::newRow("tab") << QByteArray("a\tb.txt") << QByteArray("a&#9;b.txt") << false;
        QTest::newRow("delete") << QByteArray("a\x7f.txt") << QByteArray("a&#127;.txt") << false;
        QTest::newRow("C1 next line") << QByteArray("a\xc2\x85.txt") << QByteArray("a&#x85;.txt") << false;
        QTest::newRow("right-to-left override") << QByteArray("photo\xe2\x80\xaegpj.exe") << QByteArray("photo&#x202E;gpj.exe") << false;
        // The literal is split because b is a hex digit: written together, the escape would take
        // it in as part of the byte.
        QTest::newRow("bidi isolate") << QByteArray("a\xe2\x81\xa8" "b.txt") << QByteArray("a&#x2068;b.txt") << false;
        QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8" "b.txt") << QByteArray("a&#x2028;b.txt") << false;
        QTest::newRow("256 bytes") << a252 + ".txt" << a252 + ".txt" << false;
        QTest::newRow("100,000 characters") << QByteArray(100000, 'n') << QByteArray(100000, 'n') << false;
        // These bytes have no form in XML, so the empty second column makes the test stop after
        // the servlet.
        QTest::newRow("not UTF-8") << QByteArray("a\xff\xfe.txt") << QByteArray() << false;
        QTest::newRow("a path") << QByteArray("../b.txt") << QByteArray("../b.txt") << false;
        QTest::newRow("255 bytes") << a251 + ".txt" << a251 + ".txt" << true;
        QTest::newRow("accents and an emoji") << QByteArray("\xc3\x9c" "bung \xf0\x9f\x98\x80.jpg") << QByteArray("\xc3\x9c" "bung &#x1F600;.jpg") << true;
        // The joiner is invisible like the refused direction marks but is accepted, so a rule
        // against all formatting characters would be too strict.
        QTest::newRow("zero-width joiner of an emoji") << QByteArray("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb.png")
                                                       << QByteArray("&#x1F469;&#x200D;&#x1F4BB;.png") << true;
    }

    void fileNamesAreCheckedOnEveryPath()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, nameXml);
        QFETCH(bool, accepted);
        // Emptiness is tested separately, because the search for a non-digit finds nothing in an
        // empty text and would take it for an id.
        auto isId = [](const std::string &answer) { return !answer.empty() && answer.find_first_not_of("0123456789") == std::string::npos; };
        auto check = [&](const char *path, const std::string &answer, const QByteArray &listingBefore) {
            if (accepted) {
                // A failed check here returns from the lambda and not from the test, so the second
                // path is still tried after the first has failed.
                QVERIFY2(isId(answer), (path + (": " + answer)).c_str());
                return;
            }
            // Two wordings count as a refusal, since a name can be turned down by the name check
            // or as a character the request may not hold.
            QVERIFY2(answer.find("is not allowed") != std::string::npos || answer.find("does not allow") != std::string::npos,
                     (path + (": " + answer)).c_str());
            QCOMPARE(server.listing(), listingBefore);
        };
        QByteArray before = server.listing();
        httplib::MultipartFormDataItems items = {{"loginId", "demo", "", ""}, {"password", kDemoDigest, "", ""},
                                                 {"parentId", demoFolder, "", ""}, {"fileName", name.toStdString(), "", ""},
                                                 {"Filedata", "named content", "upload.bin", "application/octet-stream"}};
        auto res = http->Post(kServlet, items);
        check("servlet", res ? res->body : "no answer", before);
        if (nameXml.isEmpty()) return;
        // Listed again, because an accepted name has just added a file through the servlet.
        before = server.listing();
        res = postSoap(*http, saveFileEnvelope(nameXml.toStdString(), demoFolder, "", "named content"));
        // Looks for the return value, then for a fault, then takes the whole body: a bad character
        // can fail while the XML is read, before saveFile gives any result.
        std::string answer = !res ? "no answer" : elementText(res->body, "saveFileReturn").value_or(elementText(res->body, "faultstring").value_or(res->body));
        check("saveFile", answer, before);
    }

    void expiredTokenIsRefused()
    {
        ServerProcess shortLived;
        // With a lifetime of 0 a token has run out as soon as it is issued, so the test needs no
        // waiting.
        QVERIFY(shortLived.start({"--token-lifetime", "0"}));
        auto client = shortLived.client();
        const std::string file = upload(*client, "1", "soon.txt", "soon gone");
        auto res = client->Post(kServlet, httplib::Params{{"operation", "getSecurityToken"}, {"loginId", "demo"}, {"password", kDemoDigest}});
        QVERIFY(res);
        // The token is still handed out in full length; it is the use that fails, not the request
        // for it.
        QCOMPARE(res->body.size(), size_t(32));
        res = client->Post(kServlet, httplib::Params{{"securityToken", res->body}, {"id", file}, {"operation", "getFile"}});
        QVERIFY(res);
        // The same words as for a spent token, so the answer does not tell which of the two it
        // was.
        QCOMPARE(res->body, std::string(kErrorPrefix) + "The security token is not valid or was used before.");
    }

    void tlsSuitesAreModernInTheServersOrder_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("ciphers"); // the client's, in its order of preference
        QTest::addColumn<QString>("agreed");  // empty: refused
        // The client offers a single suite in each of the refusal rows, so the server has nothing
        // else to fall back on and the handshake must fail.
        QTest::newRow("static RSA with CBC and SHA-1") << TLS1_2_VERSION << "AES128-SHA" << "";
        QTest::newRow("static RSA with GCM") << TLS1_2_VERSION << "AES256-GCM-SHA384" << "";
        QTest::newRow("ECDHE with CBC and SHA-1") << TLS1_2_VERSION << "ECDHE-RSA-AES128-SHA" << "";
        QTest::newRow("ECDHE with CBC and SHA-384") << TLS1_2_VERSION << "ECDHE-RSA-AES256-SHA384" << "";
        // The suite exists in TLS 1.1, so it is a valid offer for that version.
        QTest::newRow("TLS 1.1") << TLS1_1_VERSION << "ECDHE-RSA-AES128-SHA" << "";
        QTest::newRow("TLS 1.2: the server's first choice wins")
            << TLS1_2_VERSION << "ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256"
            << "ECDHE-RSA-AES128-GCM-SHA256";
        QTest::newRow("TLS 1.3: the server's first choice wins")
            << TLS1_3_VERSION << "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384" << "TLS_AES_256_GCM_SHA384";
    }

    void tlsSuitesAreModernInTheServersOrder()
    {
        QFETCH(int, version);
        QFETCH(QString, ciphers);
        QFETCH(QString, agreed);
        // Started by whichever row runs first and kept for the rest, so a single row can also be
        // run alone.
        if (!secure) {
            secure = std::make_unique<ServerProcess>();
            const QString cert = secure->tempPath("cert");
            int code = -1;
            ServerProcess::run({"cert", "--out", cert}, &code);
            QCOMPARE(code, 0);
            QVERIFY(secure->start({"--tls-cert", cert + "/refserver.crt", "--tls-key", cert + "/refserver.key"}));
        }
        QCOMPARE(QString::fromStdString(negotiatedCipher(secure->port(), version, ciphers.toStdString())), agreed);
    }

    // The listing shows every account's files and the control endpoint changes the server: they
    // answer loopback peers (or everyone with --listing), and only under the server's own names,
    // so that a page whose name was made to resolve to 127.0.0.1 cannot read them.
    void listingAndControlNeedTheirPeerAndHost_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        const QStringList none;
        QTest::newRow("loopback peer") << none << "127.0.0.1" << "127.0.0.1" << "/" << 200;
        // The name is compared without regard to case, and the port after it does not matter, not
        // even one the server does not listen on.
        QTest::newRow("localhost with a port") << none << "127.0.0.1" << "LocalHost:8080" << "/" << 200;
        // The connection itself is IPv4; the row is about the text of the Host header, in which
        // the brackets keep the address apart from the port.
        QTest::newRow("IPv6 loopback literal") << none << "127.0.0.1" << "[::1]:8080" << "/" << 200;
        QTest::newRow("another peer") << none << "127.0.0.2" << "127.0.0.1" << "/" << 403;
        // The option widens who may ask, not under which name: the --listing row with a foreign
        // name below still gets 421.
        QTest::newRow("another peer, --listing") << QStringList{"--listing"} << "127.0.0.2" << "127.0.0.1" << "/" << 200;
        QTest::newRow("a rebound name") << none << "127.0.0.1" << "rebind.attacker.example" << "/" << 421;
        QTest::newRow("a rebound name, --listing") << QStringList{"--listing"} << "127.0.0.1" << "rebind.attacker.example:80" << "/" << 421;
        // An empty host means that no header is sent at all, which is treated like a foreign name.
        QTest::newRow("no Host at all") << none << "127.0.0.1" << "" << "/" << 421;
        // The row starts the server with --faults, and the loopback peer and the local name let it
        // through.
        QTest::newRow("control endpoint") << QStringList{"--faults"} << "127.0.0.1" << "localhost" << "/_control/faults" << 200;
        QTest::newRow("control endpoint, a rebound name") << QStringList{"--faults"} << "127.0.0.1" << "rebind.attacker.example" << "/_control/faults" << 421;
    }

    void listingAndControlNeedTheirPeerAndHost()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, peer);
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(int, status);
        ServerProcess listed;
        // The arguments differ between rows, so each one gets a server of its own.
        QVERIFY(listed.start(arguments));
        const std::string hostHeader = host.isEmpty() ? std::string() : "Host: " + host.toStdString() + "\r\n";
        // The request is written by hand so that Host can be wrong or absent. Connection: close
        // asks the server to end the connection after its answer.
        std::string reply = rawExchange(listed.port(), "GET " + path.toStdString() + " HTTP/1.1\r\n" + hostHeader + "Connection: close\r\n\r\n",
                                        peer.toLatin1().constData());
        QVERIFY2(reply.rfind("HTTP/1.1 " + std::to_string(status), 0) == 0, reply.c_str());
        // Checked in both directions: a 200 must show the folder name, and a 403 or 421 must not
        // carry any of the page that names it. The control path has no such page.
        if (path == "/") QCOMPARE(reply.find("Phone Backups") != std::string::npos, status == 200);
    }
};

QTEST_GUILESS_MAIN(tst_RefServerHostile)
#include "tst_RefServerHostile.moc"
