#include "platform/JournalFile.h"

#include "platform/AtomicFile.h"
#include "platform/DiskSync.h"

#include <QFile>

#include <chrono>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

JournalFile::JournalFile(int syncIntervalMs)
    : m_intervalMs(syncIntervalMs)
{
}

JournalFile::~JournalFile()
{
    close();
}

#ifdef Q_OS_UNIX
QString JournalFile::open(const QString &path, const WholeLength &wholeLength)
{
    close();
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    const bool existed = ::stat(encoded.constData(), &st) == 0;
    const int fd = ::open(encoded.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return AtomicFile::systemError("cannot open", errno);
    }
    qint64 size = 0;
    if (existed && ::fstat(fd, &st) == 0 && st.st_size > 0) {
        QFile file;
        QByteArray content;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            content = file.readAll();
        }
        if (content.size() != st.st_size) {
            ::close(fd);
            return QStringLiteral("cannot read: ") + file.errorString();
        }
        size = wholeLength(content);
        if (size < content.size() && ::ftruncate(fd, off_t(size)) != 0) {
            const int error = errno;
            ::close(fd);
            return AtomicFile::systemError("cannot cut off an entry cut short", error);
        }
    }
    if (!existed) {
        // The new file's entry in its folder must reach the disk as well as its data.
        if (const QString error = AtomicFile::syncFolderOf(path); !error.isNull()) {
            ::close(fd);
            return error;
        }
    }
    m_path = path;
    m_fd = fd;
    m_size = size;
    m_appended = 0;
    m_synced = 0;
    m_stopping = false;
    m_syncError = 0;
    m_syncer = std::thread(&JournalFile::syncLoop, this);
    return QString();
}

QString JournalFile::append(QByteArrayView bytes)
{
    if (m_fd < 0) {
        return QStringLiteral("the journal is not open");
    }
    {
        const std::lock_guard lock(m_mutex);
        if (const int error = std::exchange(m_syncError, 0)) {
            return AtomicFile::systemError("cannot sync to the disk", error);
        }
    }
    if (!AtomicFile::writeAll(m_fd, bytes)) {
        const int error = errno;
        // A part written stays no entry: the next one starts where this one began.
        if (::ftruncate(m_fd, off_t(m_size)) != 0) {
            return AtomicFile::systemError("cannot write, nor cut off what was written", error);
        }
        return AtomicFile::systemError("cannot write", error);
    }
    m_size += bytes.size();
    bool idle = false;
    {
        const std::lock_guard lock(m_mutex);
        ++m_appended;
        idle = m_workerIdle;
    }
    // A worker that is syncing or waiting out its interval looks for new appends when it is
    // done: waking it for each append of a burst would cost two thread switches each.
    if (idle) {
        m_wake.notify_one();
    }
    return QString();
}

void JournalFile::syncLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_workerIdle = true;
        m_wake.wait(lock, [this] { return m_stopping || m_appended != m_synced; });
        m_workerIdle = false;
        if (m_appended == m_synced) {
            return;
        }
        const quint64 upTo = m_appended;
        const auto started = std::chrono::steady_clock::now();
        lock.unlock();
        const int result = DiskSync::sync(m_fd, DiskSync::Kind::Data);
        const int error = result == 0 ? 0 : errno;
        lock.lock();
        if (error != 0) {
            m_syncError = error;
        }
        m_synced = upTo;
        // Appends made meanwhile wait for the rest of the interval, and are synced together.
        m_wake.wait_until(lock, started + std::chrono::milliseconds(m_intervalMs),
                          [this] { return m_stopping; });
    }
}

void JournalFile::close()
{
    if (m_fd < 0) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_syncer.join();
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

QString JournalFile::remove(const QString &path)
{
    close();
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        return errno == ENOENT ? QString() : AtomicFile::systemError("cannot remove", errno);
    }
    return AtomicFile::syncFolderOf(path);
}
#else
// Elsewhere the journal is written through Qt, flushed after each append and left to the
// system to sync.
QString JournalFile::open(const QString &path, const WholeLength &wholeLength)
{
    close();
    QFile file(path);
    if (file.exists() && file.open(QIODevice::ReadWrite)) {
        const QByteArray content = file.readAll();
        file.resize(wholeLength(content));
        file.close();
    }
    m_path = path;
    m_fd = 0;
    return QString();
}

QString JournalFile::append(QByteArrayView bytes)
{
    QFile file(m_path);
    if (!file.open(QIODevice::Append)) {
        return file.errorString();
    }
    const qint64 before = file.size();
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        file.resize(before);
        return error;
    }
    return QString();
}

void JournalFile::syncLoop() {}

void JournalFile::close()
{
    m_fd = -1;
    m_path.clear();
}

QString JournalFile::remove(const QString &path)
{
    close();
    QFile file(path);
    return !file.exists() || file.remove() ? QString() : file.errorString();
}
#endif
