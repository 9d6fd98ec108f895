#pragma once

#include "access/CallPacket.h"
#include "access/DownloadEvent.h"
#include "access/FailoverTarget.h"
#include "access/IconCache.h"
#include "access/LoginState.h"
#include "access/OutageState.h"
#include "access/RemoteCalls.h"
#include "access/RemoteCatalogue.h"
#include "platform/OperatorSettings.h"
#include "platform/StreamingDownload.h"
#include "soap/CallObject.h"
#include "soap/EventHandlers.h"
#include "soap/FaultRecord.h"
#include "soap/NameValues.h"

#include <QDomElement>
#include <QImage>
#include <QList>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

class BaseStorageWebServiceService;
class CompletionToken;
class StorageWebServiceService;
class AbortableHTTPChannel;
class QNetworkReply;
class FileDownload;
class FileUpload;
class QTimer;

// The one server-access object, as the rest of the application names it: a facade over its
// parts, each with one concern. The login state holds the credentials, the server addresses and
// what the server said of the user (LoginState); the failover target the alternative addresses
// (FailoverTarget); every remote call passes through the dispatch (RemoteCalls), which refuses
// to send while nobody is logged in; the icons are cached by IconCache. The operations below
// keep the names callers know and forward to the part that owns them.
class DataSource : public QObject
{
    Q_OBJECT

    LoginState m_login;
    FailoverTarget m_failover{m_login};
    RemoteCalls m_calls{m_login, [this](CallPacket packet) { queuePacket(std::move(packet)); }};
    IconCache m_icons{m_calls};

public:
    static inline const QString &NOT_LOGGED_IN = LoginState::NOT_LOGGED_IN;
    static inline const QString &WEBSERVICE_PATH = LoginState::WEBSERVICE_PATH;
    static inline const QString &UPLOAD_SERVLET_PATH = LoginState::UPLOAD_SERVLET_PATH;
    static constexpr int DEFAULT_TIMEOUT = RemoteCalls::DEFAULT_TIMEOUT;

    static DataSource *getInstance();

    // The parts, for a caller that needs only one.
    LoginState &loginState() { return m_login; }
    const LoginState &loginState() const { return m_login; }
    RemoteCalls &remoteCalls() { return m_calls; }
    IconCache &icons() { return m_icons; }

    static const QString &KEY() { return LoginState::KEY(); }
    static QString encrypt(const QString &text) { return LoginState::encrypt(text); }
    static QString decrypt(const QString &text) { return LoginState::decrypt(text); }

    // ---- Login state (LoginState.h) ----
    QString getLoginId() const { return m_login.getLoginId(); }
    QString getPassword() const { return m_login.getPassword(); }
    QString getProtocol() const { return m_login.getProtocol(); }
    QString getEnvironment() const { return m_login.getEnvironment(); }
    QString getServerName() const { return m_login.getServerName(); }
    QString getPort() const { return m_login.getPort(); }
    void setLoginIdAndPassword(const QString &loginId, const QString &passwordDigest)
    {
        m_login.setLoginIdAndPassword(loginId, passwordDigest);
    }
    void setLoginId(const QString &loginId) { m_login.setLoginId(loginId); }
    void setPassword(const QString &passwordDigest) { m_login.setPassword(passwordDigest); }
    void setEnvironment(const QString &name) { m_login.setEnvironment(name); }
    void setServerNameAndProtocol(const QString &port, const QString &serverName,
                                  const QString &protocol)
    {
        m_login.setServerNameAndProtocol(port, serverName, protocol);
    }
    bool isLoggedIn() const { return m_login.isLoggedIn(); }
    void logout() { m_login.logout(); }
    QString getClearPassword() const { return m_login.getClearPassword(); }
    QString getProtectedPassword() const { return m_login.getProtectedPassword(); }
    void setProtectedPassword(const QString &protectedCopy)
    {
        m_login.setProtectedPassword(protectedCopy);
    }

