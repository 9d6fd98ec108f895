/*
 * Checks that one ProfileLock at a time holds the profile, and that a lock file left by a dead
 * process does not block the next one. Both tests create a TemporaryStorageHost first and look for
 * the lock file in it, then let two locks compete, once within one process and once across a fork.
 */
#include "TemporaryStorageHost.h"
#include "platform/ProfileLock.h"

#include <QCoreApplication>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

class tst_ProfileLock : public QObject
{
    Q_OBJECT

private slots:
    void secondHolderIsRefusedUntilTheFirstEnds();
    void lockOfAProcessThatDiedIsTakenOver();
};

void tst_ProfileLock::secondHolderIsRefusedUntilTheFirstEnds()
{
    TemporaryStorageHost host;
    auto first = std::make_unique<ProfileLock>();
    QVERIFY(first->tryLock());
    QVERIFY(first->message().isEmpty());

    ProfileLock second;
    QVERIFY(!second.tryLock());
    QVERIFY2(second.message().startsWith(QStringLiteral("Another vxbackup (process ")
                                         + QString::number(QCoreApplication::applicationPid())),
             qPrintable(second.message()));
    QVERIFY(second.message().contains(host.filePath(ProfileLock::fileName())));

    first.reset();
    QVERIFY(second.tryLock());
}

void tst_ProfileLock::lockOfAProcessThatDiedIsTakenOver()
{
    TemporaryStorageHost host;
    // A child takes the lock and dies without releasing it, as a killed process would.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The exit status carries the child's result back to the parent, where it can be verified.
    if (child == 0) {
        ProfileLock lock;
        ::_exit(lock.tryLock() ? 0 : 1);
    }
    int status = 0;
    // The child must be reaped before the takeover, as its process id exists until then.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(QFileInfo::exists(host.filePath(ProfileLock::fileName())));

    ProfileLock lock;
    QVERIFY2(lock.tryLock(), qPrintable(lock.message()));
}

QTEST_GUILESS_MAIN(tst_ProfileLock)
#include "tst_ProfileLock.moc"
