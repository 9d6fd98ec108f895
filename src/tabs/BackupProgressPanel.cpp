/*
 * Draws a ProgressModel as widgets and passes button presses on as signals. The model's two change
 * signals and the one-second timer all lead to showProgress, which reads the model afresh and sets
 * the texts and visibility, so no trigger has to say what changed. The static barText and
 * detailsText build their wording from the model alone. The panel holds the model by reference, so
 * the model must outlive it.
 */
#include "tabs/BackupProgressPanel.h"

#include "backup/BackupSummary.h"
#include "backup/ProgressModel.h"
#include "tabs/ButtonShortcut.h"
#include "tabs/StateColours.h"

#include <QEvent>
#include <QGridLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
// The bar counts in thousandths, not bytes: QProgressBar takes int values, while the model's byte
// counts are 64-bit.
constexpr int BAR_STEPS = 1000;
constexpr int COUNTDOWN_MS = 1000;
const QString SEPARATOR = QStringLiteral(" \u00b7 ");

// Keeps its place in the layout while hidden.
void reserveSpace(QWidget *widget)
{
    // sizePolicy() returns a copy, so the change takes effect only once it is set back on the
    // widget.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

// One line whatever its text: a long name or reason must neither widen the window nor wrap.
void keepToOneLine(QLabel *label)
{
    // With the Ignored policy the layout disregards the width the text asks for; the label takes
    // what its column has and longer text is cut off.
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}
} // namespace

// The bar, the labels of a running save and both buttons are children of m_activity, so hiding
// that one widget hides them together. m_final belongs to the panel itself, because it shows just
// when m_activity is hidden.
BackupProgressPanel::BackupProgressPanel(const ProgressModel &progress, QWidget *parent)
    : QWidget(parent)
    , m_progress(progress)
    , m_activity(new QWidget(this))
    , m_bar(new QProgressBar(m_activity))
    , m_details(new QLabel(m_activity))
    , m_current(new QLabel(m_activity))
    , m_outage(new QLabel(m_activity))
    , m_retryNow(new QPushButton(QStringLiteral("Retry now"), m_activity))
    , m_stop(new QPushButton(QStringLiteral("Stop"), m_activity))
    , m_final(new QLabel(this))
    , m_countdown(new QTimer(this))
{
    setObjectName(QStringLiteral("progressPanel"));
    m_bar->setObjectName(QStringLiteral("saveProgress"));
    m_bar->setAccessibleName(QStringLiteral("Backup progress"));
    m_details->setObjectName(QStringLiteral("progressDetails"));
    m_current->setObjectName(QStringLiteral("currentFile"));
    m_outage->setObjectName(QStringLiteral("outage"));
    m_retryNow->setObjectName(QStringLiteral("retryNow"));
    m_stop->setObjectName(QStringLiteral("stopSave"));
    m_final->setObjectName(QStringLiteral("finalLine"));
    m_bar->setRange(0, BAR_STEPS);
    m_bar->setTextVisible(true);
    m_bar->setAccessibleDescription(QStringLiteral("Bytes sent of the files being backed up"));
    // addShortcut also sets the button's tooltip, so "Retry now" gets none of its own here.
    addShortcut(this, m_retryNow, QStringLiteral("Alt+T"), QStringLiteral("Try to reach the server now instead of waiting"));
    // Alt+B, the Backup button's key, stops as well.
    m_stop->setToolTip(QStringLiteral("Stop the backup; the files not sent stay pending (Alt+B)"));
    m_final->setWordWrap(true);
    // File names and server texts are shown as they are written, never as rich text.
    for (QLabel *label : {m_details, m_current, m_outage, m_final})
        label->setTextFormat(Qt::PlainText);
    showTroubleColour();
    QFont outageFont = m_outage->font();
    outageFont.setBold(true);
    m_outage->setFont(outageFont);
    keepToOneLine(m_current);
    keepToOneLine(m_outage);
    // While a save runs, the line under the details holds the file being sent or, while the
    // server cannot be reached, the outage and its buttons: the buttons keep their room when
    // hidden, so that the outage takes the line without moving anything below it.
    reserveSpace(m_retryNow);
    reserveSpace(m_stop);

    auto *activity = new QGridLayout(m_activity);
    activity->setContentsMargins(0, 0, 0, 0);
    activity->addWidget(m_bar, 0, 0, 1, 3);
    activity->addWidget(m_details, 1, 0, 1, 3);
    // The current file and the outage share one cell; showProgress never shows both at once.
    // Column 0 takes the spare width, which keeps the buttons at the right edge.
    activity->addWidget(m_current, 2, 0);
    activity->addWidget(m_outage, 2, 0);
    activity->addWidget(m_retryNow, 2, 1);
    activity->addWidget(m_stop, 2, 2);
    activity->setColumnStretch(0, 1);
    // Without a save the panel takes no room, or the one line that tells how the last ended.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_final);
    layout->addWidget(m_activity);

    // The timer is only set up here; showProgress starts it when a pause begins and stops it when
    // the pause is over.
    m_countdown->setInterval(COUNTDOWN_MS);
    connect(m_countdown, &QTimer::timeout, this, &BackupProgressPanel::showProgress);
    connect(m_retryNow, &QPushButton::clicked, this, &BackupProgressPanel::retryRequested);
    connect(m_stop, &QPushButton::clicked, this, &BackupProgressPanel::stopRequested);
    connect(&m_progress, &ProgressModel::changed, this, &BackupProgressPanel::showProgress);
    connect(&m_progress, &ProgressModel::outageChanged, this, &BackupProgressPanel::showProgress);
    // Draws the state the model already has, since no signal may come for a while after the panel
    // is made.
    showProgress();
}

