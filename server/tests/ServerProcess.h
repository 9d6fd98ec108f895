// Runs refserver for its own tests: `refserver init` into a fresh temporary data folder, then
// `refserver --port 0`, and talks to it with cpp-httplib's client.
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <httplib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

constexpr const char *kDemoDigest = "fe01ce2a7fbac8fafaed7c982a04e229"; // MD5 of "demo"
constexpr const char *kStorageNs = "http://storage.webservice.imaging.example.com";
constexpr const char *kNetKey = "6f1c2b7e-93d4-4a58-b0e2-7c9d1a3f5e84";

class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();
    // Starts the server with EXTRA arguments (after --port 0 --data DIR); false if it never listens.
    bool start(const QStringList &extra = {});
    // Before start: the server's log goes to a file (read with log()) instead of the test output.
    void keepLog() { keepLog_ = true; }
    QByteArray log() const;
    // SIGTERM, then waits; returns the exit code (-1 when it had to be killed or was not running).
    int stop();
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }
    // The server process's peak resident memory so far, in bytes (0 when unknown).
    qint64 peakMemory() const;
    int port() const { return port_; }
    QString dataDir() const { return data_.path(); }
    QString tempPath(const QString &name) const { return scratch_.filePath(name); }
    std::unique_ptr<httplib::Client> client() const;
    // Runs a refserver subcommand and returns its standard output (and its standard error in
    // ERRORS when given).
    static QByteArray run(const QStringList &arguments, int *exitCode = nullptr, QByteArray *errors = nullptr);
    QByteArray listing(bool json = false) const;

private:
    QTemporaryDir data_;
    QTemporaryDir scratch_;
    QProcess process_;
    int port_ = 0;
    bool keepLog_ = false;
};

// The parameters of a callRemote envelope: a missing text is nil.
using Texts = std::vector<std::optional<std::string>>;

std::string callRemoteEnvelope(const std::string &method, const Texts &parameters,
                               const std::string &digest = kDemoDigest, const std::string &loginId = "demo");
// Posts a SOAP envelope with SOAPAction "".
httplib::Result postSoap(httplib::Client &client, const std::string &envelope, bool soapAction = true);
// The text of the first element with the local name LOCAL in an XML text, or nothing.
std::optional<std::string> elementText(const std::string &xml, const std::string &local);
// callRemote of METHOD as the demo user; the return text (nothing when the call faulted).
std::optional<std::string> callRemote(httplib::Client &client, const std::string &method, const Texts &parameters = {});
// A multipart upload of CONTENT into folder PARENT as the demo user; the answer text.
std::string upload(httplib::Client &client, const std::string &parent, const std::string &fileName,
                   const std::string &content, const httplib::MultipartFormDataItems &extra = {});
std::string sha256Hex(const std::string &bytes);
std::string base64(const std::string &bytes);
// A TCP connection from SOURCE (a loopback address) to 127.0.0.1:PORT, or -1.
int connectFrom(const char *source, int port);
// Sends REQUEST as it is over a new connection from SOURCE (a loopback address) to PORT and
// returns what came back until the server closed the connection or 10 seconds passed.
std::string rawExchange(int port, const std::string &request, const char *source = "127.0.0.1");
// Sends the pieces NEXT gives (until it gives an empty one) over a new connection from SOURCE
// to PORT while reading what comes back, and returns that once the server closed the
// connection (or 10 seconds passed): a refusal is read even while the request is still going.
// SENTBEFOREANSWER, when given, is told how many bytes had gone out when the answer began.
std::string streamExchange(int port, const std::function<std::string()> &next, const char *source = "127.0.0.1",
                           size_t *sentBeforeAnswer = nullptr);
// For streamExchange: HEAD, COUNT times PIECE, then TAIL, a request that is large without
// being held whole.
std::function<std::string()> pieces(const std::string &head, const std::string &piece, size_t count, const std::string &tail);
// Posts FIELDS form-encoded to the servlet from SOURCE and returns the answer's body.
std::string servletFrom(int port, const char *source, const std::vector<std::pair<std::string, std::string>> &fields);
std::string folderRequest(const std::string &name, const std::string &parent, const std::string &type);
// A saveFile envelope storing CONTENT as NAMEXML (XML text, character references allowed) in
// folder PARENT, or replacing file ID when it is not empty.
std::string saveFileEnvelope(const std::string &nameXml, const std::string &parent, const std::string &id,
                             const std::string &content, const std::string &loginId = "demo",
                             const std::string &digest = kDemoDigest);
