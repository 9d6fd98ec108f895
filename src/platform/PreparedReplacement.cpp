/*
 * Copies the part of a file that will stay the same into a nameless file on a worker thread, so
 * that a later replacement has only the new parts to add. The caller starts with prepare(), asks
 * isReadyFor() whether the copy still matches the file, and then calls commit(), which does not
 * compare again. The worker shares no members with the caller: its result travels through the
 * future, and settle() waits for it and moves it into m_copy. Where no copy can be made,
 * isReadyFor() is false and commit() returns a reason.
 */
#include "platform/PreparedReplacement.h"

#include "platform/AtomicFile.h"
#include "platform/DiskSync.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <system_error>
#include <utility>

PreparedReplacement::~PreparedReplacement()
{
    // Waits for a running copy too, since its descriptor would otherwise never be closed.
    discard();
}

void PreparedReplacement::prepare(const QString &path, qint64 keep)
{
    discard();
#ifdef Q_OS_UNIX
    try {
        // The async policy forces a real thread; a deferred call would do the copying inside
        // settle(). The link is resolved here, on the caller's thread.
        m_copying = std::async(std::launch::async, &PreparedReplacement::makeCopy,
                               AtomicFile::resolvedTarget(path), keep);
    } catch (const std::system_error &) {
        // No thread to spare: the file is written whole.
    }
#else
    Q_UNUSED(path);
    Q_UNUSED(keep);
#endif
}

void PreparedReplacement::settle()
{
    // The future is valid only from prepare() until the first get(), so repeated calls do nothing.
    // An older copy is closed before its descriptor is overwritten.
    if (m_copying.valid()) {
        drop(m_copy);
        m_copy = m_copying.get();
    }
}

void PreparedReplacement::discard()
{
    settle();
    drop(m_copy);
}

#ifdef Q_OS_UNIX
namespace {
// Copies the first `count` bytes of one descriptor to the other's current offset.
bool copyBytes(int from, int to, qint64 count)
{
    QByteArray buffer(qMin<qint64>(count, 1024 * 1024), Qt::Uninitialized);
    for (qint64 offset = 0; offset < count;) {
        // Reads at most 1 MiB at a time: 2.5 MiB take reads of 1, 1 and 0.5 MiB when none falls
        // short.
        const ssize_t got = ::pread(from, buffer.data(), size_t(qMin<qint64>(buffer.size(), count - offset)), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended before `count` bytes, so it shrank after it was measured.
        if (got <= 0) {
            return false;
        }
        // write() may accept only part of the bytes, so the rest is offered again.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.constData() + done, size_t(got - done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                return false;
            }
            done += put;
        }
        offset += got;
    }
    return true;
}

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}
}

PreparedReplacement::Copy PreparedReplacement::makeCopy(const QString &path, qint64 keep)
{
    Copy copy;
#ifdef O_TMPFILE
    const int source = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return copy;
    }
    struct stat st;
    // A file without a name until it is committed: after a crash nothing is left behind.
    if (::fstat(source, &st) != 0 || keep > qint64(st.st_size)
        || (copy.fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                             O_TMPFILE | O_RDWR | O_CLOEXEC, 0600))
            < 0) {
        ::close(source);
        return Copy();
    }
    const bool copied =
        copyBytes(source, copy.fd, keep) && DiskSync::sync(copy.fd, DiskSync::Kind::Data) == 0;
    ::close(source);
    if (!copied) {
        drop(copy);
        return copy;
    }
    // The identity was taken before copying began, so a change made during the copy also shows up
    // in isReadyFor().
    copy.keep = keep;
    copy.device = quint64(st.st_dev);
    copy.inode = quint64(st.st_ino);
    copy.size = qint64(st.st_size);
    copy.modified = nanoseconds(st.st_mtim);
    copy.changed = nanoseconds(st.st_ctim);
#else
    Q_UNUSED(path);
    Q_UNUSED(keep);
#endif
    return copy;
}

void PreparedReplacement::drop(Copy &copy)
{
    if (copy.fd >= 0) {
        ::close(copy.fd);
    }
    copy = Copy();
}

bool PreparedReplacement::isReadyFor(const QString &path)
{
    settle();
    struct stat st;
    // The change time also reveals a rewrite that kept the size and set the modification time
    // back.
    return m_copy.fd >= 0 && ::stat(QFile::encodeName(path).constData(), &st) == 0
        && quint64(st.st_dev) == m_copy.device && quint64(st.st_ino) == m_copy.inode
        && qint64(st.st_size) == m_copy.size && nanoseconds(st.st_mtim) == m_copy.modified
        && nanoseconds(st.st_ctim) == m_copy.changed;
}

QString PreparedReplacement::commit(const QString &linkOrPath,
                                    std::initializer_list<QByteArrayView> parts)
{
    settle();
    const QString path = AtomicFile::resolvedTarget(linkOrPath);
    // Taking the copy out of m_copy makes it usable once and keeps the destructor from closing a
    // descriptor that has been passed on.
    Copy copy = std::exchange(m_copy, Copy());
    if (copy.fd < 0) {
        return QStringLiteral("no copy is prepared");
    }
    // The anonymous file takes a new name beside the file (one AtomicFile would give it), and is
    // then finished as a new file is.
    QByteArray temporary;
    QString error;
    // Creating a file finds a free name; it is removed again because linkat() refuses a name that
    // exists.
    const int placeholder = AtomicFile::createBeside(path, temporary, error);
    if (placeholder < 0) {
        drop(copy);
        return error;
    }
    ::close(placeholder);
    ::unlink(temporary.constData());
    // Following this /proc link is how an unnamed file is given a name without special privileges.
    const QByteArray descriptor = "/proc/self/fd/" + QByteArray::number(copy.fd);
    if (::linkat(AT_FDCWD, descriptor.constData(), AT_FDCWD, temporary.constData(), AT_SYMLINK_FOLLOW)
        != 0) {
        // Saved first, since closing the descriptor in drop() may change errno.
        const int failure = errno;
        drop(copy);
        return QStringLiteral("cannot name the new file: ") + QString::fromLocal8Bit(std::strerror(failure));
    }
    // The descriptor's offset stands just after the kept bytes, at 100 when `keep` was 100.
    return AtomicFile::finish(copy.fd, temporary, path, parts);
}
#else
PreparedReplacement::Copy PreparedReplacement::makeCopy(const QString &, qint64)
{
    return Copy();
}

void PreparedReplacement::drop(Copy &copy)
{
    copy = Copy();
}

bool PreparedReplacement::isReadyFor(const QString &)
{
    return false;
}

QString PreparedReplacement::commit(const QString &, std::initializer_list<QByteArrayView>)
{
    return QStringLiteral("no copy is prepared");
}
#endif
