/*
 * Answers the program's questions about its platform from two temporary folders, so tests never
 * touch the real home or file system. The constructor creates the folder skeleton and registers
 * the object as the host, and the destructor unregisters it. Device and home paths are all built
 * by fs() and home(), while the static helpers fill those paths with files.
 */
#include "DeviceHost.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#include <sys/stat.h>
#include <utime.h>

DeviceHost::DeviceHost(Platform platform)
    : m_platform(platform)
{
    QDir(m_device.path()).mkpath(QStringLiteral("fs"));
    QDir(m_device.path()).mkpath(QStringLiteral("home"));
    Host::setInstance(this);
}

DeviceHost::~DeviceHost()
{
    // No earlier host is put back, so the lifetimes of two of these objects should not overlap.
    Host::setInstance(nullptr);
}

QString DeviceHost::documentsDirectory() const
{
    // The chosen failure comes first, so it also applies when a documents path has been set.
    if (m_failure == Failure::Documents) {
        throw std::runtime_error("the documents directory is not available");
    }
    return m_documents ? *m_documents : home(QStringLiteral("Documents"));
}

QString DeviceHost::desktopDirectory() const
{
    if (m_failure == Failure::Desktop) {
        throw std::runtime_error("the desktop directory is not available");
    }
    return m_hasDesktop ? home(QStringLiteral("Desktop")) : QString();
}

QStringList DeviceHost::rootDirectories() const
{
    if (m_failure == Failure::RootDirectories) {
        throw std::runtime_error("the root directories cannot be listed");
    }
    // Names that were set keep their order and are not checked for existence; otherwise the
    // folders found are sorted by name.
    const QStringList names = m_rootNames
        ? *m_rootNames
        : QDir(fs(QStringLiteral("/"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QStringList roots;
    for (const QString &name : names) {
        roots.append(fs(QLatin1Char('/') + name));
    }
    return roots;
}

QString DeviceHost::osDescription() const
{
    switch (m_platform) {
    case Platform::Windows:
        return QStringLiteral("Windows 10 Version 22H2");
    case Platform::Linux:
        return QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    case Platform::Android:
        break;
    }
    return QStringLiteral("Android 13");
}

QStringList DeviceHost::userFolders() const
{
    QStringList folders;
    for (const char *name : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"}) {
        folders.append(home(QLatin1String(name)));
    }
    return folders;
}

QStringList DeviceHost::removableMediaDirectories() const
{
    QStringList folders;
    for (const char *path : {"/media/user", "/run/media/user", "/mnt"}) {
        // Only folders that exist are reported, whereas userFolders() returns its paths unchecked.
        if (QFileInfo(fs(QLatin1String(path))).isDir()) {
            folders.append(fs(QLatin1String(path)));
        }
    }
    return folders;
}

QString DeviceHost::fs(const QString &devicePath) const
{
    // cleanPath() folds the doubled slash, so "/storage" and "storage" give the same path, and "/"
    // gives fs without a trailing slash.
    return QDir::cleanPath(m_device.path() + QStringLiteral("/fs/") + devicePath);
}

QString DeviceHost::home(const QString &relative) const
{
    return QDir::cleanPath(m_device.path() + QStringLiteral("/home/") + relative);
}

QString DeviceHost::makeFile(const QString &path, qint64 size, std::optional<QDateTime> modified)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("cannot create a test file");
    }
    // The content depends on the size alone: two files of 8 bytes have the same SHA-256, so give
    // different sizes where hashes must differ.
    file.write(QByteArray(size, 'x'));
    // Closing flushes the data first; a later write would replace the modification time set below.
    file.close();
    if (modified) {
        setModified(path, *modified);
    }
    return path;
}

QString DeviceHost::makeFolder(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

void DeviceHost::setModified(const QString &path, const QDateTime &modified)
{
    // Whole seconds only: a time ending in 10.900 s is stored as 10 s.
    const time_t seconds = time_t(modified.toSecsSinceEpoch());
    struct utimbuf times;
    times.actime = seconds;
    times.modtime = seconds;
    if (::utime(QFile::encodeName(path).constData(), &times) != 0) {
        throw std::runtime_error("cannot set a modification time");
    }
}