QString BackupProgressPanel::barText(const ProgressModel &progress)
{
    return ProgressModel::byteText(progress.bytesDone()) + QStringLiteral(" of ")
        + ProgressModel::byteText(progress.bytesTotal());
}

// The noun follows the total, not the files done: a total of 1 gives "file", while 0 or 40 give
// "files". The time left closes the line in every state.
QString BackupProgressPanel::detailsText(const ProgressModel &progress)
{
    QString text = BackupSummary::number(progress.filesDone()) + QStringLiteral(" of ")
        + BackupSummary::number(progress.filesTotal())
        + (progress.filesTotal() == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
    // The rate is left out while the queue is paused, even if the model still holds one, as well
    // as before it is above zero.
    const bool paused = progress.outage() == ProgressModel::Outage::Retrying;
    if (progress.rate() > 0 && !paused)
        text += SEPARATOR + ProgressModel::byteText(qint64(progress.rate())) + QStringLiteral("/s");
    return text + SEPARATOR + progress.timeLeftText();
}

void BackupProgressPanel::showTroubleColour()
{
    // The colour is derived from the panel's palette, not the label's, so the label's own changed
    // colour never feeds back into it.
    QPalette outagePalette = m_outage->palette();
    outagePalette.setColor(QPalette::WindowText, StateColours::trouble(palette()));
    m_outage->setPalette(outagePalette);
}

// A new palette would leave the outage in a colour chosen for the old one. Setting the label's
// palette sends the change event to the label, not to this panel, so this does not call itself
// again.
void BackupProgressPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        showTroubleColour();
}

void BackupProgressPanel::showProgress()
{
    const bool active = m_progress.isActive();
    m_activity->setVisible(active);
    if (active) {
        const qint64 bytes = m_progress.bytesTotal();
        // The fraction goes by bytes, or by files when there are no bytes to send, such as a save
        // of empty files: 3 of 12 files give 0.25 and a bar value of 250. qMax keeps the division
        // from meeting a total of zero, and qBound keeps the bar full if more is done than the
        // total says.
        const double done = bytes > 0
            ? double(m_progress.bytesDone()) / double(bytes)
            : double(m_progress.filesDone()) / double(qMax(m_progress.filesTotal(), 1));
        m_bar->setValue(qBound(0, int(done * BAR_STEPS), BAR_STEPS));
        m_bar->setFormat(barText(m_progress));
        m_details->setText(detailsText(m_progress));
        // Without a file being sent the pointer is null and the text stays empty, which clears the
        // name of the previous file.
        const ProgressModel::FileProgress *sending = m_progress.sendingFile();
        QString current;
        if (sending && sending->state == ProgressModel::FileState::Confirming)
            current = sending->name + QStringLiteral(": ") + ProgressModel::CONFIRMING;
        else if (sending)
            current = QStringLiteral("Sending ") + sending->name;
        m_current->setText(current);
    }
    // An outage counts only while a save is active; otherwise the outage line and its buttons
    // would stay marked as shown after the save ended.
    const bool paused = active && m_progress.outage() == ProgressModel::Outage::Retrying;
    m_outage->setText(paused ? m_progress.outageText() : QString());
    m_outage->setToolTip(paused ? m_progress.outageReason() : QString());
    m_current->setVisible(active && !paused);
    m_outage->setVisible(paused);
    m_retryNow->setVisible(paused);
    m_stop->setVisible(paused);
    // A running timer is left alone: start() would begin its second anew, and model changes
    // arriving faster than that would keep the countdown from ticking.
    if (paused && !m_countdown->isActive())
        m_countdown->start();
    else if (!paused)
        m_countdown->stop();
    const QString final = m_progress.finalLine();
    m_final->setText(final);
    m_final->setVisible(!active && !final.isEmpty());
    // isVisibleTo() tells whether the line would show if the panel did. isVisible() is false for a
    // child of a hidden panel, so with it a hidden panel would not come back for the final line.
    setVisible(active || m_final->isVisibleTo(this));
}
