/*
 * Runs the server binary as a child process for the tests and talks to it. A ServerProcess
 * prepares its data folder on construction, learns the port from what the started server prints
 * and stops it when destroyed, so client needs a successful start first. The free functions build
 * SOAP, folder and form requests, send them through httplib or a plain socket, and pick the
 * answers apart. The socket helpers also let a test choose its source address and read an answer
 * while the request is still being sent.
 */
#include "ServerProcess.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include <pugixml.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

// Runs init to its end here, because the server refuses a data folder that was never initialised.
ServerProcess::ServerProcess()
{
    run({"init", "--data", data_.path()});
}

ServerProcess::~ServerProcess() { stop(); }

// Port 0 lets the system pick a free port, which is then read from the server's own output. False
// means no usable line came: the process did not start, ended early, stayed silent for 10 seconds
// or named a host other than 127.0.0.1.
bool ServerProcess::start(const QStringList &extra)
{
    if (keepLog_)
        process_.setStandardErrorFile(scratch_.filePath("refserver.log"), QIODevice::Append);
    else
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel); // the server log joins the test output
    process_.start(REFSERVER_BINARY, QStringList{"--port", "0", "--data", data_.path()} + extra);
    if (!process_.waitForStarted(10000)) return false;
    QDeadlineTimer deadline(10000);
    QByteArray out;
    // Stops at the read that brings the first newline, so the listening line has to be in the
    // output by then. Checking the state ends the wait early if the server exits.
    while (!out.contains('\n') && !deadline.hasExpired() && process_.state() == QProcess::Running) {
        process_.waitForReadyRead(100);
        out += process_.readAllStandardOutput();
    }
    auto match = QRegularExpression("listening on https?://127\\.0\\.0\\.1:(\\d+)").match(QString::fromUtf8(out));
    port_ = match.hasMatch() ? match.captured(1).toInt() : 0;
    return port_ > 0;
}

// Asks with SIGTERM and allows 10 seconds before killing. An orderly end gives the server's exit
// code; -1 covers a process not running, a crash and a kill.
int ServerProcess::stop()
{
    if (process_.state() == QProcess::NotRunning) return -1;
    process_.terminate();
    if (process_.waitForFinished(10000) && process_.exitStatus() == QProcess::NormalExit) return process_.exitCode();
    process_.kill();
    process_.waitForFinished(1000);
    return -1;
}

