// Uploads beyond an account's quota or below the disk's free-space floor are refused with a
// clear answer, through the servlet (whatever the order of the form) and through saveFile,
// and leave nothing stored.
#include "ServerProcess.h"

#include <QtTest>

#include <QDir>

#include <csignal>

namespace {

// One MiB (1048576 bytes) of filler, built once: uploadRequest passes it to pieces as the repeated
// chunk, and saveFileEnvelope appends it.
const std::string kMiB(size_t(1) << 20, 'q');

// A raw multipart upload of MEBIBYTES MiB into folder 1 as demo, its login fields before the
// file part or after it, sent piece by piece so that an early answer is read.
std::function<std::string()> uploadRequest(size_t mebibytes, bool loginFirst)
{
    const std::string boundary = "roomBoundary";
    // Each field ends in CRLF, so the "--boundary" that follows starts on a new line, as multipart
    // requires.
    auto field = [&](const std::string &name, const std::string &value) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    const std::string login = field("loginId", "demo") + field("password", kDemoDigest);
    // The head stops right after the blank line of the file part, so the filler that follows is
    // the file's content. The CRLF that opens the tail ends that content and isn't counted as part
    // of the file.
    const std::string head = (loginFirst ? login : std::string()) + field("parentId", "1") + field("fileName", "room.bin") + "--"
                             + boundary + "\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"room.bin\"\r\n\r\n";
    const std::string tail = "\r\n" + (loginFirst ? std::string() : login) + "--" + boundary + "--\r\n";
    // Content-Length covers the body only: head, filler and tail, without the HTTP header lines.
    // For 4 MiB the filler adds 4194304 bytes. Any change to head or tail has to go through this
    // sum.
    const size_t length = head.size() + mebibytes * kMiB.size() + tail.size();
    const std::string start = "POST /axis/StorageServlet HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                              "Content-Type: multipart/form-data; boundary=" + boundary + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + head;
    return pieces(start, kMiB, mebibytes, tail);
}

std::string saveFileEnvelope(size_t mebibytes)
{
    std::string content;
    for (size_t i = 0; i < mebibytes; ++i) content += kMiB;
    return std::string("<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>")
           + "<s:saveFile xmlns:s=\"" + kStorageNs + "\"><loginId>demo</loginId><password>" + kDemoDigest
           + "</password><id/><name>room.bin</name><parentContainerId>1</parentContainerId><bytes>" + base64(content)
           + "</bytes></s:saveFile></e:Body></e:Envelope>";
}

} // namespace

