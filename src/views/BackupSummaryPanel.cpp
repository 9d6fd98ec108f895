/*
 * Turns a BackupSummary into a few lines of plain text and shows them in a framed label, which
 * stays hidden until showSummary receives a summary with a valid time.
 */
#include "views/BackupSummaryPanel.h"

#include "views/BackupSummary.h"

BackupSummaryPanel::BackupSummaryPanel(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("summary"));
    setFrameShape(QFrame::StyledPanel);
    setMargin(6);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Reasons may be a server's texts, names the device's: never rich text.
    setTextFormat(Qt::PlainText);
    hide();
}

QString BackupSummaryPanel::summaryText(const BackupSummary &summary)
{
    const QString separator = QStringLiteral(" \u00b7 ");
    QStringList lines;
    lines.append(QStringLiteral("Last backup: ")
                 + summary.ranAt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    lines.append(QStringLiteral("Saved: ") + BackupSummary::number(summary.saved) + separator
                 + QStringLiteral("Failed: ") + BackupSummary::number(summary.failed) + separator
                 + QStringLiteral("Pending: ") + BackupSummary::number(summary.pending));
    lines.append(summary.skippedText());
    // The line about the bound is added only when there is one, so the text has three or four
    // lines.
    if (const QString bound = summary.overBoundText(); !bound.isEmpty())
        lines.append(bound);
    return lines.join(QLatin1Char('\n'));
}

void BackupSummaryPanel::showSummary(const BackupSummary &summary)
{
    // An invalid time means there is no run to report, so any earlier summary is hidden too.
    if (!summary.ranAt.isValid()) {
        hide();
        return;
    }
    setText(summaryText(summary));
    show();
}
