#include "views/VXBackupCaptureView.h"

#include "views/StatusLine.h"

#include <QVBoxLayout>

VXBackupCaptureView::VXBackupCaptureView(ProfileParameters &profile, QWidget *parent)
    : QWidget(parent)
    , m_profile(profile)
    , m_status(new StatusLine(this))
{
    setObjectName(QStringLiteral("VXBackupCaptureView"));
    setWindowTitle(QStringLiteral("Backup"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addStretch(1);
}

void VXBackupCaptureView::setBusyEffect(const QString &text)
{
    m_status->showBusy(text);
}

void VXBackupCaptureView::setNormalEffect()
{
    m_status->showNormal();
}
