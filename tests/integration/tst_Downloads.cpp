// Downloads against refserver: file bytes through the web service, streaming downloads from the
// servlet with their status texts, and downloads authorised by a security token.
#include "OperatorSettingsFixture.h"
#include "RecordingPresenter.h"
#include "RefServer.h"
#include "TemporaryStorageHost.h"
#include "access/DataSource.h"
#include "base/Log.h"
#include "platform/FileDownload.h"
#include "platform/FileUtility.h"
#include "security/MD5Sum.h"
#include "window/MainCanvas.h"
#include "tabs/StatusLine.h"
#include "soap/StorageWebServiceService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

// The digest is 64 hex characters however large the input is, so a failed comparison of two
// downloads stays readable.
QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The array may start uninitialised because the loop overwrites all of it. bounded(256) yields 0
// to 255, so zero bytes and sequences that are not valid text can occur, which a transfer that
// treats the content as text would damage.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// The form fields of the recorded servlet requests.
QList<QUrlQuery> servletForms(const RefServer &server)
{
    // The forms keep the order in which the requests were recorded. The token tests rely on this
    // when they read the first form as the token request and the second as the download. Requests
    // to other paths, such as web service calls, are skipped.
    QList<QUrlQuery> forms;
    for (const QJsonObject &request : server.recordedRequests()) {
        if (request.value(QStringLiteral("path")).toString() == DataSource::UPLOAD_SERVLET_PATH)
            forms.append(QUrlQuery(request.value(QStringLiteral("body")).toString()));
    }
    return forms;
}

// Percent escapes are decoded, but QUrlQuery leaves a plus sign as it is, so "file phrase" matches
// only if its space was sent as %20. A missing field gives an empty string just like an empty one;
// to prove that a field is absent, use hasQueryItem().
QString field(const QUrlQuery &form, const QString &name)
{
    return form.queryItemValue(name, QUrl::FullyDecoded);
}

// The first two values go through the web service and answer with a ResultEvent. The others post
// to the servlet, return a QNetworkReply and answer with a DownloadEvent.
enum Operation { FileBytes, EncodedFileScaled, FromStream, FromStreamDecrypted, Scaled, PNGScaled,
                 DecryptedScaled, DecryptedPNGScaled };

} // namespace

// Lets the enum travel in a test data column and come back through QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Operation)

class tst_Downloads : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once, then init() and cleanup() around each test and each of its
    // data rows. A slot ending in _data supplies the rows for the slot of the same name without
    // the ending.
    void initTestCase();
    void init();
    void cleanup();
    void bytesArriveIntact_data();
    void bytesArriveIntact();
    void progressTexts_data();
    void progressTexts();
    void downloadWithoutCompletionHandlerClearsTheStatusLine();
    void tokenErrorShowsTheDialogAndDownloadsNothing();
    void tokenDownloadStaysInTheChosenFolder_data();
    void tokenDownloadStaysInTheChosenFolder();
    void tokenViewInBrowserPostsTheTokenOnly();
    void failedTokenDownloadLeavesNothing();

private:
    // Returns the id of the stored file, or an empty string on a fault or after 15 seconds without
    // an answer.
    QString uploadFile(const QString &name, const QByteArray &content);

    // Members are destroyed in reverse order, so the settings folder declared first is removed
    // only after the server object that was given its path is gone.
    QTemporaryDir m_config;
    RefServer m_server;
    std::unique_ptr<TemporaryStorageHost> m_host;
    std::unique_ptr<MainCanvas> m_canvas;
    std::unique_ptr<RecordingPresenter> m_presenter;
    // Texts in the order the status line took them, since the last init(). An empty entry means
    // that the line was cleared.
    QStringList m_statusTexts;
    QList<QUrl> m_opened;
    // The content and its id are set once in initTestCase() and shared by the tests, which must
    // only read them.
    QByteArray m_content;
    QString m_fileId;
};