    // Stores the login id, the protected copy and the digest, points the addresses at the
    // server and sends "loginTest", then "isSystemAdministrator"; the caller's result handler
    // receives the reply of the latter. Returns true at once.
    bool login(const QString &loginId, const QString &clearPassword, const QString &serverName,
               const QString &port, const QString &protocol, const FaultHandler &faultHandler,
               const ResultHandler &resultHandler, const NameValues &nameValues = {});
    void loginTestResult(const ResultEvent &event);
    void isSystemAdministratorResult(const ResultEvent &event)
    {
        m_login.isSystemAdministratorResult(event);
    }
    bool loggedInAsSystemAdministrator() const { return m_login.loggedInAsSystemAdministrator(); }
    bool isNetEncryptionEnabled() const { return m_login.isNetEncryptionEnabled(); }
    // Normally set by the login test; tests set it directly.
    void setNetEncryptionEnabled(bool enabled) { m_login.setNetEncryptionEnabled(enabled); }

    // ---- Permissions ----
    // An absent fault handler means the shared faultHandler.
    void getImplicitUserInterfacePermissions(const ResultHandler &resultHandler,
                                             const NameValues &nameValues = {},
                                             const FaultHandler &faultHandler = {});
    void getUserInterfacePermissions(const ResultHandler &resultHandler);
    void setClientPermissions(const QMap<QString, QString> &permissions)
    {
        m_login.setClientPermissions(permissions);
    }
    bool hasClientPermission(const QString &name) const
    {
        return m_login.hasClientPermission(name);
    }
    void getDefaultSecurityAllowRemote(const FaultHandler &faultHandler);
    void getDefaultSecurityAllowResult(const ResultEvent &event)
    {
        m_login.getDefaultSecurityAllowResult(event);
    }
    bool getDefaultSecurityAllow(const QString &name) const
    {
        return m_login.getDefaultSecurityAllow(name);
    }
    // "getVersion", 5 seconds, no failover prompt.
    void getServerVersion(const FaultHandler &faultHandler, const ResultHandler &resultHandler);

    // ---- Dispatch (RemoteCalls.h) ----
    void callRemote(const QString &value, const QString &method, const FaultHandler &faultHandler,
                    const ResultHandler &resultHandler, const NameValues &nameValues = {},
                    int requestTimeout = DEFAULT_TIMEOUT, bool failoverPrompt = true,
                    bool queued = false, bool setNormal = false,
                    const FaultHandler &extraFaultListener = {},
                    const ResultHandler &extraResultListener = {})
    {
        m_calls.callRemote(value, method, faultHandler, resultHandler, nameValues,
                           requestTimeout, failoverPrompt, queued, setNormal, extraFaultListener,
                           extraResultListener);
    }
    void callRemoteDouble(const QString &value, const QString &value2, const QString &method,
                          const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                          const NameValues &nameValues = {}, int requestTimeout = DEFAULT_TIMEOUT,
                          bool failoverPrompt = true, bool queued = false, bool setNormal = false,
                          const FaultHandler &extraFaultListener = {},
                          const ResultHandler &extraResultListener = {})
    {
        m_calls.callRemoteDouble(value, value2, method, faultHandler, resultHandler, nameValues,
                                 requestTimeout, failoverPrompt, queued, setNormal,
                                 extraFaultListener, extraResultListener);
    }
    void callRemoteByteArray(const QString &value, const QString &method,
                             const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                             const NameValues &nameValues = {}, bool queued = false,
                             const FaultHandler &extraFaultListener = {},
                             const ResultHandler &extraResultListener = {})
    {
        m_calls.callRemoteByteArray(value, method, faultHandler, resultHandler, nameValues,
                                    queued, extraFaultListener, extraResultListener);
    }
    void callRemoteDoubleByteArray(const QString &value, const QString &value2,
                                   const QString &method, const FaultHandler &faultHandler,
                                   const ResultHandler &resultHandler,
                                   const NameValues &nameValues = {},
                                   int requestTimeout = DEFAULT_TIMEOUT,
                                   bool failoverPrompt = true)
    {
        m_calls.callRemoteDoubleByteArray(value, value2, method, faultHandler, resultHandler,
                                          nameValues, requestTimeout, failoverPrompt);
    }
    StorageWebServiceService *getStorageWebService() { return m_calls.getStorageWebService(); }

