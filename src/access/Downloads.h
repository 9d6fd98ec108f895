#pragma once

#include "access/DownloadEvent.h"
#include "platform/StreamingDownload.h"
#include "soap/EventHandlers.h"
#include "soap/NameValues.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <optional>

class FileDownload;
class LoginState;
class QNetworkReply;
class RemoteCalls;

// Downloads: file bytes through the web service, streaming downloads from the upload servlet
// (each kept in the list of streaming requests in progress with its name/value map, which its
// handlers find through their source) and downloads authorised by a one-time security token.
class Downloads : public QObject
{
    Q_OBJECT

public:
    Downloads(const LoginState &login, RemoteCalls &calls);

    // ---- Streaming requests in progress, Downloads_streams.cpp ----
    static void addURLRequestInProgress(QNetworkReply *request);
    static void removeURLRequestInProgress(QNetworkReply *request);
    // Empties the list and clears the status line.
    static void removeURLRequestsInProgress();
    // The name/value map of a streaming request, for its handlers (getSourceObject).
    static void setDictionary(const QObject *request, const NameValues &nameValues);
    // None when the request has no map.
    static std::optional<NameValues> getDictionary(const QObject *request);
    static void removeItemFromDictionary(const QObject *request);
    // Aborts every streaming request (an error is logged and the next one goes on), then
    // empties the list and the maps.
    void killURLRequestsInProgress();

    // ---- Downloads, Downloads.cpp ----
    // "getFileBytes" of the web service for the current address, sent also while nobody is
    // logged in; the result handler receives a GetFileBytesResultEvent.
    void getFileBytes(const QString &fileId, const FaultHandler &faultHandler,
                      const ResultHandler &resultHandler, const NameValues &nameValues = {});
    // "getEncodedFileScaled" with the file id and the size in pixels (3600 s, prompt on).
    void getEncodedFileScaled(const QString &fileId, const QString &maxPixels,
                              const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                              const NameValues &nameValues = {});
    // Streaming downloads from the upload servlet: the caller's handlers first, then the shared
    // progress, hide and error handlers. The request is returned and stays in the list of
    // streaming requests in progress, with its map, until it is removed.
    QNetworkReply *getEncodedFileScaledFromStream(const QString &fileId, const QString &maxPixels,
                                                  const DownloadHandler &errorHandler,
                                                  const DownloadHandler &completeHandler,
                                                  const NameValues &nameValues = {});
    QNetworkReply *getPNGEncodedFileScaledFromStream(const QString &fileId,
                                                     const QString &maxPixels,
                                                     const QString &pageNumber,
                                                     const DownloadHandler &errorHandler,
                                                     const DownloadHandler &completeHandler,
                                                     const NameValues &nameValues = {});
    QNetworkReply *getDecryptedEncodedFileScaledFromStream(
        const QString &fileId, const QString &maxPixels, const QString &passPhrase,
        const DownloadHandler &errorHandler, const DownloadHandler &completeHandler,
        const NameValues &nameValues = {});
    QNetworkReply *getDecryptedPNGEncodedFileScaledFromStream(
        const QString &fileId, const QString &maxPixels, const QString &pageNumber,
        const QString &passPhrase, const DownloadHandler &errorHandler,
        const DownloadHandler &completeHandler, const NameValues &nameValues = {});
    QNetworkReply *getFileFromStream(const QString &fileId, const DownloadHandler &errorHandler,
                                     const DownloadHandler &completeHandler = {},
                                     const NameValues &nameValues = {},
                                     const DownloadHandler &progressHandler = {});
    QNetworkReply *getFileFromStreamDecrypted(const QString &fileId, const QString &passPhrase,
                                              const DownloadHandler &errorHandler,
                                              const DownloadHandler &completeHandler,
                                              const NameValues &nameValues = {});
    // The request for a file's content from the upload servlet ("getFile"), for a caller that
    // streams the answer itself: no status line, not in the list of streaming requests.
    StreamingDownload::Request fileStreamRequest(const QString &fileId) const;
    // Asks the servlet for a one-time token; the map is the token handler's ("id", "name").
    QNetworkReply *getSecurityToken(const DownloadHandler &completeHandler,
                                    const NameValues &nameValues);
    // Token handlers, for getSecurityToken: view in the system browser, save where the user
    // chooses, save and open.
    void getFileFromStreamInWindowSecurityTokenHandler(const DownloadEvent &event);
    void downloadFileSecurityTokenHandler(const DownloadEvent &event);
    void downloadLaunchFileSecurityTokenHandler(const DownloadEvent &event);
    // Shared handlers of downloads.
    static void downloadProgressHandler(const DownloadEvent &event);
    static void downloadHideHandler(const DownloadEvent &event);
    static void downloadErrorHandler(const DownloadEvent &event);
    static void downloadCompleteHandler(FileDownload *download);
    static void downloadLaunchCompleteHandler(FileDownload *download);
    // The local file of the latest token download while it runs; none before one and after it ends.
    QPointer<FileDownload> lastFileBeingDownloaded;

private:
    // The streaming request of `operation` for the file: the login fields, the id, the extra
    // fields, the operation.
    QNetworkReply *startStream(const QString &operation, const QString &fileId,
                               const QList<QPair<QString, QString>> &extras,
                               const DownloadHandler &errorHandler,
                               const DownloadHandler &completeHandler,
                               const NameValues &nameValues,
                               const DownloadHandler &progressHandler = {});
    QList<QPair<QString, QString>> loginFields(const QString &operation,
                                               const QString &fileId) const;
    void saveWithSecurityToken(const DownloadEvent &event, bool launch);
    // The form fields of the file request a token reply grants; a reply that is a server
    // error is shown in the error dialog and raises ServerResultError.
    static QList<QPair<QString, QString>> securityTokenFields(const DownloadEvent &event);

    const LoginState &m_login;
    RemoteCalls &m_calls;
};
