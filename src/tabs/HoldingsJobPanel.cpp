/*
 * Runs one job at a time against the server destination, a check or a restore, and shows its
 * progress and closing lines. A click first takes the backup folder from the session's queue
 * selection; start() then takes ownership of the job, places a fresh progress panel above the
 * summary and sets the job going. m_running, the button of the job under way, decides whether a
 * click starts or stops something and what both buttons show. When the job ends m_running is
 * cleared, but the job and its progress panel stay until the next start or the destructor.
 */
#include "tabs/HoldingsJobPanel.h"

#include "access/DataSource.h"
#include "access/ServerDestination.h"
#include "backup/BackupRun.h"
#include "backup/BackupSession.h"
#include "backup/BatchUpload.h"
#include "backup/RestoreJob.h"
#include "backup/VerifyJob.h"
#include "base/Alert.h"
#include "tabs/BackupProgressPanel.h"
#include "tabs/BackupSummaryPanel.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

HoldingsJobPanel::HoldingsJobPanel(BackupSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_destination(std::make_unique<ServerDestination>(*DataSource::getInstance()))
    , m_verify(new QPushButton(VERIFY, this))
    , m_restore(new QPushButton(RESTORE, this))
    , m_layout(new QVBoxLayout(this))
    , m_summary(new BackupSummaryPanel(this, BackupSummaryPanel::Shows::NothingYet))
{
    setObjectName(QStringLiteral("holdingsJobs"));
    m_verify->setObjectName(QStringLiteral("verify"));
    m_restore->setObjectName(QStringLiteral("restore"));
    m_summary->setObjectName(QStringLiteral("holdingsSummary"));
    m_verify->setToolTip(QStringLiteral("Check that the server holds every file backed up from here"));
    m_restore->setToolTip(QStringLiteral("Bring the files of the backup folder back into a folder you choose"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_verify);
    buttons->addWidget(m_restore);
    buttons->addStretch(1);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addLayout(buttons);
    m_layout->addWidget(m_summary);
    connect(m_verify, &QPushButton::clicked, this, &HoldingsJobPanel::verifyClicked);
    connect(m_restore, &QPushButton::clicked, this, &HoldingsJobPanel::restoreClicked);
}

HoldingsJobPanel::~HoldingsJobPanel()
{
    // The job may still call the destination as it goes.
    m_job.reset();
}

QFileDialog *HoldingsJobPanel::folderDialog() const
{
    return m_dialog;
}

QString HoldingsJobPanel::backupFolder()
{
    // No selection, an entry without data and the NULL_DATA entry all count as nothing chosen. The
    // user is told here, so both callers just give up on an empty result.
    const BatchUpload::Entry *queue = m_session.batchUpload().captureQueues().selection();
    if (!queue || queue->data.isEmpty() || queue->data == BatchUpload::NULL_DATA) {
        Alert::show(BatchUpload::SELECT_QUEUE);
        return QString();
    }
    return queue->data;
}

void HoldingsJobPanel::verifyClicked()
{
    // While a job runs a click never starts another. Its own button only asks it to stop;
    // m_running is cleared in finished(), not here.
    if (m_running) {
        if (m_running == m_verify)
            m_job->stop();
        return;
    }
    const QString folder = backupFolder();
    if (folder.isEmpty())
        return;
    start(std::make_unique<VerifyJob>(*m_destination, m_session.backupRun().fileCache(), folder,
                                      VerifyJob::Options{}),
          m_verify);
}

void HoldingsJobPanel::restoreClicked()
{
    if (m_running) {
        if (m_running == m_restore)
            m_job->stop();
        return;
    }
    // open() returns at once, so this keeps a second dialog from being created. The QPointer turns
    // null once WA_DeleteOnClose has destroyed the dialog, and the next click gets through.
    if (m_dialog)
        return;
    const QString folder = backupFolder();
    if (folder.isEmpty())
        return;
    m_dialog = new QFileDialog(this, QStringLiteral("Restore into"),
                               QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    m_dialog->setObjectName(QStringLiteral("restoreFolderDialog"));
    m_dialog->setFileMode(QFileDialog::Directory);
    m_dialog->setOption(QFileDialog::ShowDirsOnly);
    m_dialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The folder is captured by value at the click, so another queue selected later does not
    // change what is restored. m_running is tested again because time passes between opening the
    // dialog and choosing.
    connect(m_dialog, &QFileDialog::fileSelected, this, [this, folder](const QString &target) {
        if (target.isEmpty() || m_running)
            return;
        RestoreJob::Options options;
        options.targetFolder = target;
        start(std::make_unique<RestoreJob>(*m_destination, folder, options), m_restore);
    });
    m_dialog->open();
}

void HoldingsJobPanel::start(std::unique_ptr<HoldingsJob> job, QPushButton *button)
{
    // The panel of the last job goes with it.
    delete m_progress;
    // The assignment destroys the previous job, so the old panel, built on that job's progress,
    // has to be gone by now. Callers make sure that no job is running.
    m_job = std::move(job);
    m_progress = new BackupProgressPanel(m_job->progress(), this);
    m_progress->setObjectName(QStringLiteral("holdingsProgress"));
    // Index 1 lies between the button row at 0 and the summary, which moves down to 2.
    m_layout->insertWidget(1, m_progress);
    connect(m_progress, &BackupProgressPanel::stopRequested, m_job.get(), &HoldingsJob::stop);
    connect(m_job.get(), &HoldingsJob::finished, this,
            [this](HoldingsJob::Outcome, const QStringList &summary) { finished(summary); });
    // Set before start(): if the job finishes within that call, finished() has the last word and
    // the buttons do not stay on Stop.
    m_running = button;
    showButtons();
    m_job->start();
}

void HoldingsJobPanel::finished(const QStringList &summary)
{
    // The job is not destroyed here, since this runs from its own signal.
    m_running = nullptr;
    m_summary->showLines(summary);
    showButtons();
}

void HoldingsJobPanel::showButtons()
{
    // With no job running both buttons carry their own names and are enabled; during a check
    // Verify reads Stop and Restore is disabled.
    m_verify->setText(m_running == m_verify ? STOP : VERIFY);
    m_restore->setText(m_running == m_restore ? STOP : RESTORE);
    m_verify->setEnabled(!m_running || m_running == m_verify);
    m_restore->setEnabled(!m_running || m_running == m_restore);
}