    // ---- Request queue (packets of queued calls and uploads), DataSource_queue.cpp ----
    // The queue timer's interval; it runs from the constructor to the end of the process.
    static constexpr int QUEUE_INTERVAL = 10;
    // The backup session's stop, set by the session as it changes: while it is set the queue
    // empties itself and sends nothing.
    void setQueueStopped(bool stopped) { m_queueStopped = stopped; }
    bool isQueueStopped() const { return m_queueStopped; }
    int getQueueCallCount() const { return int(m_queue.size()); }
    QList<CallPacket> &queue() { return m_queue; }
    // Empties the queue. Running transfers go on; their outcomes then find no packet.
    void clearQueue();
    // One tick: empties the queue while the session's stop is set, otherwise sends the
    // first packet when it is ready (uploads: starts it, or restarts it when it has stalled or
    // its retry pause has ended).
    void queueTimerListener();
    // The extra listeners of queued calls: each releases the queue's first packet.
    void requestFaultListener(const FaultEvent &event);
    void requestDoneListener(const ResultEvent &event);
    void requestByteArrayDoneListener(const ResultEvent &event);

    // ---- Uploads to the servlet, DataSource_upload.cpp ----
    // A transfer without progress in its sending for longer than this is cancelled; the server
    // counts as unreachable since its last progress, and the queue tries again after the
    // outage's pause.
    static constexpr int STALL_INTERVAL = 30000;
    // Once the whole body is sent, the server's answer is awaited this long. A server may take
    // minutes to store a large file; a transfer whose answer never came is not sent again in
    // the same save (the server may hold it): it stays pending.
    // The operator may set another (OperatorSettings::uploadAnswerTimeout).
    static constexpr int ANSWER_TIMEOUT = OperatorSettings::DEFAULT_UPLOAD_ANSWER_TIMEOUT * 1000;
    // Answers without a confirmation a queued upload gets before it is given up, and the pause
    // after the first, doubled after each further one (1 s, 2 s, 4 s, 8 s). Failures for want of
    // the server do not count: they pause the whole queue instead (uploadOutage()).
    static constexpr int MAX_UPLOAD_ATTEMPTS = 5;
    static constexpr int RETRY_PAUSE = 1000;
    // The caller owns the FileUpload and connects its own listeners to it before the call, so
    // that they run before the queue's. A null pass phrase is none. Queued (one transfer at a
    // time, in order): the packet is ready at once when sequence <= 0, else when the transfer
    // before it ends.
    void uploadFile(FileUpload *file, const QString &parentId, const QString &passPhrase = {},
                    int sequence = 0, bool queued = false);
    void uploadAndReplaceFile(FileUpload *file, const QString &fileId);
    void uploadAndReplaceFileEncrypted(FileUpload *file, const QString &fileId,
                                       const QString &passPhrase);
    void uploadNewVersionOfFile(FileUpload *file, const QString &fileId,
                                const QString &versionName);
    void uploadNewVersionOfFileEncrypted(FileUpload *file, const QString &fileId,
                                         const QString &versionName, const QString &passPhrase);
    void uploadFileToFileSystem(FileUpload *file);
    // Takes the file's packet out of the queue; a running transfer is not cancelled.
    // Keeps a queued upload from being started again, and the queue waiting behind it, until
    // settleHeldUpload: while its caller finds out whether the server holds the file already.
    void holdUpload(FileUpload *file);
    // Ends the hold: with resend the queue starts the upload again once its retry pause is over;
    // without, its packet is dropped and the queue moves on.
    void settleHeldUpload(FileUpload *file, bool resend);
    void cancelUpload(FileUpload *file);
    // Whether the queue will start this file's transfer again after the failure now being
    // reported (httpStatus: the answer's status, 0 when none came). False once its attempts are
    // used up, for a permanent refusal (isPermanentRefusal), when the file changed while it
    // uploaded, and for a file the queue does not hold: the failure is final, the queue gives
    // the file up and emits uploadGivenUp. A failure for want of the server is retried until the
    // outage gives up. Listeners of FileUpload::ioError, which run before the queue's, ask it to
    // tell a final failure.
    bool willRetryUpload(const FileUpload *file, int httpStatus = 0) const;
    // A 2xx answer that is a web page in the server's place (UploadAnswer::meansServerAway) of
    // a file the queue sends again: it counts as the server not reached, and the file waits.
    bool isPageInsteadOfServer(const FileUpload *file, const QString &answer,
                               const QString &contentType) const;
    // HTTP 4xx other than 408 (request time-out) and 429 (too many requests): sending the same
    // request again would be refused again.
    static bool isPermanentRefusal(int httpStatus);
    // No answer (httpStatus 0) or a redirect: the failure says the server cannot be reached,
    // nothing about the file.
    static bool isServerAway(int httpStatus);
    // Why a file that changed while it uploaded is not saved this time.
    static const QString FILE_CHANGED;
    // Test hooks: the stall interval, the first retry pause and the answer time-out, in ms.
    void setUploadTimings(int stallInterval, int retryPause, int answerTimeout = ANSWER_TIMEOUT);