void tst_Downloads::initTestCase()
{
    const QString config = OperatorSettingsFixture::install(m_config.path());
    // The settings must exist before the server starts, because it is given their path. The tests
    // need both switches: faults for fault() and record for recordedRequests().
    QVERIFY(m_server.start({.faults = true, .record = true, .configPath = config}));
    m_host = std::make_unique<TemporaryStorageHost>();
    m_presenter = std::make_unique<RecordingPresenter>();
    m_canvas = std::make_unique<MainCanvas>(MainCanvas::Start::ProfileOnly);
    StatusLine::setChangeListener([this](const QString &text) { m_statusTexts.append(text); });
    // Addresses to be opened are only noted here, so no browser or viewer starts during the tests.
    FileUtility::setOpener([this](const QUrl &url, bool) {
        m_opened.append(url);
        return true;
    });
    DataSource *dataSource = DataSource::getInstance();
    // The port can be read only once the server has started, so the data source is pointed at it
    // here and not earlier.
    dataSource->setServerNameAndProtocol(QString::number(m_server.port()), m_server.host(),
                                         QStringLiteral("http"));
    // The data source is given the MD5 sum instead of the plain password; bytesArriveIntact()
    // expects that same sum in the password field.
    dataSource->setLoginIdAndPassword(QStringLiteral("demo"), MD5Sum::calcMD5(QStringLiteral("demo")));
    // 700 * 1024 is 716800 bytes, the size that must later show up in the progress text.
    m_content = randomBytes(700 * 1024);
    m_fileId = uploadFile(QStringLiteral("photo.jpg"), m_content);
    // A failure here makes Qt Test skip all test functions, so none of them runs with an empty id.
    QVERIFY(!m_fileId.isEmpty());
}

// Also runs before the first test, so the upload made by initTestCase() leaves no request or
// status text behind. The tests compare exact numbers of forms, dialogs and opened addresses,
// which holds only if each starts from empty lists.
void tst_Downloads::init()
{
    QVERIFY(m_server.clearFaults());
    m_server.clearRecordedRequests();
    m_presenter->clear();
    m_statusTexts.clear();
    m_opened.clear();
    // Rows of bytesArriveIntact() switch this on; without the reset the setting would carry over
    // into the next test.
    DataSource::getInstance()->setNetEncryptionEnabled(false);
    Log::clear();
}

// Runs after failed tests too. Choosers and download handlers capture locals of the test function
// by reference, so neither may be called once that function has returned.
void tst_Downloads::cleanup()
{
    FileDownload::setChooser({});
    DataSource::getInstance()->killURLRequestsInProgress();
}

QString tst_Downloads::uploadFile(const QString &name, const QByteArray &content)
{
    // Not deleted here: with setDeleteWhenDone(true) the service disposes of itself.
    auto *service = new StorageWebServiceService(DataSource::getInstance()->WEBSERVICE);
    service->setDeleteWhenDone(true);
    QString id;
    bool done = false;
    service->addsaveFileEventListener([&](const ResultEvent &event) {
        id = event.text();
        done = true;
    });
    // A fault ends the wait at once and leaves the id empty, which the caller takes as failure.
    service->addFaultEventListener([&](const FaultEvent &) { done = true; });
    service->saveFile(QStringLiteral("demo"), MD5Sum::calcMD5(QStringLiteral("demo")), QString(),
                      name, QStringLiteral("1"), content);
    // QVERIFY cannot be used in a function that returns a value, so a timeout is reported through
    // the empty string.
    if (!QTest::qWaitFor([&] { return done; }, 15000))
        return {};
    return id;
}

void tst_Downloads::bytesArriveIntact_data()
{
    // Net encryption is switched on only in rows that send a phrase. The servlet operation is the
    // exact value expected in the form, and the words Scaled, PNG and Decrypted in it also decide
    // which further fields are checked.
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("netEncryption");
    QTest::addColumn<QString>("servletOperation"); // empty: through the web service
    QTest::newRow("getFileBytes") << FileBytes << false << QString();
    QTest::newRow("getEncodedFileScaled") << EncodedFileScaled << false << QString();
    QTest::newRow("getFileFromStream") << FromStream << false << QStringLiteral("getFile");
    QTest::newRow("getFileFromStreamDecrypted") << FromStreamDecrypted << false << QStringLiteral("getFileDecrypted");
    QTest::newRow("getFileFromStreamDecrypted, net encryption") << FromStreamDecrypted << true << QStringLiteral("getFileDecrypted");
    QTest::newRow("getEncodedFileScaledFromStream") << Scaled << false << QStringLiteral("getEncodedFileScaled");
    QTest::newRow("getPNGEncodedFileScaledFromStream") << PNGScaled << false << QStringLiteral("getPNGEncodedFileScaled");
    QTest::newRow("getDecryptedEncodedFileScaledFromStream, net encryption") << DecryptedScaled << true << QStringLiteral("getDecryptedEncodedFileScaled");
    QTest::newRow("getDecryptedPNGEncodedFileScaledFromStream") << DecryptedPNGScaled << false << QStringLiteral("getDecryptedPNGEncodedFileScaled");
}

