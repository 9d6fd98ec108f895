// Downloads: file bytes through the web service, streaming downloads from the upload servlet
// and downloads authorised by a one-time security token.
#include "access/Downloads.h"

#include "access/LoginState.h"
#include "access/RemoteCalls.h"

#include "base/Alert.h"
#include "base/Guard.h"
#include "base/Log.h"
#include "base/SourceMap.h"
#include "base/StatusLineService.h"
#include "platform/AtomicFile.h"
#include "platform/FileDownload.h"
#include "platform/FileUtility.h"
#include "platform/NetworkAccess.h"
#include "platform/RuntimeFolder.h"
#include "soap/StorageWebServiceService.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

using Fields = QList<QPair<QString, QString>>;

// Fetches files in three ways. Two methods call the web service; the stream methods go through
// startStream, which posts a form to the upload servlet and reports to handlers; and the token way
// takes two requests, getSecurityToken to obtain a token and a token handler to spend it, in the
// browser or through a FileDownload. post files the caller's name/value map under the reply, which
// is how the token step finds the id and name of the file again.
const QString OPERATION = QStringLiteral("operation");
// The page that hands a token request to the browser (a POST cannot be given as an address).
const QString BROWSER_FORM_FILE = QStringLiteral("vxbackupdownload.html");

// Names and values are both percent-encoded, so a '&' or '=' inside a password cannot split a
// field. The pairs a: "x&y" and b: "1 2" become a=x%26y&b=1%202.
QByteArray formBody(const Fields &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// Used for the streamed posts and for the FileDownload alike, so both carry the same TLS
// configuration and content type.
QNetworkRequest formRequest(const QString &address)
{
    QNetworkRequest request{QUrl(address)};
    request.setSslConfiguration(NetworkAccess::sslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    return request;
}

// Handlers of one kind of event of a streaming request, run in the order they were added,
// each inside the handler guard.
void deliver(const QList<DownloadHandler> &handlers, const DownloadEvent &event)
{
    for (const DownloadHandler &handler : handlers) {
        if (handler)
            runGuarded([&] { handler(event); });
    }
}

// The lists must be filled before post is called: its connections hold copies, so a handler added
// afterwards would not be run.
struct StreamHandlers
{
    QList<DownloadHandler> complete;
    QList<DownloadHandler> progress;
    QList<DownloadHandler> error;
};

// Posts the form and reports its progress, completion (every received byte, which stays
// readable from the request) or input/output error to the handlers, which find the name/value
// map through the request.
QNetworkReply *post(const QString &address, const Fields &fields, const StreamHandlers &handlers,
                    const NameValues &nameValues)
{
    QNetworkReply *reply = NetworkAccess::manager().post(formRequest(address), formBody(fields));
    // Stored before control returns to the event loop, so the map is in place when the network
    // events reach the handlers.
    Downloads::setDictionary(reply, nameValues);
    // The callbacks hold a guarded pointer, so an event carries null instead of a dangling address
    // once the reply is gone.
    QPointer<QNetworkReply> source(reply);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [source, handlers](qint64 received, qint64 total) {
                         // The total is handed on as Qt gives it, which is -1 when the length is
                         // unknown; handlers must test it before showing it.
                         DownloadEvent event{DownloadEvent::PROGRESS, source, received, total, {}, {}};
                         deliver(handlers.progress, event);
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply, [source, handlers] {
        if (!source)
            return;
        // An aborted request also finishes with an error, so cancelling a stream runs the error
        // handlers and not the completion ones.
        if (source->error() != QNetworkReply::NoError) {
            deliver(handlers.error,
                    {DownloadEvent::IO_ERROR, source, 0, 0, {}, source->errorString()});
            return;
        }
        // peek leaves the bytes in the reply, where readAll would take them out and a handler
        // reading the request itself would find nothing.
        const QByteArray data = source->peek(source->bytesAvailable());
        deliver(handlers.complete,
                {DownloadEvent::COMPLETE, source, data.size(), data.size(), data, {}});
    });
    return reply;
}

// The fields after the login fields and the id, before the operation.
Fields withExtras(Fields fields, const Fields &extras)
{
    // Relies on the operation being the last field, as loginFields leaves it; the list must not be
    // empty. With maxPixels as the extra, loginId, password, id, operation becomes loginId,
    // password, id, maxPixels, operation.
    const QPair<QString, QString> operation = fields.takeLast();
    return fields << extras << operation;
}

// Builds a page whose form submits itself on loading. Names, values and the address are
// HTML-escaped because they stand inside quoted attributes: a"b becomes a&quot;b and cannot end
// its attribute early.
QString htmlForm(const QString &address, const Fields &fields)
{
    QString inputs;
    for (const auto &[name, value] : fields) {
        inputs += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
                      .arg(name.toHtmlEscaped(), value.toHtmlEscaped());
    }
    // Both arguments go into one arg call, which replaces them in a single pass; with chained
    // calls a "%2" in the address would be taken for a placeholder.
    return QStringLiteral("<!DOCTYPE html><html><body onload=\"document.forms[0].submit()\">"
                          "<form method=\"post\" action=\"%1\">%2</form></body></html>")
        .arg(address.toHtmlEscaped(), inputs);
}

} // namespace

void Downloads::getFileBytes(const QString &fileId, const FaultHandler &faultHandler,
                              const ResultHandler &resultHandler, const NameValues &nameValues)
{
    // The listeners, the parameters and the name/value map are all attached to this service object
    // before the call starts, so they are there when the answer comes.
    StorageWebServiceService *service = m_calls.getStorageWebService();
    if (faultHandler)
        service->addStorageWebServiceServiceFaultEventListener(faultHandler);
    service->setParameters(QStringList{fileId});
    service->setNameValues(nameValues);
    if (resultHandler)
        service->addgetFileBytesEventListener(resultHandler);
    try {
        service->getFileBytes(m_login.getLoginId(), m_login.getPassword(), fileId);
    } catch (...) {
        // When the call throws, the service is released here and the exception goes on to the
        // caller, who never saw the object and could not free it.
        service->deleteLater();
        throw;
    }
}

void Downloads::getEncodedFileScaled(const QString &fileId, const QString &maxPixels,
                                      const FaultHandler &faultHandler,
                                      const ResultHandler &resultHandler,
                                      const NameValues &nameValues)
{
    m_calls.callRemoteDoubleByteArray(fileId, maxPixels, QStringLiteral("getEncodedFileScaled"),
                              faultHandler, resultHandler, nameValues, 3600, true);
}

// Gives the login, the id if there is one, and the operation last; withExtras depends on that
// order.
QList<QPair<QString, QString>> Downloads::loginFields(const QString &operation,
                                                       const QString &fileId) const
{
    Fields fields{{QStringLiteral("loginId"), m_login.getLoginId()},
                  {QStringLiteral("password"), m_login.getPassword()}};
    // Tests for null and not for empty: a null id leaves the field out, while an empty one is
    // still sent as "id=".
    if (!fileId.isNull())
        fields.append({QStringLiteral("id"), fileId});
    fields.append({OPERATION, operation});
    return fields;
}

// Common path of the stream methods: gathers the handlers, posts the form, enters the reply among
// the requests in progress and returns it. Empty handlers are left out of the lists.
QNetworkReply *Downloads::startStream(const QString &operation, const QString &fileId,
                                       const Fields &extras, const DownloadHandler &errorHandler,
                                       const DownloadHandler &completeHandler,
                                       const NameValues &nameValues,
                                       const DownloadHandler &progressHandler)
{
    StreamHandlers handlers;
    if (completeHandler)
        handlers.complete.append(completeHandler);
    if (progressHandler)
        handlers.progress.append(progressHandler);
    if (errorHandler)
        handlers.error.append(errorHandler);
    // The status-line handlers come after the caller's own, so when both set the status line
    // during an event, these have the last word.
    handlers.progress.append(&Downloads::downloadProgressHandler);
    handlers.complete.append(&Downloads::downloadHideHandler);
    handlers.error.append(&Downloads::downloadErrorHandler);
    // The fields are built from the login state at this moment; a login made later does not alter
    // a request already posted.
    QNetworkReply *reply = post(m_login.UPLOAD_SERVLET, withExtras(loginFields(operation, fileId), extras),
                                handlers, nameValues);
    addURLRequestInProgress(reply);
    return reply;
}

QNetworkReply *Downloads::getEncodedFileScaledFromStream(const QString &fileId,
                                                          const QString &maxPixels,
                                                          const DownloadHandler &errorHandler,
                                                          const DownloadHandler &completeHandler,
                                                          const NameValues &nameValues)
{
    return startStream(QStringLiteral("getEncodedFileScaled"), fileId,
                       {{QStringLiteral("maxPixels"), maxPixels}}, errorHandler, completeHandler,
                       nameValues);
}

QNetworkReply *Downloads::getPNGEncodedFileScaledFromStream(
    const QString &fileId, const QString &maxPixels, const QString &pageNumber,
    const DownloadHandler &errorHandler, const DownloadHandler &completeHandler,
    const NameValues &nameValues)
{
    return startStream(QStringLiteral("getPNGEncodedFileScaled"), fileId,
                       {{QStringLiteral("maxPixels"), maxPixels},
                        {QStringLiteral("pageNumber"), pageNumber}},
                       errorHandler, completeHandler, nameValues);
}

QNetworkReply *Downloads::getDecryptedEncodedFileScaledFromStream(
    const QString &fileId, const QString &maxPixels, const QString &passPhrase,
    const DownloadHandler &errorHandler, const DownloadHandler &completeHandler,
    const NameValues &nameValues)
{
    // The pass phrase is not sent as typed: netPassPhrase of the login state turns it into the
    // form that goes into the field. The other decrypting streams do the same.
    return startStream(QStringLiteral("getDecryptedEncodedFileScaled"), fileId,
                       {{QStringLiteral("maxPixels"), maxPixels},
                        {QStringLiteral("decryptPassword"), m_login.netPassPhrase(passPhrase)}},
                       errorHandler, completeHandler, nameValues);
}

QNetworkReply *Downloads::getDecryptedPNGEncodedFileScaledFromStream(
    const QString &fileId, const QString &maxPixels, const QString &pageNumber,
    const QString &passPhrase, const DownloadHandler &errorHandler,
    const DownloadHandler &completeHandler, const NameValues &nameValues)
{
    return startStream(QStringLiteral("getDecryptedPNGEncodedFileScaled"), fileId,
                       {{QStringLiteral("maxPixels"), maxPixels},
                        {QStringLiteral("pageNumber"), pageNumber},
                        {QStringLiteral("decryptPassword"), m_login.netPassPhrase(passPhrase)}},
                       errorHandler, completeHandler, nameValues);
}

// Unlike the other stream methods it takes a progress handler from the caller, which runs before
// the status line is updated.
QNetworkReply *Downloads::getFileFromStream(const QString &fileId,
                                             const DownloadHandler &errorHandler,
                                             const DownloadHandler &completeHandler,
                                             const NameValues &nameValues,
                                             const DownloadHandler &progressHandler)
{
    return startStream(QStringLiteral("getFile"), fileId, {}, errorHandler, completeHandler,
                       nameValues, progressHandler);
}

// Describes the request that getFileFromStream would post, with the same fields, but sends
// nothing. The body contains the login, so whoever holds the request holds the credentials too.
StreamingDownload::Request Downloads::fileStreamRequest(const QString &fileId) const
{
    return {QUrl(m_login.UPLOAD_SERVLET), formBody(loginFields(QStringLiteral("getFile"), fileId))};
}

QNetworkReply *Downloads::getFileFromStreamDecrypted(const QString &fileId,
                                                      const QString &passPhrase,
                                                      const DownloadHandler &errorHandler,
                                                      const DownloadHandler &completeHandler,
                                                      const NameValues &nameValues)
{
    return startStream(QStringLiteral("getFileDecrypted"), fileId,
                       {{QStringLiteral("decryptPassword"), m_login.netPassPhrase(passPhrase)}},
                       errorHandler, completeHandler, nameValues);
}

// Calls post directly and not startStream, so this request is not entered among those in progress
// and does not touch the status line. An error goes to the common fault handler with its text.
QNetworkReply *Downloads::getSecurityToken(const DownloadHandler &completeHandler,
                                            const NameValues &nameValues)
{
    StreamHandlers handlers;
    if (completeHandler)
        handlers.complete.append(completeHandler);
    handlers.error.append(
        [](const DownloadEvent &event) { RemoteCalls::faultHandler(event.text); });
    // The file the token is for goes along, so that the server can bind the token to it; a
    // server that does not bind tokens reads the fields it knows and ignores this one.
    const QVariant fileId = nameValues.value(QStringLiteral("id"));
    // Without an id in the map the variant is invalid and a null string is passed, which makes
    // loginFields leave the id out.
    return post(m_login.UPLOAD_SERVLET,
                loginFields(QStringLiteral("getSecurityToken"), fileId.isValid() ? fileId.toString() : QString()),
                handlers, nameValues);
}

// Turns the answer to getSecurityToken into the fields of the second request. The token takes the
// place of loginId and password, and the id comes from the map stored with the first request, so
// that map must contain it.
QList<QPair<QString, QString>> Downloads::securityTokenFields(const DownloadEvent &event)
{
    // The answer is checked for a server exception before it is read as a token; otherwise an
    // error text would be sent back as one.
    RemoteCalls::checkResultForException(nullptr, event.data);
    return {{QStringLiteral("securityToken"), QString::fromUtf8(event.data).trimmed()},
            {QStringLiteral("id"), SourceMap::getSourceId(event.source)},
            {OPERATION, QStringLiteral("getFile")}};
}

// Spends the token through the browser: writes a self-submitting page and opens it. The exceptions
// thrown on the way stay within the guarded block.
void Downloads::getFileFromStreamInWindowSecurityTokenHandler(const DownloadEvent &event)
{
    runGuarded([&] {
        const Fields fields = securityTokenFields(event);
        // The browser receives a page of its own that posts the request at once; the token is
        // used up by that one request.
        // The page holds a token that fetches the file: it lies in the private runtime folder,
        // readable by its owner alone.
        const QString folder = RuntimeFolder::privatePath();
        // Without a private folder the download is given up; there is no fallback to a folder that
        // others can read.
        if (folder.isEmpty()) {
            throw std::runtime_error("The download page cannot be written: there is no runtime "
                                     "folder closed to other users (XDG_RUNTIME_DIR).");
        }
        // The file name is fixed, so a later download replaces the page of the one before and
        // pages do not pile up.
        const QString path = QDir(folder).filePath(BROWSER_FORM_FILE);
        const QByteArray html = htmlForm(m_login.UPLOAD_SERVLET, fields).toUtf8();
        const QString error = AtomicFile::replace(path, {html});
        // A null string means success here; anything else is the reason, and the browser is then
        // not opened.
        if (!error.isNull()) {
            throw std::runtime_error("The download page cannot be written: " + error.toStdString());
        }
        FileUtility::openFile(FileHandle(path), true);
        StatusLineService::setNormalEffect();
    });
}

void Downloads::downloadFileSecurityTokenHandler(const DownloadEvent &event)
{
    saveWithSecurityToken(event, false);
}

void Downloads::downloadLaunchFileSecurityTokenHandler(const DownloadEvent &event)
{
    saveWithSecurityToken(event, true);
}

// Shared by the two saving handlers, which differ just in launch: it selects the completion
// method, and only the launching one opens the file afterwards.
void Downloads::saveWithSecurityToken(const DownloadEvent &event, bool launch)
{
    runGuarded([&] {
        // Both the name and the fields are looked up through the event's source, so the token
        // reply and its map must still exist at this point.
        const QString name = SourceMap::getSourceName(event.source);
        const Fields fields = securityTokenFields(event);
        auto *download = new FileDownload(this);
        lastFileBeingDownloaded = download;
        // The connections are made before download is called, so an outcome reported early is not
        // missed.
        connect(download, &FileDownload::complete, this,
                launch ? &Downloads::downloadLaunchCompleteHandler
                       : &Downloads::downloadCompleteHandler);
        connect(download, &FileDownload::ioError, this,
                [](const QString &text) { RemoteCalls::faultHandler(text); });
        connect(download, &FileDownload::cancelled, this, [] { StatusLineService::setNormalEffect(); });
        // The handle lives until its outcome has been handled.
        connect(download, &FileDownload::complete, download, &QObject::deleteLater,
                Qt::QueuedConnection);
        // Queued, so the deletion is requested from the event loop after the direct handlers of
        // the same signal have returned; downloadLaunchCompleteHandler still reads the file from
        // the object.
        connect(download, &FileDownload::cancelled, download, &QObject::deleteLater,
                Qt::QueuedConnection);
        connect(download, &FileDownload::ioError, download, &QObject::deleteLater,
                Qt::QueuedConnection);
        // Here the form carries the token and no login fields; the name is the one kept for the
        // file in the map.
        download->download(formRequest(m_login.UPLOAD_SERVLET), formBody(fields), name);
        StatusLineService::setBusyEffect(QStringLiteral("Downloading '") + name + QStringLiteral("'..."));
    });
}

// Shows the total when it is known: 2048 of 8192 gives "Downloaded 2048/8192 bytes...", while a
// total of 0 or -1 gives "Downloaded 2048 bytes...".
void Downloads::downloadProgressHandler(const DownloadEvent &event)
{
    QString text = QStringLiteral("Downloaded ") + QString::number(event.bytesLoaded);
    if (event.bytesTotal > 0)
        text += QLatin1Char('/') + QString::number(event.bytesTotal);
    StatusLineService::setBusyEffect(text + QStringLiteral(" bytes..."));
}

void Downloads::downloadHideHandler(const DownloadEvent &)
{
    StatusLineService::setNormalEffect();
}

// Just resets the status line. The error text is not shown from here, so a caller who wants it
// seen must pass an error handler to the stream method.
void Downloads::downloadErrorHandler(const DownloadEvent &)
{
    StatusLineService::setNormalEffect();
}

void Downloads::downloadCompleteHandler(FileDownload *)
{
    runGuarded([] {
        StatusLineService::setNormalEffect();
        Alert::show(QStringLiteral("Download complete."));
    });
}

// Does what downloadCompleteHandler does and then opens the saved file, whose handle is taken from
// the download object while that is still alive.
void Downloads::downloadLaunchCompleteHandler(FileDownload *download)
{
    runGuarded([download] {
        StatusLineService::setNormalEffect();
        Alert::show(QStringLiteral("Download complete."));
        FileUtility::openFile(download->file(), false);
    });
}
