/*
 * Reports a sync to the installed observer, then makes the system call fitting the kind; where the
 * platform is not Unix it answers 0 without syncing.
 */
#include "platform/DiskSync.h"

#include <QtGlobal>

#include <mutex>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
std::mutex observerMutex;
std::function<void(int, DiskSync::Kind)> &observer()
{
    static std::function<void(int, DiskSync::Kind)> installed;
    return installed;
}
}

void DiskSync::setObserver(std::function<void(int fd, Kind kind)> watcher)
{
    const std::lock_guard lock(observerMutex);
    observer() = std::move(watcher);
}

int DiskSync::sync(int fd, Kind kind)
{
    {
        // The observer runs under this lock, so it must not call sync() or setObserver() itself.
        const std::lock_guard lock(observerMutex);
        if (observer()) {
            observer()(fd, kind);
        }
    }
#ifdef Q_OS_UNIX
#ifdef Q_OS_LINUX
    if (kind == Kind::Data) {
        return ::fdatasync(fd);
    }
#endif
    return ::fsync(fd);
#else
    (void)fd;
    (void)kind;
    return 0;
#endif
}
