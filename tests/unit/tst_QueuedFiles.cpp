/*
 * Drives one queue of files through appending, taking from the front, appending again and
 * clearing. Path, time and size of an entry are all computed from its index, so the expected
 * values can be worked out again at any step instead of being stored.
 */
#include "backup/QueuedFiles.h"

#include <QtTest>

class tst_QueuedFiles : public QObject
{
    Q_OBJECT

private slots:
    void keepsOrderAcrossFoldersAndChunks();
};

namespace {
QString pathOf(int i)
{
    // The folder changes every 700 files: index 1400 gives "/d/folder2/file-1400-ü.jpg". The "ü"
    // takes two bytes in UTF-8, so lengths in bytes and in characters differ.
    return QStringLiteral("/d/folder%1/").arg(i / 700) + QStringLiteral("file-%1-ü.jpg").arg(i);
}

void append(QueuedFiles &files, int i)
{
    const QByteArray path = pathOf(i).toUtf8();
    const qsizetype slash = path.lastIndexOf('/');
    // The slash stays with the folder part, so the two parts joined give the path again.
    files.append(QByteArrayView(path).first(slash + 1), QByteArrayView(path).sliced(slash + 1), i,
                 i * 10);
}
}

// Enough files for many folders and many chunks of names; taking files off the front, adding
// more and clearing keep every file's path, time and size.
void tst_QueuedFiles::keepsOrderAcrossFoldersAndChunks()
{
    QueuedFiles files;
    constexpr int count = 12000;
    for (int i = 0; i < count; ++i) {
        append(files, i);
    }
    // Kept after the loop, where it is 6000, the index of the file then at the front; position 0
    // is index 6000 and position 8999 is index 14999.
    int next = 0;
    for (; next < count / 2; ++next) {
        const QueuedFiles::File file = files.first();
        QCOMPARE(file.nativePath(), pathOf(next));
        QCOMPARE(file.modificationTime, qint64(next));
        QCOMPARE(file.size, qint64(next) * 10);
        files.removeFirst();
    }
    for (int i = count; i < count + 3000; ++i) {
        append(files, i);
    }
    QCOMPARE(files.size(), count / 2 + 3000);
    for (qsizetype i = 0; i < files.size(); ++i) {
        QCOMPARE(files.at(i).nativePath(), pathOf(next + int(i)));
    }
    QCOMPARE(files.nativePaths().first(), pathOf(next));
    QCOMPARE(files.nativePaths().last(), pathOf(count + 2999));

    files.clear();
    QVERIFY(files.isEmpty());
    append(files, 7);
    QCOMPARE(files.first().nativePath(), pathOf(7));
    files.removeFirst();
    QVERIFY(files.isEmpty());
}

QTEST_GUILESS_MAIN(tst_QueuedFiles)
#include "tst_QueuedFiles.moc"
