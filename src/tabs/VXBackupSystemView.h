#pragma once

#include "backup/FolderDiscovery.h"
#include "base/DialogPresenter.h"

#include <QDomDocument>
#include <QSet>
#include <QStringList>
#include <QWidget>

class BackupSession;
class HoldingsJobPanel;
class StatusLine;
class Tree;
class XMLLinearIList;

// The System tab's view (title "System"): the status line and the menu of nine items (about,
// logout, login, the client log, the file-cache load, the stored password, the two backup
// options and the folder listing). The labels of items 6 to 8 follow the current values of the
// launch arguments and the profile; the menu is rebuilt when the view is built and after each
// item that changes a profile value, and at no other time. An item is carried out when it is
// activated (a click, Enter or Space), never when the keyboard moves the selection, and an item
// whose dialog is open does not open a second one.
class VXBackupSystemView : public QWidget
{
    Q_OBJECT

public:
    static inline const QString LOAD_FILE_CACHE_QUESTION = QStringLiteral(
        "Are you sure you want to flag all existing files on this device as already being "
        "backed up?  This will prevent them from being backed up unless they are modified.");
    static inline const QString LOGOUT_QUESTION = QStringLiteral("Log out and close vxbackup?");

    explicit VXBackupSystemView(QWidget *parent = nullptr);
    ~VXBackupSystemView() override;

    // Shows the text (or "Processing..." when it is empty) in the view's status line.
    void setBusyEffect(const QString &text);
    // Empties and hides the status line.
    void setNormalEffect();

    StatusLine *statusLine() const { return m_status; }
    // Verify and Restore, on the session's file cache and chosen backup folder (the window
    // gives the session once, after it built the view; headless there is none).
    void setBackupSession(BackupSession &session);
    HoldingsJobPanel *holdingsJobs() const { return m_holdingsJobs; }
    Tree *systemMenu() const { return m_menu; }

    // Builds the nine items from the current values and shows them, no node open.
    void initComplete();
    // The labels now shown, in menu order.
    QStringList menuLabels() const;
    // Carries out the item with this label (any case); an unknown label does nothing.
    void selectItem(const QString &label);

    // The nine labels for the current values of the application object (the defaults when
    // there is none).
    static QStringList currentLabels();

    // The native paths of the folders a backup would visit, from the last folder of the
    // discovery's list to the first: the lines "Output Folders To Process" writes to the log.
    static QStringList foldersToProcessListing(const QString &backupAllFolders)
    {
        return FolderDiscovery::foldersToProcessListing(backupAllFolders);
    }

private:
    void menuActivated(const QDomElement &item);
    void storeLocalPassword();
    void setProfileOption(const QString &key, const QString &value);
    // Shows the dialog of an item; while it is open, the item does not open another one.
    void showItemDialog(const QString &action, const QString &text, unsigned flags = 0,
                        std::function<void(unsigned)> answered = {});
    void showItemDialog(const QString &action, const DialogPresenter::Dialog &dialog,
                        std::function<void(unsigned)> answered = {});
    static DialogPresenter::Dialog messageDialog(const QString &text, unsigned flags);
    void showClientLog();
    void confirmLoadFileCache();
    void confirmLogout();
    // Asks a question whose Yes cannot be undone; `confirmed` runs on the action's button.
    void confirmItem(const QString &action, const QString &question, const QString &actionLabel,
                     std::function<void()> confirmed);
    static void outputFoldersToProcess();

    StatusLine *m_status = nullptr;
    HoldingsJobPanel *m_holdingsJobs = nullptr;
    Tree *m_menu = nullptr;
    XMLLinearIList *m_menuList = nullptr;
    // The items (lowercased labels) whose dialog is open.
    QSet<QString> m_openDialogs;
};