// Each way of fetching must give back the uploaded bytes unchanged, the scaled ones included. The
// map passed along must be reachable from the event, so that a handler can tell which file it
// received.
void tst_Downloads::bytesArriveIntact()
{
    QFETCH(Operation, operation);
    QFETCH(bool, netEncryption);
    QFETCH(QString, servletOperation);
    DataSource *dataSource = DataSource::getInstance();
    dataSource->setNetEncryptionEnabled(netEncryption);
    const QString phrase = QStringLiteral("file phrase");
    const NameValues map{{QStringLiteral("name"), QStringLiteral("photo.jpg")}};

    QByteArray received;
    QString mapName;
    bool done = false;
    const ResultHandler onResult = [&](const ResultEvent &event) {
        received = event.bytes();
        mapName = MainCanvas::getSourceName(event.source);
        done = true;
    };
    // Setting the flag on a fault too saves waiting out the 15 seconds. The received bytes are
    // then still empty, so the digest comparison fails, and the warning shows the reason.
    const FaultHandler onFault = [&](const FaultEvent &event) {
        QWARN(qPrintable(event.faultString));
        done = true;
    };
    // Stays null in the web service rows, and becomes null by itself if the reply is deleted.
    QPointer<QNetworkReply> request;
    const DownloadHandler onComplete = [&](const DownloadEvent &event) {
        received = event.data;
        mapName = MainCanvas::getSourceName(event.source);
        done = true;
    };
    const DownloadHandler onError = [&](const DownloadEvent &event) {
        QWARN(qPrintable(event.text));
        done = true;
    };
    const QString id = m_fileId;
    const QString pixels = QStringLiteral("800");
    const QString page = QStringLiteral("1");
    switch (operation) {
    case FileBytes: dataSource->getFileBytes(id, onFault, onResult, map); break;
    case EncodedFileScaled: dataSource->getEncodedFileScaled(id, pixels, onFault, onResult, map); break;
    case FromStream: request = dataSource->getFileFromStream(id, onError, onComplete, map); break;
    case FromStreamDecrypted:
        request = dataSource->getFileFromStreamDecrypted(id, phrase, onError, onComplete, map);
        break;
    case Scaled: request = dataSource->getEncodedFileScaledFromStream(id, pixels, onError, onComplete, map); break;
    case PNGScaled:
        request = dataSource->getPNGEncodedFileScaledFromStream(id, pixels, page, onError, onComplete, map);
        break;
    case DecryptedScaled:
        request = dataSource->getDecryptedEncodedFileScaledFromStream(id, pixels, phrase, onError,
                                                                      onComplete, map);
        break;
    case DecryptedPNGScaled:
        request = dataSource->getDecryptedPNGEncodedFileScaledFromStream(id, pixels, page, phrase,
                                                                         onError, onComplete, map);
        break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
    QCOMPARE(sha256(received), sha256(m_content));
    QCOMPARE(mapName, QStringLiteral("photo.jpg"));
    // The web service rows end here: they have neither a reply to look up nor a servlet form to
    // check.
    if (servletOperation.isEmpty())
        return;

    // The map stays readable after the end until it is removed.
    QCOMPARE(MainCanvas::getSourceName(request), QStringLiteral("photo.jpg"));
    DataSource::removeItemFromDictionary(request);
    QVERIFY(!DataSource::getDictionary(request));
    // The status line was cleared at the end.
    QVERIFY(!m_statusTexts.isEmpty());
    QCOMPARE(m_statusTexts.constLast(), QString());

    const QList<QUrlQuery> forms = servletForms(m_server);
    // Exactly one, since a download that was repeated or first asked for a token would leave more.
    QCOMPARE(forms.size(), 1);
    const QUrlQuery &form = forms.first();
    QCOMPARE(field(form, QStringLiteral("operation")), servletOperation);
    QCOMPARE(field(form, QStringLiteral("loginId")), QStringLiteral("demo"));
    QCOMPARE(field(form, QStringLiteral("password")), MD5Sum::calcMD5(QStringLiteral("demo")));
    QCOMPARE(field(form, QStringLiteral("id")), id);
    if (servletOperation.contains(QLatin1String("Scaled")))
        QCOMPARE(field(form, QStringLiteral("maxPixels")), pixels);
    if (servletOperation.contains(QLatin1String("PNG")))
        QCOMPARE(field(form, QStringLiteral("pageNumber")), page);
    if (servletOperation.contains(QLatin1String("Decrypted"))) {
        const QString sent = field(form, QStringLiteral("decryptPassword"));
        // With net encryption on, the phrase must arrive with the prefix and so differ from "file
        // phrase"; with it off, it must arrive exactly as given.
        QCOMPARE(sent.startsWith(QLatin1String("vxnetenc")), netEncryption);
        QCOMPARE(sent == phrase, !netEncryption);
    }
}

void tst_Downloads::progressTexts_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");
    // A total above 0 is shown after a slash, while 0 and -1 both leave it out.
    QTest::newRow("with a total") << qint64(512) << qint64(2048) << QStringLiteral("Downloaded 512/2048 bytes...");
    QTest::newRow("total 0") << qint64(512) << qint64(0) << QStringLiteral("Downloaded 512 bytes...");
    // 3000000000 exceeds 2147483647, the largest signed 32-bit number, so a count narrowed to int
    // on the way would show up here.
    QTest::newRow("total unknown") << qint64(3000000000) << qint64(-1) << QStringLiteral("Downloaded 3000000000 bytes...");
}

