#pragma once

#include "soap/EventHandlers.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>

class MainCanvas;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QNetworkReply;
class QProgressBar;
class QPushButton;

// The login dialog: login id, password, server (host and optional port), secure (HTTPS) and
// environment. A login attempt first resolves the environment through the server's ports file
// when an environment is given, then logs in through DataSource; on success it stores the
// values in the profile, fetches the implicit user-interface permissions, closes and hands over
// to the application object's post-login set-up. Every failure ends in a message or an error
// dialog with the dialog enabled again and the previous connection values restored.
//
// The dialog shows itself only over a visible application window: without one (the headless
// front end) it works the same way but stays hidden, and its dialogs go through the presenter.
class LoginPopup : public QDialog
{
    Q_OBJECT

public:
    static inline const QString PORTS_PATH = QStringLiteral("/VXImagingClient.ports");
    static constexpr int PORTS_TIMEOUT_MS = 20000;
    // A ports file holds a few short lines; anything larger is refused as it arrives.
    static constexpr qint64 MAX_PORTS_FILE_BYTES = 64 * 1024;
    static inline const QString ENVIRONMENT_PRODUCTION = QStringLiteral("Production");
    static inline const QString ENVIRONMENT_TRIAL = QStringLiteral("Trial");
    static inline const QString LOGIN_FAILED_SETTINGS =
        QStringLiteral("Login failed.  Please ensure all settings are correct.");
    static inline const QString CONNECTION_FAILED =
        QStringLiteral("Connection failed to the server. The network or server may be down.");
    // The reason loginFailed gives when the server's error result said nothing.
    static inline const QString LOGIN_FAILED_REASON = QStringLiteral("the login failed");
    static inline const QString LOGIN_FAILED_CREDENTIALS = QStringLiteral(
        "Login failed.  Please ensure the supplied login id and password is correct.");

    explicit LoginPopup(MainCanvas *mainCanvas);
    ~LoginPopup() override;

    QComboBox *loginId() const { return m_loginId; }
    QLineEdit *password() const { return m_password; }
    QComboBox *server() const { return m_server; }
    QCheckBox *secure() const { return m_secure; }
    QComboBox *environment() const { return m_environment; }
    QPushButton *loginButton() const { return m_loginButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QProgressBar *loggingInProgress() const { return m_loggingInProgress; }
    // "Connecting to HOST:PORT..." while a login is under way.
    QLabel *connectingText() const { return m_connecting; }
    MainCanvas *mainCanvas() const { return m_mainCanvas; }

    // True from the start of an attempt until it ends in success or failure.
    bool isLoggingIn() const { return m_loggingIn; }
    int attemptSerial() const { return m_attemptSerial; }
    // Whether the last failed attempt could not reach the server (as opposed to a server that
    // refused the login).
    bool failedUnreachable() const { return m_failedUnreachable; }

    // The Login button (and Enter in the password field): asks first when remote calls are in
    // progress, then starts the attempt.
    void loginButtonClicked();
    // One login attempt; with `resolveEnvironment` a non-empty environment is first looked up
    // in the server's ports file.
    void login(bool resolveEnvironment = true);

    void loginCallback(const ResultEvent &event);
    void clientPermissionsHandler(const ResultEvent &event);
    void faultHandler(const FaultEvent &fault);

    // Host and port of a server text: split at the first colon when it lies after the first
    // character, else the whole text with the port "80". An empty text gives an empty host and
    // a null port.
    struct HostAndPort
    {
        QString host;
        QString port;
    };
    static HostAndPort splitServer(const QString &serverText);
    // Where the environment ports file of the server text is read: over HTTPS when the secure
    // box is ticked (port 443 when the text gives none), else over HTTP (HTTPS for port 443).
    static QUrl portsFileAddress(const QString &serverText, bool secure);

    // The secure box as a launch argument or the profile set it; the dialog's set-up then
    // leaves it so.
    void prefillSecure(bool secure);

    // Shows the dialog over the application window when that window is on screen, and keeps it
    // centred over the window while it moves.
    void showOverApplication();

signals:
    // An attempt ended without a login; `message` is what the user was shown (the stop
    // switch's own message included), or for an error result the server's reason (or "the
    // login failed").
    void loginFailed(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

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
    // The values an attempt was made with; they are what a successful login stores.
    struct AttemptValues
    {
        QString loginId;
        QString serverText;
        bool secure = true;
        QString environment;
    };

    QLabel *caption(const QString &text);
    void placeOverApplication();
    void setUp();
    void setWorking(bool working);
    void restorePreviousConnection();
    void fail(const QString &message, const QString &title = QString());
    // Fails with the message followed by the cause of the failed connection to the server as
    // typed (found out first, see ConnectionCheck).
    void failWithCause(const QString &message, bool secure, const QString &serverText,
                       const QString &title = QString());
    void requestPortsFile(const QUrl &address);
    void portsFileFinished(QNetworkReply *reply);
    void readPortsFile(const QByteArray &answer);
    void portsFileFailed();
    void closePortsRequest();
    // Cancel while a login is under way: the attempt is dropped (its answers, when they come,
    // change nothing) and the fields are there again; Cancel otherwise closes the dialog.
    void cancelClicked();
    void readyForPassword();

    MainCanvas *m_mainCanvas;
    QComboBox *m_loginId;
    QLineEdit *m_password;
    QComboBox *m_server;
    QCheckBox *m_secure;
    QComboBox *m_environment;
    QPushButton *m_loginButton;
    QPushButton *m_cancelButton;
    QProgressBar *m_loggingInProgress;
    QLabel *m_connecting;
    QList<QLabel *> m_captions;

    ConnectionValues m_previous;
    AttemptValues m_attempt;
    // The server and protocol of the attempt the user started, kept across the automatic retry
    // on the secure port, so that a failure names what was typed.
    AttemptValues m_typed;
    bool m_retryingOnSecurePort = false;
    // What the typed server answered instead of the ports file, when it answered at all.
    QString m_typedAnswer;
    bool m_failedUnreachable = false;
    QPointer<QNetworkReply> m_portsRequest;
    QByteArray m_portsAnswer;
    bool m_securePrefilled = false;
    bool m_loggingIn = false;
    // Counts the login attempts: the answers of a cancelled one find another number here.
    int m_attemptSerial = 0;
};
