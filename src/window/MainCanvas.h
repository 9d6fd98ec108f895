#pragma once

#include "base/SourceMap.h"
#include "platform/FileHandle.h"
#include "platform/ProfileParameters.h"
#include "window/LoginEvent.h"
#include "backup/ApplicationActions.h"

#include <QDomElement>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

class ApplicationContext;
class BackupSession;
class DesktopPresence;
class FileUpload;
class LoginFlow;
class LoginPopup;
class QIcon;
class QTabWidget;
class ResultEvent;
class VXBackupCaptureView;
class VXBackupSystemView;
struct FaultEvent;

// The application object: the tabbed shell ("Backup" and "System"), the start-up sequence, the
// profile and launch parameters (through ProfileParameters) and the shared services every other
// part of the client uses (XML escaping, the application-wide status line, the name/value map of
// a finished call).
class MainCanvas : public QWidget, public ApplicationActions
{
    Q_OBJECT

public:
    enum class Start {
        Login,       // init(): read the profile, then open the login dialog (login(true))
        ProfileOnly, // read the profile and open nothing (headless jobs that need no login)
    };

    // Builds the shell with the Backup view; then sets MAIN_CANVAS and runs the start-up.
    // The window over the application context main built.
    explicit MainCanvas(ApplicationContext &context, Start start = Start::Login,
                        QWidget *parent = nullptr);
    // The window over a context of its own (tests).
    explicit MainCanvas(Start start = Start::Login, QWidget *parent = nullptr);
    ~MainCanvas() override;

    static inline const QString LOGIN_NEEDED = QStringLiteral(
        "A backup needs a login to the server: the backup folders and document types come from "
        "it. Log in now?");

    // The single application object once its shell is built; null before and after.
    static MainCanvas *MAIN_CANVAS;

    ProfileParameters &profile() override { return m_profile; }

    // Profile operations, forwarded to profile().
    void readLocalProfile() { m_profile.readLocalProfile(); }
    void writeLocalProfile() { m_profile.writeLocalProfile(); }
    QString getParameterValue(const QString &name) const { return m_profile.getParameterValue(name); }
    QStringList getParameterValues(const QString &key) const { return m_profile.getParameterValues(key); }
    void setLocalProfileValue(const QString &key, const QString &value) { m_profile.setLocalProfileValue(key, value); }
    void setLocalProfileValues(const QString &key, const QStringList &values) { m_profile.setLocalProfileValues(key, values); }
    QString getLoginId() const { return m_profile.getLoginId(); }
    QString getServer() const { return m_profile.getServer(); }
    QString getSecure() const { return m_profile.getSecure(); }
    QString getEnvironment() const { return m_profile.getEnvironment(); }
    QString getBackupAllFolders() const { return m_profile.getBackupAllFolders(); }
    QString getSetProcessLimit() const { return m_profile.getSetProcessLimit(); }
    static QDomDocument getDefaultProfile() { return ProfileParameters::getDefaultProfile(); }

    // The backup session the Backup view shows and the headless jobs drive.
    BackupSession &session() const { return m_session; }
    VXBackupCaptureView *getBackupView() const { return m_backupView; }
    // Null until the System tab has been shown once.
    VXBackupSystemView *getSystemView() const { return m_systemView; }
    QTabWidget *tabs() const { return m_tabs; }

    // Asks the Backup view to mark every file now on the device as backed up.
    void loadFileCache() override;
    // Opens the login dialog; with `automatic` it may log in at once with known values.
    void login(bool automatic) override;
    // Ends the program.
    void logout() override;
    // The program's icon, in every size it is drawn at.
    static QIcon applicationIcon();
    // The login dialog now open (shown or, without a visible window, hidden); null when none.
    LoginPopup *loginPopup() const;
    // The "-password" launch argument or profile value, decoded from its protected form; empty
    // when the launch argument is refused (LoginFlow::clearPasswordRefusal).
    QString getPasswordParameter() const override;

    // The login flow the login dialog drives; its post-login set-up starts with the window's
    // own (loginComplete, the Backup view's refresh).
    LoginFlow &loginFlow() const { return *m_loginFlow; }

    // XML text escaping for every variable text put into an XML text: & < > ' " % LF CR FF.
    static QString getXMLEncodedString(const QString &text);

    // The application-wide status line: the text (or "Processing..." when empty) goes to the
    // Backup view, then to the System view, skipping a view that does not exist.
    static void setBusyEffect(const QString &text = QString());
    static void setNormalEffect();

    // The value stored under `key` in the name/value map of the call or download that `source`
    // reported; an invalid QVariant for an unknown source, a missing map or a missing key.
    static QVariant getSourceObject(const QString &key, const QObject *source);
    // Typed forms: nothing (a null value) when the stored value has another type.
    static QString getSourceId(const QObject *source);
    static QString getSourceName(const QObject *source);
    static QVariantList getSourceFiles(const QObject *source);
    static FileHandle getSourceFile(const QObject *source);
    static QDomElement getSourceXML(const QObject *source);
    static QDomElement getSourceTreeXML(const QObject *source);

    // A way to find the name/value map of one kind of source: returns true and fills `map`
    // when `source` is of its kind. Kinds are tried in the order they were added.
    using SourceMapFinder = SourceMap::Finder;
    static void addSourceMapFinder(SourceMapFinder finder);

    // Raises ServerResultError when the result is a server error text (showing it in the error
    // dialog first when asked). Written with the error dialog.
    static void checkResultForException(QObject *parent, const QVariant &result,
                                        bool showDialog = true, int maxLength = 100000);
    static void showErrorDialog(QObject *parent, const QString &text,
                                const QString &kind = QString(),
                                const QString &lineBreak = QString());
    // The fault handler of calls made for the application object: clears the status line, shows
    // the fault text in the error dialog and writes the fault detail to the client log.
    static void faultHandler(const FaultEvent &fault);

    // Asked when the window is closed while a backup runs, MainCanvas_close.cpp.
    static inline const QString STOP_QUESTION = QStringLiteral(
        "A backup is under way. Stop it and close vxbackup? The files not yet sent stay pending "
        "for the next backup.");

signals:
    // A login has completed (LoginEvent::LOGIN_COMPLETE).
    void loginComplete(const LoginEvent &event);

protected:
    // While a backup runs, the window closes only once the user agrees, and the backup then
    // stops as a stop signal stops a headless one.
    void closeEvent(QCloseEvent *event) override;

private:
    static void installServices();
    void init(Start start);
    // The window's title: the product and the server logged in to.
    void showTitle();
    // Backup was pressed before a login: says so and offers the login dialog.
    void explainLoginNeeded();
    void showTab(int index);
    // The window's part of the post-login set-up.
    void afterLogin();

    // Takes the context over when `owned`.
    MainCanvas(ApplicationContext *context, bool owned, Start start, QWidget *parent);

    std::unique_ptr<ApplicationContext> m_ownContext;
    ProfileParameters &m_profile;
    // Outlives the widgets that show it: they are taken down first.
    BackupSession &m_session;
    QTabWidget *m_tabs = nullptr;
    QWidget *m_systemTab = nullptr;
    VXBackupCaptureView *m_backupView = nullptr;
    DesktopPresence *m_presence = nullptr;
    VXBackupSystemView *m_systemView = nullptr;
    LoginFlow *m_loginFlow = nullptr;
    QPointer<LoginPopup> m_loginPopup;
    bool m_stopAsked = false;   // the question is open
    bool m_closeAgreed = false; // the user agreed: the next close goes through
};
