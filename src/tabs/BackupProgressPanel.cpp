#include "tabs/BackupProgressPanel.h"

#include "backup/BackupSummary.h"
#include "backup/ProgressModel.h"
#include "tabs/StateColours.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr int BAR_STEPS = 1000;
constexpr int COUNTDOWN_MS = 1000;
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
    , m_retryNow(new QPushButton(QStringLiteral("Retry now"), this))
    , m_stop(new QPushButton(QStringLiteral("Stop"), this))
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
    m_outage->setWordWrap(true);
    m_final->setWordWrap(true);
    // File names and server texts are shown as they are written, never as rich text.
    for (QLabel *label : {m_details, m_current, m_outage, m_final})
        label->setTextFormat(Qt::PlainText);
    QPalette outagePalette = m_outage->palette();
    outagePalette.setColor(QPalette::WindowText, StateColours::trouble(palette()));
    m_outage->setPalette(outagePalette);
    QFont outageFont = m_outage->font();
    outageFont.setBold(true);
    m_outage->setFont(outageFont);
    for (QWidget *part : {static_cast<QWidget *>(m_bar), static_cast<QWidget *>(m_details),
                          static_cast<QWidget *>(m_outage), static_cast<QWidget *>(m_retryNow),
                          static_cast<QWidget *>(m_stop), static_cast<QWidget *>(m_final)})
        reserveSpace(part);
    // A long name must not widen the window.
    m_current->setMinimumWidth(1);
    m_current->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    reserveSpace(m_current);

    auto *outageRow = new QHBoxLayout;
    outageRow->addWidget(m_outage, 1);
    outageRow->addWidget(m_retryNow);
    outageRow->addWidget(m_stop);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bar, 0, 0, 1, 2);
    layout->addWidget(m_details, 1, 0);
    layout->addWidget(m_current, 2, 0, 1, 2);
    layout->addLayout(outageRow, 3, 0, 1, 2);
    // The final line takes the bar's place once the saves have ended.
    layout->addWidget(m_final, 0, 0, 1, 2);
    // The outage line holds two lines of text, so that its message never pushes the list down.
    m_outage->setMinimumHeight(2 * m_outage->fontMetrics().lineSpacing());

    m_countdown->setInterval(COUNTDOWN_MS);
    connect(m_countdown, &QTimer::timeout, this, &BackupProgressPanel::showProgress);
    connect(m_retryNow, &QPushButton::clicked, this, &BackupProgressPanel::retryRequested);
    connect(m_stop, &QPushButton::clicked, this, &BackupProgressPanel::stopRequested);
    connect(&m_progress, &ProgressModel::changed, this, &BackupProgressPanel::showProgress);
    connect(&m_progress, &ProgressModel::outageChanged, this, &BackupProgressPanel::showProgress);
    showProgress();
}

QString BackupProgressPanel::barText(const ProgressModel &progress)
{
    return ProgressModel::byteText(progress.bytesDone()) + QStringLiteral(" of ")
        + ProgressModel::byteText(progress.bytesTotal());
}

QString BackupProgressPanel::detailsText(const ProgressModel &progress)
{
    QString text = BackupSummary::number(progress.filesDone()) + QStringLiteral(" of ")
        + BackupSummary::number(progress.filesTotal())
        + (progress.filesTotal() == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
    const bool paused = progress.outage() == ProgressModel::Outage::Retrying;
    if (progress.rate() > 0 && !paused)
        text += SEPARATOR + ProgressModel::byteText(qint64(progress.rate())) + QStringLiteral("/s");
    return text + SEPARATOR + progress.timeLeftText();
}

void BackupProgressPanel::showProgress()
{
    const bool active = m_progress.isActive();
    m_bar->setVisible(active);
    m_details->setVisible(active);
    m_current->setVisible(active);
    if (active) {
        const qint64 bytes = m_progress.bytesTotal();
        const double done = bytes > 0
            ? double(m_progress.bytesDone()) / double(bytes)
            : double(m_progress.filesDone()) / double(qMax(m_progress.filesTotal(), 1));
        m_bar->setValue(qBound(0, int(done * BAR_STEPS), BAR_STEPS));
        m_bar->setFormat(barText(m_progress));
        m_details->setText(detailsText(m_progress));
        const ProgressModel::FileProgress *sending = m_progress.sendingFile();
        QString current;
        if (sending && sending->state == ProgressModel::FileState::Confirming)
            current = sending->name + QStringLiteral(": ") + ProgressModel::CONFIRMING;
        else if (sending)
            current = QStringLiteral("Sending ") + sending->name;
        m_current->setText(current);
    }
    const bool paused = active && m_progress.outage() == ProgressModel::Outage::Retrying;
    m_outage->setText(paused ? m_progress.outageText() : QString());
    m_outage->setVisible(paused);
    m_retryNow->setVisible(paused);
    m_stop->setVisible(paused);
    if (paused && !m_countdown->isActive())
        m_countdown->start();
    else if (!paused)
        m_countdown->stop();
    const QString final = m_progress.finalLine();
    m_final->setText(final);
    m_final->setVisible(!active && !final.isEmpty());
}
