#include "platform/Host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace {
Host *&currentHost()
{
    static Host *host = nullptr;
    return host;
}
}

Host &Host::instance()
{
    static Host desktopHost;
    Host *host = currentHost();
    return host ? *host : desktopHost;
}

void Host::setInstance(Host *host)
{
    currentHost() = host;
}

QString Host::storageDirectory() const
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

QString Host::documentsDirectory() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString Host::desktopDirectory() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString Host::homeDirectory() const
{
    return QDir::homePath();
}

QStringList Host::rootDirectories() const
{
    QStringList roots;
    const QFileInfoList drives = QDir::drives();
    for (const QFileInfo &drive : drives) {
        roots.append(drive.absoluteFilePath());
    }
#ifdef Q_OS_UNIX
    // On Unix the one root is "/"; its top-level folders play the part of the roots.
    if (roots == QStringList{QStringLiteral("/")}) {
        roots.clear();
        const QFileInfoList entries = QDir(QStringLiteral("/")).entryInfoList(
            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo &entry : entries) {
            roots.append(entry.absoluteFilePath());
        }
    }
#endif
    return roots;
}

QString Host::devicePath(const QString &fixedPath) const
{
    return fixedPath;
}

bool Host::isLinuxDesktop() const
{
#if defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
    return true;
#else
    return false;
#endif
}

QStringList Host::userFolders() const
{
    const QString home = QDir::cleanPath(homeDirectory());
    QStringList folders;
    for (const auto location :
         {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
          QStandardPaths::DownloadLocation, QStandardPaths::MusicLocation,
          QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation}) {
        const QString folder = QDir::cleanPath(QStandardPaths::writableLocation(location));
        if (!folder.isEmpty() && folder != home && !folders.contains(folder)) {
            folders.append(folder);
        }
    }
    return folders;
}

QStringList Host::removableMediaDirectories() const
{
    QStringList folders;
#ifdef Q_OS_UNIX
    const passwd *user = ::getpwuid(::getuid());
    const QString name = user ? QFile::decodeName(user->pw_name) : qEnvironmentVariable("USER");
    QStringList candidates{QStringLiteral("/mnt")};
    if (!name.isEmpty()) {
        candidates.prepend(QStringLiteral("/run/media/") + name);
        candidates.prepend(QStringLiteral("/media/") + name);
    }
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isDir()) {
            folders.append(candidate);
        }
    }
#endif
    return folders;
}

QString Host::osDescription() const
{
    return QSysInfo::prettyProductName();
}

QString Host::deviceDescription() const
{
    return QSysInfo::machineHostName() + QLatin1Char(' ') + QSysInfo::currentCpuArchitecture()
        + QLatin1String(" Qt ") + QLatin1String(qVersion());
}

QString Host::versionNumber() const
{
    return QStringLiteral(VXBACKUP_VERSION);
}

QStringList Host::launchArguments() const
{
    return m_launchArguments;
}

void Host::setLaunchArguments(const QStringList &arguments)
{
    m_launchArguments = arguments;
}

void Host::terminate()
{
    QCoreApplication::exit(0);
}
