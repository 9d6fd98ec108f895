/*
 * Checks what status texts, upload progress and result lines look like on a terminal and in a
 * pipe. The second constructor argument of ConsoleLine chooses between them: a terminal gets one
 * line that is redrawn in place, a pipe gets whole lines. For piped uploads a PipedProgress sits
 * between a ProgressModel and the console and turns changes of the model into a line per file
 * state. Most tests write into a string, while the flush test uses a byte buffer to see when the
 * output really leaves the stream. The last test covers the escaping of characters that could
 * change how a line is displayed.
 */
#include "headless/ConsoleLine.h"
#include "headless/PipedProgress.h"
#include "backup/ProgressModel.h"

#include <QtTest>

class tst_ConsoleLine : public QObject
{
    Q_OBJECT

private slots:
    void pipedOutputHasOneLinePerStatusChange();
    void pipedBurstIsWrittenSoonAndBeforeAnythingElse();
    void terminalRewritesOneLineInPlace();
    void progressLineTakesTheLineUntilUploadsEnd();
    void pipedUploadsPrintALinePerFileAndState();
    void controlCharactersArePrintedAsEscapes_data();
    void controlCharactersArePrintedAsEscapes();
};

void tst_ConsoleLine::pipedOutputHasOneLinePerStatusChange()
{
    QString text;
    QTextStream out(&text);
    ConsoleLine console(out, false);
    console.status(QStringLiteral("Searching for new files..."));
    console.status(QStringLiteral("Searching for new files...")); // the other view's copy
    console.status(QStringLiteral("Examining a.jpg"));
    // An empty status prints nothing, but it clears the remembered text, so the repeated line
    // after it counts as a change.
    console.status(QString());
    console.status(QStringLiteral("Examining a.jpg")); // shown again after the line emptied
    // Nothing of this reaches a pipe, although the second argument forces a redraw on a terminal.
    console.progress(QStringLiteral("1 of 2 files"), true);
    console.printLine(QStringLiteral("Saved: 1"));
    QCOMPARE(text, QStringLiteral("Searching for new files...\nExamining a.jpg\nExamining a.jpg\n"
                                  "Saved: 1\n"));
}

// A file behind the stream sees the lines of a burst of changes within the flush interval, and
// before any line printed after them.
void tst_ConsoleLine::pipedBurstIsWrittenSoonAndBeforeAnythingElse()
{
    // A QTextStream on a device keeps text in its own buffer until it is flushed, so file.data()
    // shows just what a reader of the file could see by now.
    QBuffer file;
    QVERIFY(file.open(QIODevice::WriteOnly));
    QTextStream out(&file);
    ConsoleLine console(out, false);
    console.status(QStringLiteral("Added a.jpg to cache"));
    QCOMPARE(file.data(), QByteArray("Added a.jpg to cache\n")); // the first at once
    console.status(QStringLiteral("Added b.jpg to cache"));
    console.status(QStringLiteral("Added c.jpg to cache"));
    // The waiting macro runs the event loop, which a delayed flush needs in order to happen. Ten
    // intervals leave room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(file.data(),
                              QByteArray("Added a.jpg to cache\nAdded b.jpg to cache\nAdded c.jpg to cache\n"),
                              10 * ConsoleLine::PIPED_FLUSH_INTERVAL_MS);
    // Whole lines (a line per file sent) go the same way.
    console.printLine(QStringLiteral("Saved a.jpg"));
    console.printLine(QStringLiteral("Saved b.jpg"));
    // Starting the comparison at "cache" shows that the new lines follow the earlier ones
    // directly.
    QTRY_VERIFY_WITH_TIMEOUT(file.data().endsWith("cache\nSaved a.jpg\nSaved b.jpg\n"),
                             10 * ConsoleLine::PIPED_FLUSH_INTERVAL_MS);
    console.status(QStringLiteral("Added d.jpg to cache"));
    console.status(QStringLiteral("Added e.jpg to cache"));
    console.endLine(); // a dialog on standard error comes next
    // Checked without waiting: endLine() itself must flush, or the dialog could appear before
    // these lines.
    QVERIFY(file.data().endsWith("Added d.jpg to cache\nAdded e.jpg to cache\n"));
}

