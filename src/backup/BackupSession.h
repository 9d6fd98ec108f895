#pragma once

#include "backup/BackupRun.h"
#include "backup/BackupSummary.h"
#include "backup/BatchUpload.h"
#include "backup/RunControl.h"

#include <QObject>
#include <QString>

class ProfileParameters;
class ServerDestination;
class ProgressModel;

// One backup session: the run (walk and examination) and the save (folders and uploads), the
// hand-over from the one to the other, the run state a front end shows and the stop. The window
// and the headless front end both drive a session; neither wires the run to the save itself.
//
// A backup: start() walks the device, examines what it found and hands the pending list to the
// save, which ends in finished() with its outcome and summary. A cache load: start(LoadFileCache)
// records every file found as backed up and ends in finished() too.
class BackupSession : public QObject
{
    Q_OBJECT

public:
    using RunState = RunControl::RunState;
    using Outcome = BatchUpload::Outcome;
    enum class Job {
        Backup,        // walk, examine, save
        LoadFileCache, // walk, examine, record every file as backed up
    };

    explicit BackupSession(ProfileParameters &profile, QObject *parent = nullptr);
    ~BackupSession() override;

    // Starts a job. A backup clears the stop first, as a press of Backup does.
    void start(Job job = Job::Backup);
    // The user's stop: what runs or saves notices it the next time it looks, and what was found
    // stays pending. Nothing while nothing runs.
    void stop();
    // A press of the Backup button: start() when the state is Ready, else stop().
    void importAll_clickHandler() { m_run->importAll_clickHandler(); }
    // A stop of the program (a signal, the window closed): the transfers in flight are
    // aborted, the save under way ends at once with every confirmed upload recorded, and
    // finished() says Stopped with what stays pending.
    void stopNow();

    RunState runState() const { return m_control.state(); }
    bool isStartEnabled() const { return m_control.isEnabled(); }
    bool isStopped() const { return m_control.isStopped(); }
    RunControl &control() { return m_control; }

    // The save's progress, file by file: what the window's bar and the headless line draw.
    ProgressModel &progress() { return m_batch->progress(); }

    ProfileParameters &profile() const { return m_profile; }
    BackupRun &backupRun() const { return *m_run; }
    BatchUpload &batchUpload() const { return *m_batch; }

signals:
    void runStateChanged(BackupSession::RunState state, bool enabled);
    // A job has ended. `message` is the text that tells the end, empty when a dialog has told
    // it already (a walk that failed) or when there is nothing to tell (a cache load); the
    // summary is the save's (for a walk that failed or a stop before the save: only the time
    // and what stays pending).
    void finished(BackupSession::Outcome outcome, const BackupSummary &summary,
                  const QString &message);

private:
    // A summary of a run that ended before any save: when, and how many files stay pending.
    BackupSummary pendingSummary(bool withQueued) const;

    ProfileParameters &m_profile;
    RunControl m_control;
    // Where the save sends its folders and files: the server of the login.
    ServerDestination *m_destination;
    BackupRun *m_run;
    BatchUpload *m_batch;
};
