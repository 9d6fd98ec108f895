#include "platform/Host.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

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
