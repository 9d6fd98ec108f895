#pragma once

#include <QByteArrayView>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// An append-only file whose appends reach the disk in small groups. Each append is written at
// once, whole or not at all, so that a process killed afterwards loses nothing of it; a worker
// thread syncs the data to the disk, the first append after a quiet spell at once and the
// appends that follow at most once an interval, so that the caller never waits for the disk
// and a burst of appends costs one sync per interval. The file is the owner's alone.
class JournalFile
{
public:
    static constexpr int SYNC_INTERVAL_MS = 100;

    explicit JournalFile(int syncIntervalMs = SYNC_INTERVAL_MS);
    ~JournalFile(); // closes, after the last sync
    JournalFile(const JournalFile &) = delete;
    JournalFile &operator=(const JournalFile &) = delete;

    // How many of a file's bytes are whole entries (an entry cut short by a kill or a crash
    // follows them).
    using WholeLength = std::function<qint64(QByteArrayView content)>;
    // Opens the file at the path for appending, creating it. Of a file that exists, what
    // `wholeLength` does not count is cut off, so that new entries follow whole ones. A null
    // text, or the reason.
    QString open(const QString &path, const WholeLength &wholeLength);
    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    // Appends the bytes; a null text, or the reason (nothing of them is then in the file). A
    // sync of earlier appends that failed is told once, by the next append.
    QString append(QByteArrayView bytes);
    // Syncs what is not yet synced and closes the file.
    void close();
    // Closes the file and removes it (the one at the path when none is open); a null text, or
    // the reason.
    QString remove(const QString &path);

private:
    void syncLoop();

    const int m_intervalMs;
    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;

    // Shared with the worker.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    quint64 m_appended = 0; // appends made
    quint64 m_synced = 0;   // appends synced
    bool m_stopping = false;
    bool m_workerIdle = false; // waiting for an append, not syncing or waiting out the interval
    int m_syncError = 0;
    std::thread m_syncer;
};
