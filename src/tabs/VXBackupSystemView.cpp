/*
 * Builds a menu of actions as a small XML document and carries out the one a person activates. The
 * lowercased label ties the parts together: it looks up the help and the option sentence, selects
 * the branch in selectItem, and marks an item whose dialog is open. An activation is queued, then
 * dispatched to a dialog, a log listing, a call on the application object or a profile change. A
 * profile change ends in initComplete, which reads the values again and swaps in a new list. The
 * view owns that list, so the tree must let go of it before it is deleted.
 */
#include "tabs/VXBackupSystemView.h"

#include "access/DataSource.h"
#include "tree/Tree.h"
#include "tree/XMLLinearIList.h"
#include "base/Alert.h"
#include "base/DialogPresenter.h"
#include "base/Guard.h"
#include "base/Log.h"
#include "platform/Host.h"
#include "platform/ProfileParameters.h"
#include "security/PasswordProtection.h"
#include "backup/ApplicationActions.h"
#include "tabs/HoldingsJobPanel.h"
#include "tabs/StatusLine.h"
#include "tabs/SystemMenuRowRenderer.h"

#include <QHash>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// An empty or null value counts as false, so a missing setting and a missing application object
// both read as off.
bool isTrue(const QString &value)
{
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

const QString BACKUP_ALL_FOLDERS = QStringLiteral("backupAllFolders");
const QString PROCESS_LIMIT = QStringLiteral("processLimit");
// Compared with the label as currentLabels writes it, capitals included; if the two differ, the
// item loses its "apart" mark and its place at the end.
const QString LOGOUT = QStringLiteral("Logout");

// A line of help under each item, for a person deciding what to choose.
QString itemHelp(const QString &action)
{
    // The keys are lowercased labels, so a reworded label needs its key changed here too.
    static const QHash<QString, QString> help{
        {QStringLiteral("about"), QStringLiteral("The version of this program")},
        {QStringLiteral("logout"), QStringLiteral("Ends the session and closes vxbackup")},
        {QStringLiteral("login"), QStringLiteral("Opens the login dialog to log in again")},
        {QStringLiteral("client log"), QStringLiteral("What the client did since it started")},
        {QStringLiteral("load file cache"),
         QStringLiteral("Marks every file now on the device as backed up, without sending it")},
        {QStringLiteral("store local password"),
         QStringLiteral("Keeps the password of the last login, protected, for a login by itself at the next start")},
        {QStringLiteral("clear local password"), QStringLiteral("Forgets the password kept on this device")},
        {QStringLiteral("output folders to process"),
         QStringLiteral("Writes the folders a backup visits to the client log")},
    };
    // The prefix matches both folder labels, "backup all folders (true)" and "backup only typical
    // folders (true)", so the help stays the same whichever way the option is set.
    if (action.startsWith(QLatin1String("backup")))
        return QStringLiteral("Off: only the usual folders (pictures, documents, music, downloads...)");
    if (action.startsWith(QLatin1String("set process limit")))
        return QStringLiteral("Kept in the profile for the server's records; a backup runs the same either way");
    // A label without an entry gives an empty string, and the item then carries an empty help
    // text.
    return help.value(action);
}

// The two options read as check boxes: a sentence in place of the label's "(true)".
QString optionSentence(const QString &action)
{
    if (action.startsWith(QLatin1String("backup")))
        return QStringLiteral("Back up all folders, not only the usual ones");
    if (action.startsWith(QLatin1String("set process limit")))
        return QStringLiteral("Set the process limit");
    // An empty result marks the item as a plain action: initComplete then gives it neither a
    // "display" nor a "checked" attribute.
    return {};
}

} // namespace