// Piped, each file's progress names it: a line when it starts, a line at most every interval
// while it is sent, a line for its outcome; the status line's byte counts are held back.
void tst_ConsoleLine::pipedUploadsPrintALinePerFileAndState()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString big = dir.filePath(QStringLiteral("big.jpg"));
    const QString small = dir.filePath(QStringLiteral("small.jpg"));
    // The sizes give both units in the output: 2048 bytes read "2.0 KB" and 10 bytes read "10 B".
    for (const auto &[path, size] : {std::pair{big, 2048}, std::pair{small, 10}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }
    QString text;
    QTextStream out(&text);
    ConsoleLine console(out, false);
    ProgressModel model;
    PipedProgress piped(model, console);
    // A clock moved by hand, so the interval can be tested to the millisecond without sleeping.
    // The lambda refers to this variable, and each change of it is seen at once.
    qint64 now = 0;
    piped.setClock([&now] { return now; });
    // One step of an upload as the console meets it: the model changes, then the progress line and
    // the byte count arrive. In a pipe the last two must leave no trace while uploads run.
    const auto sent = [&](const QString &path, qint64 bytes, qint64 total) {
        model.fileProgress(path, bytes, total);
        console.progress(model.progressLine());
        console.status(QStringLiteral("Uploaded %1/%2 bytes...").arg(bytes).arg(total));
    };

    model.addFiles({FileHandle(big), FileHandle(small)});
    sent(big, 100, 2048);
    // One millisecond short of the interval, so the 512 bytes stay silent. The next step completes
    // it, and 1024 of 2048 prints as 50%; the 1536 bytes come at that same moment and are silent
    // again.
    now += PipedProgress::PROGRESS_INTERVAL_MS - 1;
    sent(big, 512, 2048);
    now += 1;
    sent(big, 1024, 2048);
    sent(big, 1536, 2048);
    model.fileSaved(big);
    sent(small, 0, 10);
    // Waiting ends the file's current attempt: the next progress prints its "Sending" line again,
    // even though all 10 bytes are already sent.
    model.fileWaiting(small, QStringLiteral("Connection refused"));
    sent(small, 10, 10);
    model.fileFailed(small, QStringLiteral("The server refused the file."));
    // From here on status texts are printed again, which lets "Backup complete." through.
    console.progressEnded();
    console.status(QStringLiteral("Backup complete."));

    QCOMPARE(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{"Sending " + big + " (2.0 KB)",
                          "Sending " + big + ": 50%, 1.0 KB of 2.0 KB",
                          "Saved " + big,
                          "Sending " + small + " (10 B)",
                          "Waiting to send " + small + " again: Connection refused",
                          "Sending " + small + " (10 B)",
                          "Not saved: " + small + ": The server refused the file.",
                          "Backup complete."}));
}

void tst_ConsoleLine::terminalRewritesOneLineInPlace()
{
    QString text;
    QTextStream out(&text);
    // The third argument is the width. The long name is cut to "Examining a-very...", 19
    // characters, one less than the 20 columns.
    ConsoleLine console(out, true, 20);
    console.status(QStringLiteral("Examining a.jpg"));
    console.status(QStringLiteral("Examining a-very-long-name.jpg")); // cut to the width
    console.printLine(QStringLiteral("Saved: 1"));
    console.endLine(); // nothing in place: nothing to end
    // "\r" returns to the start of the line and "\x1b[K" erases what a longer earlier text left
    // behind it. printLine() first ends the line in place with a line feed, then writes its own.
    QCOMPARE(text, QStringLiteral("\rExamining a.jpg\x1b[K\rExamining a-very...\x1b[K\nSaved: 1\n"));
}

