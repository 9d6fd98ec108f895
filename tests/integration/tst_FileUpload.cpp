/*
 * Uploads real files through FileUpload to a local reference server and compares what the client
 * reports with what the server holds. A test makes a file of known bytes, attaches an Outcome to
 * the upload before starting it, starts it with the form fields, and waits in the event loop until
 * a final signal arrives. It then checks the number of signals, the server's listing and, where
 * the form or the connection matters, the recorded requests. One server and one folder of files
 * serve the whole run: faults and recorded requests are cleared before each test, stored files are
 * not, so tests compare with a count taken beforehand. The HTTPS tests start servers of their own
 * and change the process-wide network settings, which they put back at the end.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "platform/FileUpload.h"
#include "platform/NetworkAccess.h"

namespace {

const QString DEMO_DIGEST = QStringLiteral("fe01ce2a7fbac8fafaed7c982a04e229"); // MD5 of "demo"
// Text because it is sent as a form field; storedFiles() turns it into a number to find the folder
// in the listing.
const QString PHONE_BACKUPS = QStringLiteral("1");

// The order of the fields is part of what is tested: uploadsByteForByte() expects them in the
// request exactly as listed here, followed by the file. The password field carries the MD5 digest,
// not the password itself, and a test can pass a wrong one.
FileUpload::Fields demoFields(const QString &fileName, const QString &digest = DEMO_DIGEST)
{
    return {{"loginId", "demo"}, {"password", digest}, {"parentId", PHONE_BACKUPS},
            {"fileName", fileName}};
}

// Bytes that differ from offset to offset, so a shifted or repeated block changes the digest.
QByteArray pattern(qint64 size, qint64 offset = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Each byte depends only on its place in the file, offset + i. Places 0, 1 and 2 give 0, 187
    // and 119: for place 1, 2654435761 shifted right by 13 is 324027, whose low byte is 187.
    // Blocks made one after the other with a rising offset therefore join up to the same bytes as
    // one large block.
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(((offset + i) * 2654435761u) >> 13);
    return bytes;
}

// The files of the "Phone Backups" folder in the server's listing.
QJsonArray storedFiles(const RefServer &server)
{
    // Asks the server anew on each call, so a count taken before an upload can be compared with
    // one taken after it.
    for (const QJsonValue folder : server.listing()[QStringLiteral("folders")].toArray()) {
        if (folder[QStringLiteral("id")].toInt() == PHONE_BACKUPS.toInt())
            return folder[QStringLiteral("files")].toArray();
    }
    // A listing without the folder counts as no files rather than as an error.
    return {};
}

// Records the signals of one upload. It must be created before upload() is called so that no
// signal is missed, and after the FileUpload object, so that it is destroyed first.
struct Outcome
{
    explicit Outcome(FileUpload &upload)
        : progress(&upload, &FileUpload::progress),
          completed(&upload, &FileUpload::completed),
          ioError(&upload, &FileUpload::ioError),
          cancelled(&upload, &FileUpload::cancelled)
    {
    }
    // Counts the three signals that can end a transfer. The tests wait for the first and then
    // check each kind by itself, so an upload that ends in two ways is noticed.
    qsizetype ends() const { return completed.size() + ioError.size() + cancelled.size(); }

    QSignalSpy progress;
    QSignalSpy completed;
    QSignalSpy ioError;
    QSignalSpy cancelled;
};

// A macro rather than a function, because QTRY_VERIFY leaves the function it stands in when it
// fails. Inside a helper it would end only the helper, and the test would go on without an
// outcome.
#define WAIT_FOR_END(outcome) QTRY_VERIFY_WITH_TIMEOUT((outcome).ends() > 0, 60000)

} // namespace

class TestFileUpload : public QObject
{
    Q_OBJECT

private:
    RefServer server;
    QTemporaryDir files;

    // Returns an empty path if the file cannot be opened or not every byte is taken. The file is
    // closed, and its buffer written out, when the function returns.
    QString makeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // Writes the same bytes as pattern(size) would give, but holds only one block of 1 MiB in
    // memory at a time.
    QString makeLargeFile(const QString &name, qint64 size)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        const qint64 chunk = 1 << 20;
        // The offset passed on keeps the pattern running across blocks, and qMin cuts the last
        // block to what is left. For 32 MiB that makes 32 full blocks.
        for (qint64 at = 0; at < size; at += chunk)
            file.write(pattern(qMin(chunk, size - at), at));
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        // Two folders, so that the HTTPS tests can write settings with a certificate without
        // touching the ones the other tests use.
        QVERIFY(QDir(files.path()).mkpath(QStringLiteral("settings")));
        QVERIFY(QDir(files.path()).mkpath(QStringLiteral("tls-settings")));
        OperatorSettingsFixture::install(files.filePath(QStringLiteral("settings")));
        RefServer::Options options;
        options.faults = true;
        options.record = true;
        QVERIFY(server.start(options));
    }

    // Clearing the recorded requests lets a test expect exactly one request, its own.
    void init()
    {
        QVERIFY(server.clearFaults());
        server.clearRecordedRequests();
    }

    void uploadsByteForByte_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("digest"); // whether the SHA-256 of the bytes sent is taken
        // With no bytes to send, the form must still be complete and the server must store a file
        // of size 0.
        QTest::newRow("empty file") << QStringLiteral("empty.txt") << qint64(0) << true;
        QTest::newRow("small file") << QStringLiteral("note.txt") << qint64(10) << true;
        // 3145735 bytes: the odd 7 make sure the last block is not a full one.
        QTest::newRow("several megabytes") << QStringLiteral("photo.jpg") << qint64(3 * 1024 * 1024 + 7) << true;
        QTest::newRow("several megabytes, no digest taken")
            << QStringLiteral("video.mp4") << qint64(3 * 1024 * 1024 + 7) << false;
        QTest::newRow("non-ASCII name") << QStringLiteral("Résumé été 写真.pdf") << qint64(1000) << true;
        QTest::newRow("markup characters") << QStringLiteral("a&b's <c>.jpg") << qint64(100) << true;
        QTest::newRow("quote in the name") << QStringLiteral("say \"hi\".txt") << qint64(100) << true;
    }

    void uploadsByteForByte()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, digest);
        const QByteArray bytes = pattern(size);
        const QString path = makeFile(name, bytes);
        QVERIFY(!path.isEmpty());
        // Files of earlier rows are still on the server, so the check is for one more, not for a
        // fixed number.
        const qsizetype filesBefore = storedFiles(server).size();

        // The braces matter: with parentheses, C++ would read the line as the declaration of a
        // function named upload.
        FileUpload upload{FileHandle(path)};
        // Set before the start, so that the digest covers the bytes from the first one on.
        upload.setSentDigestTaken(digest);
        Outcome outcome(upload);
        QVERIFY2(upload.upload(QUrl(server.servletUrl()), demoFields(name)),
                 qPrintable(upload.errorString()));
        // upload() only starts the transfer. The outcome comes later through the event loop, so
        // the object is still running here.
        QVERIFY(upload.isRunning());
        WAIT_FOR_END(outcome);
        QCOMPARE(outcome.ioError.size(), 0);
        QCOMPARE(outcome.completed.size(), 1);
        QVERIFY(!upload.isRunning());
        QVERIFY(!upload.changedSinceStart());
        QCOMPARE(upload.startSize(), size);

        // The answer is the new file's id; the server holds the same bytes under the same name.
        const QString answer = outcome.completed.at(0).at(0).toString();
        // The signal carries the answer text first and the HTTP status second.
        QCOMPARE(outcome.completed.at(0).at(1).toInt(), 200);
        const QJsonArray stored = storedFiles(server);
        QCOMPARE(stored.size(), filesBefore + 1);
        // Relies on the server listing its newest file last.
        const QJsonObject file = stored.last().toObject();
        QCOMPARE(QString::number(file[QStringLiteral("id")].toInt()), answer);
        QCOMPARE(file[QStringLiteral("name")].toString(), name);
        QCOMPARE(file[QStringLiteral("size")].toInteger(), size);
        QCOMPARE(file[QStringLiteral("sha256")].toString(),
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        // What the client says it sent is what the server holds.
        QCOMPARE(upload.sentSha256(), digest ? file[QStringLiteral("sha256")].toString() : QString());

        // The form: the fields in the order given, then the file part.
        const QList<QJsonObject> requests = server.recordedRequests();
        // Exactly one request: the file was not sent a second time behind the caller's back.
        QCOMPARE(requests.size(), 1);
        const QJsonArray parts = requests.first()[QStringLiteral("parts")].toArray();
        QStringList names;
        for (const QJsonValue part : parts)
            names.append(part[QStringLiteral("name")].toString());
        QCOMPARE(names, (QStringList{"loginId", "password", "parentId", "fileName", "Filedata"}));
        // Index 3 is the fileName field and index 4 the file part, as the comparison above has
        // just confirmed.
        QCOMPARE(parts.at(3)[QStringLiteral("text")].toString(), name);
        // A quote cannot stand unchanged inside the quoted file name of a part header. For that
        // row the name is checked through the form field and the server's listing instead.
        if (!name.contains(QLatin1Char('"')))
            QCOMPARE(parts.at(4)[QStringLiteral("fileName")].toString(), name);

        // Progress counts the file's bytes and ends at its size.
        if (size > 0) {
            QVERIFY(!outcome.progress.isEmpty());
            qint64 previous = 0;
            for (const QList<QVariant> &event : std::as_const(outcome.progress)) {
                // Equal values may follow each other, but the count must not go back. The total is
                // the size of the file alone, without the form around it, so the last value can
                // match the size exactly.
                QVERIFY(event.at(0).toLongLong() >= previous);
                previous = event.at(0).toLongLong();
                QCOMPARE(event.at(1).toLongLong(), size);
            }
            QCOMPARE(previous, size);
        }
    }

    // The rows draw the line between the two outcomes. A text answered with status 200 completes
    // the upload even if it reports an error, and the caller has to examine it; another status or
    // a lost connection ends in ioError.
    void serverAnswers_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("completes");
        QTest::addColumn<QString>("expected"); // in the answer text or the error text

        QTest::newRow("wrong password: an error text, for the caller's result check")
            << QJsonObject() << QStringLiteral("00000000000000000000000000000000") << true
            << QStringLiteral("An error occurred on the server");
        QTest::newRow("injected error text")
            << QJsonObject{{"target", "uploadFile"}, {"action", "error"},
                           {"text", "java.lang.Exception: the folder 'axis' could not be found."}}
            << DEMO_DIGEST << true << QStringLiteral("could not be found");
        QTest::newRow("HTTP 500 is not a confirmation")
            << QJsonObject{{"target", "uploadFile"}, {"action", "soapFault"}, {"text", "broken"}}
            << DEMO_DIGEST << false << QStringLiteral("HTTP 500");
        // The text looks like the id of a stored file, so a client that went by the text and not
        // by the status would take it for success.
        QTest::newRow("a redirection is not a confirmation, and is not followed")
            << QJsonObject{{"target", "uploadFile"}, {"action", "error"}, {"status", 302}, {"text", "4711"}}
            << DEMO_DIGEST << false << QStringLiteral("HTTP 302");
        // No particular wording is expected here, only that there is some error text.
        QTest::newRow("connection closed unanswered")
            << QJsonObject{{"target", "uploadFile"}, {"action", "close"}} << DEMO_DIGEST << false
            << QString();
    }

    void serverAnswers()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, digest);
        QFETCH(bool, completes);
        QFETCH(QString, expected);
        // The wrong password needs no injected fault: the server turns it down by itself.
        if (!fault.isEmpty())
            QVERIFY(server.fault(fault));
        const QString path = makeFile(QStringLiteral("refused.txt"), pattern(5000));
        const qsizetype filesBefore = storedFiles(server).size();

        FileUpload upload{FileHandle(path)};
        Outcome outcome(upload);
        QVERIFY(upload.upload(QUrl(server.servletUrl()),
                              demoFields(QStringLiteral("refused.txt"), digest)));
        WAIT_FOR_END(outcome);
        QCOMPARE(outcome.completed.size(), completes ? 1 : 0);
        QCOMPARE(outcome.ioError.size(), completes ? 0 : 1);
        // Reading the first entry is possible because the two counts above have shown that the
        // chosen signal arrived.
        const QString text = completes ? outcome.completed.at(0).at(0).toString()
                                       : outcome.ioError.at(0).at(0).toString();
        QVERIFY2(text.contains(expected), qPrintable(text));
        QVERIFY(!text.isEmpty());
        // Error texts may end up before a user or in a log, so the password digest must not appear
        // in them.
        QVERIFY(!text.contains(DEMO_DIGEST));
        QCOMPARE(storedFiles(server).size(), filesBefore);
    }

    void refusedConnection()
    {
        // A port that was free a moment ago: nothing listens on it.
        QTcpServer probe;
        // Without a port number the system chooses a free one, which becomes unused again when
        // probe is closed.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();

        FileUpload upload{FileHandle(makeFile(QStringLiteral("a.txt"), "abc"))};
        Outcome outcome(upload);
        QVERIFY(upload.upload(QUrl(QStringLiteral("http://127.0.0.1:%1/axis/StorageServlet").arg(port)),
                              demoFields(QStringLiteral("a.txt"))));
        WAIT_FOR_END(outcome);
        QCOMPARE(outcome.ioError.size(), 1);
        QVERIFY(!outcome.ioError.at(0).at(0).toString().isEmpty());
        QCOMPARE(outcome.completed.size(), 0);
    }

    void cancelStopsTheTransfer()
    {
        // The server stops reading after 64 KiB for a second: the transfer is under way.
        QVERIFY(server.fault({{"target", "upload"}, {"action", "stall"}, {"afterBytes", 65536},
                              {"seconds", 1}}));
        const qsizetype filesBefore = storedFiles(server).size();
        // 32 MiB is 512 times the 64 KiB after which the server stops reading, so the transfer
        // cannot be over before it is cancelled.
        FileUpload upload{FileHandle(makeLargeFile(QStringLiteral("large.bin"), 32 << 20))};
        Outcome outcome(upload);
        QVERIFY(upload.upload(QUrl(server.servletUrl()), demoFields(QStringLiteral("large.bin"))));
        // Cancelling before the first progress signal would not show that a transfer under way can
        // be stopped.
        QTRY_VERIFY_WITH_TIMEOUT(!outcome.progress.isEmpty(), 30000);

        upload.cancel();
        // Checked without waiting: cancel() emits its signal before it returns, and the object can
        // be used again at once.
        QCOMPARE(outcome.cancelled.size(), 1);
        QVERIFY(!upload.isRunning());
        upload.cancel(); // nothing runs: no second signal
        QCOMPARE(outcome.cancelled.size(), 1);

        // Once the server has given up on the broken request, nothing was stored and no other
        // outcome arrived.
        QTRY_VERIFY_WITH_TIMEOUT(server.recordedRequests().size() == 1, 30000);
        QCOMPARE(storedFiles(server).size(), filesBefore);
        QCOMPARE(outcome.completed.size() + outcome.ioError.size(), 0);
    }

    void fileShortenedWhileUploading()
    {
        QVERIFY(server.fault({{"target", "upload"}, {"action", "stall"}, {"afterBytes", 65536},
                              {"seconds", 1}}));
        // 64 MiB, so that most of the file is still unread when it is cut down to 1 KiB during the
        // server's pause.
        const QString path = makeLargeFile(QStringLiteral("growing.log"), 64 << 20);
        const qsizetype filesBefore = storedFiles(server).size();
        FileUpload upload{FileHandle(path)};
        Outcome outcome(upload);
        QVERIFY(upload.upload(QUrl(server.servletUrl()), demoFields(QStringLiteral("growing.log"))));
        QTRY_VERIFY_WITH_TIMEOUT(!outcome.progress.isEmpty(), 30000);

        QVERIFY(QFile::resize(path, 1024));
        // The change is noticed on request, even before the transfer itself has failed over it.
        QVERIFY(upload.changedSinceStart());
        WAIT_FOR_END(outcome);
        QCOMPARE(outcome.ioError.size(), 1);
        // The error text has to name the change of the file as the reason, not just a broken
        // connection.
        QVERIFY(outcome.ioError.at(0).at(0).toString().contains(QStringLiteral("changed")));
        // startSize() stays at the 67108864 bytes found at the start; it does not follow the file
        // down to 1024.
        QCOMPARE(upload.startSize(), qint64(64 << 20));
        QTRY_VERIFY_WITH_TIMEOUT(server.recordedRequests().size() == 1, 30000);
        QCOMPARE(storedFiles(server).size(), filesBefore);
    }

    void restartReplacesTheRunningTransfer()
    {
        // The first transfer may or may not have reached the server when it is dropped; what
        // counts is that its outcome never reaches the caller.
        const QString path = makeFile(QStringLiteral("twice.txt"), pattern(2000));
        FileUpload upload{FileHandle(path)};
        Outcome outcome(upload);
        QVERIFY(upload.upload(QUrl(server.servletUrl()), demoFields(QStringLiteral("twice.txt"))));
        // The second start drops the first transfer silently: the caller gets neither a cancelled
        // nor an ioError signal for it, just one completed in the end.
        QVERIFY(upload.upload(QUrl(server.servletUrl()), demoFields(QStringLiteral("twice.txt"))));
        WAIT_FOR_END(outcome);
        QCOMPARE(outcome.completed.size(), 1);
        QCOMPARE(outcome.ioError.size() + outcome.cancelled.size(), 0);
        const QString answer = outcome.completed.at(0).at(0).toString();
        // The first transfer may have left a file of the same name, so neither the number of files
        // nor the last entry is reliable. The file is looked up by the id in the answer together
        // with its name.
        bool stored = false;
        for (const QJsonValue file : storedFiles(server)) {
            stored = stored
                     || (QString::number(file[QStringLiteral("id")].toInt()) == answer
                         && file[QStringLiteral("name")].toString() == QLatin1String("twice.txt"));
        }
        QVERIFY(stored);
    }

    // A row without an address uses the real server's, so only the file can be the reason for the
    // refusal. The rows with an address use a file that exists.
    void refusesToStart_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("url");
        QTest::newRow("missing file") << QStringLiteral("missing.txt") << QString();
        QTest::newRow("a folder") << QStringLiteral("folder") << QString();
        QTest::newRow("not http") << QStringLiteral("present.txt")
                                  << QStringLiteral("ftp://127.0.0.1/axis/StorageServlet");
        QTest::newRow("no address") << QStringLiteral("present.txt") << QStringLiteral("servlet");
    }

    void refusesToStart()
    {
        QFETCH(QString, file);
        QFETCH(QString, url);
        QVERIFY(QDir(files.path()).mkpath(QStringLiteral("folder")));
        // The files are made again for each row; only missing.txt must not exist, so no test may
        // create a file of that name.
        makeFile(QStringLiteral("present.txt"), "x");
        FileUpload upload{FileHandle(files.filePath(file))};
        Outcome outcome(upload);
        // A refused start is reported by the return value and errorString() alone, not by a
        // signal.
        QVERIFY(!upload.upload(QUrl(url.isEmpty() ? server.servletUrl() : url),
                               demoFields(file)));
        QVERIFY(!upload.errorString().isEmpty());
        QVERIFY(!upload.isRunning());
        // Gives a signal that was queued during the refused start the chance to arrive, so that
        // the count of zero means something.
        QCoreApplication::processEvents();
        QCOMPARE(outcome.ends(), 0);
    }

    void httpsWithTheOperatorsCertificate()
    {
        RefServer secure;
        RefServer::Options options;
        options.tls = true;
        QVERIFY(secure.start(options));
        const QString path = makeFile(QStringLiteral("secure.txt"), pattern(4000));
        const QString settings = files.filePath(QStringLiteral("tls-settings"));

        // Same server and same file both times; only the certificate setting differs, so it alone
        // decides between ioError and completed.
        for (const bool trusted : {false, true}) {
            OperatorSettingsFixture::install(
                settings, {{"trustedCertificates", trusted ? secure.certificateFile() : QString()}});
            // Must come after the settings are written and before the upload starts, otherwise the
            // upload would still run with the previous ones.
            NetworkAccess::reload();
            FileUpload upload{FileHandle(path)};
            Outcome outcome(upload);
            QVERIFY(upload.upload(QUrl(secure.servletUrl()), demoFields(QStringLiteral("secure.txt"))));
            WAIT_FOR_END(outcome);
            QCOMPARE(outcome.completed.size(), trusted ? 1 : 0);
            QCOMPARE(outcome.ioError.size(), trusted ? 0 : 1);
        }
        // The network settings hold for the whole process, so the tests that follow need the plain
        // ones back.
        OperatorSettingsFixture::install(files.filePath(QStringLiteral("settings")));
        NetworkAccess::reload();
    }

    // A certificate the client trusts, but made out to another host: the upload is refused
    // before anything of the file goes out.
    void httpsRefusesACertificateForAnotherHost()
    {
        const QString certificate = files.filePath(QStringLiteral("other.crt"));
        const QString key = files.filePath(QStringLiteral("other.key"));
        // Needs the openssl program on the machine; execute() waits for it and returns its exit
        // code. The certificate is self-signed, so the same file can serve as the server's
        // certificate and as the one the client is told to accept. -nodes leaves the key without a
        // passphrase that someone would have to type.
        QCOMPARE(QProcess::execute(QStringLiteral("openssl"),
                                   {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                    "/CN=other.example", "-addext", "subjectAltName=DNS:other.example",
                                    "-keyout", key, "-out", certificate}),
                 0);
        RefServer secure;
        RefServer::Options options;
        options.record = true;
        options.extraArgs = {"--tls-cert", certificate, "--tls-key", key};
        QVERIFY(secure.start(options));
        // With the certificate itself accepted, the host name is the only thing left that can
        // fail: it is made out to other.example, while the upload goes to 127.0.0.1.
        OperatorSettingsFixture::install(files.filePath(QStringLiteral("tls-settings")),
                                         {{"trustedCertificates", certificate}});
        NetworkAccess::reload();
        const QString path = makeFile(QStringLiteral("misnamed.txt"), pattern(4000));
        FileUpload upload{FileHandle(path)};
        Outcome outcome(upload);
        QVERIFY(upload.upload(QUrl(QStringLiteral("https://127.0.0.1:%1/axis/StorageServlet").arg(secure.port())),
                              demoFields(QStringLiteral("misnamed.txt"))));
        WAIT_FOR_END(outcome);
        // The settings go back before the checks, because a failing check leaves the function and
        // would hand the changed settings on to later tests.
        OperatorSettingsFixture::install(files.filePath(QStringLiteral("settings")));
        NetworkAccess::reload();
        QCOMPARE(outcome.completed.size(), 0);
        QCOMPARE(outcome.ioError.size(), 1);
        // The second value of ioError is the HTTP status; 0 means that no answer came at all.
        QCOMPARE(outcome.ioError.at(0).at(1).toInt(), 0);
        // The server has recorded no request, so the connection ended before the form, with the
        // login and the file, was sent.
        QVERIFY(secure.recordedRequests().isEmpty());
    }
};

// Runs the tests with an event loop but without a graphical interface, which is enough for the
// network and for the waiting macros.
QTEST_GUILESS_MAIN(TestFileUpload)
#include "tst_FileUpload.moc"
