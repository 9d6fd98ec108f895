#include "platform/RuntimeFolder.h"

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// lstat: a link planted by someone else under the expected name is not followed.
bool closedToOthers(const QByteArray &path)
{
    struct stat info {};
    return lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == getuid() && (info.st_mode & 0077) == 0;
}
#endif

} // namespace

namespace RuntimeFolder {

void ensure()
{
#ifdef Q_OS_UNIX
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray path = QDir::tempPath().toLocal8Bit() + "/vxbackup-runtime-"
                            + QByteArray::number(uint(getuid()));
    mkdir(path.constData(), 0700);
    if (!closedToOthers(path))
        return; // Qt then warns once, as before
    qputenv("XDG_RUNTIME_DIR", path);
#endif
}

QString privatePath()
{
#ifdef Q_OS_UNIX
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR");
    if (path.isEmpty())
        return QString();
    mkdir(path.constData(), 0700); // as Qt does for a runtime folder that is not there yet
    return closedToOthers(path) ? QString::fromLocal8Bit(path) : QString();
#else
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
}

} // namespace RuntimeFolder
