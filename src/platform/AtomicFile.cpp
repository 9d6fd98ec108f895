#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#include <QTemporaryFile>
#endif

#ifdef Q_OS_UNIX
namespace {
QString systemError(const char *step, int error)
{
    return QString::fromLatin1(step) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, QByteArrayView part)
{
    const char *data = part.data();
    qsizetype left = part.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

}

int AtomicFile::createBeside(const QString &path, QByteArray &temporary, QString &error)
{
    // mkostemp creates the file for the owner alone: the profile can hold the protected password
    // and the cache lists the user's files.
    temporary = QFile::encodeName(path) + QByteArrayLiteral(".XXXXXX");
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = systemError("cannot create a new file beside it", errno);
    }
    return fd;
}

QString AtomicFile::finish(int fd, const QByteArray &temporary, const QString &path,
                           std::initializer_list<QByteArrayView> parts)
{
    const auto fail = [&](const char *step, int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return systemError(step, error);
    };
    for (const QByteArrayView part : parts) {
        if (!writeAll(fd, part)) {
            return fail("cannot write", errno);
        }
    }
    if (::fsync(fd) != 0) {
        return fail("cannot sync to the disk", errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return systemError("cannot close", error);
    }
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return systemError("cannot replace the file", error);
    }
    // The rename is durable only once the folder's entry is on the disk too.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return systemError("cannot open its folder to sync it", errno);
    }
    const bool synced = ::fsync(folder) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(folder);
    return synced ? QString() : systemError("cannot sync its folder to the disk", error);
}

QString AtomicFile::checkReplaceable(const QString &path)
{
    QByteArray temporary;
    QString error;
    const int fd = createBeside(path, temporary, error);
    if (fd < 0) {
        return error;
    }
    ::close(fd);
    ::unlink(temporary.constData());
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return systemError("cannot replace the file", EISDIR);
    }
    return QString();
}

QString AtomicFile::replace(const QString &path, std::initializer_list<QByteArrayView> parts)
{
    QByteArray temporary;
    QString error;
    const int fd = createBeside(path, temporary, error);
    return fd < 0 ? error : finish(fd, temporary, path, parts);
}
#else
QString AtomicFile::checkReplaceable(const QString &path)
{
    if (QFileInfo(path).isDir()) {
        return QStringLiteral("cannot replace the file: it is a folder");
    }
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    return file.open() ? QString() : file.errorString();
}

QString AtomicFile::replace(const QString &path, std::initializer_list<QByteArrayView> parts)
{
    // QSaveFile writes beside the file, flushes it to the disk and renames it over the old one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    for (const QByteArrayView part : parts) {
        if (file.write(part.data(), part.size()) != part.size()) {
            const QString error = file.errorString();
            file.cancelWriting();
            return error;
        }
    }
    return file.commit() ? QString() : file.errorString();
}
#endif
