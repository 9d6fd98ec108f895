#include "backup/BackupSummary.h"

#include "backup/ProgressModel.h"

#include <QLocale>

QString BackupSummary::number(int value)
{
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
    return QString();
}

QString BackupSummary::overBoundText() const
{
    if (skipped.count(SkipReason::OverRunBound) <= 0) {
        return QString();
    }
    return number(runFiles) + QStringLiteral(" of ") + number(runFilesFound())
        + QStringLiteral(" files in this run; the rest go with the next Backup");
}

QString BackupSummary::skippedText() const
{
    QStringList reasons;
    for (int i = 0; i < SKIP_REASON_COUNT; ++i) {
        const auto reason = static_cast<SkipReason>(i);
        if (const int n = skipped.count(reason); n > 0) {
            reasons.append(number(n) + QLatin1Char(' ')
                           + (reason == SkipReason::UnreadableFolder && n > 1
                                  ? QStringLiteral("folders cannot be read")
                                  : reasonText(reason)));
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

QString BackupSummary::savedLine(int files, qint64 bytes, qint64 durationMs)
{
    return QStringLiteral("Saved ") + number(files)
        + (files == 1 ? QStringLiteral(" file, ") : QStringLiteral(" files, "))
        + ProgressModel::byteText(bytes) + QStringLiteral(" in ")
        + ProgressModel::durationText(qMax<qint64>(durationMs, 0));
}
