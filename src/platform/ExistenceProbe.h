#pragma once

#include <QString>

struct stat;

// Tells whether files exist, for many absolute paths one after another (the records of the file
// cache, the files a run examines). A path in the same folder as the one before it is looked up relative to that folder,
// kept open, so that the kernel does not resolve every component of every path again. The
// answer is that of stat(): a link counts by its target.
class ExistenceProbe
{
public:
    ExistenceProbe() = default;
    ~ExistenceProbe();
    ExistenceProbe(const ExistenceProbe &) = delete;
    ExistenceProbe &operator=(const ExistenceProbe &) = delete;

    bool exists(const QString &absolutePath);
#ifdef Q_OS_UNIX
    // The attributes stat() gives for the path, looked up the same way; false when it fails.
    bool lookUp(const QString &absolutePath, struct stat *st);
#endif

private:
    QString m_folder;
    int m_folderFd = -1;
};
