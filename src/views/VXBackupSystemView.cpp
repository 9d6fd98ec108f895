/*
 * Shows the System menu and carries out the item chosen from it. Labels are worked out from the
 * settings on the main canvas, turned into XML items and handed to the tree, and the text of a
 * label is also the key by which its action is found. A choice travels from menuChanged through
 * the event queue to selectItem. Actions that change a profile value end in initComplete, which
 * builds the whole menu again so that the labels follow the settings.
 */
#include "views/VXBackupSystemView.h"

#include "Arbolet/Tree.h"
#include "Arbolet/XMLLinearIList.h"
#include "access/DataSource.h"
#include "platform/Host.h"
#include "security/PasswordProtection.h"
#include "shell/Alert.h"
#include "shell/DialogPresenter.h"
#include "shell/Guard.h"
#include "shell/Log.h"
#include "shell/MainCanvas.h"
#include "views/StatusLine.h"

#include <QVBoxLayout>

namespace {

bool isTrue(const QString &value)
{
    // "TRUE" and "True" count as set; an empty text, "1" or "yes" does not.
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

const QString BACKUP_ALL_FOLDERS = QStringLiteral("backupAllFolders");
const QString PROCESS_LIMIT = QStringLiteral("processLimit");

} // namespace

VXBackupSystemView::VXBackupSystemView(QWidget *parent)
    : QWidget(parent)
    , m_status(new StatusLine(this))
    , m_menu(new Tree(this))
{
    setObjectName(QStringLiteral("VXBackupSystemView"));
    setWindowTitle(QStringLiteral("System"));
    m_menu->setObjectName(QStringLiteral("systemMenu"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_menu, 1);
    m_menu->addEventListener(Tree::CHANGE, [this](const TreeEvent &) { menuChanged(); });
    initComplete();
}

VXBackupSystemView::~VXBackupSystemView()
{
    // The control must not show a list that is gone.
    m_menu->setDataProvider(static_cast<XMLLinearIList *>(nullptr));
    // The tree is a child widget and outlives this destructor body, so it has to let go of the
    // list before the list is deleted.
    delete m_menuList;
}

void VXBackupSystemView::setBusyEffect(const QString &text)
{
    m_status->showBusy(text);
}

void VXBackupSystemView::setNormalEffect()
{
    m_status->showNormal();
}

// Three labels depend on the state of the canvas, and without a canvas they take their "not set"
// form. Their wording is tied to selectItem, which compares the lower-cased text: a label changed
// here and not there leaves an item that does nothing.
QStringList VXBackupSystemView::currentLabels()
{
    const MainCanvas *canvas = MainCanvas::MAIN_CANVAS;
    const bool passwordKnown = canvas && !canvas->getPasswordParameter().isEmpty();
    const bool allFolders = canvas && isTrue(canvas->getBackupAllFolders());
    const bool processLimit = canvas && isTrue(canvas->getSetProcessLimit());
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
    for (const QString &label : currentLabels()) {
        QDomElement item = document.createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("name"), label);
        root.appendChild(item);
    }
    auto *list = new XMLLinearIList(root);
    // The tree gets the new list before the old one is deleted, so it never points at a deleted
    // list. The view owns the list and keeps it in m_menuList for the next rebuild and the
    // destructor.
    m_menu->setDataProvider(list);
    delete m_menuList;
    m_menuList = list;
}

QStringList VXBackupSystemView::menuLabels() const
{
    QStringList labels;
    // Read back from the list on display, not worked out again, so the result matches the menu
    // even if a setting has changed since the last rebuild. The constructor has already filled
    // m_menuList.
    for (int row = 0; row < m_menuList->length(); ++row)
        labels.append(m_menuList->getItemAt(row).attribute(QStringLiteral("name")));
    return labels;
}

void VXBackupSystemView::menuChanged()
{
    const QDomElement item = m_menu->selectedItem();
    if (item.isNull())
        return;
    // Cleared at once, so that the same item can be chosen again.
    m_menu->setSelectedIndex(-1);
    // The text is copied into the queued call because the element's list may be replaced before it
    // runs. With this view as the context object, Qt drops the call if the view is destroyed
    // first.
    const QString label = item.attribute(QStringLiteral("name"));
    // Carried out on the next turn of the event loop: an item may rebuild the menu, which
    // replaces the list whose selection signal is being delivered now.
    QMetaObject::invokeMethod(
        this, [this, label] { runGuarded([&] { selectItem(label); }); }, Qt::QueuedConnection);
}

// The order of the tests matters: the items before the canvas test work without a canvas or check
// for it themselves, while those after it use the canvas unchecked.
void VXBackupSystemView::selectItem(const QString &label)
{
    MainCanvas *canvas = MainCanvas::MAIN_CANVAS;
    const QString action = label.toLower();
    if (action == QLatin1String("about")) {
        Alert::show(QStringLiteral("VI Veruvo Redeva version ") + Host::instance().versionNumber());
    } else if (action == QLatin1String("client log")) {
        showClientLog();
    } else if (action == QLatin1String("output folders to process")) {
        outputFoldersToProcess();
    } else if (!canvas) {
        return; // the remaining items act on the application object
    } else if (action == QLatin1String("logout")) {
        canvas->logout();
    } else if (action == QLatin1String("login")) {
        canvas->login(false);
    } else if (action == QLatin1String("load file cache")) {
        confirmLoadFileCache();
    } else if (action == QLatin1String("store local password")) {
        storeLocalPassword();
    } else if (action == QLatin1String("clear local password")) {
        setProfileOption(QStringLiteral("password"), QStringLiteral(""));
    } else if (action == QLatin1String("backup only typical folders (true)")) {
        // The label names the current state and choosing it flips that state. With all folders off
        // the menu reads "Backup Only Typical Folders (true)", so this choice writes "true"; the
        // next branch does the reverse.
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
    // Needs a canvas, which selectItem has checked before any path leads here. The value is
    // written first, because initComplete reads the settings again for the new labels.
    MainCanvas::MAIN_CANVAS->setLocalProfileValue(key, value);
    initComplete();
}

void VXBackupSystemView::storeLocalPassword()
{
    const QString clear = DataSource::getInstance()->getClearPassword();
    if (clear.isEmpty())
        return; // no login attempted in this run: nothing to store
    // What goes into the profile is the result of protectPassword, not the clear text.
    setProfileOption(QStringLiteral("password"), PasswordProtection::protectPassword(clear));
}

void VXBackupSystemView::showClientLog()
{
    // Shown as it stands: unlike other dialog texts, a log that mentions a padding failure is
    // not replaced by the wrong-password sentence.
    DialogPresenter::Dialog dialog;
    dialog.text = Log::read();
    dialog.kind = QStringLiteral("information");
    dialog.lineBreak = QStringLiteral("explicit");
    dialog.buttons = Alert::buttonsFor(Alert::OK);
    DialogPresenter::show(dialog);
}

void VXBackupSystemView::confirmLoadFileCache()
{
    Alert::show(LOAD_FILE_CACHE_QUESTION, QStringLiteral("Confirm"), Alert::YES | Alert::NO,
                nullptr, [](unsigned answer) {
                    // The answer arrives in a callback, possibly after the canvas has gone, so the
                    // pointer is tested again. Anything but Yes leaves the cache alone.
                    if (answer == Alert::YES && MainCanvas::MAIN_CANVAS)
                        MainCanvas::MAIN_CANVAS->loadFileCache();
                });
}

void VXBackupSystemView::outputFoldersToProcess()
{
    if (!MainCanvas::MAIN_CANVAS)
        return;
    // The setting is passed on as its raw text, not as the result of isTrue.
    for (const QString &line : foldersToProcessListing(MainCanvas::MAIN_CANVAS->getBackupAllFolders()))
        Log::write(line);
}
