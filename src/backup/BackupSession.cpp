#include "backup/BackupSession.h"

#include "access/DataSource.h"
#include "access/ServerDestination.h"

#include <QDateTime>

BackupSession::BackupSession(ProfileParameters &profile, QObject *parent)
    : QObject(parent)
    , m_profile(profile)
    , m_destination(new ServerDestination(*DataSource::getInstance(), this))
    , m_run(new BackupRun(profile, m_control, this))
    , m_batch(new BatchUpload(*m_run, *m_destination, this))
{
    // The upload queue lies below the engine and cannot see the session: it gets the stop as it
    // changes. A new session starts unstopped, whatever an earlier one left.
    UploadQueue *queue = &DataSource::getInstance()->uploadQueue();
    queue->setQueueStopped(false);
    connect(&m_control, &RunControl::stoppedChanged, queue, &UploadQueue::setQueueStopped);
    connect(&m_control, &RunControl::stateChanged, this, &BackupSession::runStateChanged);

    // The save's own listeners of the run (BatchUpload's constructor) come first: it notes the
    // walk's counts before it takes the pending list, and forgets its queued uploads before the
    // queue is emptied.
    connect(m_run, &BackupRun::handedOver, m_batch, &BatchUpload::saveAll);
    connect(m_run, &BackupRun::queueClearRequested, queue, &UploadQueue::clearQueue);

    connect(m_batch, &BatchUpload::saveFinished, this,
            [this](Outcome outcome, const QString &message) {
                emit finished(outcome, m_batch->lastSummary(), message);
            });
    connect(m_run, &BackupRun::walkFailed, this, [this] {
        // The error dialog has told what went wrong.
        emit finished(Outcome::Failed, pendingSummary(false), QString());
    });
    connect(m_run, &BackupRun::fileCacheLoaded, this,
            [this] { emit finished(Outcome::Complete, BackupSummary(), QString()); });
    connect(m_run, &BackupRun::fileCacheWriteFailed, this, [this](const QString &message) {
        emit finished(Outcome::Failed, BackupSummary(), message);
    });
}

BackupSession::~BackupSession()
{
    // The save and the run hold the control: they go first (the save before the run it reads).
    delete m_batch;
    delete m_run;
    // The queue outlives the session: it must not stay stopped by a session that is gone.
    disconnect(&m_control, nullptr, nullptr, nullptr);
    DataSource::getInstance()->setQueueStopped(false);
}

void BackupSession::start(Job job)
{
    if (job == Job::LoadFileCache) {
        m_run->importAllFiles(true);
        return;
    }
    m_control.setStopped(false);
    m_run->importAllFiles(false);
}

void BackupSession::stop()
{
    if (m_control.state() != RunState::Ready) {
        m_run->importAll_clickHandler();
    }
}

void BackupSession::stopNow()
{
    if (m_batch->isSaving()) {
        // The save's end says Stopped with its summary.
        m_batch->stopNow();
        return;
    }
    m_batch->stopNow();
    const BackupSummary summary = pendingSummary(true);
    emit finished(Outcome::Stopped, summary, BackupSummary::stoppedLine(0, summary.pending));
}

BackupSummary BackupSession::pendingSummary(bool withQueued) const
{
    BackupSummary summary;
    summary.ranAt = QDateTime::currentDateTime();
    summary.pending = int(m_run->files().size());
    if (withQueued) {
        summary.pending += int(m_run->filesToProcessCount());
    }
    return summary;
}
