/*
 * Hashes a file in chunks on a worker and hands the outcome over through a timer on the owner's
 * thread. start() launches of() with a cancel flag shared with the worker, poll() looks at the
 * future without blocking and emits done(), and cancel() sets the flag and waits for the worker to
 * return.
 */
#include "backup/FileDigest.h"

#include "security/Sha256.h"

#include <QFile>
#include <QTimer>

#include <system_error>

namespace {
constexpr int POLL_MS = 5;
constexpr qint64 CHUNK_BYTES = 1 << 20;
} // namespace

FileDigest::FileDigest(QObject *parent)
    : QObject(parent)
    , m_poll(new QTimer(this))
{
    m_poll->setInterval(POLL_MS);
    connect(m_poll, &QTimer::timeout, this, &FileDigest::poll);
}

FileDigest::~FileDigest()
{
    cancel();
}

FileDigest::Result FileDigest::of(const QString &path, const std::atomic<bool> *cancelled)
{
    Result result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.error = file.errorString();
        return result;
    }
    Sha256 hash;
    QByteArray chunk(CHUNK_BYTES, Qt::Uninitialized);
    qint64 size = 0;
    for (;;) {
        // Checked before each chunk, so a cancel waits for about one read of 1 MiB at most, not
        // for the whole file.
        if (cancelled && cancelled->load()) {
            result.error = QStringLiteral("cancelled");
            return result;
        }
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0) {
            result.error = file.errorString();
            return result;
        }
        if (read == 0)
            break;
        hash.add(QByteArrayView(chunk.constData(), read));
        size += read;
    }
    result.sha256 = hash.hex();
    result.size = size;
    return result;
}

void FileDigest::start(const QString &path)
{
    cancel();
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    // The work holds its own copy of the path and a share of the flag, and uses nothing of this
    // object.
    auto work = [path, cancelled = m_cancelled] { return of(path, cancelled.get()); };
    try {
        m_result = std::async(std::launch::async, work);
    } catch (const std::system_error &) {
        m_result = std::async(std::launch::deferred, work); // no thread to spare: at the first poll
    }
    m_poll->start();
}

void FileDigest::cancel()
{
    m_poll->stop();
    if (m_result.valid()) {
        // Set before the wait: a deferred digest runs inside wait(), and so stops before its first
        // read.
        m_cancelled->store(true);
        m_result.wait();
        m_result = {};
    }
}

void FileDigest::poll()
{
    if (!m_result.valid())
        return;
    // A deferred digest reports `deferred`, not `timeout`, so it goes on to get(), which runs it
    // on this thread.
    if (m_result.wait_for(std::chrono::seconds(0)) == std::future_status::timeout)
        return;
    m_poll->stop();
    // get() leaves the future invalid, so a slot of done() finds isRunning() false and may call
    // start() again.
    const Result result = m_result.get();
    emit done(result);
}
