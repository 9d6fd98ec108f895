#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class BackupProgressPanel;
class BackupSession;
class BackupSummaryPanel;
class HoldingsJob;
class QFileDialog;
class QPushButton;
class QVBoxLayout;
class ServerDestination;

// The System tab's Verify and Restore: each runs its job on the server's destination, with the
// file cache of the backup session and the backup folder chosen on the Backup tab. Restore first
// asks for the target folder with the platform's folder dialog (opened, never run modally). While
// a job runs its button reads "Stop" and stops it, the other waits; the progress shows as a
// save's does (BackupProgressPanel over the job's progress) and its summary lines stay below
// until the next job ends.
class HoldingsJobPanel : public QWidget
{
    Q_OBJECT

public:
    static inline const QString VERIFY = QStringLiteral("Verify");
    static inline const QString RESTORE = QStringLiteral("Restore...");
    static inline const QString STOP = QStringLiteral("Stop");

    explicit HoldingsJobPanel(BackupSession &session, QWidget *parent = nullptr);
    ~HoldingsJobPanel() override;

    QPushButton *verifyButton() const { return m_verify; }
    QPushButton *restoreButton() const { return m_restore; }
    BackupSummaryPanel *summary() const { return m_summary; }
    BackupProgressPanel *progress() const { return m_progress; }
    // The folder dialog of the restore, while it is open.
    QFileDialog *folderDialog() const;
    HoldingsJob *job() const { return m_job.get(); }

private:
    void verifyClicked();
    void restoreClicked();
    // The chosen backup folder's id, or empty after telling the user to choose one.
    QString backupFolder();
    void start(std::unique_ptr<HoldingsJob> job, QPushButton *button);
    void finished(const QStringList &summary);
    void showButtons();

    BackupSession &m_session;
    std::unique_ptr<ServerDestination> m_destination;
    std::unique_ptr<HoldingsJob> m_job;
    QPushButton *m_verify;
    QPushButton *m_restore;
    QPushButton *m_running = nullptr; // the button of the job under way
    QVBoxLayout *m_layout;
    BackupProgressPanel *m_progress = nullptr;
    BackupSummaryPanel *m_summary;
    QPointer<QFileDialog> m_dialog;
};
