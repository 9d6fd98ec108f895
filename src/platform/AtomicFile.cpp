/*
 * Replaces a file by filling a new one beside it and renaming that over the target. Symbolic links
 * are resolved first, so that the new file lies in the real target's folder: a rename is atomic
 * only within one file system. On Unix replace() passes the descriptor and temporary name from
 * createBeside() to finish(); elsewhere QSaveFile does the work. Errors travel as text, and a null
 * string means success.
 */
#include "platform/AtomicFile.h"

#include "platform/DiskSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#include <QTemporaryFile>
#endif

namespace {
// What mkostemp() and QTemporaryFile put after the name: a dot and six letters or digits.
bool isLeftoverOf(const QString &entry, const QString &name)
{
    // For "profile.json" (12 characters) an entry must have 19: "profile.json.a1B2c3" fits,
    // "profile.json.bak" with 16 does not.
    if (entry.size() != name.size() + 7 || !entry.startsWith(name)
        || entry.at(name.size()) != QLatin1Char('.')) {
        return false;
    }
    for (qsizetype i = name.size() + 1; i < entry.size(); ++i) {
        const QChar c = entry.at(i);
        // isLetterOrNumber() accepts letters of every script, so the limit of 127 narrows it to
        // ASCII.
        if (c.unicode() > 127 || !c.isLetterOrNumber()) {
            return false;
        }
    }
    return true;
}
}

