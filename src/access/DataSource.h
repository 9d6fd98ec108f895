#pragma once

#include "access/CallObject.h"
#include "access/CallPacket.h"
#include "access/IconEvent.h"
#include "access/NameValues.h"
#include "webservices/EventHandlers.h"
#include "webservices/FaultRecord.h"

#include <QDomElement>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

class BaseStorageWebServiceService;
class CompletionToken;
class StorageWebServiceService;
class AbortableHTTPChannel;

// The one server-access object: the login state, the dispatch of remote calls and the registry
// of calls in progress. Every remote call of the application passes through callRemote,
// callRemoteDouble, callRemoteByteArray or callRemoteDoubleByteArray, which refuse to send while
// nobody is logged in ("You are not currently logged in." in the client log).
class DataSource : public QObject
{
    Q_OBJECT

public:
    static inline const QString NOT_LOGGED_IN = QStringLiteral("You are not currently logged in.");
    static inline const QString WEBSERVICE_PATH = QStringLiteral("/axis/services/StorageWebService");
    static inline const QString UPLOAD_SERVLET_PATH = QStringLiteral("/axis/StorageServlet");
    static constexpr int DEFAULT_TIMEOUT = 30;

    static DataSource *getInstance();

    // The key of the protected password copy: a GUID made once per run, kept in memory only.
    static const QString &KEY();
    static QString encrypt(const QString &text);
    static QString decrypt(const QString &text);

    // ---- Login state ----
    QString getLoginId() const { return m_loginId; }
    // The password digest.
    QString getPassword() const { return m_password; }
    QString getProtocol() const { return m_protocol; }
    QString getEnvironment() const { return m_environment; }
    QString getServerName() const { return m_serverName; }
    QString getPort() const { return m_port; }
    void setLoginIdAndPassword(const QString &loginId, const QString &passwordDigest);
    void setLoginId(const QString &loginId) { m_loginId = loginId; }
    void setPassword(const QString &passwordDigest) { m_password = passwordDigest; }
    void setEnvironment(const QString &name) { m_environment = name; }
    // Port first. A protocol other than "http"/"https" (any case) is ignored; without a server
    // name nothing else changes, not even the addresses.
    void setServerNameAndProtocol(const QString &port, const QString &serverName,
                                  const QString &protocol);
    // True while a login id is set (an empty one counts).
    bool isLoggedIn() const { return !m_loginId.isNull(); }
    // Forgets the login id and digest; everything else stays.
    void logout();
    // The clear password from the protected copy; null before any login.
    QString getClearPassword() const;

    // Stores the login id, the protected copy and the digest, points the addresses at the
    // server and sends "loginTest", then "isSystemAdministrator"; the caller's result handler
    // receives the reply of the latter. Returns true at once.
    bool login(const QString &loginId, const QString &clearPassword, const QString &serverName,
               const QString &port, const QString &protocol, const FaultHandler &faultHandler,
               const ResultHandler &resultHandler, const NameValues &nameValues = {});
    void loginTestResult(const ResultEvent &event);
    // Sets the administrator flag when the reply is "true" (any case).
    void isSystemAdministratorResult(const ResultEvent &event);
    bool loggedInAsSystemAdministrator() const { return m_systemAdministrator; }
    bool isNetEncryptionEnabled() const { return m_netEncryptionEnabled; }

    // ---- Permissions ----
    // An absent fault handler means the shared faultHandler.
    void getImplicitUserInterfacePermissions(const ResultHandler &resultHandler,
                                             const NameValues &nameValues = {},
                                             const FaultHandler &faultHandler = {});
    void getUserInterfacePermissions(const ResultHandler &resultHandler);
    void setClientPermissions(const QMap<QString, QString> &permissions);
    bool hasClientPermission(const QString &name) const;
    void getDefaultSecurityAllowRemote(const FaultHandler &faultHandler);
    void getDefaultSecurityAllowResult(const ResultEvent &event);
    bool getDefaultSecurityAllow(const QString &name) const;
    // "getVersion", 5 seconds, no failover prompt.
    void getServerVersion(const FaultHandler &faultHandler, const ResultHandler &resultHandler);

    // ---- Dispatch ----
    // A null parameter text is absent: the call goes without a parameter array. They let a
    // CallRefusedError of the web-service client through to the caller.
    void callRemote(const QString &value, const QString &method, const FaultHandler &faultHandler,
                    const ResultHandler &resultHandler, const NameValues &nameValues = {},
                    int requestTimeout = DEFAULT_TIMEOUT, bool failoverPrompt = true,
                    bool queued = false, bool setNormal = false,
                    const FaultHandler &extraFaultListener = {},
                    const ResultHandler &extraResultListener = {});
    // Two texts; with the first absent no parameter array is sent.
    void callRemoteDouble(const QString &value, const QString &value2, const QString &method,
                          const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                          const NameValues &nameValues = {}, int requestTimeout = DEFAULT_TIMEOUT,
                          bool failoverPrompt = true, bool queued = false, bool setNormal = false,
                          const FaultHandler &extraFaultListener = {},
                          const ResultHandler &extraResultListener = {});
    void callRemoteByteArray(const QString &value, const QString &method,
                             const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                             const NameValues &nameValues = {}, bool queued = false,
                             const FaultHandler &extraFaultListener = {},
                             const ResultHandler &extraResultListener = {});
    void callRemoteDoubleByteArray(const QString &value, const QString &value2,
                                   const QString &method, const FaultHandler &faultHandler,
                                   const ResultHandler &resultHandler,
                                   const NameValues &nameValues = {},
                                   int requestTimeout = DEFAULT_TIMEOUT,
                                   bool failoverPrompt = true);
    // A new web-service client pointed at the current web-service address; it deletes itself
    // when its call is over.
    StorageWebServiceService *getStorageWebService();