    // ---- The outage of the upload queue, DataSource_outage.cpp ----
    // While the server cannot be reached every queued upload waits; the queue tries again with
    // the growing pause of OutageState and gives up after the operator's outageGiveUp seconds.
    const OutageState &uploadOutage() const { return m_outage; }
    // Why the last attempt failed, while paused.
    QString uploadOutageReason() const { return m_outageReason; }
    // "Retry now": the paused queue tries again at once.
    void retryUploadsNow();
    // Test hook: the outage's pauses and give-up time, in ms.
    void setOutageTimings(qint64 firstPause, qint64 longestPause, qint64 giveUpAfter);
    // The clock of the queue's times (a packet's retryAt, a transfer's last progress), in ms;
    // public so that tests can read the scheduled times.
    static qint64 queueClock();

    // ---- Remote operation catalogue (RemoteCatalogue.h), DataSource_catalogue.cpp ----
    // One-line wrappers over the table, sent by RemoteCalls::callCatalogue.
    VXBACKUP_DECLARE_CATALOGUE_WRAPPERS
    void getFileMimeType(const QString &value, const FaultHandler &faultHandler,
                         const ResultHandler &resultHandler, const NameValues &nameValues = {})
    {
        m_calls.getFileMimeType(value, faultHandler, resultHandler, nameValues);
    }
    void getObjectChildren(const QString &value, const QString &value2,
                           const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                           const NameValues &nameValues = {})
    {
        m_calls.getObjectChildren(value, value2, faultHandler, resultHandler, nameValues);
    }
    void getKeywordTypes(const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                         const NameValues &nameValues = {})
    {
        m_calls.getKeywordTypes(faultHandler, resultHandler, nameValues);
    }
    void saveCroppedImage(const QString &id, const QString &passPhrase,
                          const std::array<int, 5> &numbers, const FaultHandler &faultHandler,
                          const ResultHandler &resultHandler, const NameValues &nameValues = {})
    {
        m_calls.saveCroppedImage(id, passPhrase, numbers, faultHandler, resultHandler,
                                 nameValues);
    }

