// The benchmark driver: builds the file trees and times the walk and the file cache from inside
// one process, so that process start and library loading do not hide them.
//
//   bench_driver make-tree DIR FOLDERS FILES_PER_FOLDER
//   bench_driver make-cache DIR        records every file under DIR in the file cache
//   bench_driver walk DIR              reads the cache, then walks DIR as a backup run does
//   bench_driver rewrite FILE          adds FILE to the cache and writes it durably; then writes the
//                                      same bytes with a plain write, and with a write and a
//                                      rename over the cache
//
// The file cache lives in the private storage folder, so the caller sets HOME/XDG_DATA_HOME.
// Times are printed as "NAME MILLISECONDS" lines on standard output.
#include "platform/FileHandle.h"
#include "platform/Host.h"
#include "platform/ProfileParameters.h"
#include "backup/BackupRun.h"
#include "backup/FileCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

void report(const char *name, const QElapsedTimer &timer)
{
    out() << name << ' ' << QString::number(timer.nsecsElapsed() / 1e6, 'f', 3) << '\n';
    out().flush();
}

int usage()
{
    std::fputs("usage: bench_driver make-tree DIR FOLDERS FILES_PER_FOLDER | make-cache DIR | "
               "walk DIR | rewrite FILE\n",
               stderr);
    return 2;
}

// FOLDERS folders in two levels (groups of 50 under the top), FILES_PER_FOLDER small files of
// accepted types in each; sizes vary so that the identity keys differ.
int makeTree(const QString &root, int folders, int filesPerFolder)
{
    const int perGroup = 50;
    int made = 0;
    for (int group = 0; made < folders; ++group) {
        const QString groupPath = root + QStringLiteral("/group%1").arg(group, 3, 10, QLatin1Char('0'));
        for (int sub = 0; sub < perGroup && made < folders; ++sub, ++made) {
            const QString folder = sub == 0 ? groupPath
                                            : groupPath + QStringLiteral("/album%1").arg(sub, 2, 10, QLatin1Char('0'));
            if (!QDir().mkpath(folder)) {
                std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
                return 1;
            }
            for (int i = 0; i < filesPerFolder; ++i) {
                const QString path = folder + QStringLiteral("/photo%1.%2")
                                                  .arg(i, 4, 10, QLatin1Char('0'))
                                                  .arg(i % 2 ? QStringLiteral("jpg") : QStringLiteral("txt"));
                // Plain system calls: a tree of a million files is made in seconds.
                const QByteArray bytes(1 + (made * 7 + i) % 200, 'x');
                const int fd = ::open(QFile::encodeName(path).constData(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                const bool written = fd >= 0 && ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
                if (fd < 0 || ::close(fd) != 0 || !written) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                    return 1;
                }
            }
        }
    }
    return 0;
}

int makeCache(const QString &root)
{
    FileCache cache;
    cache.reset();
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        cache.addToFileCache(FileHandle(it.next()));
    }
    cache.writeFileCache();
    out() << "records " << cache.recordCount() << '\n';
    return 0;
}

int walk(const QString &root)
{
    ProfileParameters profile;
    RunControl control;
    BackupRun run(profile, control);
    QElapsedTimer timer;
    timer.start();
    run.readFileCache();
    report("readFileCache", timer);
    timer.restart();
    run.addFiles({FileHandle(root)}, true, &run.runMap());
    report("walk", timer);
    out() << "records " << run.fileCache().recordCount() << "\nqueued " << run.filesToProcess().size()
          << '\n';
    return 0;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int rewrite(const QString &extra)
{
    const QString cachePath = Host::instance().storageDirectory() + QLatin1Char('/') + FileCache::fileName();
    const QByteArray before = readAll(cachePath);
    ProfileParameters profile;
    RunControl control;
    BackupRun run(profile, control);
    run.readFileCache();

    QElapsedTimer timer;
    timer.start();
    // An addition and the durable rewrite that records it (during a save at most once a
    // second): written beside, synced, renamed, the folder synced.
    run.addToFileCache(FileHandle(extra));
    if (!run.writeUnwrittenRecords().isNull()) {
        return 1;
    }
    report("addToFileCache", timer);

    // The reference: the same bytes written to a new file with plain system calls; and, for
    // comparison, the same write followed by a rename over the cache, the least an atomic
    // replacement costs (on ext4 a rename over a file first allocates the new file's blocks).
    const QByteArray after = readAll(cachePath);
    const QByteArray plainPath = QFile::encodeName(cachePath + QStringLiteral(".plain"));
    bool written = true;
    const auto plainWrite = [&] {
        const int fd = ::open(plainPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        written = written && fd >= 0 && ::write(fd, after.constData(), after.size()) == after.size();
        if (fd >= 0) {
            ::close(fd);
        }
    };
    timer.restart();
    plainWrite();
    report("plainWrite", timer);
    ::unlink(plainPath.constData());
    timer.restart();
    plainWrite();
    written = written && ::rename(plainPath.constData(), QFile::encodeName(cachePath).constData()) == 0;
    report("plainReplace", timer);

    // Leave the cache as it was for the next round.
    QFile restore(cachePath);
    if (!written || !restore.open(QIODevice::WriteOnly | QIODevice::Truncate) || restore.write(before) != before.size()) {
        std::fputs("cannot write the cache\n", stderr);
        return 1;
    }
    out() << "bytes " << after.size() << '\n';
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vxbackup-bench"));
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        return usage();
    }
    const QString mode = args.at(0);
    const QString dir = QDir(args.at(1)).absolutePath();
    if (mode == QLatin1String("make-tree") && args.size() == 4) {
        return makeTree(dir, args.at(2).toInt(), args.at(3).toInt());
    }
    if (mode == QLatin1String("make-cache") && args.size() == 2) {
        return makeCache(dir);
    }
    if (mode == QLatin1String("walk") && args.size() == 2) {
        return walk(dir);
    }
    if (mode == QLatin1String("rewrite") && args.size() == 2) {
        return rewrite(dir);
    }
    return usage();
}
