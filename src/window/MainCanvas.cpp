/*
 * Builds the main window's content, a Backup tab made at once and a System tab filled when first
 * shown, and ties it to the login flow and the application-wide services. The constructor installs
 * the services, builds the views, registers the canvas in MAIN_CANVAS and only then runs init(),
 * which reads the profile and may start the login. The static busy and normal effects find the
 * views through MAIN_CANVAS and do nothing while it is null. The destructor unregisters the canvas
 * before it deletes the children.
 */
#include "window/MainCanvas.h"

#include "access/DataSource.h"
#include "access/LoginFlow.h"
#include "tree/TreeIcons.h"
#include "base/Alert.h"
#include "base/DialogPresenter.h"
#include "base/Log.h"
#include "base/StatusLineService.h"
#include "base/XmlText.h"
#include "backup/ApplicationContext.h"
#include "backup/BackupSession.h"
#include "platform/Host.h"
#include "window/DesktopPresence.h"
#include "window/SaveDialogChooser.h"
#include "window/WindowPresenter.h"
#include "tabs/VXBackupCaptureView.h"
#include "tabs/VXBackupSystemView.h"

#include <QIcon>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

MainCanvas *MainCanvas::MAIN_CANVAS = nullptr;

namespace {
// These numbers follow the order of the addTab() calls in the constructor. showTab() compares
// against them, so a tab inserted before System means changing them too.
constexpr int BACKUP_TAB = 0;
constexpr int SYSTEM_TAB = 1;
}

MainCanvas::MainCanvas(ApplicationContext &context, Start start, QWidget *parent)
    : MainCanvas(&context, false, start, parent)
{
}

// The true marks the new context as owned, so it ends up in m_ownContext; a context passed in by
// reference stays with the caller.
MainCanvas::MainCanvas(Start start, QWidget *parent)
    : MainCanvas(new ApplicationContext, true, start, parent)
{
}

MainCanvas::MainCanvas(ApplicationContext *context, bool owned, Start start, QWidget *parent)
    : QWidget(parent)
    , m_ownContext(owned ? context : nullptr)
    , m_profile(context->profile())
    , m_session(context->session())
    , m_tabs(new QTabWidget(this))
    , m_systemTab(new QWidget)
{
    installServices();
    setObjectName(QStringLiteral("MainCanvas"));
    setWindowIcon(applicationIcon());
    showTitle();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);

    m_backupView = new VXBackupCaptureView(m_session);
    m_tabs->addTab(m_backupView, QStringLiteral("Backup"));
    // The System view is built inside this holder the first time its tab is shown.
    auto *systemLayout = new QVBoxLayout(m_systemTab);
    systemLayout->setContentsMargins(0, 0, 0, 0);
    m_tabs->addTab(m_systemTab, QStringLiteral("System"));
    m_tabs->setCurrentIndex(BACKUP_TAB);
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainCanvas::showTab);
    connect(m_backupView, &VXBackupCaptureView::loginNeeded, this, &MainCanvas::explainLoginNeeded);
    connect(this, &MainCanvas::loginComplete, this, &MainCanvas::showTitle);
    m_loginFlow = new LoginFlow(m_profile, this);
    connect(m_loginFlow, &LoginFlow::loggedIn, this, &MainCanvas::afterLogin);
    m_presence = new DesktopPresence(this, m_backupView->batchUpload());
    connect(m_presence, &DesktopPresence::titleChanged, this, &MainCanvas::showTitle);

    // Registered before init(), because a login started there can already need the canvas for the
    // busy effect.
    MAIN_CANVAS = this;
    ApplicationActions::setInstance(this);
    init(start);
}

MainCanvas::~MainCanvas()
{
    // A canvas built later has taken over the registration, and destroying an older one must not
    // clear it.
    if (MAIN_CANVAS == this) {
        MAIN_CANVAS = nullptr;
        ApplicationActions::setInstance(nullptr);
    }
    // Whatever shows or uses the context (the views of the session, the login flow over the
    // profile) goes before a context of its own does.
    m_presence = nullptr;
    m_tabs = nullptr;
    m_backupView = nullptr;
    m_systemView = nullptr;
    // Left to the QWidget base, the children would be deleted only after the members, m_ownContext
    // among them, were gone. The list is copied because each deletion removes the child from the
    // list that children() refers to.
    const QObjectList children = this->children();
    for (QObject *child : children) {
        delete child;
    }
}

