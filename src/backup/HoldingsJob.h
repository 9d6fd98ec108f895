#pragma once

#include "backup/FileDigest.h"
#include "backup/ProgressModel.h"
#include "backup/ServerHoldings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Destination;

// What verify, restore and the rebuild of the file cache share: a destination, the chosen
// backup folder and what the server holds under it (ServerHoldings), a progress model that the
// window's progress panel and the headless line draw, one line per file naming it, and the
// summary lines at the end. start() runs the job on the event loop; it ends with finished(),
// once, also when it is stopped.
class HoldingsJob : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Done,    // everything checked, restored or recorded
        Failed,  // the job ran, and some file was not (or the server could not be listed)
        Stopped, // stop()
    };

    ~HoldingsJob() override;

    virtual void start() = 0;
    // Ends the calls out and the job; finished(Stopped) follows at once.
    void stop();
    bool isRunning() const { return m_running; }

    ProgressModel &progress() { return m_progress; }
    Outcome outcome() const { return m_outcome; }
    const QStringList &summary() const { return m_summary; }

signals:
    // A file has its outcome: the line names it ("Missing: /home/u/a.jpg"); `problem` when the
    // outcome is one the user must hear of (missing, damaged, not restored).
    void fileLine(const QString &line, bool problem);
    void finished(HoldingsJob::Outcome outcome, const QStringList &summary);

protected:
    HoldingsJob(Destination &destination, const QString &backupFolderId, QObject *parent);

    // What the server holds has been listed.
    virtual void holdingsLoaded() = 0;
    // It could not be listed: the job fails with the reason.
    virtual void holdingsFailed(const QString &reason);
    // Called when the job is stopped, before finished(): what the job leaves behind.
    virtual void cleanUpAfterStop() {}
    // The summary of a stopped job.
    virtual QStringList stoppedSummary() const = 0;
    void begin();
    void finish(Outcome outcome, const QStringList &summary);

    // Streams the server's copy, hashing it on the way and writing it into or comparing it
    // with the target's file: done receives what came when its size and SHA-256 are those the
    // server lists (where it lists them); otherwise failed says why. Progress goes to the file
    // `progressPath` of the model.
    void fetchChecked(const ServerHoldings::Copy &copy, const FetchTarget &target,
                      const QString &progressPath, std::function<void(const FetchedFile &)> done,
                      std::function<void(const QString &reason)> failed);
    // The digest of a local file, on the worker thread.
    void digestOf(const QString &path, std::function<void(const FileDigest::Result &)> done);

    Destination &m_destination;
    const QString m_backupFolderId;
    ServerHoldings m_holdings;
    ProgressModel m_progress;

private:
    FileDigest m_digest;
    std::function<void(const FileDigest::Result &)> m_digestDone;
    bool m_running = false;
    Outcome m_outcome = Outcome::Done;
    QStringList m_summary;
};
