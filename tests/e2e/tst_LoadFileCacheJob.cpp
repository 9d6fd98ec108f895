/*
 * Runs the program's "load-file-cache" job twice on a small made-up home folder and compares the
 * names recorded in backedupfiles.xml with the files that should be there. The test builds the
 * folders first, and runJob() then starts the real binary with its environment pointed at them.
 * Both runs share one home, so the second meets the cache that the first has written.
 */
#include "TestFiles.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The content does not matter here, only whether there is any: size 0 makes an empty file.
void makeFile(const QString &path, int size = 8)
{
    TestFiles::make(path, QByteArray(size, 'x'));
}
}

class tst_LoadFileCacheJob : public QObject
{
    Q_OBJECT

private slots:
    void recordsEveryEligibleFileOfTheDevice();

private:
    // Runs the job with HOME and the XDG folders inside the temporary home; returns the exit
    // code and fills the two outputs.
    int runJob(const QString &home, QString &out, QString &err);
};

int tst_LoadFileCacheJob::runJob(const QString &home, QString &out, QString &err)
{
    QProcess process;
    QProcessEnvironment environment = TestFiles::childEnvironment(home);
    // A settings file named in the environment of the person running the tests must not reach the
    // client.
    environment.remove(QStringLiteral("VXBACKUP_CONFIG"));
    process.setProcessEnvironment(environment);
    // Made before the start, so that the signal of a very short run is not missed.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(VXBACKUP_BINARY),
                  {QStringLiteral("--headless"), QStringLiteral("--job"),
                   QStringLiteral("load-file-cache")});
    // A program that cannot be started never emits finished() and also ends here, after the full
    // two minutes. The outputs are then left untouched.
    if (!finished.wait(120000)) {
        process.kill();
        return -1;
    }
    out = QString::fromUtf8(process.readAllStandardOutput());
    err = QString::fromUtf8(process.readAllStandardError());
    // After a crash exitCode() means nothing, so -1 stands for it and fails the comparison with 0.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void tst_LoadFileCacheJob::recordsEveryEligibleFileOfTheDevice()
{
    // Not the default name: it would hold "cache", and nothing below a folder whose name holds
    // "cache" is ever backed up.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vxbackup-e2e-XXXXXX"));
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/.runtime"));
    // The runtime folder has to belong to its user alone, as the XDG rules ask.
    QFile::setPermissions(home + QStringLiteral("/.runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QStringList eligible = {
        home + QStringLiteral("/Documents/a.jpg"),
        home + QStringLiteral("/Documents/sub/R&D 'b'.pdf"),
        home + QStringLiteral("/Music/song.mp3"),
    };
    for (const QString &path : eligible) {
        makeFile(path);
    }
    // None of these four may be recorded: another file ending, a file without content, a folder
    // starting with a dot, and a folder outside the usual ones.
    makeFile(home + QStringLiteral("/Documents/skip.heic"));
    makeFile(home + QStringLiteral("/Desktop/empty.jpg"), 0);
    makeFile(home + QStringLiteral("/Music/.thumbnails/t.jpg"));
    makeFile(home + QStringLiteral("/Photos/not-typical.jpg"));

    for (int run = 0; run < 2; ++run) {
        QString out;
        QString err;
        QCOMPARE(runJob(home, out, err), 0);
        QVERIFY2(out.contains(QStringLiteral("Loading file cache...\n")), qPrintable(out));
        // The status line names a recorded file now and then, not each.
        QVERIFY2(out.contains(QRegularExpression(
                     QStringLiteral("\nAdded (a\\.jpg|R&D 'b'\\.pdf|song\\.mp3) to cache\n"))),
                 qPrintable(out));
        QVERIFY2(err.contains(QStringLiteral("dialog: Loading of the file cache is complete.")),
                 qPrintable(err));

        // A second load replaces the cache: still one record per examined file.
        QFile cache(home + QStringLiteral("/.local/share/vxbackup/backedupfiles.xml"));
        QVERIFY(cache.open(QIODevice::ReadOnly));
        QDomDocument document;
        QVERIFY(document.setContent(cache.readAll()));
        QStringList recorded;
        const QDomElement saved = document.documentElement().firstChildElement(QStringLiteral("saved"));
        for (QDomElement f = saved.firstChildElement(); !f.isNull(); f = f.nextSiblingElement()) {
            // text() gives the name with its XML escapes resolved, so "R&D 'b'.pdf" is compared as
            // it stands on disk.
            recorded.append(f.firstChildElement(QStringLiteral("fn")).text());
        }
        // The order of the records is not part of the check. Duplicates still are: records added
        // twice would give six names instead of three.
        recorded.sort();
        QStringList expected = eligible;
        expected.sort();
        QCOMPARE(recorded, expected);
    }
}

QTEST_GUILESS_MAIN(tst_LoadFileCacheJob)
#include "tst_LoadFileCacheJob.moc"
