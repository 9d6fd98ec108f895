/*
 * Words a BackupSummary as plain lines, shows them with a retry button, and keeps the text and the
 * number of files left in an ini file. showSummary passes through summaryText and showText, then
 * writes the file. A panel made with Shows::LastSave reads it back in its constructor and shows
 * the stored wording as it is. showLines shares showText but leaves the file alone.
 */
#include "tabs/BackupSummaryPanel.h"

#include "base/Log.h"
#include "platform/Host.h"
#include "backup/BackupSummary.h"
#include "backup/ProgressModel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

namespace {
// showSummary writes under these keys and showKeptSummary reads them, so a renamed key would lose
// the summary kept by an earlier run.
const QString TEXT_KEY = QStringLiteral("summary/text");
const QString LEFT_KEY = QStringLiteral("summary/left");
// Files not saved named in the summary; the rest are counted.
constexpr qsizetype FAILURES_LISTED = 5;
} // namespace

BackupSummaryPanel::BackupSummaryPanel(QWidget *parent, Shows shows)
    : QFrame(parent)
    , m_text(new QLabel(this))
    , m_retry(new QPushButton(QStringLiteral("Retry Failed"), this))
{
    setObjectName(QStringLiteral("summary"));
    setFrameShape(QFrame::StyledPanel);
    m_text->setObjectName(QStringLiteral("summaryText"));
    m_text->setMargin(6);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Reasons may be a server's texts, names the device's: never rich text.
    m_text->setTextFormat(Qt::PlainText);
    m_retry->setObjectName(QStringLiteral("retryFailed"));
    m_retry->setToolTip(QStringLiteral("Look for new files and send again those that failed"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_retry, 0, Qt::AlignVCenter);
    connect(m_retry, &QPushButton::clicked, this, &BackupSummaryPanel::retryRequested);
    // Hiding must come first: showKeptSummary ends in show() when there is a kept text, and a
    // later hide() would undo it.
    hide();
    if (shows == Shows::LastSave)
        showKeptSummary();
}

void BackupSummaryPanel::showLines(const QStringList &lines)
{
    showText(lines.join(QLatin1Char('\n')), 0);
}

QString BackupSummaryPanel::keptPath()
{
    return QDir(Host::instance().storageDirectory()).filePath(QStringLiteral("lastsummary.ini"));
}

QString BackupSummaryPanel::summaryText(const BackupSummary &summary)
{
    const QString separator = QStringLiteral(" \u00b7 ");
    QStringList lines;
    QString when = QStringLiteral("Last backup: ") + summary.ranAt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // A negative duration means that none is known; the line then holds only the time of the run,
    // without duration or bytes.
    if (summary.durationMs >= 0)
        when += separator + ProgressModel::durationText(summary.durationMs) + separator
            + ProgressModel::byteText(summary.bytesSaved) + QStringLiteral(" saved");
    lines.append(when);
    lines.append(QStringLiteral("Saved: ") + BackupSummary::number(summary.saved) + separator
                 + QStringLiteral("Failed: ") + BackupSummary::number(summary.failed) + separator
                 + QStringLiteral("Pending: ") + BackupSummary::number(summary.pending));
    lines.append(summary.skippedText());
    if (const QString bound = summary.overBoundText(); !bound.isEmpty())
        lines.append(bound);
    // mid() stops at the end of a shorter list. With 8 failures the first five are named and the
    // line after them says "and 3 more".
    for (const QString &failure : summary.failures.mid(0, FAILURES_LISTED))
        lines.append(QStringLiteral("Not saved: ") + failure);
    if (summary.failures.size() > FAILURES_LISTED)
        lines.append(QStringLiteral("and %1 more not saved, each with its reason in the pending list")
                         .arg(summary.failures.size() - FAILURES_LISTED));
    return lines.join(QLatin1Char('\n'));
}

QString BackupSummaryPanel::text() const
{
    return m_text->text();
}

// The one place where text, count and button change together, so that filesLeft() matches the
// summary on screen.
void BackupSummaryPanel::showText(const QString &text, int left)
{
    m_text->setText(text);
    m_left = left;
    m_retry->setVisible(left > 0);
    show();
}

void BackupSummaryPanel::showKeptSummary()
{
    const QSettings kept(keptPath(), QSettings::IniFormat);
    // A missing file or key reads as an empty text, which leaves the panel hidden; a missing count
    // reads as 0 and offers no retry.
    const QString text = kept.value(TEXT_KEY).toString();
    if (!text.isEmpty())
        showText(text, kept.value(LEFT_KEY).toInt());
}

void BackupSummaryPanel::showSummary(const BackupSummary &summary)
{
    // A summary without a valid time stands for no run: the panel hides, and the summary kept on
    // disk stays as it was.
    if (!summary.ranAt.isValid()) {
        m_left = 0;
        hide();
        return;
    }
    const QString text = summaryText(summary);
    // Each file counts once: the failed ones are not among the pending.
    const int left = summary.failed + summary.pending;
    // Shown before it is written, so a failing write costs only the copy for the next start.
    showText(text, left);
    QSettings kept(keptPath(), QSettings::IniFormat);
    kept.setValue(TEXT_KEY, text);
    kept.setValue(LEFT_KEY, left);
    // QSettings would otherwise write later; sync() writes now, so that status() can tell whether
    // it worked.
    kept.sync();
    if (kept.status() != QSettings::NoError)
        Log::write(QStringLiteral("The summary could not be kept in '") + keptPath() + QStringLiteral("'."));
}
