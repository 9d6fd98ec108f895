/*
 * Drives the refserver binary in two ways: as one long-running process that serves requests, and
 * as short runs that prepare, read or change its data folder and report through their exit code or
 * output. start() makes the folder and the certificate, then launch() builds the arguments from
 * the kept options and reads the port from the server's first output line. The temporary folder
 * outlives stop() and kill(), which is what lets restart() and restartOn() continue on the same
 * data. Fault rules go over HTTP to the running server, through curl.
 */
#include "RefServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

RefServer::RefServer() = default;

RefServer::~RefServer() { stop(); }

QByteArray RefServer::run(const QStringList &arguments, int *exitCode) const
{
    QProcess p;
    p.start(QStringLiteral(REFSERVER_BINARY), arguments);
    p.waitForFinished(30000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

bool RefServer::start() { return start(Options{}); }

bool RefServer::start(const Options &options)
{
    // The old process has to end before the next line deletes the folder it works in.
    stop();
    dir_ = std::make_unique<QTemporaryDir>();
    tls_ = options.tls;
    options_ = options;
    int code = -1;
    run({"init", "--data", dataDir()}, &code);
    if (code != 0) return false;
    if (options.tls) {
        run({"cert", "--out", dir_->filePath("cert")}, &code);
        if (code != 0) return false;
    }
    return launch();
}

bool RefServer::restart()
{
    stop();
    // Without an earlier start() there is no folder to serve, so the result is false.
    return dir_ && launch();
}

bool RefServer::restartOn(quint16 port)
{
    stop();
    return dir_ && launch(port);
}

bool RefServer::launch(quint16 port)
{
    // Port 0 lets the system pick a free port; the real number comes from the server's output
    // below.
    QStringList args{"--port", QString::number(port), "--data", dataDir()};
    if (options_.tls) args << "--tls-cert" << certificateFile() << "--tls-key" << dir_->filePath("cert/refserver.key");
    if (options_.faults) args << "--faults";
    if (options_.record) args << "--record" << dir_->filePath("record");
    if (!options_.configPath.isEmpty()) args << "--config" << options_.configPath;
    args << options_.extraArgs;

    // Appending keeps the log of the runs before a restart.
    process_.setStandardErrorFile(logFile(), QIODevice::Append);
    process_.start(QStringLiteral(REFSERVER_BINARY), args);
    if (!process_.waitForStarted(10000)) return false;
    QByteArray out;
    QDeadlineTimer deadline(10000);
    // Output may arrive in pieces, so it is gathered until a line is complete. The short wait lets
    // the loop notice the deadline, and a server that exits early ends it at once.
    while (!out.contains('\n') && !deadline.hasExpired() && process_.state() == QProcess::Running) {
        process_.waitForReadyRead(50);
        out += process_.readAllStandardOutput();
    }
    auto match = QRegularExpression(QStringLiteral("^listening on https?://127\\.0\\.0\\.1:(\\d+)\n")).match(QString::fromUtf8(out));
    port_ = match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    if (port_ == 0) stop();
    return port_ != 0;
}

void RefServer::stop()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        // A server that ignores the request to end for 10 seconds is killed, so a test run cannot
        // hang on it.
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    port_ = 0;
}

void RefServer::kill()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    port_ = 0;
}

QString RefServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? "https" : "http").arg(port_);
}

QString RefServer::webServiceUrl() const { return baseUrl() + "/axis/services/StorageWebService"; }
QString RefServer::servletUrl() const { return baseUrl() + "/axis/StorageServlet"; }
QString RefServer::dataDir() const { return dir_ ? dir_->filePath("data") : QString(); }
QString RefServer::certificateFile() const { return dir_ && tls_ ? dir_->filePath("cert/refserver.crt") : QString(); }
QString RefServer::logFile() const { return dir_ ? dir_->filePath("refserver.log") : QString(); }

QList<QJsonObject> RefServer::recordedRequests() const
{
    QList<QJsonObject> out;
    if (!dir_) return out;
    QDir record(dir_->filePath("record"));
    // Sorting by file name is what gives the list its order.
    for (const QString &name : record.entryList({"*.json"}, QDir::Files, QDir::Name)) {
        QFile f(record.filePath(name));
        if (f.open(QIODevice::ReadOnly)) out << QJsonDocument::fromJson(f.readAll()).object();
    }
    return out;
}

void RefServer::clearRecordedRequests() const
{
    if (!dir_) return;
    QDir record(dir_->filePath("record"));
    for (const QString &name : record.entryList({"*.json"}, QDir::Files))
        record.remove(name);
}

QByteArray RefServer::control(const QByteArray &method, const QByteArray &body, int *status)
{
    QProcess curl;
    // curl prints the body, a newline and the status code, and reads the request body from its
    // standard input.
    QStringList args{"-s", "-o", "-", "-w", "\n%{http_code}", "-X", QString::fromLatin1(method),
                     "-H", "Content-Type: application/json", "--data-binary", "@-", baseUrl() + "/_control/faults"};
    // The server's certificate is self-signed, so curl must be told to accept it as its own
    // authority.
    if (tls_) args << "--cacert" << certificateFile();
    curl.start(QStringLiteral("curl"), args);
    curl.write(body);
    // Marks the end of the body; without it curl would go on waiting for input.
    curl.closeWriteChannel();
    curl.waitForFinished(30000);
    QByteArray out = curl.readAllStandardOutput();
    // Cut at the last newline, as the body may hold others: "a\nb\n200" gives the body "a\nb" and
    // status 200. With no output at all the status is 0, so fault() and clearFaults() return
    // false.
    int cut = out.lastIndexOf('\n');
    *status = out.mid(cut + 1).toInt();
    return out.left(cut);
}

bool RefServer::fault(const QJsonObject &rule)
{
    int status = 0;
    control("POST", QJsonDocument(rule).toJson(QJsonDocument::Compact), &status);
    return status == 200;
}

bool RefServer::clearFaults()
{
    int status = 0;
    control("DELETE", {}, &status);
    return status == 200;
}

QJsonObject RefServer::listing() const
{
    // Read from the data folder by a separate run, so no HTTP request is made; output that is not
    // JSON gives an empty object.
    return QJsonDocument::fromJson(run({"list", "--data", dataDir(), "--json"})).object();
}

bool RefServer::setSetting(const QString &key, const QString &value) const
{
    int code = -1;
    run({"set", "--data", dataDir(), key, value}, &code);
    return code == 0;
}

bool RefServer::lose(const QString &fileName) const
{
    int code = -1;
    run({"lose", "--data", dataDir(), "--name", fileName}, &code);
    return code == 0;
}

bool RefServer::damage(const QString &fileName, qint64 size) const
{
    QStringList arguments{"damage", "--data", dataDir(), "--name", fileName};
    // A negative size is left out of the arguments, which selects the damage that keeps the listed
    // size.
    if (size >= 0)
        arguments << "--size" << QString::number(size);
    int code = -1;
    run(arguments, &code);
    return code == 0;
}

bool RefServer::setAlternativeAddresses(const QStringList &webServiceUrls) const
{
    return setSetting(QStringLiteral("remoteStorageEngineURLs"), webServiceUrls.join('\n'));
}
