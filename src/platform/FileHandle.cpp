/*
 * Answers questions about a path from two sources: QFileInfo for its text, links and readability,
 * and a cached set of attributes for existence, kind, times and size. The attributes are filled on
 * first use, by a probe, or by the folder read in entries(), which hands them on to the handles
 * made from it. On Unix they come from stat-family calls that follow links; elsewhere QFileInfo
 * supplies them. Once filled they stay as they are until refresh().
 */
#include "platform/FileHandle.h"

#include "platform/ExistenceProbe.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

#ifdef Q_OS_UNIX
namespace {
// A cheap test that spares most plain names the full UTF-8 validation; the cast matters because
// char may be signed, and bytes from 0x80 up would then compare as negative.
bool isAscii(const char *name)
{
    for (; *name; ++name) {
        if (static_cast<unsigned char>(*name) >= 0x80) {
            return false;
        }
    }
    return true;
}
}
#endif

FileHandle::FileHandle(const QString &path)
    : m_info(path)
{
}

FileHandle::FileHandle(const QFileInfo &info)
    : m_info(info)
{
}

FileHandle::FileHandle(const QString &path, ExistenceProbe &probe)
    : m_info(path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    // An empty path is not given to the probe. A failed lookup is stored as a known, missing file,
    // so later questions make no system call.
    m_attributes = attributesOf(!path.isEmpty() && probe.lookUp(path, &st) ? &st : nullptr);
#else
    Q_UNUSED(probe);
#endif
}

QString FileHandle::nativePath() const
{
    return QDir::toNativeSeparators(m_info.filePath());
}

QString FileHandle::name() const
{
    return m_info.fileName();
}

