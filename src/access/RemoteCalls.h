#pragma once

#include "access/CallPacket.h"
#include "access/RemoteCatalogue.h"
#include "soap/EventHandlers.h"
#include "soap/NameValues.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>

class LoginState;
class StorageWebServiceService;

// The remote calls: every call of the application goes out through callRemote,
// callRemoteDouble, callRemoteByteArray or callRemoteDoubleByteArray, which refuse to send while
// nobody is logged in ("You are not currently logged in." in the client log), each through a
// fresh web-service client carrying the login state's credentials to its current address. A
// call asked for as queued is handed to the request queue instead, which sends it later through
// sendPacket. On top: the named operations of the catalogue table, the abort of calls in
// progress and the shared fault and error handlers.
class RemoteCalls : public QObject
{
    Q_OBJECT

public:
    static constexpr int DEFAULT_TIMEOUT = 30;
    // Takes a queued call into the request queue.
    using Enqueue = std::function<void(CallPacket packet)>;

    RemoteCalls(const LoginState &login, Enqueue enqueue);

    // Logs the refusal and returns true while nobody is logged in.
    bool refuseWhenLoggedOut() const;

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
    // Sends a call the request queue took; `released` and `done` run before the caller's
    // handlers (the queue moves on when they do).
    void sendPacket(const CallPacket &packet, const FaultHandler &released,
                    const ResultHandler &done);
    // A new web-service client pointed at the current web-service address; it deletes itself
    // when its call is over.
    StorageWebServiceService *getStorageWebService();

    // One row of the catalogue (RemoteCatalogue.h) with the caller's texts and handlers; the
    // queue flag counts only for rows that leave it to the caller.
    void callCatalogue(RemoteCatalogue::Op op, const QString &value, const QString &value2,
                       const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                       const NameValues &nameValues, bool queued);
    // The operations that build their own parameters.
    // "getFileMimeType" with the text and the fixed second parameter "true".
    void getFileMimeType(const QString &value, const FaultHandler &faultHandler,
                         const ResultHandler &resultHandler, const NameValues &nameValues);
    // Sends nothing at all when either text is absent.
    void getObjectChildren(const QString &value, const QString &value2,
                           const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                           const NameValues &nameValues);
    // "searchAsXML" with the search document of every keyword type.
    void getKeywordTypes(const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                         const NameValues &nameValues);
    static const QString KEYWORD_TYPES_SEARCH;
    // "saveEncryptedCroppedImage" with a pass phrase (sent as entered), "saveCroppedImage"
    // without one; the five numbers follow the id (and the pass phrase) in the order given.
    void saveCroppedImage(const QString &id, const QString &passPhrase,
                          const std::array<int, 5> &numbers, const FaultHandler &faultHandler,
                          const ResultHandler &resultHandler, const NameValues &nameValues);

    // Aborts every call in progress of that method (exact name); their handlers are not called.
    static void killCalls(const QString &method);

    // ---- Shared handlers ----
    static void faultHandler(const FaultEvent &event);
    // Any other error event, given by its text form (and its source's, when it has one).
    static void faultHandler(const QString &eventText, const QString &sourceText = {});
    // faultHandler as a handler to pass to calls.
    static FaultHandler sharedFaultHandler();
    static void ioErrorHandler(const QString &eventText, const QString &sourceText = {});
    // The application object's result check with its error dialog on; throws ServerResultError.
    static void checkResultForException(QObject *displayObject, const QVariant &result);

private:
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
    // The listeners a queued packet adds when the queue sends it (release and done).
    struct ExtraListeners
    {
        FaultHandler fault;
        ResultHandler result;
    };
    // Text: the answer as text; BytesWithClientDefaults: the answer as bytes, sent without
    // the time-out and prompt flag (the byte array call).
    enum class Body { Text, BytesWithClientDefaults };
    // Refused when logged out, queued when asked, otherwise sent at once.
    void dispatch(const CallPacket &packet, std::optional<QStringList> texts, bool queued,
                  const ExtraListeners &extra, Body body);
    // Whether a fault's texts name an exception of the Java runtime (a SOAP engine failing
    // while it looks the operation up, "java.util.ConcurrentModificationException").
    static bool namesJavaRuntimeException(const FaultEvent &event);
    // The pause before a folder request that failed so is sent once more.
    static constexpr int RUNTIME_EXCEPTION_PAUSE = 500;
    void sendCatalogue(RemoteCatalogue::Op op, const QString &value, const QString &value2,
                       const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                       const NameValues &nameValues, bool queued);

    const LoginState &m_login;
    Enqueue m_enqueue;
};
