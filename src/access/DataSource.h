/*
 * Gives callers one object for logging in, sending remote calls, uploading, downloading and
 * reading icons, by holding one member for each concern and forwarding to it. The login state is
 * created first, and the parts that need it are built from it. A call marked as queued travels
 * from RemoteCalls through a lambda into UploadQueue, which in turn is built with RemoteCalls. The
 * public reference members at the end are aliases of fields inside the parts, so writing to them
 * changes the parts. Access goes through getInstance, as the constructor is private.
 */
#pragma once

#include "access/Downloads.h"
#include "access/FailoverTarget.h"
#include "access/IconCache.h"
#include "access/LoginState.h"
#include "access/RemoteCalls.h"
#include "access/RemoteCatalogue.h"
#include "access/UploadQueue.h"
#include "soap/CallObject.h"
#include "soap/EventHandlers.h"
#include "soap/NameValues.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <optional>

// These types appear below only behind pointers and references, so declaring them is enough here.
// A source file that uses their members has to include their headers.
class AbortableHTTPChannel;
class BaseStorageWebServiceService;
class CompletionToken;
class FileDownload;
class FileUpload;
class QDomElement;
class QNetworkReply;
class StorageWebServiceService;
struct FaultRecord;

// The one server-access object, as the rest of the application names it: a facade over its
// parts, each with one concern. The login state holds the credentials, the server addresses and
// what the server said of the user (LoginState); the failover target the alternative addresses
// (FailoverTarget); every remote call passes through the dispatch (RemoteCalls), which refuses
// to send while nobody is logged in; the request queue sends queued calls and uploads files,
// and counts an outage (UploadQueue); Downloads fetches files; IconCache keeps the icons. The
// operations below keep the names callers know and forward to the part that owns them; a
// caller that needs one part only (the save listens to the upload queue) takes that part.
class DataSource : public QObject
{
    Q_OBJECT

    LoginState m_login;
    // Members are built in the order of declaration and destroyed in reverse. Each part takes
    // earlier ones as arguments, so moving a line up could hand a constructor an object that
    // doesn't exist yet.
    FailoverTarget m_failover{m_login};
    // Calls and queue need each other. The lambda resolves this: it captures only this and reaches
    // m_uploads when a packet is queued, by which time that member has been built. RemoteCalls
    // must therefore not use it in its constructor.
    RemoteCalls m_calls{m_login,
                        [this](CallPacket packet) { m_uploads.queuePacket(std::move(packet)); }};
    UploadQueue m_uploads{m_login, m_calls};
    Downloads m_downloads{m_login, m_calls};
    IconCache m_icons{m_calls};

public:
    // References to LoginState's own strings, not copies, so each value is defined in one place.
    static inline const QString &NOT_LOGGED_IN = LoginState::NOT_LOGGED_IN;
    static inline const QString &WEBSERVICE_PATH = LoginState::WEBSERVICE_PATH;
    static inline const QString &UPLOAD_SERVLET_PATH = LoginState::UPLOAD_SERVLET_PATH;
    static constexpr int DEFAULT_TIMEOUT = RemoteCalls::DEFAULT_TIMEOUT;

    // Built with new on the first call and not deleted, so it stays usable while other static
    // objects are destroyed at exit. The first call also registers the failover target with
    // FailoverAddresses.
    static DataSource *getInstance();

    // The parts, for a caller that needs only one.
    LoginState &loginState() { return m_login; }
    const LoginState &loginState() const { return m_login; }
    // The accessors return references to members of this object: callers must not delete them, and
    // changes made through them are seen by everyone else.
    RemoteCalls &remoteCalls() { return m_calls; }
    UploadQueue &uploadQueue() { return m_uploads; }
    Downloads &downloads() { return m_downloads; }
    IconCache &icons() { return m_icons; }

    // Static like the functions they forward to, so using them doesn't create the DataSource
    // instance.
    static const QString &KEY() { return LoginState::KEY(); }
    static QString encrypt(const QString &text) { return LoginState::encrypt(text); }
    static QString decrypt(const QString &text) { return LoginState::decrypt(text); }

