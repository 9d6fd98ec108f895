#pragma once

#include "access/LoginFlow.h"
#include "soap/EventHandlers.h"

#include <QDialog>
#include <QString>

class MainCanvas;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The login dialog: login id, password, server (host and optional port), secure (HTTPS) and
// environment. It collects the values and drives the application's LoginFlow, which resolves
// the environment, logs in, stores the values and fetches the permissions; the dialog follows
// the flow's state (fields waiting while it works, the server it moved to) and closes once the
// login is complete. Every failure leaves the dialog enabled again with the password ready to
// be typed again.
//
// The dialog shows itself only over a visible application window.
class LoginPopup : public QDialog
{
    Q_OBJECT

public:
    static inline const QString ENVIRONMENT_PRODUCTION = QStringLiteral("Production");
    static inline const QString ENVIRONMENT_TRIAL = QStringLiteral("Trial");

    explicit LoginPopup(MainCanvas *mainCanvas);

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
    bool isLoggingIn() const { return m_flow.isWorking(); }
    // Whether the last failed attempt could not reach the server (as opposed to a server that
    // refused the login).
    bool failedUnreachable() const { return m_flow.failedUnreachable(); }

    // The Login button (and Enter in the password field): asks first when remote calls are in
    // progress, then starts the attempt.
    void loginButtonClicked();
    // One login attempt with the values of the fields.
    void login();
    // A fault of the login calls, as the flow handles it.
    void faultHandler(const FaultEvent &fault) { m_flow.faultHandler(fault); }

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
    QLabel *caption(const QString &text);
    void placeOverApplication();
    void setUp();
    void setWorking(bool working);
    void showValues(const LoginFlow::Values &values);
    void failed(const QString &message);
    // Cancel while a login is under way: the attempt is dropped (its answers, when they come,
    // change nothing) and the fields are there again; Cancel otherwise closes the dialog.
    void cancelClicked();
    void readyForPassword();

    MainCanvas *m_mainCanvas;
    LoginFlow &m_flow;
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
    bool m_securePrefilled = false;
};
