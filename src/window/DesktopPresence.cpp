/*
 * Turns the state of a running save into a title prefix and a tray tooltip, and announces its end.
 * Signals from the progress model and the batch lead to progressChanged, which derives both texts
 * afresh from the model. The window listens for titleChanged and asks for the prefix itself.
 */
#include "window/DesktopPresence.h"

#include "window/MainCanvas.h"
#include "backup/ProgressModel.h"

#include <QSystemTrayIcon>
#include <QWidget>

DesktopPresence::DesktopPresence(QWidget *window, BatchUpload &batch)
    : QObject(window)
    , m_window(window)
    , m_progress(batch.progress())
{
    // Without a system tray m_tray stays null and the later uses test for that; the title prefix
    // works all the same.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(MainCanvas::applicationIcon(), this);
        m_tray->setToolTip(stateText(m_progress));
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // The window is held in a QPointer, so a click after its destruction finds null.
            if (m_window && reason == QSystemTrayIcon::Trigger) {
                m_window->showNormal();
                m_window->raise();
                m_window->activateWindow();
            }
        });
        m_tray->show();
    }
    connect(&m_progress, &ProgressModel::changed, this, &DesktopPresence::progressChanged);
    connect(&m_progress, &ProgressModel::outageChanged, this, &DesktopPresence::progressChanged);
    connect(&batch, &BatchUpload::saveFinished, this, &DesktopPresence::saveFinished);
}

QString DesktopPresence::titlePrefix(const ProgressModel &progress)
{
    if (!progress.isActive())
        return {};
    if (progress.outage() == ProgressModel::Outage::Retrying)
        return QStringLiteral("Paused \u00b7 ");
    const qint64 total = progress.bytesTotal();
    const int percent = total > 0 ? int(progress.bytesDone() * 100 / total) : 0;
    // 512 of 2048 bytes give "25% · ". The upper limit of 99 keeps the title from claiming
    // completion while the save is still active, and an unknown total of 0 shows as 0%.
    return QString::number(qBound(0, percent, 99)) + QStringLiteral("% \u00b7 ");
}

QString DesktopPresence::stateText(const ProgressModel &progress)
{
    if (!progress.isActive())
        return QStringLiteral("vxbackup: no backup running");
    if (progress.outage() == ProgressModel::Outage::Retrying)
        return QStringLiteral("vxbackup: the server cannot be reached; trying again");
    return QStringLiteral("vxbackup: saving, ") + progress.progressLine();
}

void DesktopPresence::progressChanged()
{
    if (m_tray)
        m_tray->setToolTip(stateText(m_progress));
    // Many changes a second while bytes flow: the title changes only with its text.
    const QString prefix = titlePrefix(m_progress);
    if (prefix != m_prefix) {
        m_prefix = prefix;
        emit titleChanged();
    }
}

void DesktopPresence::saveFinished(BatchUpload::Outcome outcome, const QString &message)
{
    // Comes before the early returns, so that the title and tooltip are brought up to date even
    // when no tray message follows.
    progressChanged();
    if (!m_tray || message.isEmpty())
        return;
    // Told in the tray only while the window is not in front: otherwise the window says it.
    if (m_window && m_window->isActiveWindow())
        return;
    m_tray->showMessage(QStringLiteral("vxbackup"), message,
                        outcome == BatchUpload::Outcome::Failed ? QSystemTrayIcon::Warning
                                                                : QSystemTrayIcon::Information);
}