void tst_Downloads::progressTexts()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    // The handler is called directly with a made-up event, so no server or timing is involved.
    DataSource::downloadProgressHandler({DownloadEvent::PROGRESS, nullptr, received, total, {}, {}});
    QCOMPARE(m_statusTexts.constLast(), text);
}

void tst_Downloads::downloadWithoutCompletionHandlerClearsTheStatusLine()
{
    // A real download: the announced length gives the total; the line is cleared at the end.
    QString error;
    // Only an error handler is passed, so the clearing of the line must not depend on the caller
    // handling completion.
    QPointer<QNetworkReply> request = DataSource::getInstance()->getFileFromStream(
        m_fileId, [&](const DownloadEvent &event) { error = event.text; });
    QTRY_VERIFY_WITH_TIMEOUT(request->isFinished(), 15000);
    // Waited for separately, because the line may be cleared a little after the reply counts as
    // finished.
    QTRY_VERIFY(!m_statusTexts.isEmpty() && m_statusTexts.constLast().isEmpty());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString size = QString::number(m_content.size());
    // With the 716800 bytes uploaded, the text looked for is "Downloaded 716800/716800 bytes...".
    QVERIFY2(m_statusTexts.contains(QStringLiteral("Downloaded ") + size + u'/' + size + QStringLiteral(" bytes...")),
             qPrintable(m_statusTexts.join(u'|')));
}

