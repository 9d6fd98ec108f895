/*
 * Guards a profile with a lock file in the storage folder and, when the lock cannot be had, leaves
 * a text that tells the user why.
 */
#include "platform/ProfileLock.h"

#include "platform/Host.h"

#include <QDir>

ProfileLock::ProfileLock() = default;

ProfileLock::~ProfileLock() = default;

bool ProfileLock::tryLock()
{
    const QString path = QDir(Host::instance().storageDirectory()).filePath(fileName());
    m_lock = std::make_unique<QLockFile>(path);
    // A backup may hold the lock for hours: only a holder that no longer runs makes it stale.
    m_lock->setStaleLockTime(0);
    // A timeout of 0 tries once and does not wait for the holder to finish.
    if (m_lock->tryLock(0)) {
        m_message.clear();
        return true;
    }
    const QString shownPath = QDir::toNativeSeparators(path);
    qint64 pid = 0;
    QString hostName;
    QString application;
    // The holder is named only when the lock is really held and its details can be read; other
    // errors get the general text.
    if (m_lock->error() == QLockFile::LockFailedError
        && m_lock->getLockInfo(&pid, &hostName, &application)) {
        m_message = QStringLiteral("Another vxbackup (process ") + QString::number(pid)
            + QStringLiteral(" on ") + hostName
            + QStringLiteral(") is already running on this profile; only one may run at a time. "
                             "Its lock is '")
            + shownPath + QStringLiteral("'.");
    } else {
        m_message = QStringLiteral("The profile's lock '") + shownPath
            + QStringLiteral("' cannot be taken, so vxbackup does not start.");
    }
    // Comes last, because error() and getLockInfo() above still need the lock object.
    m_lock.reset();
    return false;
}
