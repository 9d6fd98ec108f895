/*
 * Builds the Backup tab and wires the run to its widgets, leaving the work itself to the run and
 * the batch upload. The run's signals drive the status line, the button and the tree. When the run
 * hands over, saveAll() passes control to the batch upload.
 */
#include "views/VXBackupCaptureView.h"

#include "Arbolet/Tree.h"
#include "access/DataSource.h"
#include "views/BatchUpload.h"
#include "views/CaptureBoxes.h"
#include "views/StatusLine.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// The batch upload takes a reference to the run, so m_run must stay declared before m_batch:
// members are initialised in the order of their declaration.
VXBackupCaptureView::VXBackupCaptureView(ProfileParameters &profile, QWidget *parent)
    : QWidget(parent)
    , m_profile(profile)
    , m_run(new BackupRun(profile, this))
    , m_batch(new BatchUpload(*m_run, this))
    , m_status(new StatusLine(this))
    , m_importAllButton(new QPushButton(BackupRun::BACKUP, this))
    , m_choices(new QVBoxLayout)
    , m_captureTree(new Tree(this))
{
    setObjectName(QStringLiteral("VXBackupCaptureView"));
    setWindowTitle(QStringLiteral("Backup"));
    m_importAllButton->setObjectName(QStringLiteral("importAllButton"));
    m_captureTree->setObjectName(QStringLiteral("captureTree"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_importAllButton);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    m_boxes = new CaptureBoxes(*m_batch, this);
    m_choices->addWidget(m_boxes);
    // The choices layout was created without a parent; adding it here gives it to the view's
    // layout.
    layout->addLayout(m_choices);
    layout->addWidget(m_captureTree, 1);

    connect(m_importAllButton, &QPushButton::clicked, this,
            &VXBackupCaptureView::importAll_clickHandler);
    connect(m_run, &BackupRun::statusChanged, this, &VXBackupCaptureView::showStatus);
    connect(m_run, &BackupRun::buttonChanged, this, &VXBackupCaptureView::showButton);
    connect(m_run, &BackupRun::treeListChanged, m_captureTree,
            qOverload<XMLLinearIList *>(&Tree::setDataProvider));
    connect(m_run, &BackupRun::handedOver, this, &VXBackupCaptureView::saveAll);
    // The view is the connection's context, so the lambda is no longer called once the view is
    // destroyed.
    connect(m_run, &BackupRun::queueClearRequested, this,
            [] { DataSource::getInstance()->clearQueue(); });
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
    // Null and empty differ here: a null text hides the status line, while an empty one still
    // shows the busy state.
    if (text.isNull()) {
        setNormalEffect();
    } else {
        setBusyEffect(text);
    }
}

void VXBackupCaptureView::showButton(const QString &label, bool enabled)
{
    m_importAllButton->setText(label);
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