void tst_ConsoleLine::progressLineTakesTheLineUntilUploadsEnd()
{
    QString text;
    QTextStream out(&text);
    ConsoleLine console(out, true);
    console.progress(QStringLiteral("0 of 2 files"));
    console.status(QStringLiteral("Uploaded 10/100 bytes...")); // the progress line says more
    console.progress(QStringLiteral("0 of 2 files, 10 B")); // within the redraw interval
    // The second argument draws the line although the redraw interval has not passed, so the final
    // count is not lost.
    console.progress(QStringLiteral("2 of 2 files"), true);
    // Writes nothing itself, as the expected text shows: the next status simply overwrites the
    // progress line.
    console.progressEnded();
    console.status(QStringLiteral("Searching for new files..."));
    QCOMPARE(text, QStringLiteral("\r0 of 2 files\x1b[K\r2 of 2 files\x1b[K"
                                  "\rSearching for new files...\x1b[K"));
}

void tst_ConsoleLine::controlCharactersArePrintedAsEscapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("Phone Backups ä") << QStringLiteral("Phone Backups ä");
    QTest::newRow("escape sequence") << QStringLiteral("a\x1b[2Jb") << QStringLiteral("a\\x1b[2Jb");
    QTest::newRow("line feed and tab") << QStringLiteral("a\nb\tc") << QStringLiteral("a\\nb\\tc");
    QTest::newRow("C1 control") << QString(QChar(0x9b)) << QStringLiteral("\\x9b");
    QTest::newRow("carriage return and line separator")
        << QStringLiteral("a\rlog: b") + QChar(0x2028) << QStringLiteral("a\\rlog: b\\u2028");
    QTest::newRow("DEL") << QStringLiteral("rm\x7f-rf") << QStringLiteral("rm\\x7f-rf");
    QTest::newRow("first and last C1 control")
        << QString(QChar(0x80)) + QChar(0x9f) << QStringLiteral("\\x80\\x9f");
    // 0xa0 comes directly after the last C1 control, so this row fixes the upper end of that
    // range.
    QTest::newRow("no-break space is printed") << QString(QChar(0xa0)) << QString(QChar(0xa0));
    // A right-to-left override turns the rest of the line around: "txt.exe" shows as "exe.txt".
    QTest::newRow("bidi embeddings and overrides")
        << QString(QChar(0x202a)) + QChar(0x202b) + QChar(0x202c) + QChar(0x202d)
               + QStringLiteral("txt.") + QChar(0x202e) + QStringLiteral("exe")
        << QStringLiteral("\\u202a\\u202b\\u202c\\u202dtxt.\\u202eexe");
    QTest::newRow("bidi isolates and marks")
        << QString(QChar(0x2066)) + QChar(0x2067) + QChar(0x2068) + QChar(0x2069) + QChar(0x200e)
               + QChar(0x200f)
        << QStringLiteral("\\u2066\\u2067\\u2068\\u2069\\u200e\\u200f");
    QTest::newRow("zero-width characters")
        << QStringLiteral("Phone") + QChar(0x200b) + QChar(0x200c) + QChar(0x200d)
               + QStringLiteral("Backups") + QChar(0xfeff)
        << QStringLiteral("Phone\\u200b\\u200c\\u200dBackups\\ufeff");
    // Each of these lies just outside an escaped range: 0x200a before 0x200b, 0x2010 after 0x200f,
    // 0x202f after 0x202e, 0x2065 and 0x206a around the isolates, 0xfefe before 0xfeff.
    const QString neighbours = QString(QChar(0x200a)) + QChar(0x2010) + QChar(0x202f)
        + QChar(0x2065) + QChar(0x206a) + QChar(0xfefe);
    QTest::newRow("their neighbours are printed") << neighbours << neighbours;
}

void tst_ConsoleLine::controlCharactersArePrintedAsEscapes()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ConsoleLine::printable(text), shown);
    QString output;
    QTextStream out(&output);
    ConsoleLine console(out, false);
    console.printFields({text, text});
    // The real tab and line feed come from printFields(). Because those inside a field are
    // escaped, a reader can split the output at them without mistaking text for a separator.
    QCOMPARE(output, shown + QLatin1Char('\t') + shown + QLatin1Char('\n'));
}

QTEST_GUILESS_MAIN(tst_ConsoleLine)
#include "tst_ConsoleLine.moc"
