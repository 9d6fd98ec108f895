#include "views/VXBackupSystemView.h"

#include "views/StatusLine.h"

#include <QVBoxLayout>

VXBackupSystemView::VXBackupSystemView(QWidget *parent)
    : QWidget(parent)
    , m_status(new StatusLine(this))
{
    setObjectName(QStringLiteral("VXBackupSystemView"));
    setWindowTitle(QStringLiteral("System"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addStretch(1);
}

void VXBackupSystemView::setBusyEffect(const QString &text)
{
    m_status->showBusy(text);
}

void VXBackupSystemView::setNormalEffect()
{
    m_status->showNormal();
}
