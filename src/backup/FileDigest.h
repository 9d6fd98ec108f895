#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <future>
#include <memory>

class QTimer;

// The SHA-256 of a local file, read on a worker thread so that a large file does not hold up
// the event loop; the outcome comes back on the thread that asked. One file at a time.
class FileDigest : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        QString sha256; // lower-case hexadecimal; empty when the file could not be read
        qint64 size = -1;
        QString error;
    };

    explicit FileDigest(QObject *parent = nullptr);
    ~FileDigest() override;

    void start(const QString &path);
    // Drops the digest under way: done() does not follow.
    void cancel();
    bool isRunning() const { return m_result.valid(); }

    // The same, at once, on the calling thread.
    static Result of(const QString &path, const std::atomic<bool> *cancelled = nullptr);

signals:
    void done(const FileDigest::Result &result);

private:
    void poll();

    std::future<Result> m_result;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    QTimer *m_poll;
};
