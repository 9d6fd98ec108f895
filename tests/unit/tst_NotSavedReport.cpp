// The one dialog of a save that tells which files were not saved and why.
#include "backup/NotSavedReport.h"

#include <QtTest>

// Feeds a NotSavedReport through add() and compares its finished texts word for word, so a change
// of wording, order or punctuation shows up here.
class tst_NotSavedReport : public QObject
{
    Q_OBJECT

private slots:
    // paths and reasons run in parallel: the reason at an index belongs to the path at the same
    // index, so both lists of a row need the same length.
    void message_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("reasons");
        QTest::addColumn<QString>("expected");
        // The reason has no full stop and gets one before the bracket; a reason that already ends
        // in one, as in the later rows, must not get a second.
        QTest::newRow("one file, a reason without a full stop")
            << QStringList{"a.jpg"} << QStringList{"Connection refused"}
            << "1 file could not be saved. It is tried again by the next Save or Backup.\nConnection refused. (1 file: 'a.jpg')";
        // The first and third reasons are equal and share one group although another came between
        // them. The group stands where its reason first came up, and its first letter is raised to
        // a capital.
        QTest::newRow("grouped by reason, in the order the reasons came")
            << QStringList{"a.jpg", "b.jpg", "c.jpg"}
            << QStringList{"the server did not confirm the upload: Service Unavailable",
                           "The server answered HTTP 413.", "the server did not confirm the upload: Service Unavailable"}
            << "3 files could not be saved. They are tried again by the next Save or "
               "Backup.\nThe server did not confirm the upload: Service Unavailable. (2 files: "
               "'a.jpg', 'c.jpg')\nThe server answered HTTP 413. (1 file: 'b.jpg')";
        // As the pending list shows them, whatever the order they failed in.
        QTest::newRow("by folder, then by name")
            << QStringList{"/sd/Pictures/b.jpg", "/sd/Music/Z.mp3", "/sd/Pictures/A.jpg", "/sd/Music/a.mp3"}
            << QStringList(4, "Disk full.")
            << "4 files could not be saved. They are tried again by the next Save or "
               "Backup.\nDisk full. (4 files: 'a.mp3', 'Z.mp3', 'A.jpg', 'b.jpg')";
        // Exactly NAMES_PER_REASON names are listed; what lies beyond is counted.
        QTest::newRow("as many files as the bound")
            << QStringList{"1", "2", "3", "4", "5"} << QStringList(5, "Disk full.")
            << "5 files could not be saved. They are tried again by the next Save or "
               "Backup.\nDisk full. (5 files: '1', '2', '3', '4', '5')";
        // The count in front stays the full 6; five names are listed and 6 - 5 = 1 is left for
        // "and 1 more".
        QTest::newRow("one file over the bound")
            << QStringList{"1", "2", "3", "4", "5", "6"} << QStringList(6, "Disk full.")
            << "6 files could not be saved. They are tried again by the next Save or "
               "Backup.\nDisk full. (6 files: '1', '2', '3', '4', '5' and 1 more)";
        QTest::newRow("many files of one reason")
            << QStringList{"1", "2", "3", "4", "5", "6", "7"} << QStringList(7, "Disk full.")
            << "7 files could not be saved. They are tried again by the next Save or "
               "Backup.\nDisk full. (7 files: '1', '2', '3', '4', '5' and 2 more)";
    }
    void message()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, reasons);
        QFETCH(QString, expected);
        NotSavedReport report;
        // Files are added in the row's own order, so any sorting in the expected text is the
        // report's work.
        for (qsizetype i = 0; i < paths.size(); ++i) {
            report.add(paths.at(i), reasons.at(i));
        }
        // The cast is needed because QCOMPARE wants the same type on both sides, and a list's size
        // is a qsizetype.
        QCOMPARE(report.size(), int(paths.size()));
        QCOMPARE(report.message(), expected);
    }

    // The summary names each file with its own reason, in the pending list's order.
    void fileLinesInTheListOrder()
    {
        // Added in the opposite order to the one expected: Music sorts before Pictures. Unlike in
        // message(), the reason loses its full stop at the end of the line.
        NotSavedReport report;
        report.add(QStringLiteral("/sd/Pictures/b.jpg"), QStringLiteral("Disk full."));
        report.add(QStringLiteral("/sd/Music/a.mp3"), QStringLiteral("The server answered HTTP 413."));
        QCOMPARE(report.fileLines(), (QStringList{QStringLiteral("a.mp3: The server answered HTTP 413"),
                                                  QStringLiteral("b.jpg: Disk full")}));
    }
};

QTEST_GUILESS_MAIN(tst_NotSavedReport)
#include "tst_NotSavedReport.moc"
