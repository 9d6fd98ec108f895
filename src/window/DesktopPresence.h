#pragma once

#include "backup/BatchUpload.h"

#include <QObject>
#include <QPointer>

class ProgressModel;
class QSystemTrayIcon;
class QWidget;

// The backup seen from outside the window: the progress of a save in the window's title (so
// that it shows in the task bar), and, where the desktop has a system tray, a tray icon whose
// tooltip says what the backup is doing and which tells when a save ends. Clicking the icon
// brings the window back.
class DesktopPresence : public QObject
{
    Q_OBJECT

public:
    DesktopPresence(QWidget *window, BatchUpload &batch);

    // What the title and the tray say before the program's name: "42% · " while a save runs,
    // "Paused · " while the server cannot be reached; empty otherwise.
    static QString titlePrefix(const ProgressModel &progress);
    // The tray's tooltip for this state.
    static QString stateText(const ProgressModel &progress);

    QSystemTrayIcon *trayIcon() const { return m_tray; }

signals:
    // The title's prefix changed: the window shows its title again.
    void titleChanged();

private:
    void progressChanged();
    void saveFinished(BatchUpload::Outcome outcome, const QString &message);

    QPointer<QWidget> m_window;
    const ProgressModel &m_progress;
    QSystemTrayIcon *m_tray = nullptr;
    QString m_prefix;
};