void tst_Downloads::tokenErrorShowsTheDialogAndDownloadsNothing()
{
    QVERIFY(m_server.fault({{"target", "getSecurityToken"}, {"action", "error"},
                            {"text", "An error occurred on the server: no tokens today"}}));
    int asked = 0;
    // Never answers and only counts, so one call is enough to show that the download went on
    // despite the error.
    FileDownload::setChooser([&](const QString &, std::function<void(const QString &)>) { ++asked; });
    DataSource *dataSource = DataSource::getInstance();
    QPointer<QNetworkReply> token = dataSource->getSecurityToken(
        [dataSource](const DownloadEvent &event) { dataSource->downloadFileSecurityTokenHandler(event); },
        {{QStringLiteral("id"), m_fileId}, {QStringLiteral("name"), QStringLiteral("photo.jpg")}});
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter->count(), 1, 15000);
    QVERIFY(m_presenter->last().text.contains(QStringLiteral("no tokens today")));
    QVERIFY(token->isFinished());
    // Gives events already queued a chance to run, so that a chooser opened late would still be
    // counted.
    QCoreApplication::processEvents();
    QCOMPARE(asked, 0);
    QVERIFY(!dataSource->lastFileBeingDownloaded);
    const QList<QUrlQuery> forms = servletForms(m_server);
    // A single form, the token request, shows that no getFile followed it.
    QCOMPARE(forms.size(), 1);
    QCOMPARE(field(forms.first(), QStringLiteral("operation")), QStringLiteral("getSecurityToken"));
}

// Only the last part of the suggested name may survive, with slashes and backslashes both taken as
// separators: "..\..\evil.txt" becomes "evil.txt". A name of ".." leaves nothing usable and
// becomes "download".
void tst_Downloads::tokenDownloadStaysInTheChosenFolder_data()
{
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("savedAs");
    QTest::addColumn<bool>("launch");
    QTest::newRow("plain name") << QStringLiteral("report.pdf") << QStringLiteral("report.pdf") << false;
    QTest::newRow("parent steps") << QStringLiteral("../../escape.pdf") << QStringLiteral("escape.pdf") << false;
    QTest::newRow("backslashes") << QStringLiteral("..\\..\\evil.txt") << QStringLiteral("evil.txt") << false;
    QTest::newRow("absolute path") << QStringLiteral("/tmp/abs.txt") << QStringLiteral("abs.txt") << false;
    QTest::newRow("only dots") << QStringLiteral("..") << QStringLiteral("download") << false;
    QTest::newRow("save and open") << QStringLiteral("../open me.txt") << QStringLiteral("open me.txt") << true;
}

void tst_Downloads::tokenDownloadStaysInTheChosenFolder()
{
    QFETCH(QString, suggested);
    QFETCH(QString, savedAs);
    QFETCH(bool, launch);
    QTemporaryDir outer;
    // The chosen folder lies one level down so that a file climbing out can be seen. Taken
    // literally, "../open me.txt" would land in the outer folder, whose listing below must hold
    // nothing but "chosen".
    const QString chosen = outer.filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(chosen));
    QStringList offered;
    FileDownload::setChooser([&](const QString &name, std::function<void(const QString &)> answer) {
        offered.append(name);
        answer(chosen); // the user picks the folder
    });
    DataSource *dataSource = DataSource::getInstance();
    dataSource->getSecurityToken(
        [dataSource, launch](const DownloadEvent &event) {
            // Both handlers get the same token event and must save alike; only the launching one
            // may also open the result.
            if (launch)
                dataSource->downloadLaunchFileSecurityTokenHandler(event);
            else
                dataSource->downloadFileSecurityTokenHandler(event);
        },
        {{QStringLiteral("id"), m_fileId}, {QStringLiteral("name"), suggested}});
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter->count(), 1, 15000);
    QCOMPARE(m_presenter->last().text, QStringLiteral("Download complete."));
    // The chooser is offered the cleaned name, whereas the status text below shows the name as it
    // was suggested.
    QCOMPARE(offered, QStringList{savedAs});
    QVERIFY(m_statusTexts.contains(QStringLiteral("Downloading '") + suggested + QStringLiteral("'...")));
    QCOMPARE(m_statusTexts.constLast(), QString());

    QFile saved(QDir(chosen).filePath(savedAs));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(sha256(saved.readAll()), sha256(m_content));
    // Nothing else in the chosen folder (no temporary file left) or beside it.
    QCOMPARE(QDir(chosen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{savedAs});
    QCOMPARE(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("chosen")});
    QCOMPARE(m_opened, launch ? QList<QUrl>{QUrl::fromLocalFile(saved.fileName())} : QList<QUrl>());

    // The token was asked for this file; the file itself was fetched with the token alone.
    const QList<QUrlQuery> forms = servletForms(m_server);
    // Two requests in a fixed order: the one for the token, then the one for the file.
    QCOMPARE(forms.size(), 2);
    QCOMPARE(field(forms.at(0), QStringLiteral("id")), m_fileId);
    QCOMPARE(field(forms.at(1), QStringLiteral("operation")), QStringLiteral("getFile"));
    QCOMPARE(field(forms.at(1), QStringLiteral("id")), m_fileId);
    QVERIFY(!field(forms.at(1), QStringLiteral("securityToken")).isEmpty());
    QVERIFY(!forms.at(1).hasQueryItem(QStringLiteral("password")));
    QVERIFY(!forms.at(1).hasQueryItem(QStringLiteral("loginId")));
}

