#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFileInfo>
#include <QList>
#include <QMetaType>
#include <QString>

class ExistenceProbe;
struct stat;

// A local file or folder: native path, name, extension, parent, existence, kind, modification
// time, size and listing. Cheap to copy; the file's attributes are read once, on first use,
// and kept (refresh() reads them again).
class FileHandle
{
public:
    FileHandle() = default;
    explicit FileHandle(const QString &path);
    explicit FileHandle(const QFileInfo &info);
    // The file at an absolute path, its attributes looked up at once through the probe (relative
    // to the folder of the path looked up before, for many files one after another).
    FileHandle(const QString &path, ExistenceProbe &probe);

    bool isNull() const { return m_info.filePath().isEmpty(); }
    QString nativePath() const;
    QString name() const;
    // The text after the last "." of the name, without the dot; empty when the name has none.
    QString extension() const;
    // The folder holding this one; a null handle for a root.
    FileHandle parent() const;
    // parent().nativePath(), without making the parent's handle.
    QString parentNativePath() const;
    bool exists() const;
    bool isDirectory() const;
    bool isSymbolicLink() const;
    // Milliseconds since the Unix epoch, UTC.
    qint64 modificationTime() const;
    // The inode change time (ns since the epoch, full precision) where the platform keeps one,
    // else -1. A rewrite that puts the old modification time back still moves it.
    qint64 changeTime() const;
    qint64 size() const;
    // The folder's entries in the order the platform gives; empty for a file or an unreadable
    // folder (ok, when given, tells the two apart).
    QList<FileHandle> listing(bool *ok = nullptr) const;

    class Entries;
    // The same listing held compactly, for a walk that passes most entries over without making
    // a handle of each.
    Entries entries(bool *ok = nullptr) const;

    // Name, modification time and size as decimal texts joined without separator.
    QString identityKey() const;
    // Device and inode of the target (after links), to tell whether two paths are one folder.
    // Empty when unknown.
    QByteArray fileId() const;

    void refresh()
    {
        m_info.refresh();
        m_attributes = {};
    }
    const QFileInfo &info() const { return m_info; }

    friend bool operator==(const FileHandle &a, const FileHandle &b)
    {
        return a.m_info.filePath() == b.m_info.filePath();
    }

private:
    // The target's attributes from one stat() (Unix): a walk over many files asks each for its
    // existence, kind, time and size, and one system call per file keeps it as fast as the
    // file system allows (QFileInfo would also convert every time to local time).
    struct Attributes
    {
        bool known = false;
        bool exists = false;
        bool isDirectory = false;
        qint64 modificationTime = 0;
        qint64 changeTime = -1;
        qint64 size = 0;
        quint64 device = 0;
        quint64 inode = 0;
    };
    const Attributes &attributes() const;
    // The folder holding this one, as an absolute path; empty for a root.
    QString parentPath() const;
#ifdef Q_OS_UNIX
    // The attributes of a stat() already made (a listing looks up each entry relative to its
    // folder, without resolving the whole path again); none: the target is missing.
    static Attributes attributesOf(const struct stat *st);
#endif

    QFileInfo m_info;
    mutable Attributes m_attributes;
};

// A folder's entries as one read of it finds them, in the order the platform gives: each
// entry's name in UTF-8 (as the file system gives it on Unix) and the attributes of one stat().
// An entry whose name is not valid UTF-8 does not exist: no file is reached by its decoded name.
class FileHandle::Entries
{
public:
    qsizetype count() const { return m_items.size(); }
    QByteArrayView name(qsizetype i) const
    {
        return QByteArrayView(m_names).sliced(m_items.at(i).nameOffset, m_items.at(i).nameSize);
    }
    bool exists(qsizetype i) const { return m_items.at(i).attributes.exists; }
    bool isDirectory(qsizetype i) const { return m_items.at(i).attributes.isDirectory; }
    qint64 modificationTime(qsizetype i) const { return m_items.at(i).attributes.modificationTime; }
    qint64 size(qsizetype i) const { return m_items.at(i).attributes.size; }
    // The folder's native path followed by the native separator, in UTF-8: with an entry's name
    // it is the entry's native path.
    QByteArrayView nativePrefix() const { return m_nativePrefix; }
    // The entry's handle, with the attributes of the read (it is not looked up again).
    FileHandle handle(qsizetype i) const;

private:
    friend class FileHandle;
    struct Item
    {
        qsizetype nameOffset = 0;
        qsizetype nameSize = 0;
        Attributes attributes;
    };
    QString m_prefix; // the folder's path followed by "/"
    QByteArray m_nativePrefix;
    QByteArray m_names;
    QList<Item> m_items;
};

Q_DECLARE_METATYPE(FileHandle)