VXBackupSystemView::VXBackupSystemView(QWidget *parent)
    : QWidget(parent)
    , m_status(new StatusLine(this))
    , m_menu(new Tree(this))
{
    setObjectName(QStringLiteral("VXBackupSystemView"));
    setWindowTitle(QStringLiteral("System"));
    m_menu->setObjectName(QStringLiteral("systemMenu"));
    m_menu->setItemRenderer(new SystemMenuRowRenderer(m_menu));
    m_menu->setAccessibleName(QStringLiteral("System actions"));
    // The action that ends the program is shown last, apart from the others; the list itself
    // keeps the items in their order.
    m_menu->setRowOrder([](const QDomElement &a, const QDomElement &b) {
        // True just when the first item is not apart and the second is. Two ordinary items compare
        // as equal in both directions, as a strict ordering requires, so this function states no
        // order among them.
        return !a.hasAttribute(QStringLiteral("apart")) && b.hasAttribute(QStringLiteral("apart"));
    });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_menu, 1);
    // Only an activation carries an item out: moving through the list with the arrow keys
    // changes the selection and nothing else.
    m_menu->addEventListener(Tree::ITEM_ACTIVATE,
                             [this](const TreeEvent &event) { menuActivated(event.item); });
    // Comes after the tree is set up, because it fills that tree. There is no earlier list at this
    // point, so its delete acts on a null pointer and does nothing.
    initComplete();
}

VXBackupSystemView::~VXBackupSystemView()
{
    // The control must not show a list that is gone.
    m_menu->setDataProvider(static_cast<XMLLinearIList *>(nullptr));
    // The tree is a child widget and is still alive here, since Qt deletes children after this
    // destructor body has run.
    delete m_menuList;
}

void VXBackupSystemView::setBackupSession(BackupSession &session)
{
    // A second call changes nothing: the panel stays bound to the session given first.
    if (m_holdingsJobs)
        return;
    m_holdingsJobs = new HoldingsJobPanel(session, this);
    // Index 1 puts the panel between the status line (0) and the menu, which moves to 2. The cast
    // relies on the constructor having installed a QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->insertWidget(1, m_holdingsJobs);
}

void VXBackupSystemView::setBusyEffect(const QString &text)
{
    m_status->showBusy(text);
}

void VXBackupSystemView::setNormalEffect()
{
    m_status->showNormal();
}

QStringList VXBackupSystemView::currentLabels()
{
    ApplicationActions *application = ApplicationActions::instance();
    // Without an application object all three flags are false, which gives "Store Local Password",
    // "Backup Only Typical Folders (true)" and "Set Process Limit (false)".
    const bool passwordKnown = application && !application->getPasswordParameter().isEmpty();
    const bool allFolders = application && isTrue(application->profile().getBackupAllFolders());
    const bool processLimit = application && isTrue(application->profile().getSetProcessLimit());
    // These texts are also the commands that selectItem compares in lower case, so a change of
    // wording must be made in both places. The folder option changes its words and keeps "(true)"
    // in both states, while the process limit changes the suffix.
    return {
        QStringLiteral("About"),
        QStringLiteral("Logout"),
        QStringLiteral("Login"),
        QStringLiteral("Client Log"),
        QStringLiteral("Load File Cache"),
        passwordKnown ? QStringLiteral("Clear Local Password")
                      : QStringLiteral("Store Local Password"),
        allFolders ? QStringLiteral("Backup All Folders (true)")
                   : QStringLiteral("Backup Only Typical Folders (true)"),
        processLimit ? QStringLiteral("Set Process Limit (true)")
                     : QStringLiteral("Set Process Limit (false)"),
        QStringLiteral("Output Folders To Process"),
    };
}

void VXBackupSystemView::initComplete()
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("menu"));
    document.appendChild(root);
    const bool allFolders = isTrue(ApplicationActions::instance()
                                       ? ApplicationActions::instance()->profile().getBackupAllFolders()
                                       : QString());
    const bool processLimit = isTrue(ApplicationActions::instance()
                                         ? ApplicationActions::instance()->profile().getSetProcessLimit()
                                         : QString());
    for (const QString &label : currentLabels()) {
        QDomElement item = document.createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("name"), label);
        const QString action = label.toLower();
        item.setAttribute(QStringLiteral("help"), itemHelp(action));
        if (const QString option = optionSentence(action); !option.isEmpty()) {
            item.setAttribute(QStringLiteral("display"), option);
            // The state comes from the profile value, not from the label's suffix: with all
            // folders off, the label is "Backup Only Typical Folders (true)" but "checked" is
            // "false". Just the two options get this far, so a label that does not start with
            // "Backup" is the process limit.
            const bool on = label.startsWith(QLatin1String("Backup")) ? allFolders : processLimit;
            item.setAttribute(QStringLiteral("checked"), on ? QStringLiteral("true") : QStringLiteral("false"));
        }
        if (label == LOGOUT)
            item.setAttribute(QStringLiteral("apart"), QStringLiteral("true"));
        root.appendChild(item);
    }
    // A rebuild after an option keeps the keyboard where it was, so that the next Enter does
    // not land on another item.
    const int current = m_menu->currentIndex();
    auto *list = new XMLLinearIList(root);
    // The tree gets the new list before the old one is deleted, so it never points to a deleted
    // list.
    m_menu->setDataProvider(list);
    delete m_menuList;
    m_menuList = list;
    // Each build yields the same number of items in the same order, so the saved index still means
    // the same item even when its label has changed.
    m_menu->setCurrentIndex(current);
}

