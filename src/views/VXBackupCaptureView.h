#pragma once

#include "views/BackupRun.h"

#include <QDomDocument>
#include <QWidget>

class BatchUpload;
class CaptureBoxes;
class FileHandle;
class ProfileParameters;
class QPushButton;
class QVBoxLayout;
class StatusLine;
class Tree;

// The Backup tab's view (title "Backup"): the Backup button, the status line and the tree of
// pending files. The run itself (discovery, filter, cache, walk and examination) is the view's
// BackupRun; the view shows its state. It reads its settings through the profile it is given
// (the application object's), so it can be built without a window around it.
class VXBackupCaptureView : public QWidget
{
    Q_OBJECT

public:
    explicit VXBackupCaptureView(ProfileParameters &profile, QWidget *parent = nullptr);

    // The global stop flag of the run and the upload (see BackupRun::stopBackup).
    static inline bool &stopBackup = BackupRun::stopBackup;
    static constexpr int MAX_FILE_LIMIT = BackupRun::MAX_FILE_LIMIT;

    // Shows the text (or "Processing..." when it is empty) in the view's status line, laid out
    // at once so that it is visible before the next long step.
    void setBusyEffect(const QString &text);
    // Empties and hides the status line.
    void setNormalEffect();

    // A press of the Backup button.
    void importAll_clickHandler() { m_run->importAll_clickHandler(); }
    // Starts a run (a cache load with loadFileCache).
    void importAllFiles(bool loadFileCache = false) { m_run->importAllFiles(loadFileCache); }
    // After a successful login; does its work once.
    void captureInit() { m_run->captureInit(); }
    void enableButtons(const QString &label = BackupRun::BACKUP) { m_run->enableButtons(label); }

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

    BackupRun &backupRun() const { return *m_run; }
    StatusLine *statusLine() const { return m_status; }
    QPushButton *importAllButton() const { return m_importAllButton; }
    Tree *captureTree() const { return m_captureTree; }
    // Where the boxes that choose the backup folder, document type and batch name go, between
    // the button row and the tree.
    QVBoxLayout *choicesLayout() const { return m_choices; }
    ProfileParameters &profile() const { return m_profile; }

private:
    void showStatus(const QString &text);
    void showButton(const QString &label, bool enabled);

    ProfileParameters &m_profile;
    BackupRun *m_run = nullptr;
    BatchUpload *m_batch = nullptr;
    CaptureBoxes *m_boxes = nullptr;
    StatusLine *m_status = nullptr;
    QPushButton *m_importAllButton = nullptr;
    QVBoxLayout *m_choices = nullptr;
    Tree *m_captureTree = nullptr;
};
