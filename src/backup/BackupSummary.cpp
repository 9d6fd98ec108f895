/*
 * Turns the counts of one save into the English text that the window and the headless front end
 * show. The wording functions are static and need no summary, so a line such as the stopped one
 * can be made before any save has run. The members build on them: lines() puts the whole summary
 * together from the fields, with the skip reasons and the bound text as parts of it. Nothing here
 * changes a summary.
 */
#include "backup/BackupSummary.h"

#include "backup/ProgressModel.h"

#include <QLocale>

QString BackupSummary::number(int value)
{
    // The locale is fixed, so the grouping comma does not change with the language of the device.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(value);
}

QString BackupSummary::files(int count)
{
    return number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

QString BackupSummary::reasonText(SkipReason reason)
{
    switch (reason) {
    case SkipReason::AlreadyBackedUp:
        return QStringLiteral("already backed up");
    case SkipReason::TypeNotAccepted:
        return QStringLiteral("type not accepted");
    case SkipReason::IgnoredFolder:
        return QStringLiteral("ignored folder");
    case SkipReason::OverRunBound:
        return QStringLiteral("over the per-run bound");
    case SkipReason::UnreadableName:
        return QStringLiteral("name cannot be recorded");
    case SkipReason::SkippedLink:
        return QStringLiteral("link outside the backed-up folders");
    case SkipReason::UnreadableFolder:
        return QStringLiteral("folder cannot be read");
    }
    // Reached only by a value outside the enumeration. With no default case above, a compiler can
    // warn when a new reason has no text.
    return QString();
}

QString BackupSummary::reasonTextOfMany(SkipReason reason)
{
    switch (reason) {
    case SkipReason::IgnoredFolder:
        return QStringLiteral("in ignored folders");
    case SkipReason::UnreadableName:
        return QStringLiteral("names cannot be recorded");
    case SkipReason::SkippedLink:
        return QStringLiteral("links outside the backed-up folders");
    case SkipReason::UnreadableFolder:
        return QStringLiteral("folders cannot be read");
    // These three read the same for one file and for many, so they fall through to the singular
    // text.
    case SkipReason::AlreadyBackedUp:
    case SkipReason::TypeNotAccepted:
    case SkipReason::OverRunBound:
        break;
    }
    return reasonText(reason);
}

QString BackupSummary::overBoundText() const
{
    // The found total is the files taken plus those over the bound: 999 taken and 501 over give
    // "999 of 1,500".
    if (skipped.count(SkipReason::OverRunBound) <= 0) {
        return QString();
    }
    return number(runFiles) + QStringLiteral(" of ") + number(runFilesFound())
        + QStringLiteral(" files in this run; the rest go with the next Backup");
}

QString BackupSummary::skippedText() const
{
    QStringList reasons;
    // Relies on the reasons being numbered from 0 without gaps; that numbering is also the order
    // in which they are listed. Reasons with no files are left out, and a total of 0 gives just
    // "Skipped: 0".
    for (int i = 0; i < SKIP_REASON_COUNT; ++i) {
        const auto reason = static_cast<SkipReason>(i);
        if (const int n = skipped.count(reason); n > 0) {
            reasons.append(number(n) + QLatin1Char(' ') + (n > 1 ? reasonTextOfMany(reason) : reasonText(reason)));
        }
    }
    QString text = QStringLiteral("Skipped: ") + number(skipped.total());
    if (!reasons.isEmpty()) {
        text += QStringLiteral(" (") + reasons.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return text;
}

QStringList BackupSummary::lines() const
{
    QStringList lines{
        QStringLiteral("Last backup: ") + ranAt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
        QStringLiteral("Saved: ") + number(saved),
    };
    if (notRecorded > 0) {
        // On the server, but the next backup sends them again.
        lines.append(QStringLiteral("Not recorded: ") + number(notRecorded) + QStringLiteral(" (")
                     + notRecordedReason + QLatin1Char(')'));
    }
    // These lines appear even when their count is 0, unlike the unrecorded and over-the-bound
    // ones.
    lines << QStringLiteral("Failed: ") + number(failed) << skippedText()
          << QStringLiteral("Pending: ") + number(pending);
    if (const QString bound = overBoundText(); !bound.isEmpty()) {
        lines.append(bound);
    }
    return lines;
}

QString BackupSummary::stoppedLine(int saved, int pending)
{
    return QStringLiteral("Stopped: ") + number(saved) + QStringLiteral(" saved, ") + number(pending)
        + QStringLiteral(" pending");
}

QString BackupSummary::givenUpLine(int failed, int pending)
{
    QString line = QStringLiteral("The server could not be reached. ");
    if (failed > 0) {
        line += files(failed) + QStringLiteral(" failed") + (pending > 0 ? QStringLiteral("; ") : QStringLiteral("."));
    }
    // With nothing failed this part is written even for 0 pending, so the line always says
    // something about the files. Two failed and none pending gives "2 files failed." and stops
    // there.
    if (pending > 0 || failed == 0) {
        line += files(pending)
            + (pending == 1 ? QStringLiteral(" remains pending.") : QStringLiteral(" remain pending."));
    }
    return line;
}

// Unlike files(), this count has no grouping comma: 1500 is written "1500 files saved". A duration
// still unknown (-1) is shown as zero.
QString BackupSummary::savedLine(int files, qint64 bytes, qint64 durationMs)
{
    // The count as the completion message writes it.
    return QStringLiteral("Backup complete. ") + QString::number(files)
        + (files == 1 ? QStringLiteral(" file saved, ") : QStringLiteral(" files saved, "))
        + ProgressModel::byteText(bytes) + QStringLiteral(" in ")
        + ProgressModel::durationText(qMax<qint64>(durationMs, 0)) + QLatin1Char('.');
}
