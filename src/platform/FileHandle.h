#pragma once

#include <QFileInfo>
#include <QList>
#include <QMetaType>
#include <QString>

// A local file or folder: native path, name, extension, parent, existence, kind, modification
// time, size and listing. Cheap to copy; the file's attributes are read once, on first use,
// and kept (refresh() reads them again).
class FileHandle
{
public:
    FileHandle() = default;
    explicit FileHandle(const QString &path);
    explicit FileHandle(const QFileInfo &info);

    bool isNull() const { return m_info.filePath().isEmpty(); }
    QString nativePath() const;
    QString name() const;
    // The text after the last "." of the name, without the dot; empty when the name has none.
    QString extension() const;
    // The folder holding this one; a null handle for a root.
    FileHandle parent() const;
    bool exists() const;
    bool isDirectory() const;
    bool isSymbolicLink() const;
    // Milliseconds since the Unix epoch, UTC.
    qint64 modificationTime() const;
    qint64 size() const;
    // The folder's entries in the order the platform gives; empty for a file or an unreadable
    // folder (ok, when given, tells the two apart).
    QList<FileHandle> listing(bool *ok = nullptr) const;

    // Name, modification time and size as decimal texts joined without separator.
    QString identityKey() const;
    // Device and inode of the target (after links), to tell whether two paths are one folder.
    // Empty when unknown.
    QByteArray fileId() const;

    void refresh() { m_info.refresh(); }
    const QFileInfo &info() const { return m_info; }

    friend bool operator==(const FileHandle &a, const FileHandle &b)
    {
        return a.m_info.filePath() == b.m_info.filePath();
    }

private:
    QFileInfo m_info;
};

Q_DECLARE_METATYPE(FileHandle)
