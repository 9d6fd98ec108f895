// Runs the reference server refserver for the client's tests.
//
//   RefServer server;
//   RefServer::Options options;
//   options.faults = true;
//   QVERIFY(server.start(options));               // refserver init + refserver --port 0
//   ... point the client at server.baseUrl() (login "demo", password "demo") ...
//   QVERIFY(server.fault({{"target", "loginTest"}, {"action", "delay"}, {"seconds", 5}}));
//
// Each start uses a fresh temporary folder (data, certificate, recordings, server log), so
// several servers run side by side. The demo data: account "demo"/"demo"; backup folders
// "Phone Backups" (id 1) and "Laptop Backups" (id 2); folder types "Photos" (1),
// "Documents" (2), "Unknown" (3); icons "page", "folder", "file"; two broadcast messages;
// environments Production and Trial on the server's own port; "loginTest" answers "true".
//
// Fault rules (Options::faults): a JSON object with "target" (a remote method such as
// "loginTest", a SOAP operation "saveFile"/"getFileBytes", a servlet operation such as
// "uploadFile", "getFile", "getSecurityToken", "upload" for every multipart upload, "ports"
// for the ports file, or "*"), "action" and its values:
//   "delay" + "seconds" (after the whole request arrived); "error" + "text" (answered instead
//   of the result; on the servlet and the ports file optionally with "status" and
//   "contentType", for example an HTML page with HTTP 200 or a refusal with HTTP 413); "raw" +
//   "text" (a SOAP call answered with that body as it is, no envelope; optionally "status" and
//   "contentType"); "soapFault" +
//   "text" (HTTP 500); "close" (connection closed unanswered); "stall" + "afterBytes" +
//   "seconds" (an upload stops being read); "refuse" + "seconds" (every request closed
//   unanswered for a while, no target needed); "storeThenClose" (do what was asked, then close
//   unanswered: an upload or a folder request whose answer is lost); "storeThenAnswer" + "text"
//   (store the upload, then answer the text like "error"); "dropBody" (store nothing, answer
//   "text" or a new plausible id). "count": N limits a rule to N uses.
//
// Blocking waits are used here (test support only): start() waits for the "listening on"
// line, stop() for the process, the control calls for curl.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// Options are meant to be given with designated initializers ({.faults = true}); GCC 12 warns
// about the members such an initializer leaves out, although they keep their defaults.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

class QTemporaryDir;

class RefServer {
public:
    struct Options {
        bool tls = false;        // HTTPS with a fresh self-signed certificate (certificateFile())
        bool faults = false;     // enables the fault control endpoint
        bool record = false;     // records every request (recordedRequests())
        QString configPath;      // operator settings file (NETKEY, storageNamespace, ...)
        QStringList extraArgs;   // e.g. {"--max-body", "1000"}
    };

    RefServer();
    ~RefServer(); // stops the server
    RefServer(const RefServer &) = delete;
    RefServer &operator=(const RefServer &) = delete;

    bool start(); // with the default options
    bool start(const Options &options);
    void stop(); // SIGTERM, then waits for the exit
    void kill(); // SIGKILL (no clean stop), then waits for the exit
    // Starts the server again on the same data folder and options (a new port).
    bool restart();
    // The same on this port: the one it had, as a real server comes back.
    bool restartOn(quint16 port);

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return port_; }
    QString baseUrl() const;        // "http(s)://127.0.0.1:PORT"
    QString webServiceUrl() const;  // baseUrl() + "/axis/services/StorageWebService"
    QString servletUrl() const;     // baseUrl() + "/axis/StorageServlet"
    QString dataDir() const;
    QString certificateFile() const; // for the operator setting trustedCertificates (tls only)
    QString logFile() const;         // the server's standard error

    // The recorded requests in arrival order: method, path, query, headers, and body or parts.
    QList<QJsonObject> recordedRequests() const;
    void clearRecordedRequests() const;
    bool fault(const QJsonObject &rule);
    bool clearFaults();
    // refserver list --json: {"folders": [{id, name, type, backupFolder, folders, files}], "files": []}
    QJsonObject listing() const;
    // refserver set: "loginTest", "remoteStorageEngineURLs" (one address a line), "environments"
    // (the ports file; "{port}" stands for the server's port), "defaultSecurityAllow", ...
    bool setSetting(const QString &key, const QString &value) const;
    bool setAlternativeAddresses(const QStringList &webServiceUrls) const;
    // refserver lose / damage: forget every stored file of that name, or spoil its content
    // (size < 0: other bytes, the listing unchanged; else cut or padded to size and listed so).
    bool lose(const QString &fileName) const;
    bool damage(const QString &fileName, qint64 size = -1) const;

private:
    bool launch(quint16 port = 0);
    QByteArray control(const QByteArray &method, const QByteArray &body, int *status);
    QByteArray run(const QStringList &arguments, int *exitCode = nullptr) const;

    std::unique_ptr<QTemporaryDir> dir_;
    QProcess process_;
    quint16 port_ = 0;
    bool tls_ = false;
    Options options_;
};