    // ---- Login state (LoginState.h) ----
    QString getLoginId() const { return m_login.getLoginId(); }
    // The getters return the text by value. A copy kept by a caller doesn't follow a later login
    // or change of server, so ask again when the current value matters.
    QString getPassword() const { return m_login.getPassword(); }
    QString getProtocol() const { return m_login.getProtocol(); }
    QString getEnvironment() const { return m_login.getEnvironment(); }
    QString getServerName() const { return m_login.getServerName(); }
    QString getPort() const { return m_login.getPort(); }
    // Takes the digest, not the password as typed; the clear password enters through login.
    void setLoginIdAndPassword(const QString &loginId, const QString &passwordDigest)
    {
        m_login.setLoginIdAndPassword(loginId, passwordDigest);
    }
    void setLoginId(const QString &loginId) { m_login.setLoginId(loginId); }
    void setPassword(const QString &passwordDigest) { m_login.setPassword(passwordDigest); }
    void setEnvironment(const QString &name) { m_login.setEnvironment(name); }
    // The port comes first here, while login takes the server name before the port. All are plain
    // strings, so a swapped pair compiles.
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
    // Part of the two-call login above, which needs both m_login and m_calls; hence no inline
    // forward to a single part.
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
    // Has no fault parameter, so the shared faultHandler applies. In the permission requests the
    // result handler comes first, whereas callRemote and its relatives take the fault handler
    // before it.
    void getUserInterfacePermissions(const ResultHandler &resultHandler);
    void setClientPermissions(const QMap<QString, QString> &permissions)
    {
        m_login.setClientPermissions(permissions);
    }
    bool hasClientPermission(const QString &name) const
    {
        return m_login.hasClientPermission(name);
    }
    // Takes no result handler, since the reply has a receiver of its own:
    // getDefaultSecurityAllowResult hands it to m_login, and getDefaultSecurityAllow reads it
    // there. Until the reply has arrived, the getter can't reflect what the server says.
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
        // The three flags stand in the order failoverPrompt, queued, setNormal. To queue a call,
        // the timeout and the prompt have to be written out as well, as in callRemote(value,
        // method, onFault, onResult, {}, DEFAULT_TIMEOUT, true, true).
        m_calls.callRemote(value, method, faultHandler, resultHandler, nameValues,
                           requestTimeout, failoverPrompt, queued, setNormal, extraFaultListener,
                           extraResultListener);
    }
    // Sends two parameter texts. When queued, they wait as value and value2 of one CallPacket with
    // the call type "callremotedouble".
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
    // Has no timeout or prompt parameter, so queued follows nameValues directly. A timeout of 30
    // passed there out of habit would convert to true and queue the call.
    void callRemoteByteArray(const QString &value, const QString &method,
                             const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                             const NameValues &nameValues = {}, bool queued = false,
                             const FaultHandler &extraFaultListener = {},
                             const ResultHandler &extraResultListener = {})
    {
        m_calls.callRemoteByteArray(value, method, faultHandler, resultHandler, nameValues,
                                    queued, extraFaultListener, extraResultListener);
    }
    // The one callRemote variant without a queued flag; CallPacket lists no call type for it
    // either.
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

    // ---- Request queue and uploads (UploadQueue.h) ----
    static constexpr int STALL_INTERVAL = UploadQueue::STALL_INTERVAL;
    static constexpr int ANSWER_TIMEOUT = UploadQueue::ANSWER_TIMEOUT;
    static constexpr int RETRY_PAUSE = UploadQueue::RETRY_PAUSE;
    static inline const QString &FILE_CHANGED = UploadQueue::FILE_CHANGED;
    void setQueueStopped(bool stopped) { m_uploads.setQueueStopped(stopped); }
    bool isQueueStopped() const { return m_uploads.isQueueStopped(); }
    int getQueueCallCount() const { return m_uploads.getQueueCallCount(); }
    // The live list, not a copy: changes to it bypass the other queue methods. Adding or removing
    // packets can invalidate references to packets already held.
    QList<CallPacket> &queue() { return m_uploads.queue(); }
    void clearQueue() { m_uploads.clearQueue(); }
    // The caller keeps ownership of the file. The packet holds only a guarded pointer, so the
    // object has to live until its transfer is over; deleting it earlier drops the packet.
    void uploadFile(FileUpload *file, const QString &parentId, const QString &passPhrase = {},
                    int sequence = 0, bool queued = false)
    {
        m_uploads.uploadFile(file, parentId, passPhrase, sequence, queued);
    }
    // The id names the file to be replaced, not the parent folder that uploadFile expects in the
    // same position.
    void uploadAndReplaceFile(FileUpload *file, const QString &fileId)
    {
        m_uploads.uploadAndReplaceFile(file, fileId);
    }
    void uploadAndReplaceFileEncrypted(FileUpload *file, const QString &fileId,
                                       const QString &passPhrase)
    {
        m_uploads.uploadAndReplaceFileEncrypted(file, fileId, passPhrase);
    }
    void uploadNewVersionOfFile(FileUpload *file, const QString &fileId,
                                const QString &versionName)
    {
        m_uploads.uploadNewVersionOfFile(file, fileId, versionName);
    }
    // The version name comes before the pass phrase. Both are plain strings, so swapping them
    // compiles and would send the pass phrase as the version name.
    void uploadNewVersionOfFileEncrypted(FileUpload *file, const QString &fileId,
                                         const QString &versionName, const QString &passPhrase)
    {
        m_uploads.uploadNewVersionOfFileEncrypted(file, fileId, versionName, passPhrase);
    }
    // Takes neither a folder nor a file id, unlike the other upload methods.
    void uploadFileToFileSystem(FileUpload *file) { m_uploads.uploadFileToFileSystem(file); }
    // A held packet isn't started again until its caller decides, so each hold needs a later
    // settleHeldUpload, whose resend flag carries that decision.
    void holdUpload(FileUpload *file) { m_uploads.holdUpload(file); }
    void settleHeldUpload(FileUpload *file, bool resend)
    {
        m_uploads.settleHeldUpload(file, resend);
    }
    void cancelUpload(FileUpload *file) { m_uploads.cancelUpload(file); }
    // A const query that only answers. The default 0 is not a valid HTTP status, so pass the real
    // one when the server did reply.
    bool willRetryUpload(const FileUpload *file, int httpStatus = 0) const
    {
        return m_uploads.willRetryUpload(file, httpStatus);
    }
    // Leaving out answerTimeout passes the constant ANSWER_TIMEOUT, not the value set before. A
    // caller that changed it has to give it again each time.
    void setUploadTimings(int stallInterval, int retryPause, int answerTimeout = ANSWER_TIMEOUT)
    {
        m_uploads.setUploadTimings(stallInterval, retryPause, answerTimeout);
    }
    // A reference to the queue's own state, which goes on changing; copy it to compare two
    // moments.
    const OutageState &uploadOutage() const { return m_uploads.uploadOutage(); }
    QString uploadOutageReason() const { return m_uploads.uploadOutageReason(); }
    void retryUploadsNow() { m_uploads.retryUploadsNow(); }
    void setOutageTimings(qint64 firstPause, qint64 longestPause, qint64 giveUpAfter)
    {
        m_uploads.setOutageTimings(firstPause, longestPause, giveUpAfter);
    }
    // The clock against which CallPacket::retryAt is measured, in milliseconds. A packet with
    // retryAt 5000 waits until this reaches 5000; -1 means that no retry is waiting. Don't compare
    // retryAt with another clock.
    static qint64 queueClock() { return UploadQueue::queueClock(); }

    // ---- Remote operation catalogue (RemoteCatalogue.h), DataSource_catalogue.cpp ----
    // One-line wrappers over the table, sent by RemoteCalls::callCatalogue.
    VXBACKUP_DECLARE_CATALOGUE_WRAPPERS
    void getFileMimeType(const QString &value, const FaultHandler &faultHandler,
                         const ResultHandler &resultHandler, const NameValues &nameValues = {})
    {
        // Written out by hand, like the three methods after it, because each has its own method in
        // RemoteCalls instead of passing through callCatalogue.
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
    // The array type accepts at most five numbers but doesn't insist on all of them: {10, 20, 300,
    // 200} compiles and leaves the fifth at 0. Their meaning lies in their position.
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
    // Once a token is removed, getMethodCallInProgress gives nullptr for it. Code that runs after
    // an answer or an abort therefore has to test the record before using it.
    static void removeMethodCallInProgress(const CompletionToken *token);
    int getActiveCallCount() const;
    // A new list of the records in registration order.
    QList<CallObjectPtr> getMethodCallsInProgress() const;
    // Aborts every call of that method (exact name); their handlers are not called.
    void killCalls(const QString &method) { RemoteCalls::killCalls(method); }

    // ---- Downloads (Downloads.h) ----
    static void addURLRequestInProgress(QNetworkReply *request)
    {
        Downloads::addURLRequestInProgress(request);
    }
    static void removeURLRequestInProgress(QNetworkReply *request)
    {
        Downloads::removeURLRequestInProgress(request);
    }
    // One letter away from removeURLRequestInProgress, but without an argument: it applies to the
    // whole registry instead of one request.
    static void removeURLRequestsInProgress() { Downloads::removeURLRequestsInProgress(); }
    // The request pointer is the only handle to its values, so the same pointer has to be given to
    // getDictionary and removeItemFromDictionary.
    static void setDictionary(const QObject *request, const NameValues &nameValues)
    {
        Downloads::setDictionary(request, nameValues);
    }
    // An empty optional means that the request has no entry, which differs from an entry whose
    // values are empty.
    static std::optional<NameValues> getDictionary(const QObject *request)
    {
        return Downloads::getDictionary(request);
    }
    static void removeItemFromDictionary(const QObject *request)
    {
        Downloads::removeItemFromDictionary(request);
    }
    void killURLRequestsInProgress() { m_downloads.killURLRequestsInProgress(); }
    // This method and getEncodedFileScaled report through fault and result handlers, like remote
    // calls, and return nothing. The FromStream methods below take download handlers and return
    // the network reply.
    void getFileBytes(const QString &fileId, const FaultHandler &faultHandler,
                      const ResultHandler &resultHandler, const NameValues &nameValues = {})
    {
        m_downloads.getFileBytes(fileId, faultHandler, resultHandler, nameValues);
    }
    void getEncodedFileScaled(const QString &fileId, const QString &maxPixels,
                              const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                              const NameValues &nameValues = {})
    {
        m_downloads.getEncodedFileScaled(fileId, maxPixels, faultHandler, resultHandler,
                                         nameValues);
    }
    // The error handler comes before the completion handler, in step with fault before result
    // elsewhere. Both have the same type, so the compiler won't notice a swap.
    QNetworkReply *getEncodedFileScaledFromStream(const QString &fileId, const QString &maxPixels,
                                                  const DownloadHandler &errorHandler,
                                                  const DownloadHandler &completeHandler,
                                                  const NameValues &nameValues = {})
    {
        return m_downloads.getEncodedFileScaledFromStream(fileId, maxPixels, errorHandler,
                                                          completeHandler, nameValues);
    }
    QNetworkReply *getPNGEncodedFileScaledFromStream(const QString &fileId,
                                                     const QString &maxPixels,
                                                     const QString &pageNumber,
                                                     const DownloadHandler &errorHandler,
                                                     const DownloadHandler &completeHandler,
                                                     const NameValues &nameValues = {})
    {
        return m_downloads.getPNGEncodedFileScaledFromStream(fileId, maxPixels, pageNumber,
                                                             errorHandler, completeHandler,
                                                             nameValues);
    }
    QNetworkReply *getDecryptedEncodedFileScaledFromStream(
        const QString &fileId, const QString &maxPixels, const QString &passPhrase,
        const DownloadHandler &errorHandler, const DownloadHandler &completeHandler,
        const NameValues &nameValues = {})
    {
        return m_downloads.getDecryptedEncodedFileScaledFromStream(fileId, maxPixels, passPhrase,
                                                                   errorHandler, completeHandler,
                                                                   nameValues);
    }
    // Four strings in a row: the pass phrase is last here, but third in
    // getDecryptedEncodedFileScaledFromStream. Turning a call of that method into this one means
    // inserting the page number before the pass phrase, not appending it.
    QNetworkReply *getDecryptedPNGEncodedFileScaledFromStream(
        const QString &fileId, const QString &maxPixels, const QString &pageNumber,
        const QString &passPhrase, const DownloadHandler &errorHandler,
        const DownloadHandler &completeHandler, const NameValues &nameValues = {})
    {
        return m_downloads.getDecryptedPNGEncodedFileScaledFromStream(fileId, maxPixels,
                                                                      pageNumber, passPhrase,
                                                                      errorHandler,
                                                                      completeHandler, nameValues);
    }
    // Only the error handler is required. Progress stands last, so a caller that wants nothing
    // else still fills the places between: getFileFromStream(id, onError, {}, {}, onProgress).
    QNetworkReply *getFileFromStream(const QString &fileId, const DownloadHandler &errorHandler,
                                     const DownloadHandler &completeHandler = {},
                                     const NameValues &nameValues = {},
                                     const DownloadHandler &progressHandler = {})
    {
        return m_downloads.getFileFromStream(fileId, errorHandler, completeHandler, nameValues,
                                             progressHandler);
    }
    // Unlike getFileFromStream it offers no progress handler, and the completion handler has no
    // default.
    QNetworkReply *getFileFromStreamDecrypted(const QString &fileId, const QString &passPhrase,
                                              const DownloadHandler &errorHandler,
                                              const DownloadHandler &completeHandler,
                                              const NameValues &nameValues = {})
    {
        return m_downloads.getFileFromStreamDecrypted(fileId, passPhrase, errorHandler,
                                                      completeHandler, nameValues);
    }
    // Returns a request description by value instead of a network reply, for callers that run the
    // transfer through StreamingDownload.
    StreamingDownload::Request fileStreamRequest(const QString &fileId) const
    {
        return m_downloads.fileStreamRequest(fileId);
    }
    // First step of a download by token; the three token handlers below have the signature for its
    // completion. nameValues has no default, unlike in the other downloads, because such a handler
    // receives nothing but the event.
    QNetworkReply *getSecurityToken(const DownloadHandler &completeHandler,
                                    const NameValues &nameValues)
    {
        return m_downloads.getSecurityToken(completeHandler, nameValues);
    }
    void getFileFromStreamInWindowSecurityTokenHandler(const DownloadEvent &event)
    {
        m_downloads.getFileFromStreamInWindowSecurityTokenHandler(event);
    }
    void downloadFileSecurityTokenHandler(const DownloadEvent &event)
    {
        m_downloads.downloadFileSecurityTokenHandler(event);
    }
    void downloadLaunchFileSecurityTokenHandler(const DownloadEvent &event)
    {
        m_downloads.downloadLaunchFileSecurityTokenHandler(event);
    }
    // The progress, hide and error handlers are static, so their plain names can be passed as
    // handlers. The token handlers above work on m_downloads and need an instance, for example
    // captured in a lambda.
    static void downloadProgressHandler(const DownloadEvent &event)
    {
        Downloads::downloadProgressHandler(event);
    }
    static void downloadHideHandler(const DownloadEvent &event)
    {
        Downloads::downloadHideHandler(event);
    }
    static void downloadErrorHandler(const DownloadEvent &event)
    {
        Downloads::downloadErrorHandler(event);
    }
    // Receives the FileDownload itself and not a DownloadEvent, as does
    // downloadLaunchCompleteHandler, so neither can stand in for the event handlers above.
    static void downloadCompleteHandler(FileDownload *download)
    {
        Downloads::downloadCompleteHandler(download);
    }
    static void downloadLaunchCompleteHandler(FileDownload *download)
    {
        Downloads::downloadLaunchCompleteHandler(download);
    }
    // The local file of the latest token download while it runs.
    QPointer<FileDownload> &lastFileBeingDownloaded = m_downloads.lastFileBeingDownloaded;

    // ---- Retry list ----
    static QList<CallObjectPtr> getPotentialFaultRetries();
    static void addPotentialFaultRetries(const CallObjectPtr &record);
    // getPotentialFaultRetries returns its list by value, so clearing here doesn't disturb a
    // caller that is going through the copy. The records themselves are shared pointers to the
    // same objects.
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
    // Not a query, despite returning a text: it is non-const and acts on the failover target, so
    // don't call it merely to display an address.
    QString failoverToDifferentServer() { return m_failover.failoverToDifferentServer(); }
    // The web-service list itself.
    QStringList &getCachedRemoteStorageEngineURLs() { return m_failover.webServiceUrls; }
    static QString defaultWebServiceAddress() { return LoginState::defaultWebServiceAddress(); }

    // ---- Icon cache (IconCache.h) ----
    void cacheIcons() { m_icons.cacheIcons(); }
    // Receives the reply to the request that cacheIcons sends. Lookups made before it has run
    // can't find icons from that reply.
    void cacheIconsHandler(const ResultEvent &event) { m_icons.cacheIconsHandler(event); }
    // Const: a lookup works on what the cache holds and takes no handler for a later delivery.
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
    // faultHandler is overloaded, so its bare name is ambiguous as an argument. This gives a ready
    // FaultHandler value to pass on.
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
    // Assigning through this name changes m_login.WEBSERVICE itself. The references are bound
    // during construction and can't be pointed at another object later, so the parts they refer to
    // must stay members of the same instance.
    QString &WEBSERVICE = m_login.WEBSERVICE;
    // Lives in the failover target, while the two addresses above belong to the login state.
    QString &ORIGINAL_WEBSERVICE = m_failover.ORIGINAL_WEBSERVICE;
    // The same list that getCachedRemoteStorageEngineURLs returns; a change through either name
    // shows in both.
    QStringList &webServiceUrls = m_failover.webServiceUrls;
    QStringList &uploadServletUrls = m_failover.uploadServletUrls;

private:
    // Private, so getInstance stays the only maker. The constructor registers the address of its
    // own m_failover with FailoverAddresses, and a second object would register over the first.
    DataSource();
    // Gives the pass phrase in the form used on the network, which depends on whether net
    // encryption is on. That is normally set by the login test, so convert when sending, not
    // before the login.
    QString netPassPhrase(const QString &passPhrase) const
    {
        return m_login.netPassPhrase(passPhrase);
    }
};