QStringList VXBackupSystemView::menuLabels() const
{
    QStringList labels;
    // Reads the "name" attribute, not the sentence shown for an option, so the results can be
    // passed to selectItem. They come in list order: Logout is second here although the tree shows
    // it last.
    for (int row = 0; row < m_menuList->length(); ++row)
        labels.append(m_menuList->getItemAt(row).attribute(QStringLiteral("name")));
    return labels;
}

void VXBackupSystemView::menuActivated(const QDomElement &item)
{
    if (item.isNull())
        return;
    // Cleared at once, so that the same item can be chosen again.
    m_menu->setSelectedIndex(-1);
    // Copied out now because the queued call may run after the element's list has been replaced.
    // The call is bound to this view, so Qt drops it if the view is destroyed first.
    const QString label = item.attribute(QStringLiteral("name"));
    // Carried out on the next turn of the event loop: an item may rebuild the menu, which
    // replaces the list whose event is being delivered now.
    QMetaObject::invokeMethod(
        this, [this, label] { runGuarded([&] { selectItem(label); }); }, Qt::QueuedConnection);
}

void VXBackupSystemView::selectItem(const QString &label)
{
    ApplicationActions *application = ApplicationActions::instance();
    const QString action = label.toLower();
    // Holds for the items that go through showItemDialog: about, client log, load file cache and
    // logout. The others never enter the set.
    if (m_openDialogs.contains(action))
        return; // its dialog is still open: a second activation does not open another one
    if (action == QLatin1String("about")) {
        DialogPresenter::Dialog about = messageDialog(
            QStringLiteral("VI Veruvo Redeva version ") + Host::instance().versionNumber(), 0);
        about.view = QStringLiteral("about");
        showItemDialog(action, about);
    } else if (action == QLatin1String("client log")) {
        showClientLog();
    } else if (action == QLatin1String("output folders to process")) {
        outputFoldersToProcess();
    } else if (!application) {
        // The branches above must stay above: about and the client log need no application object,
        // and the folder listing checks for one itself. Everything below may use the pointer
        // freely.
        return; // the remaining items act on the application object
    } else if (action == QLatin1String("logout")) {
        confirmLogout();
    } else if (action == QLatin1String("login")) {
        application->login(false);
    } else if (action == QLatin1String("load file cache")) {
        confirmLoadFileCache();
    } else if (action == QLatin1String("store local password")) {
        storeLocalPassword();
    } else if (action == QLatin1String("clear local password")) {
        setProfileOption(QStringLiteral("password"), QStringLiteral(""));
    } else if (action == QLatin1String("backup only typical folders (true)")) {
        // The label names the present state and choosing it switches to the other one: "only
        // typical folders" stores "true" for all folders, and the branch below stores "false".
        setProfileOption(BACKUP_ALL_FOLDERS, QStringLiteral("true"));
    } else if (action == QLatin1String("backup all folders (true)")) {
        setProfileOption(BACKUP_ALL_FOLDERS, QStringLiteral("false"));
    } else if (action == QLatin1String("set process limit (false)")) {
        setProfileOption(PROCESS_LIMIT, QStringLiteral("true"));
    } else if (action == QLatin1String("set process limit (true)")) {
        setProfileOption(PROCESS_LIMIT, QStringLiteral("false"));
    }
}

