#pragma once

#include "platform/FileHandle.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The progress of the saves under way, fed by the upload step and read by the window's
// progress bar and pending list and by the headless progress line: files done of total, bytes
// done of total, the file being sent, a smoothed rate and the time left, and each file's state.
// It also holds the outage state: the server cannot be reached and the whole queue is paused
// until its next attempt, or it has given up and files remain pending.
//
// The time left allows for a cost per file beside the bytes (the server's answer, a new
// connection): it is fitted to the recent files' sizes and durations, and reads "estimating..."
// until a few files, or a few seconds of one large file, have been measured. Bytes of files that
// failed are never counted as still to send.
//
// A save that starts while another is still sending adds its files to the same totals; the
// totals start again from zero with the first save after all files have an outcome, or after
// the save ended (finish).
class ProgressModel : public QObject
{
    Q_OBJECT

public:
    enum class FileState {
        Waiting, // queued, not yet sending (or waiting for a retry)
        Sending, // its transfer runs; percent says how far
        Confirming, // sent whole; the server's answer is awaited
        Saved,   // the server confirmed it and it is recorded
        Failed,  // it has no outcome in this save; reason says why (it stays pending)
    };
    struct FileProgress
    {
        QString path; // native path: the key
        QString name;
        qint64 size = 0;
        FileState state = FileState::Waiting;
        int percent = 0; // 0..100 while sending; 100 once saved
        QString reason;  // why it failed
    };

    enum class Outage {
        None,     // the server answers
        Retrying, // the server cannot be reached; the queue is paused until its next attempt
        GivenUp,  // the queue gave up; pendingFiles() files remain pending
    };
    // What the time left is while the files still to send are known.
    enum class TimeLeft {
        Estimating, // too little measured yet
        Paused,     // the queue waits for the server
        Known,      // timeLeftMs() says how long
    };

    // What a file sent whole shows until the server answers.
    static const QString CONFIRMING; // "waiting for the server to confirm"

    // Milliseconds from any fixed start; the rate and the time left are measured with it.
    using Clock = std::function<qint64()>;
    // Samples closer together than this do not change the rate: short bursts of progress events
    // would make it jump about.
    static constexpr qint64 RATE_SAMPLE_MS = 500;
    // Weight of the newest sample in the smoothed rate.
    static constexpr double RATE_SMOOTHING = 0.3;
    // Rate samples, or files measured, before the time left is told.
    static constexpr int RATE_SAMPLES_TO_SETTLE = 3;
    static constexpr int FILES_TO_SETTLE = 3;
    // Weight kept by the older files' measures at each new one: the fit follows the last few.
    static constexpr double FILE_FIT_DECAY = 0.8;

    explicit ProgressModel(QObject *parent = nullptr);

    void setClock(Clock clock);

    // ---- Fed by the upload step ----
    // Files handed to a save; files already listed and not settled are not counted twice.
    void addFiles(const QList<FileHandle> &files);
    // The same for files named by their entries' path, name and size (files not on this device:
    // a restore's, whose sizes the server tells).
    void addFiles(const QList<FileProgress> &files);
    // Bytes of the file's transfer sent so far; a restarted transfer starts again from 0.
    void fileProgress(const QString &path, qint64 sent, qint64 total);
    // The whole file has been sent; the server's answer is awaited.
    void fileBodySent(const QString &path);
    // The transfer ended without an outcome and will be tried again.
    void fileWaiting(const QString &path, const QString &reason = QString());
    void fileSaved(const QString &path);
    void fileFailed(const QString &path, const QString &reason);
    // Given up: `pendingFiles` remain pending beside `failedFiles` that failed in the save (the
    // summary's two counts, so that both say the same).
    void setOutage(Outage outage, const QString &reason = QString(), int pendingFiles = 0,
                   int failedFiles = 0);
    // The queue is paused: its next attempt, the attempt's number, is due in `nextAttemptInMs`.
    void setRetrying(const QString &reason, int attempt, qint64 nextAttemptInMs);
    // The saves have ended: nothing is under way any more (files without an outcome wait for a
    // later save), and `line` tells how they ended.
    void finish(const QString &line);

