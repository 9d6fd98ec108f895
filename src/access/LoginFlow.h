#pragma once

#include "access/BroadcastPoll.h"
#include "soap/EventHandlers.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class ProfileParameters;
class QNetworkReply;

// One login to the server, from the values a user typed (or the launch arguments and the
// profile gave) to the logged-in state, without any widget: the environment is first resolved
// through the server's ports file when one is given, then DataSource logs in (login test and
// system-administrator check), the values are stored in the profile, the implicit
// user-interface permissions are fetched, and the post-login set-up runs (the profile re-read,
// loggedIn, the default security allowances, the icons, the broadcast poll and the alternative
// server addresses). A failed attempt puts the previous connection values back, so that an
// earlier login stays usable.
//
// Messages go through the dialog presenter as the attempt meets them; the signals say how it
// ended, so that the login dialog and the headless front end drive the same steps.
class LoginFlow : public QObject
{
    Q_OBJECT

public:
    static inline const QString PORTS_PATH = QStringLiteral("/VXImagingClient.ports");
    static constexpr int PORTS_TIMEOUT_MS = 20000;
    // A ports file holds a few short lines; anything larger is refused as it arrives.
    static constexpr qint64 MAX_PORTS_FILE_BYTES = 64 * 1024;
    static inline const QString LOGIN_FAILED_SETTINGS =
        QStringLiteral("Login failed.  Please ensure all settings are correct.");
    static inline const QString CONNECTION_FAILED =
        QStringLiteral("Connection failed to the server. The network or server may be down.");
    // The reason a refusal gives when the server's error result said nothing.
    static inline const QString LOGIN_FAILED_REASON = QStringLiteral("the login failed");
    static inline const QString LOGIN_FAILED_CREDENTIALS = QStringLiteral(
        "Login failed.  Please ensure the supplied login id and password is correct.");
    static inline const QString CLEAR_PASSWORD_REFUSED = QStringLiteral(
        "The -password launch argument is not a protected password. Launch arguments carry "
        "only the protected text of a password: make it with 'vxbackup --protect-password' "
        "and pass that instead.");
    static inline const QString LOGIN_VALUES_NEEDED = QStringLiteral(
        "this job needs a login: -server:HOST[:PORT], -loginId:ID and -password:PROTECTED (or "
        "the values of an earlier login in the profile)");

    // What a login is tried with: the server text is a host, optionally a colon and a port.
    struct Values
    {
        QString loginId;
        QString password;
        QString serverText;
        bool secure = false;
        QString environment;
    };

    // Host and port of a server text: split at the first colon when it lies after the first
    // character, else the whole text with the port "80". An empty text gives an empty host and
    // a null port.
    struct HostAndPort
    {
        QString host;
        QString port;
    };
    static HostAndPort splitServer(const QString &serverText);
    // Where the environment ports file of the server text is read: over HTTPS when secure is
    // asked for (port 443 when the text gives none), else over HTTP (HTTPS for port 443).
    static QUrl portsFileAddress(const QString &serverText, bool secure);

    // The values the launch arguments and the profile give for a login at start-up: the
    // secure choice is unticked unless "-secure" (or the profile) says otherwise.
    static Values startupValues(const ProfileParameters &profile);
    // The "-password" launch argument or profile value, decoded from its protected form; empty
    // when the launch argument is refused (clearPasswordRefusal).
    static QString passwordParameter(const ProfileParameters &profile);
    // Why the "-password" launch argument is not used: it holds a clear password rather than
    // its protected text, which anyone on the machine could read among the launch arguments
    // (unless the operator setting allowClearPassword allows it). Null when it is used.
    static QString clearPasswordRefusal();
    // A login starts by itself only with a server, a login id and a password.
    static bool canStartAutomatically(const Values &values);

    explicit LoginFlow(ProfileParameters &profile, QObject *parent = nullptr);
    ~LoginFlow() override;