    // ---- Request queue (packets of queued calls) ----
    int getQueueCallCount() const { return int(m_queue.size()); }
    QList<CallPacket> &queue() { return m_queue; }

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
    void killCalls(const QString &method);

    // ---- Retry list ----
    static QList<CallObjectPtr> getPotentialFaultRetries();
    static void addPotentialFaultRetries(const CallObjectPtr &record);
    static void clearPotentialFaultRetries();

    // ---- Connection failures ----
    // Every transport fault of a web-service call comes here: for now the call leaves the
    // registry and the fault goes to the caller's fault handlers.
    void handleConnectionFault(BaseStorageWebServiceService *core, CompletionToken *token,
                               const FaultRecord &fault);
    // Whether the current web-service address is the home server.
    bool isOriginalWebService() const;

    // ---- Server URL list (alternative addresses of the same service) ----
    // Rebuilds both lists around the current addresses from the server's list of web-service
    // addresses; null entries are skipped. The current address becomes ORIGINAL_WEBSERVICE.
    void setRemoteStorageEngineURLs(const QStringList &urls);
    // Moves both current addresses to the next alternative (wrapping) and returns the new
    // web-service address; a null QString when there is no alternative.
    QString failoverToDifferentServer();
    // The web-service list itself.
    QStringList &getCachedRemoteStorageEngineURLs() { return webServiceUrls; }
    // The web-service address built from the default login state.
    static QString defaultWebServiceAddress();

    // ---- Icon cache ----
    // Fetches every icon ("getIconsAsXML") into the cache; each decoded picture is announced
    // with loadComplete.
    void cacheIcons();
    void cacheIconsHandler(const ResultEvent &event);
    // A deep copy of the decoded picture stored under the id (every caller gets its own); a
    // null image when there is none.
    QImage getIconClass(const QString &id) const;
    // The raw image bytes stored under the id; a null QByteArray when there are none.
    QByteArray getIconBytes(const QString &id) const;
    // getIconClass of the node's "icon" attribute; a null image without the attribute.
    static QImage getIconClassStatic(const QDomElement &node);

    // ---- Shared handlers ----
    void faultHandler(const FaultEvent &event);
    // Any other error event, given by its text form (and its source's, when it has one).
    void faultHandler(const QString &eventText, const QString &sourceText = {});
    // faultHandler as a handler to pass to calls.
    FaultHandler sharedFaultHandler();
    void ioErrorHandler(const QString &eventText, const QString &sourceText = {});
    // The application object's result check with its error dialog on; throws ServerResultError.
    static void checkResultForException(QObject *displayObject, const QVariant &result);

    // The server's address as the login state holds it.
    QString UPLOAD_SERVLET;
    QString WEBSERVICE;
    // The web-service address the URL lists were last built around (the home server).
    QString ORIGINAL_WEBSERVICE = defaultWebServiceAddress();
    QStringList webServiceUrls;
    QStringList uploadServletUrls;
    QMap<QString, QByteArray> iconBytes;
    QMap<QString, QImage> iconClasses;

signals:
    // An icon became available in the cache (IconEvent::LOAD_COMPLETE).
    void loadComplete(const IconEvent &event);

private:
    void decodeIcon(const QString &id, const QByteArray &bytes, bool pageIcon);
    void iconLoadedEvent(const QString &id, const QImage &picture);
    DataSource();
    void rebuildAddresses();
    bool refuseWhenLoggedOut() const;
    void queuePacket(CallPacket packet);
    // One call to send through a new web-service client.
    struct Call
    {
        QString method;
        std::optional<QStringList> texts; // absent: no parameter array
        FaultHandler faultHandler;
        ResultHandler resultHandler;
        NameValues nameValues;
        int requestTimeout = DEFAULT_TIMEOUT;
        bool failoverPrompt = true;
        FaultHandler extraFaultListener;
        ResultHandler extraResultListener;
    };
    // bytes: callRemoteByteArray; clientDefaults: without time-out and prompt flag.
    void send(const Call &call, bool bytes, bool clientDefaults);

    QString m_serverName;
    QString m_port = QStringLiteral("80");
    QString m_protocol = QStringLiteral("http");
    QString m_environment = QStringLiteral("Production");
    QString m_loginId;
    QString m_password;
    QString m_cp;
    bool m_systemAdministrator = false;
    bool m_netEncryptionEnabled = false;
    QMap<QString, QString> m_clientPermissions;
    QMap<QString, QString> m_defaultSecurityAllow;
    QList<CallPacket> m_queue;
};