    // ---- Registry of calls in progress ----
    static void addMethodCallInProgress(CompletionToken *token, const QString &method,
                                        AbortableHTTPChannel *request, const QString &wsMethod,
                                        const QString &loginId, const QString &password,
                                        const std::optional<ArrayOf_xsd_string> &parameters,
                                        int requestTimeout, bool failoverPrompt,
                                        const QString &endpointURI);
    // The record, or nullptr.
    static CallObjectPtr getMethodCallInProgress(const CompletionToken *token);
    static void removeMethodCallInProgress(const CompletionToken *token);
    int getActiveCallCount() const;
    // A new list of the records in registration order.
    QList<CallObjectPtr> getMethodCallsInProgress() const;
    // Aborts every call of that method (exact name); their handlers are not called.
    void killCalls(const QString &method) { RemoteCalls::killCalls(method); }

    // ---- Streaming requests in progress (downloads) ----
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

    // ---- Downloads, DataSource_downloads.cpp ----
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

    // ---- Retry list ----
    static QList<CallObjectPtr> getPotentialFaultRetries();
    static void addPotentialFaultRetries(const CallObjectPtr &record);
    static void clearPotentialFaultRetries();

    // ---- Connection failures ----
    // A transport fault that is neither resent nor held for the switch question: the call
    // leaves the registry and the fault goes to the caller's fault handlers.
    void handleConnectionFault(BaseStorageWebServiceService *core, CompletionToken *token,
                               const FaultRecord &fault);

    // ---- Server URL list (FailoverTarget.h) ----
    bool isOriginalWebService() const { return m_failover.isOriginalWebService(); }
    void setRemoteStorageEngineURLs(const QStringList &urls)
    {
        m_failover.setRemoteStorageEngineURLs(urls);
    }
    QString failoverToDifferentServer() { return m_failover.failoverToDifferentServer(); }
    // The web-service list itself.
    QStringList &getCachedRemoteStorageEngineURLs() { return m_failover.webServiceUrls; }
    static QString defaultWebServiceAddress() { return LoginState::defaultWebServiceAddress(); }

    // ---- Icon cache (IconCache.h) ----
    void cacheIcons() { m_icons.cacheIcons(); }
    void cacheIconsHandler(const ResultEvent &event) { m_icons.cacheIconsHandler(event); }
    QImage getIconClass(const QString &id) const { return m_icons.getIconClass(id); }
    QByteArray getIconBytes(const QString &id) const { return m_icons.getIconBytes(id); }
    // getIconClass of the node's "icon" attribute; a null image without the attribute.
    static QImage getIconClassStatic(const QDomElement &node);

    // ---- Shared handlers (RemoteCalls.h) ----
    void faultHandler(const FaultEvent &event) { RemoteCalls::faultHandler(event); }
    void faultHandler(const QString &eventText, const QString &sourceText = {})
    {
        RemoteCalls::faultHandler(eventText, sourceText);
    }
    FaultHandler sharedFaultHandler() { return RemoteCalls::sharedFaultHandler(); }
    void ioErrorHandler(const QString &eventText, const QString &sourceText = {})
    {
        RemoteCalls::ioErrorHandler(eventText, sourceText);
    }
    static void checkResultForException(QObject *displayObject, const QVariant &result)
    {
        RemoteCalls::checkResultForException(displayObject, result);
    }