class tst_RefServerStorageRoom : public QObject {
    Q_OBJECT

private slots:
    // A refusing server may close the connection while the test is still writing. The default
    // action of SIGPIPE would then end the whole test process.
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }

    void uploadsNeedRoom_data()
    {
        QTest::addColumn<QStringList>("settings"); // key=value
        QTest::addColumn<int>("storedBefore");     // MiB demo uploaded first
        QTest::addColumn<QString>("path");         // servlet, servlet file first, saveFile
        QTest::addColumn<int>("mebibytes");
        QTest::addColumn<QString>("refusal");      // "" when the upload is stored
        // 3145728 is 3 * 1048576, so 2 MiB fits and 4 MiB does not. The number is repeated in
        // overQuota and has to change with it.
        const QStringList quota3{"accountQuotaBytes=3145728"};
        // 10^17 bytes, about 100 petabytes: far more than a test machine has free, so even 1 MiB
        // is below the floor.
        const QStringList fullDisk{"minFreeDiskBytes=100000000000000000"};
        const QString overQuota = "quota of 3145728 bytes would be exceeded";
        const QString diskFull = "disk is full";
        QTest::newRow("no quota unless set") << QStringList{} << 0 << "servlet" << 4 << "";
        QTest::newRow("within the quota") << quota3 << 0 << "servlet" << 2 << "";
        QTest::newRow("over the quota") << quota3 << 0 << "servlet" << 4 << overQuota;
        QTest::newRow("over the quota, the file part first") << quota3 << 0 << "servlet file first" << 4 << overQuota;
        // Either 2 MiB file fits alone; together they make 4 MiB against 3, so this row fails
        // unless stored bytes are counted.
        QTest::newRow("over the quota with what is stored") << quota3 << 2 << "servlet" << 2 << overQuota;
        // The one row that reaches the 32 MiB threshold at which the test also checks how early
        // the answer came.
        QTest::newRow("far over the quota, cut off while sent") << quota3 << 0 << "servlet" << 64 << overQuota;
        QTest::newRow("over the quota through saveFile") << quota3 << 0 << "saveFile" << 4 << overQuota;
        QTest::newRow("below the free-disk floor") << fullDisk << 0 << "servlet" << 1 << diskFull;
        QTest::newRow("below the floor, the file part first") << fullDisk << 0 << "servlet file first" << 1 << diskFull;
        QTest::newRow("below the floor through saveFile") << fullDisk << 0 << "saveFile" << 1 << diskFull;
        QTest::newRow("the floor turned off") << QStringList{"minFreeDiskBytes=0"} << 0 << "servlet" << 1 << "";
    }

    void uploadsNeedRoom()
    {
        QFETCH(QStringList, settings);
        QFETCH(int, storedBefore);
        QFETCH(QString, path);
        QFETCH(int, mebibytes);
        QFETCH(QString, refusal);
        ServerProcess server;
        QVERIFY(server.start());
        if (storedBefore) {
            // Stored before the settings are applied, so this file isn't measured against them. An
            // answer made of digits only is taken as the new file's id.
            const std::string id = upload(*server.client(), "1", "before.bin", std::string(size_t(storedBefore) << 20, 'b'));
            QVERIFY2(id.find_first_not_of("0123456789") == std::string::npos, id.c_str());
        }
        for (const QString &s : settings) {
            int code = -1;
            // Splits at the first "=": "minFreeDiskBytes=0" gives the key "minFreeDiskBytes" and
            // the value "0". The server is already running at this point.
            ServerProcess::run({"set", "--data", server.dataDir(), s.section('=', 0, 0), s.section('=', 1)}, &code);
            QCOMPARE(code, 0);
        }
        // Both snapshots are taken after the earlier upload, so a later difference can only come
        // from the upload under test. Hidden files are included to catch leftovers with a dot
        // name.
        const QDir blobs(server.dataDir() + "/blobs");
        const QStringList blobsBefore = blobs.entryList(QDir::Files | QDir::Hidden);
        const QByteArray listingBefore = server.listing();

        std::string answer;
        if (path == "saveFile") {
            auto res = postSoap(*server.client(), saveFileEnvelope(size_t(mebibytes)));
            QVERIFY(res);
            // Without a saveFileReturn element, as in a fault, the whole body is kept so that the
            // refusal text can still be searched in it.
            answer = elementText(res->body, "saveFileReturn").value_or(res->body);
        } else {
            size_t sentBeforeAnswer = 0;
            const std::string reply = streamExchange(server.port(), uploadRequest(size_t(mebibytes), path == "servlet"), "127.0.0.1",
                                                     &sentBeforeAnswer);
            const size_t bodyStart = reply.find("\r\n\r\n");
            QVERIFY2(bodyStart != std::string::npos, reply.c_str());
            answer = reply.substr(bodyStart + 4);
            // rfind with position 0 is a prefix test: the reply has to begin with status 507,
            // Insufficient Storage.
            if (!refusal.isEmpty()) QVERIFY2(reply.rfind("HTTP/1.1 507", 0) == 0, reply.c_str());
            // A large upload is refused as soon as it passes the quota, not once it is all read.
            if (!refusal.isEmpty() && mebibytes >= 32) QVERIFY2(sentBeforeAnswer < (size_t(mebibytes) << 19), QByteArray::number(qulonglong(sentBeforeAnswer)));
        }
        // An accepted upload answers with a numeric id. The return skips the comparisons below,
        // which hold only when nothing was stored.
        if (refusal.isEmpty()) {
            QVERIFY2(answer.find_first_not_of("0123456789") == std::string::npos, answer.c_str());
            QVERIFY(server.listing().contains("room.bin"));
            return;
        }
        QVERIFY2(QString::fromStdString(answer).contains(refusal), answer.c_str());
        QCOMPARE(blobs.entryList(QDir::Files | QDir::Hidden), blobsBefore);
        QCOMPARE(server.listing(), listingBefore);
    }
};

// Runs without a GUI application, so no display is needed. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(tst_RefServerStorageRoom)
#include "tst_RefServerStorageRoom.moc"
