/*
 * Shows the state of a ProgressModel in a bar and three labels. Both signals of the model lead to
 * showProgress, which reads everything afresh and keeps no progress of its own, so the order of
 * the signals does not matter. The bar and the first two labels follow whether a save is active,
 * while the outage line depends only on its own text. The model is held by reference and must
 * outlive the panel.
 */
#include "views/BackupProgressPanel.h"

#include "views/BackupSummary.h"
#include "views/ProgressModel.h"
#include "views/StateColours.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

namespace {
// The bar shows a fraction scaled to this range, because byte totals can exceed the int that
// QProgressBar takes.
constexpr int BAR_STEPS = 1000;
const QString SEPARATOR = QStringLiteral(" \u00b7 ");

// Keeps its place in the layout while hidden.
void reserveSpace(QWidget *widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}
} // namespace

BackupProgressPanel::BackupProgressPanel(const ProgressModel &progress, QWidget *parent)
    : QWidget(parent)
    , m_progress(progress)
    , m_bar(new QProgressBar(this))
    , m_details(new QLabel(this))
    , m_current(new QLabel(this))
    , m_outage(new QLabel(this))
{
    setObjectName(QStringLiteral("progressPanel"));
    m_bar->setObjectName(QStringLiteral("saveProgress"));
    m_bar->setAccessibleName(QStringLiteral("Backup progress"));
    m_details->setObjectName(QStringLiteral("progressDetails"));
    m_current->setObjectName(QStringLiteral("currentFile"));
    m_outage->setObjectName(QStringLiteral("outage"));
    m_bar->setRange(0, BAR_STEPS);
    m_bar->setTextVisible(true);
    m_outage->setWordWrap(true);
    // File names and server texts are shown as they are written, never as rich text.
    for (QLabel *label : {m_details, m_current, m_outage})
        label->setTextFormat(Qt::PlainText);
    QPalette outagePalette = m_outage->palette();
    outagePalette.setColor(QPalette::WindowText, StateColours::trouble(palette()));
    m_outage->setPalette(outagePalette);
    // Set before the minimum height is worked out below, so that the height is measured with the
    // bold font.
    QFont outageFont = m_outage->font();
    outageFont.setBold(true);
    m_outage->setFont(outageFont);
    for (QWidget *part : {static_cast<QWidget *>(m_bar), static_cast<QWidget *>(m_details),
                          static_cast<QWidget *>(m_current), static_cast<QWidget *>(m_outage)})
        reserveSpace(part);
    // A long name must not widen the window.
    m_current->setMinimumWidth(1);
    m_current->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Needed a second time: the new size policy set above replaced the one that kept the space
    // while hidden.
    reserveSpace(m_current);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bar, 0, 0, 1, 2);
    layout->addWidget(m_details, 1, 0);
    layout->addWidget(m_current, 2, 0, 1, 2);
    layout->addWidget(m_outage, 3, 0, 1, 2);
    // The outage line holds two lines of text, so that its message never pushes the list down.
    m_outage->setMinimumHeight(2 * m_outage->fontMetrics().lineSpacing());

    connect(&m_progress, &ProgressModel::changed, this, &BackupProgressPanel::showProgress);
    connect(&m_progress, &ProgressModel::outageChanged, this, &BackupProgressPanel::showProgress);
    // Sets the first state, as the model may already be active or may not signal for some time.
    showProgress();
}

QString BackupProgressPanel::detailsText(const ProgressModel &progress)
{
    QString text = ProgressModel::byteText(progress.bytesDone()) + QStringLiteral(" of ")
        + ProgressModel::byteText(progress.bytesTotal());
    // A rate of zero is left out, and so is a negative time left; a time left of exactly 0 is
    // still shown.
    if (progress.rate() > 0)
        text += SEPARATOR + ProgressModel::byteText(qint64(progress.rate())) + QStringLiteral("/s");
    if (const qint64 left = progress.timeLeftMs(); left >= 0)
        text += SEPARATOR + ProgressModel::durationText(left) + QStringLiteral(" left");
    return text;
}

void BackupProgressPanel::showProgress()
{
    const bool active = m_progress.isActive();
    const int total = m_progress.filesTotal();
    m_bar->setVisible(active);
    m_details->setVisible(active);
    m_current->setVisible(active);
    if (active) {
        const qint64 bytes = m_progress.bytesTotal();
        // With no bytes to send, for instance when all files are empty, the share of files is used
        // instead: 3 of 12 gives 0.25 and a bar value of 250. qMax avoids dividing by zero when
        // there are no files either.
        const double done = bytes > 0 ? double(m_progress.bytesDone()) / double(bytes)
                                      : double(m_progress.filesDone()) / double(qMax(total, 1));
        // QProgressBar ignores values outside its range, so a count running past the total is held
        // at the full bar.
        m_bar->setValue(qBound(0, int(done * BAR_STEPS), BAR_STEPS));
        // The text counts files while the bar's length normally follows bytes, so the two need not
        // advance together.
        m_bar->setFormat(BackupSummary::number(m_progress.filesDone()) + QStringLiteral(" of ")
                         + BackupSummary::files(total));
        m_details->setText(detailsText(m_progress));
        const QString current = m_progress.currentFile();
        m_current->setText(current.isEmpty() ? QString() : QStringLiteral("Sending ") + current);
    }
    // Handled outside the active branch, so an outage is shown even when no save is active.
    const QString outage = m_progress.outageText();
    m_outage->setText(outage);
    m_outage->setVisible(!outage.isEmpty());
}
