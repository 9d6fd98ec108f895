/*
 * Checks the title prefix and state text derived from a ProgressModel as one save goes from no
 * files, through partial progress and an outage, to its end. The single test takes one model
 * through these stages in order, so each check depends on the calls before it.
 */
#include "TestFiles.h"
#include "window/DesktopPresence.h"
#include "backup/ProgressModel.h"

#include <QTemporaryDir>
#include <QtTest>

// The title (and so the task bar) shows how far a save has come, or that it is paused.
class tst_DesktopPresence : public QObject
{
    Q_OBJECT

private slots:
    void titleShowsTheSave()
    {
        QTemporaryDir dir;
        const FileHandle a(TestFiles::make(dir.filePath(QStringLiteral("a.jpg")), QByteArray(300, 'x')));
        const FileHandle b(TestFiles::make(dir.filePath(QStringLiteral("b.jpg")), QByteArray(100, 'x')));
        ProgressModel progress;
        QCOMPARE(DesktopPresence::titlePrefix(progress), QString());

        progress.addFiles({a, b});
        QCOMPARE(DesktopPresence::titlePrefix(progress), QStringLiteral("0% \u00b7 "));
        // Progress counts bytes over both files together: 168 of 300 + 100 bytes is 42 %, where an
        // average of the two files' own shares would give 28 %.
        progress.fileProgress(a.nativePath(), 168, 300);
        QCOMPARE(DesktopPresence::titlePrefix(progress), QStringLiteral("42% \u00b7 "));
        QVERIFY(DesktopPresence::stateText(progress).startsWith(QStringLiteral("vxbackup: saving, ")));

        progress.setOutage(ProgressModel::Outage::Retrying, QStringLiteral("connection refused"));
        QCOMPARE(DesktopPresence::titlePrefix(progress), QStringLiteral("Paused \u00b7 "));
        progress.setOutage(ProgressModel::Outage::None);

        // Every byte sent but an outcome still awaited: not yet 100 %.
        progress.fileSaved(a.nativePath());
        progress.fileProgress(b.nativePath(), 100, 100);
        QCOMPARE(DesktopPresence::titlePrefix(progress), QStringLiteral("99% \u00b7 "));
        // With the last outcome in, nothing is awaited any more and the prefix goes away, just as
        // before the save.
        progress.fileSaved(b.nativePath());
        QCOMPARE(DesktopPresence::titlePrefix(progress), QString());
        QCOMPARE(DesktopPresence::stateText(progress), QStringLiteral("vxbackup: no backup running"));
    }
};

QTEST_MAIN(tst_DesktopPresence)
#include "tst_DesktopPresence.moc"