void VXBackupSystemView::setProfileOption(const QString &key, const QString &value)
{
    // Relies on selectItem having checked that the application object exists; a new caller must
    // check that first.
    ApplicationActions::instance()->profile().setLocalProfileValue(key, value);
    // Without the rebuild the old label would stay, and choosing it again would store the same
    // value instead of switching back.
    initComplete();
}

void VXBackupSystemView::storeLocalPassword()
{
    const QString clear = DataSource::getInstance()->getClearPassword();
    if (clear.isEmpty())
        return; // no login attempted in this run: nothing to store
    // The clear password goes through protectPassword before it reaches the profile.
    setProfileOption(QStringLiteral("password"), PasswordProtection::protectPassword(clear));
}

void VXBackupSystemView::showItemDialog(const QString &action, const QString &text,
                                        unsigned flags, std::function<void(unsigned)> answered)
{
    showItemDialog(action, messageDialog(text, flags), std::move(answered));
}

DialogPresenter::Dialog VXBackupSystemView::messageDialog(const QString &text, unsigned flags)
{
    DialogPresenter::Dialog dialog;
    dialog.text = text; // the items' own texts: nothing to replace
    dialog.kind = QStringLiteral("information");
    dialog.buttons = Alert::buttonsFor(flags);
    return dialog;
}

void VXBackupSystemView::showItemDialog(const QString &action,
                                        const DialogPresenter::Dialog &dialog,
                                        std::function<void(unsigned)> answered)
{
    // Entered before the dialog is shown, so that an answer given during the call to show would
    // still find the entry to remove. The key must be the lowercased label, or the check in
    // selectItem misses it.
    m_openDialogs.insert(action);
    QPointer<VXBackupSystemView> self(this);
    DialogPresenter::show(dialog, [self, action, answered](unsigned answer) {
        // The view may be gone when the answer arrives, hence the guarded pointer. The entry is
        // removed before the callback runs, so the callback could open the same item's dialog
        // again. The callback runs even without the view and so must not depend on it.
        if (self)
            self->m_openDialogs.remove(action);
        if (answered)
            answered(answer);
    });
}

void VXBackupSystemView::showClientLog()
{
    // Shown as it stands: unlike other dialog texts, a log that mentions a padding failure is
    // not replaced by the wrong-password sentence.
    DialogPresenter::Dialog dialog = messageDialog(QString(), Alert::OK);
    // Read once, on opening: lines logged while the dialog is open do not appear until it is
    // opened again.
    dialog.text = Log::read();
    dialog.lineBreak = QStringLiteral("explicit");
    dialog.view = QStringLiteral("log");
    showItemDialog(QStringLiteral("client log"), dialog);
}

void VXBackupSystemView::confirmLoadFileCache()
{
    confirmItem(QStringLiteral("load file cache"), LOAD_FILE_CACHE_QUESTION,
                QStringLiteral("Mark All as Backed Up"), [] {
                    // Looked up again when the answer comes, since the application object may have
                    // gone while the question was open.
                    if (ApplicationActions::instance())
                        ApplicationActions::instance()->loadFileCache();
                });
}

void VXBackupSystemView::confirmLogout()
{
    confirmItem(QStringLiteral("logout"), LOGOUT_QUESTION, QStringLiteral("Log Out"), [] {
        if (ApplicationActions::instance())
            ApplicationActions::instance()->logout();
    });
}

void VXBackupSystemView::confirmItem(const QString &action, const QString &question,
                                     const QString &actionLabel, std::function<void()> confirmed)
{
    showItemDialog(action, Alert::confirmation(question, actionLabel), [confirmed](unsigned answer) {
        // Any answer other than YES does nothing more than free the item for another activation.
        if (answer == Alert::YES)
            confirmed();
    });
}

void VXBackupSystemView::outputFoldersToProcess()
{
    ApplicationActions *application = ApplicationActions::instance();
    if (!application)
        return;
    // Passes the profile's text on unconverted, unlike the menu, which reads it through isTrue.
    // Each folder becomes a log entry of its own, to be read through the Client Log item.
    for (const QString &line : foldersToProcessListing(application->profile().getBackupAllFolders()))
        Log::write(line);
}
