/*
 * Runs the upload and call queue of DataSource against a real local HTTP server and checks the
 * outcome from both ends: the signals, counts and status texts on the client, and the requests and
 * files the server recorded. All tests share one server, one canvas and one DataSource, set up
 * once before the first of them. Before each test or data row, the login, timings, faults and
 * records are put back, and afterwards the queue is emptied before the transfers it points to are
 * destroyed. A typical test injects a fault, creates random files, queues them and lets the event
 * loop run until the expected signal arrives. Nothing is sent before that loop runs, so the queue
 * can be inspected right after the calls that fill it.
 */
#include <QTest>

#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "TemporaryStorageHost.h"
#include "access/DataSource.h"
#include "base/Log.h"
#include "base/StatusLineService.h"
#include "platform/FileUpload.h"
#include "security/EncryptionUtility.h"
#include "window/MainCanvas.h"
#include "tabs/StatusLine.h"
#include "tabs/VXBackupCaptureView.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Given as the login's password and expected unchanged in the password field of the uploads, even
// in the row that turns net encryption on.
const QString DIGEST = QStringLiteral("fe01ce2a7fbac8fafaed7c982a04e229"); // MD5 of "demo"
const QString BACKUP_FOLDER = QStringLiteral("1");

using FormFields = QMap<QString, QString>;
using Operation = std::function<void(DataSource &, FileUpload *, const QString &fileId)>;

// The recorded text fields and the file part of one multipart request.
struct Form
{
    // Kept as a map, so the order of the parts is not compared, and of two parts with the same
    // name the later text stays.
    QMap<QString, QString> fields;
    QString fileField;
    QString fileName;
    // Stays -1 when the request had no file part, which keeps that case apart from an empty file
    // of size 0.
    qint64 size = -1;
    QString sha256;
};

// An object without parts, such as the one QList::value returns for an index past the end, gives
// an untouched Form. A test that finds no recorded request therefore fails on its comparison
// instead of crashing.
Form formOf(const QJsonObject &request)
{
    Form form;
    for (const QJsonValue &value : request.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject part = value.toObject();
        // The presence of a hash is what marks a part as the file; each part without one is taken
        // as a text field.
        if (part.contains(QStringLiteral("sha256"))) {
            form.fileField = part.value(QStringLiteral("name")).toString();
            form.fileName = part.value(QStringLiteral("fileName")).toString();
            form.size = part.value(QStringLiteral("size")).toInteger();
            form.sha256 = part.value(QStringLiteral("sha256")).toString();
        } else {
            form.fields.insert(part.value(QStringLiteral("name")).toString(),
                               part.value(QStringLiteral("text")).toString());
        }
    }
    return form;
}

// The SHA-256 of every file in a listing, at any depth.
QSet<QString> storedHashes(const QJsonObject &folder)
{
    // Being a set, this shows that some content is stored but not how many copies of it there are.
    // The random bytes of the test files tie a hash to one file, except for empty files, which all
    // share the same hash.
    QSet<QString> hashes;
    for (const QJsonValue &file : folder.value(QStringLiteral("files")).toArray())
        hashes.insert(file.toObject().value(QStringLiteral("sha256")).toString());
    for (const QJsonValue &inner : folder.value(QStringLiteral("folders")).toArray())
        hashes.unite(storedHashes(inner.toObject()));
    return hashes;
}

} // namespace

// Lets a std::function be a test data column. It stands outside the anonymous namespace because
// the macro specializes a Qt template.
Q_DECLARE_METATYPE(Operation)

