#include "tabs/VXBackupCaptureView.h"

#include "tree/Tree.h"
#include "tree/XMLLinearIList.h"
#include "access/DataSource.h"
#include "tabs/BackupProgressPanel.h"
#include "tabs/BackupSummaryPanel.h"
#include "backup/BatchUpload.h"
#include "tabs/ButtonShortcut.h"
#include "tabs/CaptureBoxes.h"
#include "backup/ChoiceMemory.h"
#include "tabs/PendingColumns.h"
#include "tabs/PendingRowRenderer.h"
#include "tabs/PendingRows.h"
#include "tabs/StatusLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

VXBackupCaptureView::VXBackupCaptureView(BackupSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_run(&session.backupRun())
    , m_batch(&session.batchUpload())
    , m_memory(std::make_unique<ChoiceMemory>(session.profile()))
    , m_status(new StatusLine(this))
    , m_importAllButton(new QPushButton(buttonText(session.runState()), this))
    , m_choices(new QVBoxLayout)
    , m_progress(new BackupProgressPanel(m_batch->progress(), this))
    , m_summary(new BackupSummaryPanel(this))
    , m_captureTree(new Tree(this))
{
    setObjectName(QStringLiteral("VXBackupCaptureView"));
    setWindowTitle(QStringLiteral("Backup"));
    m_importAllButton->setObjectName(QStringLiteral("importAllButton"));
    m_importAllButton->setDefault(false);
    addShortcut(this, m_importAllButton, QStringLiteral("Alt+B"),
                QStringLiteral("Look for new files and send them, or stop"));
    m_captureTree->setObjectName(QStringLiteral("captureTree"));
    m_batch->setChoiceMemory(m_memory.get());

    m_boxes = new CaptureBoxes(*m_batch, this);
    // The choices, then the buttons that act on them, then what the backup is doing: whatever
    // changes while a backup runs lies below the buttons, so they never move under the pointer.
    m_boxes->buttonRow()->insertWidget(0, m_importAllButton);
    m_choices->addWidget(m_boxes);
    auto *choices = new QHBoxLayout;
    choices->addLayout(m_choices, 3);
    choices->addStretch(1);
    // Boxes of a readable width, even in a maximised window.
    m_boxes->setMaximumWidth(m_boxes->fontMetrics().averageCharWidth() * MAX_BOX_CHARACTERS);

    QSizePolicy statusPolicy = m_status->sizePolicy();
    statusPolicy.setRetainSizeWhenHidden(true);
    m_status->setSizePolicy(statusPolicy);

    auto *pendingCaption = new QLabel(QStringLiteral("Pending files"), this);
    QFont bold = pendingCaption->font();
    bold.setBold(true);
    pendingCaption->setFont(bold);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(m_summary);
    layout->addWidget(pendingCaption);
    PendingColumns *columns = PendingColumns::attachTo(m_captureTree);
    layout->addWidget(m_captureTree, 1);

    m_captureTree->setItemRenderer(new PendingRowRenderer(m_captureTree, m_batch->progress(), *columns));
    m_captureTree->internalTree()->setAccessibleName(QStringLiteral("Pending files"));
    m_captureTree->setRowOrder(&PendingRowRenderer::rowOrder);
    showEmptyText();

    // Tab goes in reading order: the boxes, the buttons, the list.
    setTabOrder(m_boxes->captureQueueComboBox(), m_boxes->documentTypeComboBox());
    setTabOrder(m_boxes->documentTypeComboBox(), m_boxes->batchNameComboBox());
    setTabOrder(m_boxes->batchNameComboBox(), m_importAllButton);
    setTabOrder(m_importAllButton, m_boxes->saveButton());
    setTabOrder(m_boxes->saveButton(), m_boxes->dropButton());
    setTabOrder(m_boxes->dropButton(), m_captureTree->internalTree());

    connect(m_importAllButton, &QPushButton::clicked, this, &VXBackupCaptureView::pressBackup);
    connect(m_run, &BackupRun::statusChanged, this, &VXBackupCaptureView::showStatus);
    connect(&m_session, &BackupSession::runStateChanged, this, &VXBackupCaptureView::showButton);
    PendingTree *pending = &m_run->pendingTree();
    if (!pending->root().isNull()) {
        showPendingTree(pending->root());
    }
    connect(pending, &PendingTree::rootChanged, this, &VXBackupCaptureView::showPendingTree);
    connect(pending, &PendingTree::nodeAppended, this,
            [this](const QDomElement &node) { m_pendingRows->nodeAppended(node); });
    connect(pending, &PendingTree::nodeAboutToBeRemoved, this,
            [this](const QDomElement &node) { m_pendingRows->nodeAboutToBeRemoved(node); });
    connect(m_batch, &BatchUpload::summaryChanged, m_summary, &BackupSummaryPanel::showSummary);
    connect(m_batch, &BatchUpload::summaryChanged, this, &VXBackupCaptureView::showEmptyText);
    // The files that failed are pending, or found again by the walk after a restart.
    connect(m_summary, &BackupSummaryPanel::retryRequested, this, [this] {
        if (m_session.runState() == BackupSession::RunState::Ready)
            pressBackup();
    });
    connect(m_progress, &BackupProgressPanel::retryRequested, this,
            [] { DataSource::getInstance()->retryUploadsNow(); });
    connect(m_progress, &BackupProgressPanel::stopRequested, this, [this] {
        m_session.stop();
    });
}

VXBackupCaptureView::~VXBackupCaptureView()
{
    // The boxes may report a change while they are taken down: nothing is remembered then.
    m_batch->setChoiceMemory(nullptr);
}

void VXBackupCaptureView::pressBackup()
{
    // Without a login a run would walk the whole device only to find that no backup folder can
    // be chosen: say what is needed instead.
    if (m_session.runState() == BackupSession::RunState::Ready
        && !DataSource::getInstance()->isLoggedIn()) {
        emit loginNeeded();
        return;
    }
    importAll_clickHandler();
}

void VXBackupCaptureView::setBusyEffect(const QString &text)
{
    m_status->showBusy(text);
    if (layout()) {
        layout()->activate();
    }
}

void VXBackupCaptureView::setNormalEffect()
{
    m_status->showNormal();
}

void VXBackupCaptureView::showStatus(const QString &text)
{
    if (text.isNull()) {
        setNormalEffect();
    } else if (m_run->isExamining()) {
        // A text per examined file, many per tick: the view is laid out once the tick yields,
        // not after each of them.
        m_status->showBusy(text);
    } else {
        setBusyEffect(text);
    }
}

QString VXBackupCaptureView::buttonText(BackupSession::RunState state)
{
    switch (state) {
    case BackupSession::RunState::Ready:
        break;
    case BackupSession::RunState::Running:
        return STOP_BACKUP;
    case BackupSession::RunState::Failed:
        return ERROR_LABEL;
    }
    return BACKUP;
}

void VXBackupCaptureView::showButton(BackupSession::RunState state, bool enabled)
{
    m_importAllButton->setText(buttonText(state));
    m_importAllButton->setEnabled(enabled);
}

void VXBackupCaptureView::saveAll()
{
    m_batch->saveAll();
}

void VXBackupCaptureView::refresh()
{
    m_batch->refresh();
}

void VXBackupCaptureView::dropAll(bool confirm)
{
    m_batch->dropAll(confirm);
}

void VXBackupCaptureView::showEmptyText()
{
    // After a restart the files the last save left are not listed until a walk finds them
    // again: the empty list must not say that nothing waits.
    const int left = m_summary->filesLeft();
    m_captureTree->setEmptyText(left > 0 ? filesLeftText(left) : NO_PENDING_FILES);
}

QString VXBackupCaptureView::filesLeftText(int files)
{
    return (files == 1 ? QStringLiteral("The file the last backup did not save is")
                       : QStringLiteral("The %1 files the last backup did not save are").arg(files))
        + QStringLiteral(" listed again by the next Backup or Retry Failed.");
}

void VXBackupCaptureView::showPendingTree(const QDomElement &root)
{
    XMLLinearIList *previous = m_pendingRows;
    // The rows show each file's state and are drawn again as it changes.
    m_pendingRows = new PendingRows(root, m_batch->progress(), this);
    m_captureTree->setDataProvider(m_pendingRows);
    if (previous) {
        previous->deleteLater();
    }
}