QByteArray ServerProcess::log() const
{
    QFile file(scratch_.filePath("refserver.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 ServerProcess::peakMemory() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // A line such as "VmHWM: 12345 kB" loses its label and unit, and the 12345 become 12,641,280
    // bytes. This is the peak resident size; an unreadable status gives 0.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// The port is fixed when the client is made, so one kept across a restart still points at the old
// port.
std::unique_ptr<httplib::Client> ServerProcess::client() const
{
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_read_timeout(60);
    return c;
}

QByteArray ServerProcess::run(const QStringList &arguments, int *exitCode, QByteArray *errors)
{
    QProcess p;
    p.start(REFSERVER_BINARY, arguments);
    p.waitForFinished(30000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (errors) *errors = p.readAllStandardError();
    return p.readAllStandardOutput();
}

QByteArray ServerProcess::listing(bool json) const
{
    QStringList args{"list", "--data", data_.path()};
    if (json) args << "--json";
    return run(args);
}

namespace {
std::string escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}
} // namespace

std::string callRemoteEnvelope(const std::string &method, const Texts &parameters, const std::string &digest,
                               const std::string &loginId)
{
    std::string params = "<parameters soapenc:arrayType=\"xsd:string[" + std::to_string(parameters.size())
                         + "]\" xsi:type=\"ns2:ArrayOf_xsd_string\" xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\""
                           " xmlns:ns2=\"http://localhost:8080/axis/services/StorageWebService\">";
    // An empty optional is sent as a nil item and an empty string as an item without text, so the
    // two stay distinct on the wire.
    for (const auto &p : parameters)
        params += p ? "<item xsi:type=\"xsd:string\">" + escape(*p) + "</item>" : std::string("<item xsi:nil=\"true\"/>");
    params += "</parameters>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
           "<ns1:callRemote soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:ns1=\""
           + std::string(kStorageNs) + "\"><loginId xsi:type=\"xsd:string\">" + escape(loginId) + "</loginId><password xsi:type=\"xsd:string\">" + digest
           + "</password><method xsi:type=\"xsd:string\">" + escape(method) + "</method>" + params
           + "</ns1:callRemote></soapenv:Body></soapenv:Envelope>";
}

httplib::Result postSoap(httplib::Client &client, const std::string &envelope, bool soapAction)
{
    httplib::Headers headers;
    if (soapAction) headers.emplace("SOAPAction", "\"\"");
    return client.Post("/axis/services/StorageWebService", headers, envelope, "text/xml; charset=utf-8");
}

std::optional<std::string> elementText(const std::string &xml, const std::string &local)
{
    pugi::xml_document doc;
    // parse_default drops text made of white space alone; parse_ws_pcdata keeps it, so an element
    // holding two spaces returns them.
    if (!doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata)) return std::nullopt;
    // Compares without the prefix, so ns1:name and name both match, and takes the first in
    // document order. A missing element gives nothing, an empty one an empty string.
    pugi::xml_node found = doc.find_node([&](pugi::xml_node n) {
        std::string name = n.name();
        size_t colon = name.find(':');
        return (colon == std::string::npos ? name : name.substr(colon + 1)) == local;
    });
    if (!found) return std::nullopt;
    return std::string(found.text().get());
}

// No answer, a status other than 200 and a reply without the element all come back as nothing;
// postSoap keeps them apart.
std::optional<std::string> callRemote(httplib::Client &client, const std::string &method, const Texts &parameters)
{
    auto res = postSoap(client, callRemoteEnvelope(method, parameters));
    if (!res || res->status != 200) return std::nullopt;
    return elementText(res->body, "callRemoteReturn");
}

// Returns the body whatever the status is. EXTRA is appended, so a field named there that is
// already in the list is sent twice, not replaced.
std::string upload(httplib::Client &client, const std::string &parent, const std::string &fileName,
                   const std::string &content, const httplib::MultipartFormDataItems &extra)
{
    httplib::MultipartFormDataItems items = {
        {"loginId", "demo", "", ""}, {"password", kDemoDigest, "", ""}, {"parentId", parent, "", ""},
        {"fileName", fileName, "", ""}, {"Filedata", content, fileName, "application/octet-stream"}};
    items.insert(items.end(), extra.begin(), extra.end());
    auto res = client.Post("/axis/StorageServlet", items);
    return res ? res->body : std::string("no answer");
}

std::string sha256Hex(const std::string &bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

std::string base64(const std::string &bytes) { return QByteArray::fromStdString(bytes).toBase64().toStdString(); }

std::string folderRequest(const std::string &name, const std::string &parent, const std::string &type)
{
    return "<java.io.Serializable-array><com.quillmar.data.ValueControl><name>Object Type</name><control>hidden</control><value>Folder</value>"
           "</com.quillmar.data.ValueControl><com.quillmar.data.ValueControl><name>Name</name><control>hidden</control><value>"
           + escape(name) + "</value></com.quillmar.data.ValueControl><com.quillmar.data.ValueControl><name>Parent</name><id>" + parent
           + "</id></com.quillmar.data.ValueControl><com.quillmar.data.ValueControl><name>Id</name><control>hidden</control>"
             "</com.quillmar.data.ValueControl><com.quillmar.data.ValueControl><name>Folder Type</name><id>"
           + type + "</id></com.quillmar.data.ValueControl></java.io.Serializable-array>";
}

// NAMEXML is inserted as it is, so escaping it is up to the caller, while LOGINID is escaped here.
// An empty ID becomes a nil element.
std::string saveFileEnvelope(const std::string &nameXml, const std::string &parent, const std::string &id,
                             const std::string &content, const std::string &loginId, const std::string &digest)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><e:Body><s:saveFile xmlns:s=\""
           + std::string(kStorageNs) + "\"><loginId>" + escape(loginId) + "</loginId><password>" + digest + "</password>"
           + (id.empty() ? std::string("<id xsi:nil=\"true\"/>") : "<id>" + id + "</id>") + "<name>" + nameXml
           + "</name><parentContainerId>" + parent + "</parentContainerId><bytes>" + base64(content)
           + "</bytes></s:saveFile></e:Body></e:Envelope>";
}

// Binding before connecting sets the address the server sees as its peer; the local port stays 0
// for the system to pick. The caller closes the descriptor; -1 means that socket, bind or connect
// failed.
int connectFrom(const char *source, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Returns head and body as received. Reading goes on until the server closes, so a connection left
// open waits out the timeout, which counts per recv and not for the whole exchange.
std::string rawExchange(int port, const std::string &request, const char *source)
{
    int fd = connectFrom(source, port);
    if (fd < 0) return {};
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string reply;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, size_t(n));
    }
    close(fd);
    return reply;
}

// Sends what NEXT yields until it returns an empty string, and reads in between, so an answer
// given before the request is complete is seen. The 10 seconds cover the whole exchange.
std::string streamExchange(int port, const std::function<std::string()> &next, const char *source, size_t *sentBeforeAnswer)
{
    int fd = connectFrom(source, port);
    if (fd < 0) return {};
    // With a blocking socket a send into a full buffer would hang here and an early answer would
    // stay unread.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    QDeadlineTimer deadline(10000);
    std::string reply, pending = next();
    size_t offset = 0, sent = 0;
    bool sending = !pending.empty();
    while (!deadline.hasExpired()) {
        // POLLOUT is asked for just while there is something to send; otherwise a writable socket
        // would wake poll at once in each round.
        pollfd p{fd, short(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0) break;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            // Set once, with the first bytes of the reply, and left untouched if none come, so the
            // caller has to give it a start value.
            if (reply.empty() && sentBeforeAnswer) *sentBeforeAnswer = sent;
            reply.append(buffer, size_t(n));
            continue;
        }
        ssize_t n = send(fd, pending.data() + offset, pending.size() - offset, MSG_NOSIGNAL);
        if (n < 0) {
            sending = false; // the server stopped reading: what it answered is still to come
            continue;
        }
        // send may take a part: with 1000 of 4096 bytes gone, the next round goes on at offset
        // 1000. NEXT is asked again when the piece is used up.
        offset += size_t(n);
        sent += size_t(n);
        if (offset == pending.size()) {
            pending = next();
            offset = 0;
            sending = !pending.empty();
        }
    }
    close(fd);
    return reply;
}

// With COUNT 2 the calls give head, piece, piece, tail and then empty strings. An empty HEAD or
// PIECE ends streamExchange early, since it takes that as the end.
std::function<std::string()> pieces(const std::string &head, const std::string &piece, size_t count, const std::string &tail)
{
    // Held by pointer because copying a std::function copies its target: the copies then share one
    // count instead of keeping their own.
    auto sent = std::make_shared<size_t>(0);
    return [=]() -> std::string {
        const size_t n = (*sent)++;
        if (n == 0) return head;
        if (n <= count) return piece;
        return n == count + 1 ? tail : std::string();
    };
}

std::string servletFrom(int port, const char *source, const std::vector<std::pair<std::string, std::string>> &fields)
{
    std::string body;
    for (const auto &[name, value] : fields) {
        if (!body.empty()) body += '&';
        // Name and value are percent-encoded, so "a&b" travels as a%26b and cannot split the
        // field.
        body += QByteArray::fromStdString(name).toPercentEncoding().toStdString() + '='
                + QByteArray::fromStdString(value).toPercentEncoding().toStdString();
    }
    std::string reply = rawExchange(port,
                                    "POST /axis/StorageServlet HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                        + std::to_string(body.size()) + "\r\n\r\n" + body,
                                    source);
    size_t end = reply.find("\r\n\r\n");
    // Skips the 4 bytes that end the head; a reply without them, the empty one included, is
    // returned whole.
    return end == std::string::npos ? reply : reply.substr(end + 4);
}