QString FileHandle::extension() const
{
    const QString fileName = m_info.fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // "archive.tar.gz" gives "gz", ".profile" gives "profile", and "name." gives an empty text
    // just as "name" does.
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

#ifdef Q_OS_UNIX
namespace {
// Whether an absolute path has no empty, "." or ".." component: its parent is the path up to its
// last "/".
bool isCleanAbsolute(QStringView path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.size() < 2) {
        return false;
    }
    qsizetype start = 1;
    // The bound includes path.size() so that a trailing slash is caught: in "/a/" the first
    // component is "a", then start is 3, the size, and the empty component there makes the path
    // unclean. "/a/b" passes with "a" and "b".
    while (start <= path.size()) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0) {
            end = path.size();
        }
        const QStringView component = path.sliced(start, end - start);
        if (component.isEmpty() || component == u"." || component == u"..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}
}
#endif

QString FileHandle::parentPath() const
{
    if (isNull()) {
        return QString();
    }
#ifdef Q_OS_UNIX
    // The walk's paths are clean: their parent is found without QFileInfo's general resolution.
    if (const QString &filePath = m_info.filePath(); isCleanAbsolute(filePath)) {
        // "/a/b" gives "/a"; "/a" has its only slash at 0 and gives "/", where first(0) would give
        // an empty text, which means no parent.
        const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
        return slash == 0 ? QStringLiteral("/") : filePath.first(slash);
    }
#endif
    if (m_info.isRoot()) {
        return QString();
    }
    const QString path = m_info.absolutePath();
    // A path that comes out as its own parent counts as a root, so climbing with parent() ends in
    // a null handle.
    return path == m_info.absoluteFilePath() ? QString() : path;
}

FileHandle FileHandle::parent() const
{
    const QString path = parentPath();
    return path.isEmpty() ? FileHandle() : FileHandle(path);
}

QString FileHandle::parentNativePath() const
{
    return QDir::toNativeSeparators(parentPath());
}

const FileHandle::Attributes &FileHandle::attributes() const
{
    // Being known is separate from existing: a missing file is remembered as missing too, and one
    // created later is noticed only after refresh().
    if (!m_attributes.known) {
        m_attributes.known = true;
#ifdef Q_OS_UNIX
        struct stat st;
        const bool found =
            !isNull() && ::stat(QFile::encodeName(m_info.filePath()).constData(), &st) == 0;
        m_attributes = attributesOf(found ? &st : nullptr);
#else
        m_attributes.exists = !isNull() && m_info.exists();
        m_attributes.isDirectory = m_attributes.exists && m_info.isDir();
        m_attributes.modificationTime = m_info.lastModified().toMSecsSinceEpoch();
        m_attributes.size = m_info.size();
#endif
    }
    return m_attributes;
}

#ifdef Q_OS_UNIX
FileHandle::Attributes FileHandle::attributesOf(const struct stat *st)
{
    Attributes attributes;
    attributes.known = true;
    if (!st) {
        // The defaults describe a missing target: not a folder, size 0, modification time 0 and
        // change time -1.
        return attributes;
    }
    attributes.exists = true;
    attributes.isDirectory = S_ISDIR(st->st_mode);
    // Milliseconds here, nanoseconds for the change time below: 12 s and 345678901 ns give 12345
    // and 12345678901. The widening to qint64 comes before the multiplication, so a narrower
    // time_t cannot overflow.
    attributes.modificationTime = qint64(st->st_mtim.tv_sec) * 1000 + st->st_mtim.tv_nsec / 1000000;
    attributes.changeTime = qint64(st->st_ctim.tv_sec) * 1000000000 + st->st_ctim.tv_nsec;
    attributes.size = qint64(st->st_size);
    attributes.device = quint64(st->st_dev);
    attributes.inode = quint64(st->st_ino);
    return attributes;
}
#endif

bool FileHandle::exists() const
{
    return attributes().exists;
}

bool FileHandle::isDirectory() const
{
    return attributes().isDirectory;
}

bool FileHandle::isSymbolicLink() const
{
    // Asked of QFileInfo because the cached attributes describe the link's target, not the link.
    return !isNull() && m_info.isSymLink();
}

qint64 FileHandle::modificationTime() const
{
    return attributes().modificationTime;
}

qint64 FileHandle::changeTime() const
{
    return attributes().changeTime;
}

qint64 FileHandle::size() const
{
    return attributes().size;
}

QList<FileHandle> FileHandle::listing(bool *ok) const
{
    const Entries read = entries(ok);
    QList<FileHandle> handles;
    handles.reserve(read.count());
    for (qsizetype i = 0; i < read.count(); ++i) {
        handles.append(read.handle(i));
    }
    return handles;
}

FileHandle::Entries FileHandle::entries(bool *ok) const
{
    Entries read;
    // The kind may come from the cache, so the folder can be gone by now; opening it below is a
    // second check that also clears `ok`.
    const bool readable = isDirectory() && m_info.isReadable();
    if (ok) {
        *ok = readable;
    }
    if (!readable) {
        return read;
    }
    read.m_prefix = m_info.filePath();
    if (!read.m_prefix.endsWith(QLatin1Char('/'))) {
        read.m_prefix += QLatin1Char('/');
    }
    read.m_nativePrefix = QDir::toNativeSeparators(read.m_prefix).toUtf8();
    // Packs the names end to end and records offsets, since pointers into the buffer would break
    // as it grows: "a.txt" then "src" are stored as "a.txtsrc", the second with offset 5 and size
    // 3. The returned reference holds only until the next call, which may move the items.
    const auto add = [&read](QByteArrayView name) -> Attributes & {
        Entries::Item &item = read.m_items.emplace_back();
        item.nameOffset = read.m_names.size();
        item.nameSize = name.size();
        item.attributes.known = true;
        read.m_names += name;
        return item.attributes;
    };
#ifdef Q_OS_UNIX
    // Read directly rather than through QDirIterator, which leaves out names that are not valid
    // UTF-8 without a word: the walk must see them to report them.
    DIR *dir = ::opendir(QFile::encodeName(m_info.filePath()).constData());
    if (!dir) {
        if (ok) {
            *ok = false;
        }
        return read;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        // Skips exactly "." and ".."; names such as ".git" or "..a" are kept.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        const QByteArrayView bytes(name);
        // Looked up relative to the open folder, so that the kernel does not walk the whole
        // path again for every entry of a large tree.
        struct stat st;
        // An invalid name is not looked up, and a link with a missing target fails the lookup;
        // both stay in the listing as entries that do not exist.
        const bool found = (isAscii(name) || bytes.isValidUtf8())
            && ::fstatat(::dirfd(dir), name, &st, 0) == 0;
        add(bytes) = attributesOf(found ? &st : nullptr);
    }
    ::closedir(dir);
#else
    QDirIterator it(m_info.filePath(),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QByteArray name = info.fileName().toUtf8();
        Attributes &attributes = add(name);
        // A name that does not survive the conversion (a lone surrogate) reaches no file.
        attributes.exists = QString::fromUtf8(name) == info.fileName();
        attributes.isDirectory = attributes.exists && info.isDir();
        attributes.modificationTime = info.lastModified().toMSecsSinceEpoch();
        attributes.size = info.size();
    }
#endif
    return read;
}

FileHandle FileHandle::Entries::handle(qsizetype i) const
{
    // The prefix already ends in "/", so the name is simply appended. Copying the attributes,
    // marked known, spares the new handle its own stat().
    FileHandle handle(m_prefix + QString::fromUtf8(name(i)));
    handle.m_attributes = m_items.at(i).attributes;
    return handle;
}

QString FileHandle::identityKey() const
{
    return name() + QString::number(modificationTime()) + QString::number(size());
}

QByteArray FileHandle::fileId() const
{
#ifdef Q_OS_UNIX
    const Attributes &target = attributes();
    if (!target.exists) {
        return {};
    }
    // Device 2049 and inode 77 give "2049:77"; a link and its target give the same text because
    // the attributes follow links.
    return QByteArray::number(target.device) + ':' + QByteArray::number(target.inode);
#else
    // Without inode numbers the path with its links resolved serves as the identity; it is empty
    // for a missing file.
    return QFile::encodeName(m_info.canonicalFilePath());
#endif
}