// The request queue and the servlet uploads against refserver over real HTTP.
class TestUploadQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A temporary folder that could not be created stops the run here rather than showing up
        // later as odd upload failures.
        QVERIFY(m_settings.isValid() && m_files.isValid());
        RefServer::Options options;
        options.faults = true;
        options.record = true;
        // The settings go in before the server starts, because the server is started with the path
        // that install returns.
        options.configPath = OperatorSettingsFixture::install(m_settings.path());
        QVERIFY(m_server.start(options));
        m_canvas = std::make_unique<MainCanvas>(MainCanvas::Start::ProfileOnly);
        // The listener captures this, so cleanupTestCase has to take it off before the test object
        // goes away.
        StatusLine::setChangeListener([this](const QString &text) { m_status.append(text); });
        // Every progress text is followed here, not the few a person would see.
        StatusLineService::setFrequentInterval(0);
        m_source = DataSource::getInstance();
        // The port can be asked for only once the server is running, so the address is set after
        // start().
        m_source->setServerNameAndProtocol(QString::number(m_server.port()), m_server.host(),
                                           QStringLiteral("http"));
        // The new address is the home server (saves are refused anywhere else).
        m_source->setRemoteStorageEngineURLs({});
    }

    // Runs before each data row as well as before each plain test, so shortened timings,
    // switched-on encryption or a logout in one test do not reach the next.
    void init()
    {
        m_source->setLoginIdAndPassword(QStringLiteral("demo"), DIGEST);
        m_source->setNetEncryptionEnabled(false);
        m_source->setUploadTimings(DataSource::STALL_INTERVAL, DataSource::RETRY_PAUSE);
        // The give-up setting is in seconds while the outage timings are in milliseconds, hence
        // the factor 1000.
        m_source->setOutageTimings(OutageState::FIRST_PAUSE_MS, OutageState::LONGEST_PAUSE_MS,
                                   OperatorSettings::DEFAULT_OUTAGE_GIVE_UP * 1000);
        m_server.clearFaults();
        m_server.clearRecordedRequests();
        m_status.clear();
        Log::clear();
    }

    void cleanup()
    {
        // The order matters: the queue holds plain pointers to transfers owned by m_uploads, so it
        // is emptied before they are destroyed. This runs after a failed test too, when entries
        // may still be waiting.
        m_source->setQueueStopped(false);
        m_source->clearQueue();
        m_uploads.clear();
    }

    void cleanupTestCase()
    {
        StatusLine::setChangeListener({});
        m_canvas.reset();
        OperatorSettingsFixture::uninstall();
    }

    // Three files handed over at once go one after another, in order, each starting only when
    // the one before it has completed, with the exact form and their bytes intact.
    void queuedFilesGoOneAtATimeInOrder()
    {
        // 300 KiB is no whole number of the 64 KiB chunks makeUpload writes, 0 is the empty file,
        // and the last size ends in a chunk of just 7 bytes.
        const QList<qint64> sizes{300 * 1024, 0, 2 * 1024 * 1024 + 7};
        QStringList events;
        for (int i = 0; i < sizes.size(); ++i) {
            // The space and the markup characters in the name must reach the form unescaped; the
            // expected fields below hold the same text.
            FileUpload *upload = makeUpload(QStringLiteral("file %1 <&>.bin").arg(i), sizes[i]);
            // The signals are connected before the file is queued, so no event can be missed. The
            // loop index is captured by value because each handler outlives its pass.
            connect(upload, &FileUpload::progress, this,
                    [&events, i] { events.append(QStringLiteral("progress %1").arg(i)); });
            connect(upload, &FileUpload::completed, this,
                    [&events, i] { events.append(QStringLiteral("done %1").arg(i)); });
            m_source->uploadFile(upload, BACKUP_FOLDER, QString(), i, true);
        }
        // The event loop has not run since the files were queued, so all three are still there,
        // and just the first is marked ready.
        QCOMPARE(m_source->getQueueCallCount(), 3);
        QVERIFY(m_source->queue().at(0).ready);
        QVERIFY(!m_source->queue().at(1).ready);
        QVERIFY(!m_source->queue().at(2).ready);

        QTRY_COMPARE_WITH_TIMEOUT(m_source->getQueueCallCount(), 0, 20000);
        // Waited for separately, so the test does not depend on whether the queue empties before
        // or after the last completion is signalled.
        QTRY_COMPARE(events.count(QStringLiteral("done 2")), 1);
        for (int i = 0; i < sizes.size(); ++i) {
            QCOMPARE(events.count(QStringLiteral("done %1").arg(i)), 1);
            if (i > 0) {
                // With the events "progress 0, done 0, progress 1, done 1" the check for i = 1
                // compares 1 < 2. If file i had reported no progress at all, indexOf would give -1
                // and the check would fail as well.
                QVERIFY2(events.lastIndexOf(QStringLiteral("done %1").arg(i - 1))
                             < events.indexOf(QStringLiteral("progress %1").arg(i)),
                         qPrintable(events.join(QLatin1Char(','))));
            }
        }

        const QList<QJsonObject> requests = m_server.recordedRequests();
        QCOMPARE(requests.size(), 3);
        for (int i = 0; i < sizes.size(); ++i) {
            QCOMPARE(requests[i].value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
            QCOMPARE(requests[i].value(QStringLiteral("path")).toString(),
                     QStringLiteral("/axis/StorageServlet"));
            const Form form = formOf(requests[i]);
            const QString name = QStringLiteral("file %1 <&>.bin").arg(i);
            // The whole map is compared, so an extra field fails the test just as a missing one
            // does. No encryptPassword is expected, since these files were queued without a pass
            // phrase.
            const QMap<QString, QString> expected{{QStringLiteral("loginId"), QStringLiteral("demo")},
                                                  {QStringLiteral("password"), DIGEST},
                                                  {QStringLiteral("parentId"), BACKUP_FOLDER},
                                                  {QStringLiteral("fileName"), name}};
            QCOMPARE(form.fields, expected);
            QCOMPARE(form.fileField, QStringLiteral("Filedata"));
            QCOMPARE(form.fileName, name);
            QCOMPARE(form.size, sizes[i]);
            QCOMPARE(form.sha256, sha256(m_uploads[i]->file().nativePath()));
        }
        const QSet<QString> stored = storedHashes(m_server.listing());
        for (const auto &upload : m_uploads)
            QVERIFY(stored.contains(sha256(upload->file().nativePath())));

        // Progress of each file in the status line, with and without a total.
        QVERIFY(m_status.contains(QStringLiteral("Uploaded %1/%1 bytes...").arg(sizes[0])));
        // The empty file has no total to show, so its text has the short form. The first file
        // gives "Uploaded 307200/307200 bytes...", as arg() replaces both %1 markers.
        QVERIFY(m_status.contains(QStringLiteral("Uploaded 0 bytes...")));
        QVERIFY(m_status.contains(QStringLiteral("Uploaded %1/%1 bytes...").arg(sizes[2])));
    }

    // The servlet's error answer completes the transfer: the caller reads the text, and the
    // queue goes on with the next file.
    void errorAnswerEndsTheTransferAndTheQueueGoesOn()
    {
        // The count of 1 limits the fault to the first upload, so the second one gets a normal
        // answer.
        QVERIFY(m_server.fault(QJsonObject{{"target", "uploadFile"},
                                           {"action", "error"},
                                           {"text", "java.lang.Exception: The disk is full."},
                                           {"count", 1}}));
        FileUpload *first = makeUpload(QStringLiteral("a.txt"), 1000);
        FileUpload *second = makeUpload(QStringLiteral("b.txt"), 1000);
        QSignalSpy firstDone(first, &FileUpload::completed);
        QSignalSpy secondDone(second, &FileUpload::completed);
        m_source->uploadFile(first, BACKUP_FOLDER, QString(), 0, true);
        m_source->uploadFile(second, BACKUP_FOLDER, QString(), 1, true);
        QTRY_COMPARE_WITH_TIMEOUT(secondDone.size(), 1, 10000);
        // No wait is needed here: the files go in order, so the first must have ended before the
        // second could complete.
        QCOMPARE(firstDone.size(), 1);
        QCOMPARE(firstDone.first().first().toString(),
                 QStringLiteral("java.lang.Exception: The disk is full."));
        // On success the completion text is the number of the stored file. An error text would
        // turn into 0 here, since toLongLong gives 0 for anything that is not a number.
        QVERIFY(secondDone.first().first().toString().toLongLong() > 0);
        QCOMPARE(m_source->getQueueCallCount(), 0);
    }

    // A transfer that stops making progress is cancelled and sent again from its first byte,
    // with the same form.
    void stalledTransferIsRestartedByTheWatchdog()
    {
        // The server stops reading for far longer than the watchdog waits, so that even a slow
        // machine sees the transfer stand still.
        m_source->setUploadTimings(400, DataSource::RETRY_PAUSE);
        QVERIFY(m_server.fault(QJsonObject{{"target", "uploadFile"},
                                           {"action", "stall"},
                                           {"afterBytes", 64 * 1024},
                                           {"seconds", 8},
                                           {"count", 1}}));
        // The file is far larger than the 64 KiB the server reads before it stalls. A small one
        // could vanish into the socket buffers and look fully sent, leaving no progress to stand
        // still.
        FileUpload *upload = makeUpload(QStringLiteral("big.bin"), 24 * 1024 * 1024);
        QSignalSpy done(upload, &FileUpload::completed);
        QSignalSpy cancelled(upload, &FileUpload::cancelled);
        m_source->uploadFile(upload, BACKUP_FOLDER, QString(), 0, true);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
        // One cancellation next to one completion shows that the watchdog's cancel does not end
        // the upload for the caller, and that the second attempt was left to finish.
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(m_source->getQueueCallCount(), 0);

        const QString expected = sha256(upload->file().nativePath());
        QVERIFY(storedHashes(m_server.listing()).contains(expected));
        // The server records the stalled request once it stops waiting: both attempts carry
        // the same form.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.recordedRequests().size(), 2, 30000);
        const QList<QJsonObject> requests = m_server.recordedRequests();
        const Form stalled = formOf(requests[0]);
        const Form restarted = formOf(requests[1]);
        QCOMPARE(restarted.sha256, expected);
        QCOMPARE(restarted.fields, stalled.fields);
        QCOMPARE(restarted.fields.value(QStringLiteral("fileName")), QStringLiteral("big.bin"));
    }

    // While the server refuses every connection the whole queue waits: it tries again after a
    // pause that grows (jittered) whatever the caller asks, never sends the files behind the
    // one it tries with, and gives the save up after the give-up time, every file at once; when
    // the server comes back in time, every file goes in the same run of the queue.
    void outagePausesTheWholeQueue_data()
    {
        QTest::addColumn<int>("refuseSeconds");
        QTest::addColumn<bool>("givesUp");
        // 60 seconds of refusal far outlast the give-up time of 1.5 seconds used for this row,
        // while the 1 second of the other row lies well within its 20.
        QTest::newRow("the server stays away") << 60 << true;
        QTest::newRow("the server comes back") << 1 << false;
    }
    void outagePausesTheWholeQueue()
    {
        QFETCH(int, refuseSeconds);
        QFETCH(bool, givesUp);
        const qint64 firstPause = 100;
        const qint64 giveUp = givesUp ? 1500 : 20000;
        // The nominal pauses are 100, 200, 400 and then 400 again, short enough for several
        // attempts before the give-up time.
        m_source->setOutageTimings(firstPause, 4 * firstPause, giveUp);
        QVERIFY(m_server.fault(QJsonObject{{"action", "refuse"}, {"seconds", refuseSeconds}}));
        const QList<FileUpload *> uploads{makeUpload(QStringLiteral("a.bin"), 5000),
                                          makeUpload(QStringLiteral("b.bin"), 5000),
                                          makeUpload(QStringLiteral("c.bin"), 5000)};
        QList<qint64> failures;
        int running = 0;
        int mostRunning = 0;
        std::vector<std::unique_ptr<QSignalSpy>> done;
        for (FileUpload *upload : uploads) {
            // At each progress signal the transfers running at that moment are counted, and the
            // highest count is kept for the check at the end.
            connect(upload, &FileUpload::progress, this, [&] {
                running = 0;
                for (FileUpload *each : uploads)
                    running += each->isRunning() ? 1 : 0;
                mostRunning = qMax(mostRunning, running);
            });
            // The retry must already be decided while ioError is being delivered, so that a
            // listener can tell a pause from a final failure. A failed QVERIFY leaves just this
            // handler, but the test still counts as failed.
            connect(upload, &FileUpload::ioError, this, [&, upload] {
                failures.append(DataSource::queueClock());
                QVERIFY(m_source->willRetryUpload(upload));
            });
            // A QSignalSpy can be neither copied nor moved, so the vector holds pointers to them.
            done.push_back(std::make_unique<QSignalSpy>(upload, &FileUpload::completed));
        }
        QSignalSpy givenUp(&m_source->uploadQueue(), &UploadQueue::uploadGivenUp);
        QSignalSpy gaveUp(&m_source->uploadQueue(), &UploadQueue::uploadOutageGaveUp);
        QSignalSpy changed(&m_source->uploadQueue(), &UploadQueue::uploadOutageChanged);
        for (int i = 0; i < uploads.size(); ++i)
            m_source->uploadFile(uploads.at(i), BACKUP_FOLDER, QString(), i, true);

        QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), 10000);
        QTRY_VERIFY(m_source->uploadOutage().isPaused());
        if (givesUp) {
            QTRY_COMPARE_WITH_TIMEOUT(gaveUp.size(), 1, 10000);
            // Measured from the first failure, on the same clock that stamped it, so the time
            // before the outage was noticed does not count.
            const qint64 took = DataSource::queueClock() - failures.first();
            // With a give-up time of 1500 ms the accepted range is 1480 to just under 2500 ms: a
            // little slack for timer rounding below, much more for a slow machine above.
            QVERIFY2(took >= giveUp - 20 && took < giveUp + 1000, qPrintable(QString::number(took)));
            QVERIFY2(gaveUp.first().first().toString().startsWith(
                         QStringLiteral("The server could not be reached for 1.5 seconds")),
                     qPrintable(gaveUp.first().first().toString()));
            // Each file is reported as given up, while the outage itself is reported once.
            QCOMPARE(givenUp.size(), uploads.size());
            QCOMPARE(m_source->getQueueCallCount(), 0);
            QVERIFY(!m_source->uploadOutage().isPaused());
            // The pause grew from the first one, doubling up to the longest.
            QVERIFY(failures.size() >= 4);
            // For i = 1 to 4 the shift gives 100, 200, 400 and 800, and the last is capped at 400.
            // Jitter may shorten a pause by its share, and 5 ms are allowed for timer rounding.
            // There is no upper bound, because a busy machine can stretch any pause.
            for (int i = 1; i < failures.size(); ++i) {
                const qint64 nominal = qMin(firstPause << (i - 1), 4 * firstPause);
                QVERIFY2(failures[i] - failures[i - 1] >= nominal * (1 - OutageState::JITTER) - 5,
                         qPrintable(QStringLiteral("pause %1: %2 ms").arg(i).arg(failures[i] - failures[i - 1])));
            }
        } else {
            // Each file must complete by itself: nothing is queued again after the server returns.
            for (const auto &spy : done)
                QTRY_COMPARE_WITH_TIMEOUT(spy->size(), 1, 20000);
            QCOMPARE(givenUp.size(), 0);
            QCOMPARE(gaveUp.size(), 0);
            QVERIFY(!m_source->uploadOutage().isPaused());
            QCOMPARE(m_source->getQueueCallCount(), 0);
            QVERIFY(Log::read().contains(QStringLiteral("The server answers again")));
        }
        // A value of 2 would mean that a file behind the first was sent alongside it, and 0 that
        // no running transfer ever reported progress.
        QCOMPARE(mostRunning, 1);
        // At least one change into the pause and one out of it.
        QVERIFY(changed.size() >= 2);
    }

    // A permanent refusal, or an answer that did not come in time after the whole file was
    // sent, ends the file's upload at once: sending it again would be refused again, or could
    // store a second copy. Refusals that may pass later are retried.
    void finalFailuresAreNotSentAgain_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<int>("transfers"); // 0: as many as the outage allows, at least three
        QTest::addColumn<QString>("reason");
        // The rule carries no count, so the refusal is not used up by the first transfer, and a
        // wrong retry of a 413 or 403 shows up as a second recorded request.
        const auto refusal = [](int status) {
            return QJsonObject{{"target", "uploadFile"}, {"action", "error"}, {"status", status},
                               {"text", "An error occurred on the server: no"}};
        };
        QTest::newRow("413") << refusal(413) << 1 << QStringLiteral("HTTP 413");
        QTest::newRow("403") << refusal(403) << 1 << QStringLiteral("HTTP 403");
        // Refusals that may pass later are tried again; in a row they are an outage, not a
        // failure of the file.
        QTest::newRow("429 in a row") << refusal(429) << 0 << QStringLiteral("could not be reached");
        QTest::newRow("503 in a row") << refusal(503) << 0 << QStringLiteral("could not be reached");
        QTest::newRow("answer too late")
            << QJsonObject{{"target", "uploadFile"}, {"action", "delay"}, {"seconds", 3}, {"count", 1}}
            << 1 << QStringLiteral("did not answer within");
    }
    void finalFailuresAreNotSentAgain()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(int, transfers);
        QFETCH(QString, reason);
        // The last value, 500 ms, is well below the 3 second delay of the "answer too late" row,
        // so the wait for the answer runs out there.
        m_source->setUploadTimings(DataSource::STALL_INTERVAL, 20, 500);
        // Pauses of nominally 20, 40, 80 and again 80 ms leave room for several attempts within
        // the 600 ms, which the rows for 429 and 503 rely on.
        m_source->setOutageTimings(20, 80, 600);
        QVERIFY(m_server.fault(rule));
        FileUpload *upload = makeUpload(QStringLiteral("refused.bin"), 4000);
        QSignalSpy givenUp(&m_source->uploadQueue(), &UploadQueue::uploadGivenUp);
        m_source->uploadFile(upload, BACKUP_FOLDER, QString(), 0, true);
        QTRY_COMPARE_WITH_TIMEOUT(givenUp.size(), 1, 20000);
        // The first argument of the signal is the transfer, the second the text shown as the
        // reason.
        QVERIFY2(givenUp.first().at(1).toString().contains(reason),
                 qPrintable(givenUp.first().at(1).toString()));
        QCOMPARE(m_source->getQueueCallCount(), 0);
        if (transfers > 0)
            QCOMPARE(m_server.recordedRequests().size(), transfers);
        else
            QVERIFY(m_server.recordedRequests().size() > OutageState::NOT_CONFIRMED_IN_A_ROW);
    }

    // A file that cannot be read cannot be sent: it is given up at once instead of blocking the
    // queue.
    void unreadableFileIsGivenUpAtOnce()
    {
        FileUpload *gone = makeUpload(QStringLiteral("gone.bin"), 10);
        FileUpload *next = makeUpload(QStringLiteral("after.bin"), 10);
        // Removed after the transfer object is built but before it is queued, so the missing file
        // is met by the queue and not by makeUpload.
        QVERIFY(QFile::remove(gone->file().nativePath()));
        QSignalSpy givenUp(&m_source->uploadQueue(), &UploadQueue::uploadGivenUp);
        QSignalSpy nextDone(next, &FileUpload::completed);
        m_source->uploadFile(gone, BACKUP_FOLDER, QString(), 0, true);
        m_source->uploadFile(next, BACKUP_FOLDER, QString(), 1, true);
        // Completion of the second file is the proof that the queue moved on. By then the first
        // must have been given up, so the checks below need no wait.
        QTRY_COMPARE_WITH_TIMEOUT(nextDone.size(), 1, 10000);
        QCOMPARE(givenUp.size(), 1);
        QCOMPARE(givenUp.first().first().value<FileUpload *>(), gone);
    }

    // cancelUpload takes a waiting file out; clearQueue, or the Backup view's stop flag at the
    // next tick, drops the rest, while the transfer already running goes on to its end.
    void droppedQueueLeavesTheRunningTransfer_data()
    {
        QTest::addColumn<bool>("byStopFlag");
        QTest::newRow("clearQueue") << false;
        QTest::newRow("stop flag") << true;
    }

    void droppedQueueLeavesTheRunningTransfer()
    {
        QFETCH(bool, byStopFlag);
        FileUpload *running = makeUpload(QStringLiteral("running.bin"), 8 * 1024 * 1024);
        FileUpload *cancelled = makeUpload(QStringLiteral("cancelled.bin"), 10);
        FileUpload *waiting = makeUpload(QStringLiteral("waiting.bin"), 10);
        // The answer comes late, so the transfer is still running when the queue is dropped.
        QVERIFY(m_server.fault(QJsonObject{{"target", "uploadFile"},
                                           {"action", "delay"},
                                           {"seconds", 2},
                                           {"count", 1}}));
        QSignalSpy runningDone(running, &FileUpload::completed);
        QSignalSpy runningProgress(running, &FileUpload::progress);
        QSignalSpy runningCancelled(running, &FileUpload::cancelled);
        m_source->uploadFile(running, BACKUP_FOLDER, QString(), 0, true);
        m_source->uploadFile(cancelled, BACKUP_FOLDER, QString(), 1, true);
        m_source->uploadFile(waiting, BACKUP_FOLDER, QString(), 2, true);
        m_source->cancelUpload(cancelled);
        // Three were queued and one was taken out, so the last file moves up from index 2 to index
        // 1.
        QCOMPARE(m_source->getQueueCallCount(), 2);
        QVERIFY(m_source->queue().at(1).file == waiting);
        // The transfer has to be under way before the queue is dropped; otherwise the test would
        // not tell a running transfer from a waiting one.
        QTRY_VERIFY(runningProgress.size() > 0);
        if (byStopFlag) {
            m_source->setQueueStopped(true);
            // Taken before the event loop runs again, so every text the next tick writes lies
            // behind this position.
            const qsizetype before = m_status.size();
            // The flag takes effect at a tick and needs a wait, whereas clearQueue below empties
            // the queue before it returns.
            QTRY_COMPARE(m_source->getQueueCallCount(), 0);
            // The tick that drops the queue clears the status line; the running transfer's
            // progress may show on it again afterwards.
            QVERIFY(m_status.mid(before).contains(QString()));
        } else {
            m_source->clearQueue();
            QCOMPARE(m_source->getQueueCallCount(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(runningDone.size(), 1, 20000);
        QCOMPARE(runningCancelled.size(), 0);
        settle();
        // After a few more ticks there is still one request, so neither the cancelled nor the
        // waiting file was sent.
        QCOMPARE(m_server.recordedRequests().size(), 1);
        if (byStopFlag) {
            // An idle queue under the set flag leaves the status line alone.
            MainCanvas::setBusyEffect(QStringLiteral("Stopped."));
            // The flag is still set and the queue is empty here. If an idle tick cleared the
            // status line, the last text would no longer be "Stopped.".
            settle();
            QCOMPARE(m_status.last(), QStringLiteral("Stopped."));
        }
    }

    // With net encryption on, a queued pass phrase is held scrambled and reaches the servlet
    // scrambled once.
    void queuedPassPhraseIsScrambledOnce()
    {
        m_source->setNetEncryptionEnabled(true);
        FileUpload *upload = makeUpload(QStringLiteral("secret.bin"), 100);
        QSignalSpy done(upload, &FileUpload::completed);
        m_source->uploadFile(upload, BACKUP_FOLDER, QStringLiteral("phrase"), 0, true);
        // Read before the event loop runs, while the entry is still queued. The same value is
        // expected in the form below, so scrambling it again on sending would fail there.
        QCOMPARE(m_source->queue().first().encryptPassword,
                 EncryptionUtility::encryptNet(QStringLiteral("phrase")));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
        const Form form = formOf(m_server.recordedRequests().value(0));
        QCOMPARE(form.fields.value(QStringLiteral("encryptPassword")),
                 EncryptionUtility::encryptNet(QStringLiteral("phrase")));
        QVERIFY(done.first().first().toString().toLongLong() > 0);
    }

    // Queued calls go one after another: the next is sent only once the reply to the one before
    // it has arrived, and the status line is cleared when the queue empties after a packet that
    // asks for it.
    void queuedCallsWaitForTheReplyBeforeThem()
    {
        // Half a second of delay gives the second call time to overtake the first if it did not
        // wait for the reply, which would reverse the recorded events.
        QVERIFY(m_server.fault(QJsonObject{{"target", "getCaptureQueuesAsTreeXML"},
                                           {"action", "delay"},
                                           {"seconds", 0.5},
                                           {"count", 1}}));
        // Puts a text on the status line, so that clearing it at the end is a visible change.
        MainCanvas::setBusyEffect(QStringLiteral("Working..."));
        QStringList events;
        const FaultHandler fault = [&events](const FaultEvent &event) {
            events.append(QStringLiteral("fault ") + event.faultString);
        };
        m_source->callRemote(QString(), QStringLiteral("getCaptureQueuesAsTreeXML"), fault,
                             [&](const ResultEvent &) {
                                 // The answered call has already left the queue when its handler
                                 // runs, while the second still waits in it, so the count is 1.
                                 events.append(QStringLiteral("first, waiting: %1")
                                                   .arg(m_source->getQueueCallCount()));
                             },
                             {}, 30, true, true);
        m_source->callRemoteDouble(QStringLiteral("1"), QStringLiteral("2"),
                                   QStringLiteral("getBackupFolderAsTreeXML"), fault,
                                   [&events](const ResultEvent &) { events.append("second"); },
                                   {}, 30, true, true, true);
        QCOMPARE(m_source->getQueueCallCount(), 2);
        // Queued calls do not count as active before a tick has sent them.
        QCOMPARE(m_source->getActiveCallCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 10000);
        // Comparing the whole list also rules out a fault, which would have added an entry of its
        // own.
        QCOMPARE(events, QStringList({"first, waiting: 1", "second"}));
        QCOMPARE(m_status.last(), QString());
    }

    void nothingIsQueuedWhileLoggedOut()
    {
        // init logs in again before the next test, so nothing has to be restored here.
        m_source->logout();
        m_source->uploadFile(makeUpload(QStringLiteral("x.bin"), 1), BACKUP_FOLDER, QString(), 0,
                             true);
        QCOMPARE(m_source->getQueueCallCount(), 0);
        QVERIFY(Log::read().contains(QStringLiteral("You are not currently logged in.")));
    }

    // The five other operations, each with its exact form.
    void otherOperations_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<FormFields>("fields");
        QTest::addColumn<bool>("netEncryption");

        // Adds the fields every row has in common. The map comes by value, so each row gets its
        // own copy.
        const auto base = [](QMap<QString, QString> fields) {
            fields.insert(QStringLiteral("loginId"), QStringLiteral("demo"));
            fields.insert(QStringLiteral("password"), DIGEST);
            fields.insert(QStringLiteral("fileName"), QStringLiteral("op.bin"));
            return fields;
        };
        // The same phrase is expected in this scrambled form when net encryption is on, and as
        // plain "pp" in the row that leaves it off.
        const QString net = EncryptionUtility::encryptNet(QStringLiteral("pp"));
        // "ID" is a placeholder: the real number is known only after otherOperations has stored a
        // file, and is put in there.
        QTest::newRow("replace")
            << Operation([](DataSource &s, FileUpload *u, const QString &id) {
                   s.uploadAndReplaceFile(u, id);
               })
            << base({{"operation", "saveFileBytes"}, {"id", "ID"}}) << false;
        QTest::newRow("replace encrypted")
            << Operation([](DataSource &s, FileUpload *u, const QString &id) {
                   s.uploadAndReplaceFileEncrypted(u, id, QStringLiteral("pp"));
               })
            << base({{"operation", "saveFileBytesEncrypted"}, {"id", "ID"}, {"encryptPassword", net}})
            << true;
        QTest::newRow("new version")
            << Operation([](DataSource &s, FileUpload *u, const QString &id) {
                   s.uploadNewVersionOfFile(u, id, QStringLiteral("v2 <b>"));
               })
            << base({{"operation", "saveFileBytesAsNewVersion"}, {"id", "ID"}, {"versionName", "v2 <b>"}})
            << false;
        QTest::newRow("new version encrypted, net encryption off")
            << Operation([](DataSource &s, FileUpload *u, const QString &id) {
                   s.uploadNewVersionOfFileEncrypted(u, id, QStringLiteral("v3"),
                                                     QStringLiteral("pp"));
               })
            << base({{"operation", "saveFileBytesEncryptedAsNewVersion"},
                     {"id", "ID"},
                     {"versionName", "v3"},
                     {"encryptPassword", "pp"}})
            << false;
        // This operation works without a stored file, so the lambda ignores the id and the
        // expected form has none.
        QTest::newRow("file system")
            << Operation([](DataSource &s, FileUpload *u, const QString &) {
                   s.uploadFileToFileSystem(u);
               })
            << base({{"operation", "saveFileToFileSystem"}, {"remoteDirectory", "."}}) << false;
    }

    void otherOperations()
    {
        QFETCH(Operation, operation);
        QFETCH(FormFields, fields);
        QFETCH(bool, netEncryption);
        FileUpload *original = makeUpload(QStringLiteral("op.bin"), 100);
        QSignalSpy originalDone(original, &FileUpload::completed);
        // Stores a file first, so that the operations that replace a file or add a version have a
        // real id to work on.
        m_source->uploadFile(original, BACKUP_FOLDER);
        QVERIFY(originalDone.wait(10000));
        const QString id = originalDone.first().first().toString();
        QVERIFY(id.toLongLong() > 0);
        // Drops the request of the first upload, so that the one read at index 0 below belongs to
        // the operation under test.
        m_server.clearRecordedRequests();

        // Set only now, so that the row's encryption setting does not touch the preparing upload.
        m_source->setNetEncryptionEnabled(netEncryption);
        FileUpload *upload = makeUpload(QStringLiteral("op.bin"), 200);
        QSignalSpy done(upload, &FileUpload::completed);
        operation(*m_source, upload, id);
        QVERIFY(done.wait(10000));
        // Completion is signalled for error answers too, so the text has to be looked at. Leaving
        // out the first letter matches both "Error" and "error".
        QVERIFY2(!done.first().first().toString().contains(QStringLiteral("rror")),
                 qPrintable(done.first().first().toString()));
        // The check keeps the field out of rows that do not expect it; a plain insert would add an
        // id to the file system row.
        if (fields.contains(QStringLiteral("id")))
            fields.insert(QStringLiteral("id"), id);
        const Form form = formOf(m_server.recordedRequests().value(0));
        QCOMPARE(form.fields, fields);
        QCOMPARE(form.fileField, QStringLiteral("Filedata"));
        QCOMPARE(form.sha256, sha256(upload->file().nativePath()));
        QCOMPARE(m_source->getQueueCallCount(), 0);
    }

private:
    // A file of random bytes and its transfer, owned by the test.
    FileUpload *makeUpload(const QString &name, qint64 size)
    {
        // Each transfer gets a folder named after its index, so one test can use the same file
        // name twice, as otherOperations does with "op.bin". Indexes start at 0 again in the next
        // test, where opening for writing truncates a leftover file of the same name.
        const QString folder = m_files.filePath(QString::number(m_uploads.size()));
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        // This helper returns a pointer, so it cannot use QVERIFY, which returns without a value;
        // it aborts the run instead.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        // For 300 KiB this takes five passes: four full chunks and one of 44 KiB, after which left
        // is negative and the loop ends. Size 0 makes no pass and leaves an empty file.
        for (qint64 left = size; left > 0; left -= chunk.size()) {
            // fillRange counts 32-bit numbers, so the 65536 bytes are passed as 16384. The whole
            // chunk is filled each time, which is why it can start uninitialized.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()),
                                                  chunk.size() / 4);
            file.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
        }
        // Closed before the transfer is built, so that all bytes are on disk when the file is
        // read.
        file.close();
        m_uploads.push_back(std::make_unique<FileUpload>(FileHandle(path)));
        // The pointer stays valid until cleanup: when the vector grows it moves the owners, not
        // the transfers themselves.
        return m_uploads.back().get();
    }

    // Reads the file through the hash without loading it whole, and gives lower-case hex, the form
    // the server's hashes are compared in.
    static QString sha256(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return QString::fromLatin1(hash.result().toHex());
    }

    // Lets a few queue ticks pass.
    static void settle() { QTest::qWait(50); }

    // Members are destroyed from the last to the first, so the transfers go before the canvas and
    // the server, and the temporary folders are removed at the end.
    QTemporaryDir m_settings;
    QTemporaryDir m_files;
    TemporaryStorageHost m_host;
    RefServer m_server;
    std::unique_ptr<MainCanvas> m_canvas;
    // The shared instance, not owned here; set in initTestCase and valid for all tests.
    DataSource *m_source = nullptr;
    std::vector<std::unique_ptr<FileUpload>> m_uploads;
    // The status texts since init, oldest first; an empty entry means the line was cleared.
    QStringList m_status;
};

// Supplies main() with an application object, whose event loop the timers and network need. The
// include after it brings in the meta-object code, which a Q_OBJECT class declared in a source
// file needs in order to link.
QTEST_MAIN(TestUploadQueue)
#include "tst_UploadQueue.moc"
