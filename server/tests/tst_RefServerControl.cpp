// Running refserver: fault controls, recording, TLS, the listing, side-by-side instances, stop.
#include "ServerProcess.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <thread>

// Drives running servers over HTTP. One server started with --faults is shared by most tests: a
// test posts a JSON rule to /_control/faults, sends an ordinary request and checks how the answer
// was bent, and init() clears the rules before the next one. Files uploaded to the shared server
// stay, so tests compare listings before and after or look for their own file and never expect an
// empty store. Tests that need other options, or that stop the server, start their own
// ServerProcess.
class tst_RefServerControl : public QObject {
    Q_OBJECT
    ServerProcess server;
    // Made in initTestCase, because the port is known only once the server listens.
    std::unique_ptr<httplib::Client> http;

    // Returns true only when the server accepted the rule. The rule then stays until its count is
    // used up, its time is over or init() deletes it.
    bool setFault(const std::string &rule)
    {
        auto res = http->Post("/_control/faults", rule, "application/json");
        return res && res->status == 200;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start({"--faults"}));
        http = server.client();
    }

    // Qt Test calls this before each test function and each data row, so a rule left over from a
    // failed row cannot affect the next. It needs a server that answers, so a test must not end
    // while connections are still being refused.
    void init() { QVERIFY(http->Delete("/_control/faults")); }

    // Without --faults the control address does not exist at all, and the rule sent to it must
    // have no effect on later calls.
    void controlNeedsTheFlag()
    {
        ServerProcess plain;
        QVERIFY(plain.start());
        auto res = plain.client()->Post("/_control/faults", R"({"target":"*","action":"close"})", "application/json");
        QVERIFY(res);
        QCOMPARE(res->status, 404);
        QCOMPARE(callRemote(*plain.client(), "loginTest").value_or(""), std::string("true"));
    }

    // The two status rows lie just outside 100 to 599. In the last row \r\n is a JSON escape
    // inside a raw string, so the rule parses and only the value can be refused; accepted, it
    // would add a header line to the answer.
    void badRules_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::newRow("unknown action") << QByteArray(R"({"target":"loginTest","action":"explode"})");
        QTest::newRow("no target") << QByteArray(R"({"action":"close"})");
        QTest::newRow("not JSON") << QByteArray("close it");
        QTest::newRow("negative delay") << QByteArray(R"({"target":"x","action":"delay","seconds":-1})");
        QTest::newRow("status too small") << QByteArray(R"({"target":"x","action":"error","status":99})");
        QTest::newRow("status too large") << QByteArray(R"({"target":"x","action":"error","status":600})");
        QTest::newRow("content type of two lines")
            << QByteArray(R"({"target":"x","action":"error","contentType":"text/html\r\nX: y"})");
    }

    void badRules()
    {
        QFETCH(QByteArray, rule);
        auto res = http->Post("/_control/faults", rule.toStdString(), "application/json");
        QVERIFY(res);
        QCOMPARE(res->status, 400);
    }

    // A page in a browser can post a form or plain text to loopback without asking first.
    void controlTakesOnlyJson_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("plain text") << QByteArray("text/plain");
        QTest::newRow("form") << QByteArray("application/x-www-form-urlencoded");
    }

    void controlTakesOnlyJson()
    {
        QFETCH(QByteArray, contentType);
        auto res = http->Post("/_control/faults", R"({"target":"*","action":"close"})", contentType.toStdString());
        QVERIFY(res);
        // The body is a valid rule, so 415 can only come from the content type.
        QCOMPARE(res->status, 415);
        QCOMPARE(callRemote(*http, "loginTest").value_or(""), std::string("true")); // no rule was added
    }

    void helpAndBadOptions()
    {
        int code = -1;
        QByteArray out = ServerProcess::run({"--help"}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(out.startsWith("usage: refserver --port N --data DIR"), out.constData());
        QVERIFY(out.contains("refserver init --data DIR"));
        // code still holds 0 from the --help run, so the comparison with 2 also shows that this
        // run set it.
        ServerProcess::run({"--no-such-option"}, &code);
        QCOMPARE(code, 2);
    }

    void soapFaults_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<int>("status"); // 0: no answer
        QTest::addColumn<QByteArray>("answer");
        // An "error" rule gives its text as the normal return value with status 200, whereas
        // "soapFault" gives a fault element with status 500.
        QTest::newRow("error text") << QByteArray(R"({"target":"getVersion","action":"error","text":"friendly error: maintenance"})") << 200 << QByteArray("<callRemoteReturn xsi:type=\"xsd:string\">friendly error: maintenance<");
        QTest::newRow("soap fault") << QByteArray(R"({"target":"getVersion","action":"soapFault","text":"engine down"})") << 500 << QByteArray("<faultstring>engine down</faultstring>");
        QTest::newRow("close") << QByteArray(R"({"target":"getVersion","action":"close"})") << 0 << QByteArray();
        QTest::newRow("any target") << QByteArray(R"({"target":"*","action":"close"})") << 0 << QByteArray();
        // A rule for another method must leave getVersion alone.
        QTest::newRow("other method untouched") << QByteArray(R"({"target":"loginTest","action":"close"})") << 200 << QByteArray("getVersionReturn");
    }

    void soapFaults()
    {
        QFETCH(QByteArray, rule);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QVERIFY(setFault(rule.toStdString()));
        auto res = postSoap(*http, callRemoteEnvelope("getVersion", {}));
        if (status == 0) {
            // With the connection closed and no answer sent, httplib's result is empty, so there
            // is no status to compare.
            QVERIFY(!res);
        } else {
            QVERIFY(res);
            QCOMPARE(res->status, status);
            if (!answer.contains("getVersionReturn"))
                QVERIFY2(res->body.find(answer.toStdString()) != std::string::npos, res->body.c_str());
        }
    }

    void delayAndCount()
    {
        // The count of 1 limits the rule to the next matching call, so the first call is slowed
        // and the second is not.
        QVERIFY(setFault(R"({"target":"getVersion","action":"delay","seconds":1,"count":1})"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(callRemote(*http, "getVersion"));
        QVERIFY(timer.elapsed() >= 1000);
        timer.restart();
        QVERIFY(callRemote(*http, "getVersion"));
        QVERIFY(timer.elapsed() < 1000); // the rule was used up
    }

    void servletFaults()
    {
        QVERIFY(setFault(R"({"target":"getSecurityToken","action":"error","text":"An error occurred on the server: no tokens today"})"));
        auto res = http->Post("/axis/StorageServlet", httplib::Params{{"loginId", "demo"}, {"password", kDemoDigest}, {"operation", "getSecurityToken"}});
        QVERIFY(res);
        // The servlet sends the rule's text as the whole body, with no envelope around it.
        QCOMPARE(res->body, std::string("An error occurred on the server: no tokens today"));
        QByteArray before = server.listing();
        QVERIFY(setFault(R"({"target":"uploadFile","action":"close"})"));
        // upload() turns a missing answer into the text "no answer", so this means the connection
        // was closed.
        QCOMPARE(upload(*http, "1", "lost.txt", "never stored"), std::string("no answer"));
        // The listing is the same as before the upload, so a closed upload leaves nothing stored.
        QCOMPARE(server.listing(), before);
        // The target "ports" stands for the ports file, which is fetched with a plain GET and has
        // no method or operation name.
        QVERIFY(setFault(R"({"target":"ports","action":"close"})"));
        QVERIFY(!http->Get("/VXImagingClient.ports"));
    }

    // Misbehaving servlet answers: a text with any status and content type, stored nothing; a
    // late answer comes after the whole upload arrived, and the upload is stored.
    void servletAnswers_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("HTML page with 200")
            << QByteArray(R"({"target":"uploadFile","action":"error","text":"<html>down</html>","contentType":"text/html"})")
            << 200 << QByteArray("text/html") << QByteArray("<html>down</html>");
        // The target here is "upload" and not "uploadFile"; the same multipart request matches
        // either. The row also gives no status or content type, so it checks the defaults, 200 and
        // UTF-8 plain text.
        QTest::newRow("empty answer") << QByteArray(R"({"target":"upload","action":"error","text":""})") << 200
                                      << QByteArray("text/plain; charset=utf-8") << QByteArray();
        QTest::newRow("refusal with 413")
            << QByteArray(R"({"target":"uploadFile","action":"error","status":413,"text":"too large"})") << 413
            << QByteArray("text/plain; charset=utf-8") << QByteArray("too large");
    }

    void servletAnswers()
    {
        QFETCH(QByteArray, rule);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        const QByteArray before = server.listing();
        QVERIFY(setFault(rule.toStdString()));
        // The form is built by hand because upload() returns only the answer's text, and this test
        // also needs the status and the content type.
        httplib::MultipartFormDataItems items = {
            {"loginId", "demo", "", ""}, {"password", kDemoDigest, "", ""}, {"parentId", "1", "", ""},
            {"fileName", "x.txt", "", ""}, {"Filedata", "content", "x.txt", "application/octet-stream"}};
        auto res = http->Post("/axis/StorageServlet", items);
        QVERIFY(res);
        QCOMPARE(res->status, status);
        QCOMPARE(QByteArray::fromStdString(res->get_header_value("Content-Type")), contentType);
        QCOMPARE(QByteArray::fromStdString(res->body), body);
        // The whole request was sent, yet an "error" rule must keep the file from being stored.
        QCOMPARE(server.listing(), before);
    }

    void lateUploadAnswer()
    {
        QVERIFY(setFault(R"({"target":"uploadFile","action":"delay","seconds":1,"count":1})"));
        QElapsedTimer timer;
        timer.start();
        const std::string id = upload(*http, "1", "late.txt", "stored late");
        QVERIFY(timer.elapsed() >= 1000);
        // The delayed answer is still the ordinary one, a file id made of digits.
        QVERIFY2(!id.empty() && std::all_of(id.begin(), id.end(), ::isdigit), id.c_str());
        // Finding the content's hash in the listing shows that the upload was stored in spite of
        // the delay.
        QVERIFY(server.listing().contains(QByteArray::fromStdString(sha256Hex("stored late"))));
    }

    void stallUpload()
    {
        // 3 * 1024 * 1024 is 3145728 bytes, well past the 1000000 bytes after which the rule
        // stalls.
        std::string content(3 * 1024 * 1024, 'q');
        QVERIFY(setFault(R"({"target":"upload","action":"stall","afterBytes":1000000,"seconds":1,"count":1})"));
        QElapsedTimer timer;
        timer.start();
        // A body too short to reach the stall leaves the rule for the next upload.
        QVERIFY(upload(*http, "2", "quick.txt", "short") != "no answer");
        // "short" is 5 bytes, so the upload ends before the stall point and must not be held up.
        QVERIFY(timer.elapsed() < 1000);
        std::string id = upload(*http, "2", "slow.bin", content);
        // The rule had a count of 1 and still applies here, which shows that the short upload did
        // not use it up.
        QVERIFY(timer.elapsed() >= 1000);
        QVERIFY2(id.find_first_not_of("0123456789") == std::string::npos, id.c_str());
        // Size and hash together show that the bytes before and after the pause were joined
        // without loss.
        QVERIFY(server.listing().contains(QByteArray::fromStdString("slow.bin  3145728  " + sha256Hex(content))));
    }

    void refuseForAWhile()
    {
        // This rule has no target, because it applies to the whole server and not to one kind of
        // request.
        QVERIFY(setFault(R"({"action":"refuse","seconds":1})"));
        QVERIFY(!callRemote(*http, "loginTest"));
        QVERIFY(!http->Get("/VXImagingClient.ports"));
        // Asks again with a new client each time until the server answers, for at most 10 seconds.
        // Waiting here also matters for the next test, whose init() must be able to reach the
        // server.
        QTRY_VERIFY_WITH_TIMEOUT(callRemote(*server.client(), "loginTest").has_value(), 10000);
    }

    void recording()
    {
        ServerProcess recorded;
        QString dir = recorded.tempPath("requests");
        QVERIFY(recorded.start({"--record", dir}));
        auto c = recorded.client();
        // The parameter holds a character of two bytes in UTF-8, so the later comparison of the
        // body also covers text outside ASCII.
        std::string envelope = callRemoteEnvelope("getVersion", {"caf\xc3\xa9"});
        QVERIFY(c->Post("/axis/services/StorageWebService?r=42", {{"SOAPAction", "\"\""}, {"X-Probe", "1"}}, envelope, "text/xml; charset=utf-8"));
        // The extra field goes after the fixed ones, and the check of the part names below expects
        // that order.
        upload(*c, "1", "rec.txt", "recorded content", {{"encryptPassword", "vxnetencAAAA", "", ""}});
        QVERIFY(c->Get("/VXImagingClient.ports"));
        // Sorting by name has to give the order in which the requests came, since read(0), read(1)
        // and read(2) are taken as the SOAP call, the upload and the GET.
        QStringList files = QDir(dir).entryList({"*.json"}, QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 3);
        auto read = [&](int i) {
            QFile f(dir + "/" + files[i]);
            f.open(QIODevice::ReadOnly);
            return QJsonDocument::fromJson(f.readAll()).object();
        };
        QJsonObject soap = read(0);
        QCOMPARE(soap["method"].toString(), QString("POST"));
        QCOMPARE(soap["path"].toString(), QString("/axis/services/StorageWebService"));
        QCOMPARE(soap["query"].toString(), QString("r=42"));
        QCOMPARE(soap["headers"].toObject()["SOAPAction"].toString(), QString("\"\""));
        QCOMPARE(soap["headers"].toObject()["X-Probe"].toString(), QString("1"));
        QCOMPARE(soap["body"].toString().toStdString(), envelope);
        QJsonArray parts = read(1)["parts"].toArray();
        QJsonObject file;
        QStringList names;
        for (const auto &p : parts) {
            names << p.toObject()["name"].toString();
            // The file part is kept aside while the names are gathered, because it is checked by
            // name, size and hash.
            if (p.toObject()["name"] == "Filedata") file = p.toObject();
        }
        QCOMPARE(names, (QStringList{"loginId", "password", "parentId", "fileName", "Filedata", "encryptPassword"}));
        QCOMPARE(file["fileName"].toString(), QString("rec.txt"));
        // "recorded content" is 8 + 1 + 7 = 16 bytes.
        QCOMPARE(file["size"].toInt(), 16);
        QCOMPARE(file["sha256"].toString().toStdString(), sha256Hex("recorded content"));
        QCOMPARE(read(2)["method"].toString(), QString("GET"));
    }

    void tls()
    {
        ServerProcess secure;
        QString certDir = secure.tempPath("cert");
        int code = -1;
        ServerProcess::run({"cert", "--out", certDir}, &code);
        QCOMPARE(code, 0);
        QVERIFY(secure.start({"--tls-cert", certDir + "/refserver.crt", "--tls-key", certDir + "/refserver.key"}));
        // Builds a client for the given host name. With trusted set, the server's own certificate
        // serves as the authority, which works because it is self-signed.
        auto client = [&](const std::string &host, bool trusted) {
            auto c = std::make_unique<httplib::Client>("https://" + host + ":" + std::to_string(secure.port()));
            if (trusted) c->set_ca_cert_path((certDir + "/refserver.crt").toStdString().c_str());
            // Verification is switched on explicitly, because the last check means something only
            // if an unknown certificate is refused.
            c->enable_server_certificate_verification(true);
            return c;
        };
        // This call uses the address and the next one the name localhost. The client checks the
        // host against the certificate, so it has to be valid for both.
        QCOMPARE(callRemote(*client("127.0.0.1", true), "loginTest").value_or("failed"), std::string("true"));
        QVERIFY(client("localhost", true)->Get("/VXImagingClient.ports"));
        QVERIFY(!client("127.0.0.1", false)->Get("/VXImagingClient.ports")); // self-signed: refused without it
    }

    void listingsAndPortsFile()
    {
        // The name contains markup, so the HTML page must escape it while the JSON listing gives
        // it back unchanged.
        std::string id = upload(*http, "1", "listed <b>.txt", "listed");
        QVERIFY(id.find_first_not_of("0123456789") == std::string::npos);
        auto page = http->Get("/");
        QVERIFY(page);
        QVERIFY(page->body.find("listed &lt;b&gt;.txt") != std::string::npos);
        QVERIFY(page->body.find(sha256Hex("listed")) != std::string::npos);
        QJsonObject json = QJsonDocument::fromJson(server.listing(true)).object();
        // The file was uploaded into folder 1, and the test expects that folder first in the list,
        // under the name Phone Backups.
        QJsonObject phone = json["folders"].toArray()[0].toObject();
        QCOMPARE(phone["name"].toString(), QString("Phone Backups"));
        bool found = false;
        // Earlier tests have left files in this folder too, so the loop looks for one entry where
        // both name and hash match.
        for (const auto &f : phone["files"].toArray())
            found = found || (f.toObject()["name"] == "listed <b>.txt" && f.toObject()["sha256"].toString().toStdString() == sha256Hex("listed"));
        QVERIFY(found);
        auto ports = http->Get("/VXImagingClient.ports");
        QVERIFY(ports);
        std::string port = std::to_string(server.port());
        // Both names get the port the server is really listening on, not the 0 it was started
        // with.
        QCOMPARE(ports->body, "Production:" + port + "\nTrial:" + port + "\n");
        // Running init on a folder in use must recognise it and report that, instead of setting it
        // up again.
        QVERIFY(ServerProcess::run({"init", "--data", server.dataDir()}).contains("already initialised"));
    }

    void sideBySideAndStop()
    {
        // Each ServerProcess has its own data folder and asks for port 0, so the two can run at
        // once.
        ServerProcess a, b;
        QVERIFY(a.start());
        QVERIFY(b.start());
        QVERIFY(a.port() != b.port());
        QVERIFY(callRemote(*a.client(), "loginTest"));
        QVERIFY(callRemote(*b.client(), "loginTest"));
        QCOMPARE(a.stop(), 0);
        // Stopping one server must end its service and leave the other answering.
        QVERIFY(!callRemote(*a.client(), "loginTest"));
        QVERIFY(callRemote(*b.client(), "loginTest"));
    }

    // SIGTERM ends the server within a short grace whatever its peers hold: kept-alive
    // connections between requests, an answer held back by a delay, an upload stopped mid-way.
    void stopsPromptlyWithConnectionsOpen_data()
    {
        QTest::addColumn<QString>("held");
        QTest::newRow("kept-alive connections") << "idle";
        QTest::newRow("an answer held back") << "delay";
        QTest::newRow("an upload stopped mid-way") << "stall";
    }
    void stopsPromptlyWithConnectionsOpen()
    {
        QFETCH(QString, held);
        ServerProcess stopping;
        QVERIFY(stopping.start({"--faults"}));
        auto control = stopping.client();
        std::vector<std::unique_ptr<httplib::Client>> peers;
        for (int i = 0; i < 4; ++i) {
            peers.push_back(stopping.client());
            peers.back()->set_keep_alive(true);
            // Each peer makes one complete call, so its connection is really open and idle when
            // the server is told to stop.
            QVERIFY(callRemote(*peers.back(), "loginTest"));
        }
        // Declared after stopping and peers, so it is destroyed first. A std::jthread joins when
        // destroyed, so the client it uses outlives it even when a check returns early.
        std::jthread request;
        if (held != "idle") {
            // The 60 seconds are far beyond the 4 allowed for stopping, so a server that waited
            // for the held request would fail the test.
            const std::string rule = held == "delay"
                ? R"({"target":"loginTest","action":"delay","seconds":60,"count":1})"
                : R"({"target":"upload","action":"stall","afterBytes":1000,"seconds":60,"count":1})";
            QVERIFY(control->Post("/_control/faults", rule, "application/json"));
            // The thread gets the bare client pointer and its own copy of held. The call has to
            // run beside the test, since it does not return while the server holds it.
            request = std::jthread([peer = peers.front().get(), held] {
                if (held == "delay")
                    callRemote(*peer, "loginTest");
                else
                    upload(*peer, "1", "big.bin", std::string(4 << 20, 'b'));
            });
            // The rule is used up once the request has reached it.
            QTRY_VERIFY(control->Get("/_control/faults")->body.find(held.toStdString()) == std::string::npos);
        }
        QElapsedTimer clock;
        clock.start();
        // stop() gives -1 when the process had to be killed, so 0 shows that the server ended by
        // itself after SIGTERM.
        QCOMPARE(stopping.stop(), 0);
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(tst_RefServerControl)
#include "tst_RefServerControl.moc"