void AtomicFile::removeLeftovers(const QString &path)
{
    // The new files are made beside the resolved target, so leftovers are looked for there and not
    // beside the link.
    const QFileInfo target(resolvedTarget(path));
    QDir folder = target.absoluteDir();
    const QString name = target.fileName();
    // The pattern only narrows the listing: a question mark matches any character, and a wildcard
    // in the name itself would match more. isLeftoverOf() decides. Hidden entries are included for
    // names that start with a dot.
    const QStringList entries =
        folder.entryList({name + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (isLeftoverOf(entry, name)) {
            folder.remove(entry);
        }
    }
}

#ifdef Q_OS_UNIX
QString AtomicFile::systemError(const char *step, int error)
{
    return QString::fromLatin1(step) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

bool AtomicFile::writeAll(int fd, QByteArrayView part)
{
    const char *data = part.data();
    qsizetype left = part.size();
    while (left > 0) {
        // write() may take less than it is given: if 4096 of 10000 bytes go out, the next round
        // starts 4096 further on with 5904 left.
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            // A signal came before any byte was written, so the same range is tried again.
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

QString AtomicFile::syncFolderOf(const QString &path)
{
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return systemError("cannot open its folder to sync it", errno);
    }
    // EINVAL is the answer for a descriptor that does not support syncing; it counts as done,
    // since nothing more can be asked for.
    const bool synced = DiskSync::sync(folder, DiskSync::Kind::Folder) == 0 || errno == EINVAL;
    // Kept now, because close() may overwrite errno.
    const int error = errno;
    ::close(folder);
    return synced ? QString() : systemError("cannot sync its folder to the disk", error);
}

QString AtomicFile::resolvedTarget(const QString &path)
{
    // A link's target is read as the kernel would follow it, relative to the link's folder;
    // after as many links as the kernel follows, the path is taken as it stands.
    QString current = path;
    // The limit also ends a circle of links, such as a to b and back to a.
    for (int links = 0; links < 40; ++links) {
        const QByteArray encoded = QFile::encodeName(current);
        struct stat st;
        // A missing path ends the walk as well, so a dangling link gives the name of the file it
        // would lead to.
        if (::lstat(encoded.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            break;
        }
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(encoded.constData(), target.data(), size_t(target.size()));
        // A result that fills the whole buffer may have been cut short, so the link is not
        // followed by a partial name.
        if (length <= 0 || length >= target.size()) {
            break;
        }
        // readlink() writes no terminating null; the length alone marks the end.
        target.truncate(length);
        const QString next = QFile::decodeName(target);
        // A link /a/b/profile that reads "../c/real" becomes /a/b/../c/real; the dots are left for
        // the kernel to resolve.
        current = QDir::isAbsolutePath(next) ? next : QFileInfo(current).absolutePath() + QLatin1Char('/') + next;
    }
    return current;
}

int AtomicFile::createBeside(const QString &path, QByteArray &temporary, QString &error)
{
    // mkostemp creates the file for the owner alone: the profile can hold the protected password
    // and the cache lists the user's files.
    temporary = QFile::encodeName(path) + QByteArrayLiteral(".XXXXXX");
    // mkostemp() overwrites the six X's in place, which is how the caller learns the real name.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = systemError("cannot create a new file beside it", errno);
    }
    return fd;
}

// Takes over the descriptor: it is closed on success and on failure, so the caller must not use it
// afterwards.
QString AtomicFile::finish(int fd, const QByteArray &temporary, const QString &path,
                           std::initializer_list<QByteArrayView> parts)
{
    // The error is passed by value, so errno is read before close() and unlink() can change it.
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
    // Whoever made the file readable by others (or not) meant it for its next versions too.
    struct stat old;
    // With no regular file at the path, the owner-only mode stays. The mask drops the file type
    // bits: 0100644 becomes 0644. fchmod() ignores the umask, and it runs before the rename so
    // that the file never appears under its name with another mode.
    if (::stat(QFile::encodeName(path).constData(), &old) == 0 && S_ISREG(old.st_mode)
        && ::fchmod(fd, old.st_mode & 07777) != 0) {
        return fail("cannot keep the file's mode", errno);
    }
    // Must come before the rename: otherwise the new name could reach the disk ahead of the data,
    // and a power cut would leave an empty or partial file.
    if (DiskSync::sync(fd, DiskSync::Kind::File) != 0) {
        return fail("cannot sync to the disk", errno);
    }
    // close() can report a late write error. fail() is not used here, because it would close the
    // descriptor a second time.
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
    return syncFolderOf(path);
}

QString AtomicFile::checkReplaceable(const QString &path)
{
    const QString target = resolvedTarget(path);
    QByteArray temporary;
    QString error;
    // Making a real file tests the folder's permissions and a read-only file system in the same
    // way as replace() meets them.
    const int fd = createBeside(target, temporary, error);
    if (fd < 0) {
        return error;
    }
    ::close(fd);
    ::unlink(temporary.constData());
    struct stat st;
    // A folder at the target does not stop a file from being made beside it; only the rename would
    // fail, so it is tested separately.
    if (::stat(QFile::encodeName(target).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return systemError("cannot replace the file", EISDIR);
    }
    return QString();
}

QString AtomicFile::replace(const QString &path, std::initializer_list<QByteArrayView> parts)
{
    const QString target = resolvedTarget(path);
    QByteArray temporary;
    QString error;
    const int fd = createBeside(target, temporary, error);
    return fd < 0 ? error : finish(fd, temporary, target, parts);
}
#else
QString AtomicFile::resolvedTarget(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : path;
}

QString AtomicFile::checkReplaceable(const QString &path)
{
    const QString target = resolvedTarget(path);
    if (QFileInfo(target).isDir()) {
        return QStringLiteral("cannot replace the file: it is a folder");
    }
    // QTemporaryFile deletes its file when it goes out of scope, so the trial leaves nothing
    // behind.
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    return file.open() ? QString() : file.errorString();
}

QString AtomicFile::replace(const QString &path, std::initializer_list<QByteArrayView> parts)
{
    // QSaveFile writes beside the file, flushes it to the disk and renames it over the old one.
    QSaveFile file(resolvedTarget(path));
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    for (const QByteArrayView part : parts) {
        // A short write counts as a failure here; there is no loop to continue it.
        if (file.write(part.data(), part.size()) != part.size()) {
            const QString error = file.errorString();
            file.cancelWriting();
            return error;
        }
    }
    // Until commit() succeeds the old file stays in place.
    return file.commit() ? QString() : file.errorString();
}
#endif
