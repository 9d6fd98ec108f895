#include "platform/RuntimeFolder.h"

#include <QByteArray>
#include <QDir>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace RuntimeFolder {

void ensure()
{
#ifdef Q_OS_UNIX
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray path = QDir::tempPath().toLocal8Bit() + "/vxbackup-runtime-"
                            + QByteArray::number(uint(getuid()));
    mkdir(path.constData(), 0700);
    struct stat info {};
    // lstat: a link planted by someone else under the expected name is not followed.
    if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()
        || (info.st_mode & 0077) != 0)
        return; // Qt then warns once, as before
    qputenv("XDG_RUNTIME_DIR", path);
#endif
}

} // namespace RuntimeFolder