    // One login attempt with the environment resolved first (when one is given).
    void start(const Values &values);
    // The login at start-up from the launch arguments and the profile. False, with needsInput,
    // when they do not give enough for one (or give a clear password that is refused).
    bool startFromProfile();
    // Drops the attempt under way: its answers, when they come, change nothing; the previous
    // connection values are put back.
    void cancel();
    // Drops the attempt under way as cancel() does, but changes nothing else (its driver went).
    void abandon();
    // Clears the login id and password held for the server.
    void logout();

    bool isWorking() const { return m_working; }
    // The values of the attempt under way, or of the last one: the server text and the secure
    // choice follow the ports file and its failure handling.
    const Values &values() const { return m_values; }
    // Whether the last failed attempt could not reach the server (as opposed to a server that
    // refused the login).
    bool failedUnreachable() const { return m_failedUnreachable; }
    int attemptSerial() const { return m_attemptSerial; }

    void loginCallback(const ResultEvent &event);
    void clientPermissionsHandler(const ResultEvent &event);
    void faultHandler(const FaultEvent &fault);

    // ---- After a login, LoginFlow_postlogin.cpp ----
    // Re-reads the profile, so that the values just stored are in effect, and runs afterLogin().
    void reload();
    // Raises loggedIn, then sends the four post-login requests.
    void afterLogin();
    void remoteStorageEngineURLsHandler(const ResultEvent &event);
    // The fault handler of the post-login requests: clears the status line, shows the fault
    // text in the error dialog and writes the fault detail to the client log.
    static void applicationFaultHandler(const FaultEvent &fault);
    BroadcastPoll &broadcastPoll() { return m_broadcastPoll; }

signals:
    // An attempt is running (the fields wait) or has stopped.
    void workingChanged(bool working);
    // The flow moved the attempt to another server text or secure choice.
    void valuesChanged(const LoginFlow::Values &values);
    // The permissions passed: the login is complete, the post-login set-up follows at once.
    void accepted();
    // The profile has been re-read after the login; the post-login requests follow this.
    void loggedIn();
    // The attempt ended without a login; `message` is what the user was shown (the stop
    // switch's own message included), or for an error result the server's reason (or "the
    // login failed").
    void refused(const QString &message);
    // As refused, when the server could not be reached.
    void unreachable(const QString &message);
    // No login can be tried with the values given.
    void needsInput(const QString &message);

private:
    struct ConnectionValues
    {
        QString loginId;
        QString password;
        QString port;
        QString serverName;
        QString protocol;
        QString environment;
        QString protectedPassword;
    };

    // One attempt: with `resolveEnvironment` a non-empty environment is first looked up.
    void login(bool resolveEnvironment);
    void setWorking(bool working);
    void setServer(const QString &serverText, bool secure);
    void restorePreviousConnection();
    void fail(const QString &message, const QString &title = QString());
    // Fails with the message followed by the cause of the failed connection to the server as
    // typed (found out first, see ConnectionCheck).
    void failWithCause(const QString &message, bool secure, const QString &serverText,
                       const QString &title = QString());
    // A handler that reaches the flow only while the attempt it belongs to stands.
    template<typename Event>
    std::function<void(const Event &)> handlerOf(void (LoginFlow::*handler)(const Event &));

    // ---- The environment ports file, LoginFlow_ports.cpp ----
    void requestPortsFile(const QUrl &address);
    void portsFileFinished(QNetworkReply *reply);
    void readPortsFile(const QByteArray &answer);
    void portsFileFailed();
    void portsFileTooLarge();
    void closePortsRequest();

    ProfileParameters &m_profile;
    BroadcastPoll m_broadcastPoll;
    Values m_values;
    ConnectionValues m_previous;
    // The server and protocol of the attempt the user started, kept across the automatic retry
    // on the secure port, so that a failure names what was typed.
    Values m_typed;
    bool m_retryingOnSecurePort = false;
    // What the typed server answered instead of the ports file, when it answered at all.
    QString m_typedAnswer;
    bool m_failedUnreachable = false;
    QPointer<QNetworkReply> m_portsRequest;
    QByteArray m_portsAnswer;
    bool m_working = false;
    // Counts the login attempts: the answers of a dropped one find another number here.
    int m_attemptSerial = 0;
};
