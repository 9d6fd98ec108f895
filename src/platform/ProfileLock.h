#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// One process at a time per profile: two processes on one private storage folder would both
// send every file, and the one that ends last would write its file cache over the other's.
// The lock is a file in that folder; a lock left by a process that no longer runs (a crash, a
// kill) is taken over.
class ProfileLock
{
public:
    ProfileLock();
    ~ProfileLock();

    // Takes the lock; false when another running process holds it (message() says so).
    bool tryLock();
    QString message() const { return m_message; }

    static QString fileName() { return QStringLiteral("vxbackup.lock"); }

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_message;
};
