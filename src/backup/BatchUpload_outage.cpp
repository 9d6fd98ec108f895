// How a save meets an outage of the upload queue and how it ends: the paused state shown while
// the queue waits for the server, the end of the save when the queue gives up, and the one line
// that tells each end.
#include "backup/BatchUpload.h"

#include "access/DataSource.h"
#include "backup/BackupRun.h"

void BatchUpload::pressSave()
{
    // A stop holds until the next press; a press of Save is one, as a press of Backup is.
    m_run.control().setStopped(false);
    saveAll();
}

void BatchUpload::showOutage()
{
    const UploadQueue &queue = DataSource::getInstance()->uploadQueue();
    const OutageState &outage = queue.uploadOutage();
    if (outage.isPaused()) {
        m_progress.setRetrying(queue.uploadOutageReason(), outage.attempt(),
                               outage.nextAttemptAt() - outage.now());
    } else if (m_progress.outage() == ProgressModel::Outage::Retrying) {
        m_progress.setOutage(ProgressModel::Outage::None);
    }
}

void BatchUpload::outageGaveUp(const QString &reason)
{
    if (!m_saveOpen) {
        return;
    }
    // The outage is told once for the whole save, not as one failure per file: every file not
    // sent stays pending, none counts as failed, and no file waits for its folder any more.
    m_folders.dropWaiting();
    m_progress.setOutage(ProgressModel::Outage::GivenUp, reason, pendingNotFailed(), m_failed);
    resetButtons();
    endSave(Outcome::Unreachable, m_progress.outageText());
}

QString BatchUpload::finalLine(Outcome outcome, const QString &message) const
{
    switch (outcome) {
    case Outcome::Complete:
        return BackupSummary::savedLine(m_filesToSave, m_progress.bytesSaved(),
                                        m_current.ranAt.msecsTo(QDateTime::currentDateTime()));
    case Outcome::Stopped:
        return BackupSummary::stoppedLine(m_savedThisSave, int(m_run.files().size()));
    case Outcome::NothingToUpload:
    case Outcome::Failed:
    case Outcome::Unreachable:
        break;
    }
    return message;
}
