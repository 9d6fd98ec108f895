#include "HttpFrontEnd.h"

#include "Faults.h"
#include "Json.h"
#include "Listing.h"
#include "LoginGuard.h"
#include "Recorder.h"
#include "ServerStop.h"
#include "Servlet.h"
#include "SoapAnswer.h"
#include "StorageService.h"
#include "Tls.h"
#include "Util.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

thread_local uint64_t tRecordNumber = 0;

const char kSoapPath[] = "/axis/services/StorageWebService";
const char kServletPath[] = "/axis/StorageServlet";
const char kPortsPath[] = "/VXImagingClient.ports";
const char kControlPath[] = "/_control/faults";
// A SOAP request is read whole before its login can be checked, so it gets a cap of its own far
// below the uploads' (which are streamed to disk only after their login fields checked out).
constexpr size_t kMaxSoapBodyBytes = size_t(64) << 20;

bool isLoopback(const std::string &address)
{
    return address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1";
}

// The host name of a Host header value, without its port and the brackets of an IPv6 literal.
std::string hostName(const std::string &header)
{
    std::string host = util::lower(util::trim(header));
    if (!host.empty() && host.front() == '[') return host.substr(1, host.find(']') - 1);
    if (std::count(host.begin(), host.end(), ':') == 1) host = host.substr(0, host.find(':'));
    return host;
}

// Whether the request names this server in its Host header: one of its own names, a loopback
// literal or the address the request came in on. A name that merely resolves here does not.
bool addressedToUs(const ServerContext &ctx, const httplib::Request &req)
{
    const std::string host = hostName(req.get_header_value("Host"));
    if (host.empty()) return false;
    if (isLoopback(host) || host == util::lower(req.local_addr) || host == "localhost") return true;
    return std::find(ctx.ownNames.begin(), ctx.ownNames.end(), host) != ctx.ownNames.end();
}

// Only a JSON body changes fault rules: a web page can make a browser post a form or plain text
// to a loopback address, but not JSON without asking first.
bool isJson(const httplib::Request &req)
{
    std::string type = util::lower(req.get_header_value("Content-Type"));
    type = util::trim(type.substr(0, type.find(';')));
    return type == "application/json";
}

HttpAnswer soapTooLarge()
{
    HttpAnswer a;
    a.status = 413;
    a.contentType = "text/xml; charset=utf-8";
    const char message[] = "The request is larger than the server accepts.";
    a.body = soap::fault("soapenv:Client", message, message);
    return a;
}

// Writes the next piece of ANSWER: its body, then its streamed content in base64 a block at a
// time, then its tail. A block is a whole number of 3-byte groups, so the pieces join up.
bool sendAnswerPiece(HttpAnswer &answer, httplib::DataSink &sink)
{
    if (!answer.body.empty()) {
        if (!sink.write(answer.body.data(), answer.body.size())) return false;
        answer.body.clear();
        return true;
    }
    if (answer.base64Content) {
        std::string block(size_t(3) << 20, '\0');
        answer.base64Content->read(block.data(), std::streamsize(block.size()));
        block.resize(size_t(answer.base64Content->gcount()));
        if (answer.base64Content->bad()) return false;
        if (block.size() < (size_t(3) << 20)) answer.base64Content.reset();
        if (block.empty()) return true;
        const std::string encoded = util::base64Encode(block);
        return sink.write(encoded.data(), encoded.size());
    }
    if (!answer.tail.empty() && !sink.write(answer.tail.data(), answer.tail.size())) return false;
    sink.done();
    return true;
}

std::string portsFile(ServerContext &ctx)
{
    std::string text = ctx.store->setting("environments", "Production:{port}\nTrial:{port}\n");
    for (size_t at; (at = text.find("{port}")) != std::string::npos;)
        text.replace(at, 6, std::to_string(ctx.port));
    return text;
}