    // The server's addresses (the login state's) and the failover's lists, under their names.
    QString &UPLOAD_SERVLET = m_login.UPLOAD_SERVLET;
    QString &WEBSERVICE = m_login.WEBSERVICE;
    QString &ORIGINAL_WEBSERVICE = m_failover.ORIGINAL_WEBSERVICE;
    QStringList &webServiceUrls = m_failover.webServiceUrls;
    QStringList &uploadServletUrls = m_failover.uploadServletUrls;

signals:
    // What becomes of each transfer the queue starts: only the queue listens to the transfer,
    // and it tells its owner in this order. Progress of the file's bytes, and that the whole
    // body went out (the answer is awaited from then on):
    void uploadProgress(FileUpload *file, qint64 bytesSent, qint64 bytesTotal);
    void uploadBodySent(FileUpload *file);
    // An attempt failed (httpStatus 0: no answer came); the queue then tries the file again or
    // gives it up (uploadGivenUp). A page answered in the server's place counts as one.
    void uploadAttemptFailed(FileUpload *file, const QString &errorText, int httpStatus);
    // The result of a transfer the servlet answered with HTTP 2xx: the queue is done with the
    // file, and its owner decides from the answer whether it was saved.
    void uploadAnswered(FileUpload *file, const QString &answer, const QString &contentType);
    // The queue has given up the upload of this file for now (its last attempt failed, a
    // permanent refusal, no answer after the whole body was sent, a file changed while it
    // uploaded, or a transfer that could not start) and moved on to the next packet.
    void uploadGivenUp(FileUpload *file, const QString &errorText);
    // The queue paused, tried again or resumed (uploadOutage() says which).
    void uploadOutageChanged();
    // No answer came from the server for the give-up time: every queued upload is dropped (its
    // file stays pending; uploadGivenUp follows for each) and the save should end.
    void uploadOutageGaveUp(const QString &reason);

private:
    DataSource();
    void queuePacket(CallPacket packet);
    bool refuseWhenLoggedOut() const { return m_calls.refuseWhenLoggedOut(); }
    QString netPassPhrase(const QString &passPhrase) const
    {
        return m_login.netPassPhrase(passPhrase);
    }

    QList<CallPacket> m_queue;
    bool m_queueStopped = false;

    // ---- Queue and upload internals (DataSource_queue.cpp, DataSource_upload.cpp) ----
    QTimer *startQueueTimer();
    void releaseFirstPacket();
    void sendCallPacket(const CallPacket &packet);
    CallPacket *findUploadPacket(const FileUpload *file);
    qsizetype uploadPacketIndex(const FileUpload *file) const;
    void dropUploadPacket(const FileUpload *file);
    void startUploadPacket(CallPacket &packet);
    void launchUploadPacket(CallPacket &packet);
    void startTransfer(FileUpload *file, const QList<QPair<QString, QString>> &fields,
                       const QString &servlet, bool restartRunning);
    QList<QPair<QString, QString>> uploadFileFields(const QString &loginId,
                                                    const QString &password,
                                                    const QString &parentId,
                                                    const QString &passPhrase,
                                                    const QString &fileName) const;
    void startOperationUpload(FileUpload *file, QList<QPair<QString, QString>> fields);
    void retryOrGiveUp(CallPacket &packet, const QString &errorText, int httpStatus);
    void giveUpUpload(FileUpload *file, const QString &errorText);
    // How the failure of a transfer counts (DataSource_outage.cpp).
    void serverAway(CallPacket &packet, const QString &reason, qint64 since = -1);
    void answeredWithoutConfirmation(CallPacket &packet, const QString &reason);
    void waitForOutage(CallPacket &packet, bool probeFailed);
    void serverAnswered();
    void giveUpOutage();
    void fileUploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void fileUploadBodySent();
    void showAwaitingConfirmation(qint64 bytesSent);
    void fileUploadComplete(const QString &answer, int httpStatus, const QString &contentType);
    void fileUploadError(const QString &text, int httpStatus);
    void forgetUpload(QObject *file);
    // Downloads (DataSource_downloads.cpp).
    QNetworkReply *startStream(const QList<QPair<QString, QString>> &fields,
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

    // The file whose progress the status line shows.
    QPointer<FileUpload> lastFileBeingUploaded;
    // Per transfer, the queue clock of its last start or progress (its last activity).
    QHash<const QObject *, qint64> lastUploaded;
    int m_stallInterval = STALL_INTERVAL;
    int m_retryPause = RETRY_PAUSE;
    int m_answerTimeout = OperatorSettings::instance().uploadAnswerTimeout() * 1000;
    OutageState m_outage{&DataSource::queueClock};
    QString m_outageReason;
    QTimer *queueTimer = startQueueTimer();
};