    // ---- Read by the window and the headless line ----
    int filesTotal() const { return int(m_files.size()); }
    int filesSaved() const { return m_saved; }
    int filesFailed() const { return m_failed; }
    // Files with an outcome, saved or failed.
    int filesDone() const { return m_saved + m_failed; }
    qint64 bytesTotal() const { return m_bytesTotal; }
    qint64 bytesSaved() const { return m_bytesSaved; }
    // Bytes of saved files and of the transfer under way.
    qint64 bytesDone() const { return m_bytesSaved + m_bytesSending; }
    // Whether some file of the saves under way has no outcome yet.
    bool isActive() const { return !m_finished && filesDone() < filesTotal(); }
    // How the last saves ended (finish); empty while they run, and before any ended.
    QString finalLine() const { return m_finished ? m_finalLine : QString(); }
    // The name of the file being sent, or empty.
    QString currentFile() const;
    // The entry of the file being sent (or awaiting its confirmation), or null.
    const FileProgress *sendingFile() const;
    // Bytes a second, smoothed; 0 until two samples are far enough apart.
    double rate() const { return m_rate; }
    TimeLeft timeLeft() const;
    // Milliseconds until the files still to send are sent; -1 unless timeLeft() is Known.
    qint64 timeLeftMs() const;
    // "0:20 left", "estimating..." or "paused".
    QString timeLeftText() const;

    const QList<FileProgress> &files() const { return m_files; }
    // The file's entry, or null when it is not listed.
    const FileProgress *file(const QString &path) const;

    Outage outage() const { return m_outage; }
    QString outageReason() const { return m_outageReason; }
    int outagePendingFiles() const { return m_outagePending; }
    // While retrying: the number of the next attempt, and the ms until it (0 once it is due).
    int outageAttempt() const { return m_outageAttempt; }
    qint64 nextAttemptInMs() const;
    // What the window and the headless mode tell the user about the outage; empty when none.
    QString outageText() const;

    // "3 of 10 files, 1.2 MB of 8.0 MB, 350 KB/s, 0:20 left": the headless progress line.
    QString progressLine() const;
    static QString byteText(qint64 bytes);
    static QString durationText(qint64 ms);

signals:
    // The totals, the current file, the rate or the time left changed.
    void changed();
    // One file's state or percentage changed (index into files()).
    void fileChanged(int index);
    void outageChanged(ProgressModel::Outage outage, int pendingFiles);

private:
    FileProgress *entry(const QString &path, int *index = nullptr);
    // Waiting again, or an outcome; an outcome is final.
    void settle(const QString &path, FileState state, const QString &reason);
    void sample();
    void resetTotals();
    // The file's time since the last outcome, for the fit of the time left.
    void measureFile(qint64 size);

    // The decayed sums of the recent files' sizes (bytes) and durations (ms): weight, sizes,
    // durations, squared sizes and sizes times durations.
    struct FileFit
    {
        double weight = 0, sizes = 0, durations = 0, squares = 0, products = 0;
        int files = 0;
    };

    Clock m_clock;
    QList<FileProgress> m_files;
    QHash<QString, int> m_index;
    int m_saved = 0;
    int m_failed = 0;
    qint64 m_bytesTotal = 0;
    qint64 m_bytesSaved = 0;
    qint64 m_bytesSending = 0;
    qint64 m_bytesFailed = 0;
    QString m_sendingPath;

    // Bytes sent over the whole saves (restarts included), sampled for the rate.
    qint64 m_bytesSent = 0;
    qint64 m_sampleTime = -1;
    qint64 m_sampleBytes = 0;
    double m_rate = 0;
    int m_rateSamples = 0;
    FileFit m_fit;
    // When the last file had its outcome, or sending began or resumed; -1 before.
    qint64 m_lastOutcomeAt = -1;

    bool m_finished = false;
    QString m_finalLine;

    Outage m_outage = Outage::None;
    QString m_outageReason;
    int m_outagePending = 0;
    int m_outageFailed = 0;
    int m_outageAttempt = 0;
    qint64 m_nextAttemptAt = -1;
};

Q_DECLARE_METATYPE(ProgressModel::Outage)
