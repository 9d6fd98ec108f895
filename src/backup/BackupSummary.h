#pragma once

#include "backup/SkipReason.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

// What one save did, shown by the window after it and printed at the end of every headless
// backup: when it ran, how many files were saved, failed and skipped (by reason), and how many
// remain pending.
struct BackupSummary
{
    QDateTime ranAt;  // when the save started
    int saved = 0;    // confirmed and recorded by this save
    int notRecorded = 0; // confirmed, but their records could not be kept (they stay pending)
    QString notRecordedReason;
    int failed = 0;   // handed to this save and not saved (tried again by the next one)
    int pending = 0;  // on the pending list once the save ended, the failed ones not counted again
    SkipCounts skipped; // the walk's counts of the run this save followed (none for a Save press)
    int runFiles = 0; // files the walk of that run took
    qint64 bytesSaved = 0; // of the files saved
    qint64 durationMs = -1; // from the start to the end of the save; -1 while unknown
    QStringList failures;   // "NAME: REASON" of each file not saved, as the pending list orders them

    // The files the walk found eligible, those left for the next Backup included.
    int runFilesFound() const { return runFiles + skipped.count(SkipReason::OverRunBound); }
    // "999 of 1,500 files in this run; the rest go with the next Backup", or empty when the
    // run took every file it found.
    QString overBoundText() const;

    // The reason as the summary words it ("already backed up", ...).
    static QString reasonText(SkipReason reason);
    // The same for more than one: "2 in ignored folders", "3 folders cannot be read".
    static QString reasonTextOfMany(SkipReason reason);
    // "Skipped: 12 (10 already backed up, 2 type not accepted)": the reasons with a count.
    QString skippedText() const;
    // The lines of the summary, in the order shown:
    //   Last backup: 2026-12-25 05:30:12
    //   Saved: 3
    //   Not recorded: 2 (the reason), when uploads could not be recorded
    //   Failed: 1
    //   Skipped: 12 (10 already backed up, 2 type not accepted)
    //   Pending: 1
    //   and the over-the-bound text when there is one.
    QStringList lines() const;

    // Numbers as the summary writes them: "1,500".
    static QString number(int value);
    // "1 file", "2 files", "1,500 files".
    static QString files(int count);
    // The line that ends a save the user (or a signal) stopped: "Stopped: 12 saved, 289
    // pending".
    static QString stoppedLine(int saved, int pending);
    // The line that ends a save that sent everything, the message of a completed save with
    // what it took: "Backup complete. 301 files saved, 202 MB in 1:12.".
    static QString savedLine(int files, qint64 bytes, qint64 durationMs);
    // The line that ends a save given up for want of the server, in the summary's terms:
    // "The server could not be reached. 1 file failed; 4 files remain pending." (no failed
    // part when none failed).
    static QString givenUpLine(int failed, int pending);
};

Q_DECLARE_METATYPE(BackupSummary)