void tst_Downloads::tokenViewInBrowserPostsTheTokenOnly()
{
    // The suite's runtime folder outlives a run: a page left by the last one would keep its mode.
    QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    for (const QString &name : runtime.entryList(QDir::Files | QDir::Hidden))
        QVERIFY(runtime.remove(name));
    DataSource *dataSource = DataSource::getInstance();
    dataSource->getSecurityToken(
        [dataSource](const DownloadEvent &event) {
            dataSource->getFileFromStreamInWindowSecurityTokenHandler(event);
        },
        {{QStringLiteral("id"), m_fileId}});
    // The opener is the last visible step here, so its call is awaited instead of a dialog; the
    // first address is the local page.
    QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, 15000);
    QFile page(m_opened.first().toLocalFile());
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    // The page must carry the token, the file id and the servlet address, but not the password
    // sum, because it is written to disk.
    QVERIFY(html.contains(QStringLiteral("name=\"securityToken\"")));
    QVERIFY(html.contains(QStringLiteral("value=\"") + m_fileId + u'"'));
    QVERIFY(html.contains(dataSource->UPLOAD_SERVLET));
    QVERIFY(!html.contains(MD5Sum::calcMD5(QStringLiteral("demo"))));
    QCOMPARE(m_statusTexts.constLast(), QString());
    QCOMPARE(m_presenter->count(), 0);
    // Whoever reads the page can fetch the file with its token: it is the owner's alone, in the
    // private runtime folder.
    const QFileInfo info(page.fileName());
    QCOMPARE(info.absolutePath(), runtime.absolutePath());
    // Qt reports the rights of the current user next to those of the owner, so the user bits are
    // masked out. Any group, other or execute bit would remain and fail the comparison.
    QCOMPARE(info.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void tst_Downloads::failedTokenDownloadLeavesNothing()
{
    // Only getFile is made to fail. The token request still succeeds, so the failure comes after
    // the folder has been chosen.
    QVERIFY(m_server.fault({{"target", "getFile"}, {"action", "close"}}));
    QTemporaryDir chosen;
    FileDownload::setChooser([&](const QString &, std::function<void(const QString &)> answer) {
        answer(chosen.path());
    });
    DataSource *dataSource = DataSource::getInstance();
    dataSource->getSecurityToken(
        [dataSource](const DownloadEvent &event) { dataSource->downloadFileSecurityTokenHandler(event); },
        {{QStringLiteral("id"), m_fileId}, {QStringLiteral("name"), QStringLiteral("lost.bin")}});
    // Here the error text has to stay as the last status; a line cleared afterwards would make
    // this wait time out.
    QTRY_VERIFY_WITH_TIMEOUT(!m_statusTexts.isEmpty()
                                 && m_statusTexts.constLast().startsWith(QStringLiteral("An unknown error occurred: ")),
                             15000);
    QVERIFY(Log::read().contains(QStringLiteral("lost.bin")));
    // Neither a partial file nor a hidden temporary one may remain.
    QCOMPARE(QDir(chosen.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // Unlike an error in the token request, a broken download is reported in the status line and
    // the log, without a dialog.
    QCOMPARE(m_presenter->count(), 0);
}

// The class with Q_OBJECT is declared in a .cpp file, so the moc file has to be included after it.
QTEST_MAIN(tst_Downloads)
#include "tst_Downloads.moc"
