#pragma once

#include "backup/BackupSession.h"

#include <QDomDocument>
#include <QWidget>

#include <memory>

class BackupProgressPanel;
class BackupSummaryPanel;
class BatchUpload;
class CaptureBoxes;
class ChoiceMemory;
class FileHandle;
class ProfileParameters;
class QPushButton;
class QVBoxLayout;
class StatusLine;
class Tree;
class XMLLinearIList;

// The Backup tab's view (title "Backup"): the boxes and buttons, the status line, the save's
// progress and the last save's summary, and the list of pending files. It is a view of a
// backup session, which runs the backup (the run and the save and the hand-over between them);
// the view shows its state and passes the user's presses on. It reads its settings through the
// session's profile (the application object's), so it can be built without a window around it.
class VXBackupCaptureView : public QWidget
{
    Q_OBJECT

public:
    static inline const QString NO_PENDING_FILES =
        QStringLiteral("No files are waiting to be backed up.");
    // The empty list's line while the last summary left files: "The 4 files the last backup
    // did not save are listed again by the next Backup or Retry Failed."
    static QString filesLeftText(int files);
    // The boxes' widest text, in average characters.
    static constexpr int MAX_BOX_CHARACTERS = 70;

    // The Backup button's texts, one per run state.
    static inline const QString BACKUP = QStringLiteral("Backup");
    static inline const QString STOP_BACKUP = QStringLiteral("Stop Backup");
    static inline const QString ERROR_LABEL = QStringLiteral("-ERROR-");
    static QString buttonText(BackupSession::RunState state);

    explicit VXBackupCaptureView(BackupSession &session, QWidget *parent = nullptr);
    ~VXBackupCaptureView() override;

    static constexpr int MAX_FILE_LIMIT = BackupRun::MAX_FILE_LIMIT;

    // Shows the text (or "Processing..." when it is empty) in the view's status line, laid out
    // at once so that it is visible before the next long step.
    void setBusyEffect(const QString &text);
    // Empties and hides the status line.
    void setNormalEffect();

    // A press of the Backup button.
    void importAll_clickHandler() { m_session.importAll_clickHandler(); }
    // Starts a run (a cache load with loadFileCache).
    void importAllFiles(bool loadFileCache = false) { m_run->importAllFiles(loadFileCache); }
    // After a successful login; does its work once.
    void captureInit() { m_run->captureInit(); }
    void enableButtons(BackupSession::RunState state = BackupSession::RunState::Ready)
    {
        m_run->enableButtons(state);
    }

    void readFileCache() { m_run->readFileCache(); }
    void addToFileCache(const FileHandle &file) { m_run->addToFileCache(file); }
    void writeFileCache() { m_run->writeFileCache(); }
    static QDomDocument getFileCacheXML() { return FileCache::getFileCacheXML(); }
    static QDomDocument getDefaultProfile() { return FileCache::getDefaultProfile(); }

    // Uploads the pending list. A normal run hands over to it when its examine queue is empty.
    void saveAll();
    // Reloads the capture-queue, document-type and batch-name boxes; after each login.
    void refresh();
    // Forgets the pending list (asking first with confirm).
    void dropAll(bool confirm = false);
    BatchUpload &batchUpload() const { return *m_batch; }
    CaptureBoxes *captureBoxes() const { return m_boxes; }

    BackupSession &session() const { return m_session; }
    BackupRun &backupRun() const { return *m_run; }
    StatusLine *statusLine() const { return m_status; }
    BackupProgressPanel *progressPanel() const { return m_progress; }
    BackupSummaryPanel *summaryPanel() const { return m_summary; }
    QPushButton *importAllButton() const { return m_importAllButton; }
    Tree *captureTree() const { return m_captureTree; }
    // The rows of the pending tree that the list shows.
    XMLLinearIList *pendingRows() const { return m_pendingRows; }
    // Where the boxes that choose the backup folder, document type and batch name go, between
    // the button row and the tree.
    QVBoxLayout *choicesLayout() const { return m_choices; }
    ProfileParameters &profile() const { return m_session.profile(); }

signals:
    // Backup was pressed while nobody is logged in; nothing was started.
    void loginNeeded();

private:
    // The Backup button: as importAll_clickHandler(), but a run is started only when logged in.
    void pressBackup();
    void showStatus(const QString &text);
    void showPendingTree(const QDomElement &root);
    void showEmptyText();
    void showButton(BackupSession::RunState state, bool enabled);

    BackupSession &m_session;
    BackupRun *m_run = nullptr;
    BatchUpload *m_batch = nullptr;
    std::unique_ptr<ChoiceMemory> m_memory;
    CaptureBoxes *m_boxes = nullptr;
    StatusLine *m_status = nullptr;
    QPushButton *m_importAllButton = nullptr;
    QVBoxLayout *m_choices = nullptr;
    BackupProgressPanel *m_progress = nullptr;
    BackupSummaryPanel *m_summary = nullptr;
    Tree *m_captureTree = nullptr;
    XMLLinearIList *m_pendingRows = nullptr;
};
