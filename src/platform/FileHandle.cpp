#include "platform/FileHandle.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

FileHandle::FileHandle(const QString &path)
    : m_info(path)
{
}

FileHandle::FileHandle(const QFileInfo &info)
    : m_info(info)
{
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
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

FileHandle FileHandle::parent() const
{
    if (isNull() || m_info.isRoot()) {
        return {};
    }
    const QString parentPath = m_info.absolutePath();
    if (parentPath.isEmpty() || parentPath == m_info.absoluteFilePath()) {
        return {};
    }
    return FileHandle(parentPath);
}

bool FileHandle::exists() const
{
    return !isNull() && m_info.exists();
}

bool FileHandle::isDirectory() const
{
    return !isNull() && m_info.isDir();
}

bool FileHandle::isSymbolicLink() const
{
    return !isNull() && m_info.isSymLink();
}

qint64 FileHandle::modificationTime() const
{
    return m_info.lastModified().toMSecsSinceEpoch();
}

qint64 FileHandle::size() const
{
    return m_info.size();
}

QList<FileHandle> FileHandle::listing(bool *ok) const
{
    QList<FileHandle> entries;
    const bool readable = isDirectory() && m_info.isReadable();
    if (ok) {
        *ok = readable;
    }
    if (!readable) {
        return entries;
    }
    QDirIterator it(m_info.filePath(),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        entries.append(FileHandle(it.fileInfo()));
    }
    return entries;
}

QString FileHandle::identityKey() const
{
    return name() + QString::number(modificationTime()) + QString::number(size());
}

QByteArray FileHandle::fileId() const
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(m_info.filePath()).constData(), &st) != 0) {
        return {};
    }
    return QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ':'
        + QByteArray::number(static_cast<qulonglong>(st.st_ino));
#else
    return QFile::encodeName(m_info.canonicalFilePath());
#endif
}