void routes(httplib::Server &server, ServerContext &ctx)
{
    server.set_pre_routing_handler([&ctx](const httplib::Request &req, httplib::Response &res) {
        bool control = req.path.rfind("/_control/", 0) == 0;
        if ((control || req.path == "/") && !addressedToUs(ctx, req)) {
            res.status = 421;
            res.set_content("This server answers the listing and the control endpoint only under its own names.", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (control) {
            if (!ctx.faults->enabled()) {
                res.status = 404;
                res.set_content("Not found", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!isLoopback(req.remote_addr)) {
                res.status = 403;
                res.set_content("The control endpoint answers on loopback only.", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        }
        tRecordNumber = ctx.recorder ? ctx.recorder->nextNumber() : 0;
        if (ctx.recorder && req.method != "POST")
            ctx.recorder->write(tRecordNumber, req, req.body, nullptr);
        if (ctx.faults->refusing()) {
            Faults::closeConnection(req);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get("/", [&ctx](const httplib::Request &req, httplib::Response &res) {
        // The listing shows every account's files: for the operator on this machine, or for
        // everyone when the server was started with --listing.
        if (!ctx.listingForAll && !isLoopback(req.remote_addr)) {
            res.status = 403;
            return res.set_content("The listing answers on loopback only (see refserver --listing).", "text/plain");
        }
        res.set_content(listing::html(*ctx.store), "text/html; charset=utf-8");
    });
    server.Get(kPortsPath, [&ctx](const httplib::Request &req, httplib::Response &res) {
        if (auto rule = ctx.faults->take("ports", {"delay", "error", "close", "soapFault"})) {
            if (rule->action == "delay") Faults::sleepSeconds(rule->seconds);
            if (rule->action == "close") return Faults::closeConnection(req);
            if (rule->action == "error") return Faults::answerError(*rule, res);
            if (rule->action == "soapFault") return servletError(res, rule->text, 500);
        }
        res.set_content(portsFile(ctx), "text/plain; charset=utf-8");
    });
    server.Post(kSoapPath, [&ctx](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        std::string body;
        const uint64_t declared = req.get_header_value<uint64_t>("Content-Length");
        bool tooLarge = declared > kMaxSoapBodyBytes;
        if (!tooLarge) body.reserve(size_t(declared)); // read in place, never copied as it grows
        bool ok = !tooLarge && reader([&](const char *data, size_t size) {
            tooLarge = body.size() + size > kMaxSoapBodyBytes;
            if (!tooLarge) body.append(data, size);
            return !tooLarge;
        });
        if (ctx.recorder) ctx.recorder->write(tRecordNumber, req, body, nullptr);
        if (!ok && !tooLarge) {
            if (auto refusal = currentRefusal()) {
                res.status = refusal->status;
                return res.set_content(refusal->text, "text/plain");
            }
            if (res.status != 413) res.status = 400;
            return res.set_content("The request body could not be read.", "text/plain");
        }
        HttpAnswer answer = tooLarge ? soapTooLarge() : handleSoapRequest(ctx, req, body);
        // The rest of a refused body is never read: the connection ends with this answer.
        if (tooLarge) res.set_header("Connection", "close");
        if (answer.close) return Faults::closeConnection(req);
        res.status = answer.status;
        // Answered chunked, as a Java SOAP engine does.
        const std::string contentType = answer.contentType;
        res.set_chunked_content_provider(contentType, [shared = std::make_shared<HttpAnswer>(std::move(answer))](size_t, httplib::DataSink &sink) {
            return sendAnswerPiece(*shared, sink);
        });
    });
    server.Get(kSoapPath, [](const httplib::Request &, httplib::Response &res) {
        res.set_content("StorageWebService: send SOAP 1.1 requests with POST.", "text/plain");
    });
    server.Post(kServletPath, [&ctx](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        handleServlet(ctx, req, res, reader, tRecordNumber);
    });

    server.Get(kControlPath, [&ctx](const httplib::Request &, httplib::Response &res) {
        res.set_content(ctx.faults->listJson(), "application/json");
    });
    server.Post(kControlPath, [&ctx](const httplib::Request &req, httplib::Response &res) {
        if (!isJson(req)) {
            res.status = 415;
            return res.set_content("{\"error\":\"the body must be application/json\"}", "application/json");
        }
        auto rule = json::parseObject(req.body);
        auto error = rule ? ctx.faults->add(*rule) : std::optional<std::string>("the body is not a flat JSON object");
        res.status = error ? 400 : 200;
        res.set_content(error ? "{\"error\":" + json::quote(*error) + "}" : ctx.faults->listJson(), "application/json");
    });
    server.Delete(kControlPath, [&ctx](const httplib::Request &, httplib::Response &res) {
        ctx.faults->clear();
        res.set_content(ctx.faults->listJson(), "application/json");
    });

    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (!res.body.empty() || res.has_header("Content-Type")) return; // answered already (perhaps streamed)
        if (auto refusal = currentRefusal()) {
            res.status = refusal->status;
            res.set_header("Connection", "close");
            res.set_content(refusal->text, "text/plain");
        } else if (res.status == 413) {
            servletError(res, "The request body is larger than the server accepts.", 413);
        } else {
            res.set_content("HTTP " + std::to_string(res.status), "text/plain");
        }
        // A request httplib could not read leaves the connection's next bytes meaningless.
        if (res.status == 400 && !res.has_header("Connection")) res.set_header("Connection", "close");
    });
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
        std::string what = "unknown failure";
        try { std::rethrow_exception(ep); } catch (const std::exception &e) { what = e.what(); } catch (...) {}
        servletError(res, what, 500);
    });
}

// The server's own names: the host it was told to listen on and the machine's name.
std::vector<std::string> ownNames(const std::string &listenHost)
{
    std::vector<std::string> names;
    if (listenHost != "0.0.0.0" && listenHost != "::") names.push_back(hostName(listenHost));
    char machine[256] = {};
    if (gethostname(machine, sizeof machine - 1) == 0 && machine[0]) names.push_back(util::lower(machine));
    return names;
}

} // namespace

int serve(const ServeOptions &options)
{
    ServerContext ctx;
    std::string error;
    if (!options.configFile.empty() && !ctx.shared.load(options.configFile, error)) {
        std::fprintf(stderr, "refserver: %s\n", error.c_str());
        return 2;
    }
    Store store(options.dataDir);
    LoginGuard logins(store);
    BlobStore blobs(options.dataDir);
    Faults faults(options.faults);
    std::unique_ptr<Recorder> recorder;
    if (!options.recordDir.empty()) recorder = std::make_unique<Recorder>(options.recordDir);
    ctx.store = &store;
    ctx.logins = &logins;
    ctx.tokenLifetimeMs = options.tokenLifetimeMs;
    ctx.blobs = &blobs;
    ctx.faults = &faults;
    ctx.recorder = recorder.get();
    ctx.listingForAll = options.listingForAll;
    ctx.ownNames = ownNames(options.host);

    if (!options.tlsCert.empty() && !tls::checkFiles(options.tlsCert, options.tlsKey, error)) {
        std::fprintf(stderr, "refserver: %s\n", error.c_str());
        return 2;
    }
    std::unique_ptr<httplib::Server> server = makeGuardedServer(options.door, options.tlsCert, options.tlsKey);
    if (!options.tlsCert.empty()) ctx.scheme = "https";
    auto *secure = dynamic_cast<httplib::SSLServer *>(server.get());
    if (!server->is_valid() || (secure && !tls::configure(secure->ssl_context()))) {
        std::fprintf(stderr, "refserver: the certificate %s or the key %s could not be used\n", options.tlsCert.c_str(),
                     options.tlsKey.c_str());
        return 2;
    }
    // httplib's default also sets SO_REUSEPORT, which would let a second server share the port.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server->set_payload_max_length(options.maxBodyBytes);
    // Answers go out at once: without it a kept-alive connection's answer waits for the
    // client's delayed acknowledgement (about 40 ms on Linux).
    server->set_tcp_nodelay(true);
    routes(*server, ctx);

    // SIGTERM and SIGINT are taken by one thread that stops the server.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int port = options.port;
    errno = 0;
    if (port == 0) {
        port = server->bind_to_any_port(options.host);
        if (port < 0) port = -1;
    } else if (!server->bind_to_port(options.host, port)) {
        port = -1;
    }
    if (port < 0) {
        const int reason = errno;
        if (reason == EADDRINUSE)
            std::fprintf(stderr, "refserver: port %d is in use\n", options.port);
        else
            std::fprintf(stderr, "refserver: cannot listen on %s:%d%s%s\n", options.host.c_str(), options.port,
                         reason ? ": " : "", reason ? std::strerror(reason) : "");
        return 1;
    }
    widenListenQueue(*server);
    ctx.port = port;
    std::printf("listening on %s://%s:%d\n", ctx.scheme.c_str(), options.host.c_str(), port);
    std::fflush(stdout);

    std::thread stopper([&server, signals] {
        int sig = 0;
        sigwait(&signals, &sig);
        serverStop::request();
        server->stop();
    });
    server->listen_after_bind();
    if (server->is_running()) server->stop();
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    std::fprintf(stderr, "refserver: stopped\n");
    return 0;
}