void MainCanvas::installServices()
{
    // The lower layers reach the window through these: the status line, dialogs, the save
    // dialog of downloads and the icons of tree rows.
    StatusLineService::install([](const QString &text) { setBusyEffect(text); },
                               [] { setNormalEffect(); });
    installWindowPresenter();
    installSaveDialogChooser();
    showServerIconsInTrees();
}

// An exception is logged and goes no further, so the window still comes up. When reading the
// profile throws, the login is not started either.
void MainCanvas::init(Start start)
{
    try {
        readLocalProfile();
        if (start == Start::Login) {
            login(true);
        }
    } catch (const std::exception &error) {
        Log::write(QStringLiteral("Start-up failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        Log::write(QStringLiteral("Start-up failed with an unknown error"));
    }
}

QIcon MainCanvas::applicationIcon()
{
    // Registers the icons explicitly, which Qt needs when resources are linked in from a static
    // library; otherwise the :/icons paths would find nothing.
    Q_INIT_RESOURCE(icons);
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vxbackup-%1.png").arg(size), QSize(size, size));
    return icon;
}

// Builds the whole title anew on each call, so progress prefixes do not pile up. With login id
// ann, server srv and port 80 it reads "vxbackup – ann on srv:80"; an empty server name gives the
// "not logged in" form even after a login. The constructor calls this before the backup view
// exists, hence the test before the prefix.
void MainCanvas::showTitle()
{
    // The product, and the server and login id a backup goes to.
    DataSource *dataSource = DataSource::getInstance();
    QString title = QStringLiteral("vxbackup");
    if (dataSource->isLoggedIn() && !dataSource->getServerName().isEmpty()) {
        title += QStringLiteral(" – ") + dataSource->getLoginId() + QStringLiteral(" on ")
            + dataSource->getServerName() + QLatin1Char(':') + dataSource->getPort();
    } else {
        title += QStringLiteral(" – not logged in");
    }
    // A save's progress first, so that it shows in the task bar however short the entry.
    if (m_backupView)
        title.prepend(DesktopPresence::titlePrefix(m_backupView->batchUpload().progress()));
    setWindowTitle(title);
}

void MainCanvas::explainLoginNeeded()
{
    DialogPresenter::Dialog dialog;
    dialog.text = LOGIN_NEEDED;
    dialog.kind = QStringLiteral("information");
    dialog.buttons = {{QStringLiteral("Login"), Alert::OK}, {QStringLiteral("Cancel"), Alert::CANCEL}};
    // The answer can come after the canvas has been destroyed; the QPointer is null by then and
    // the answer is dropped.
    QPointer<MainCanvas> self(this);
    DialogPresenter::show(dialog, [self](unsigned answer) {
        if (self && answer == Alert::OK)
            self->login(false);
    });
}

void MainCanvas::showTab(int index)
{
    // Once built, the System view is kept, so later visits to its tab return here.
    if (index != SYSTEM_TAB || m_systemView) {
        return;
    }
    m_systemView = new VXBackupSystemView;
    m_systemView->setBackupSession(m_session);
    m_systemTab->layout()->addWidget(m_systemView);
}

void MainCanvas::loadFileCache()
{
    m_backupView->importAllFiles(true);
}

QString MainCanvas::getXMLEncodedString(const QString &text)
{
    // The leading :: selects the global function; without it this method would call itself without
    // end.
    return ::getXMLEncodedString(text);
}

// Static, so that the status line service can call it without holding a canvas. Both views get the
// text whichever tab is in front, and the System view is skipped until it has been built.
void MainCanvas::setBusyEffect(const QString &text)
{
    if (!MAIN_CANVAS) {
        return;
    }
    if (MAIN_CANVAS->m_backupView) {
        MAIN_CANVAS->m_backupView->setBusyEffect(text);
    }
    if (MAIN_CANVAS->m_systemView) {
        MAIN_CANVAS->m_systemView->setBusyEffect(text);
    }
}

void MainCanvas::setNormalEffect()
{
    if (!MAIN_CANVAS) {
        return;
    }
    if (MAIN_CANVAS->m_backupView) {
        MAIN_CANVAS->m_backupView->setNormalEffect();
    }
    if (MAIN_CANVAS->m_systemView) {
        MAIN_CANVAS->m_systemView->setNormalEffect();
    }
}
