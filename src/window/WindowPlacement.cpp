/*
 * Restores the window's geometry once, then watches its events to write it back. manage() makes
 * the helper a child of the window, so both go together, and chooses between onScreen() and
 * firstGeometry(). Later Hide and Close events reach eventFilter(), which has save() write to the
 * same file and key.
 */
#include "window/WindowPlacement.h"

#include "base/Log.h"
#include "platform/Host.h"

#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace {
const QString GEOMETRY_KEY = QStringLiteral("window/geometry");

QRect availableArea(const QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
} // namespace

WindowPlacement::WindowPlacement(QWidget *window)
    : QObject(window)
    , m_window(window)
{
}

QString WindowPlacement::settingsPath()
{
    return QDir(Host::instance().storageDirectory()).filePath(QStringLiteral("window.ini"));
}

QRect WindowPlacement::firstGeometry(const QRect &available, const QSize &minimum)
{
    if (available.isEmpty())
        return QRect(0, 0, PREFERRED_WIDTH, PREFERRED_HEIGHT);
    const QSize largest(available.width() * 9 / 10, available.height() * 9 / 10);
    QSize size = QSize(PREFERRED_WIDTH, PREFERRED_HEIGHT).boundedTo(largest);
    // On a 1000 x 700 area the limit is 900 x 630, so 860 x 720 becomes 860 x 630; a minimum of
    // 500 x 650 then raises the height to 650.
    size = size.expandedTo(minimum.boundedTo(available.size()));
    QRect geometry(QPoint(0, 0), size);
    geometry.moveCenter(available.center());
    return geometry;
}

QRect WindowPlacement::onScreen(const QRect &kept, const QRect &available)
{
    if (available.isEmpty())
        return kept;
    QRect geometry(kept.topLeft(), kept.size().boundedTo(available.size()));
    // QRect's right() is left + width - 1, hence the + 1: on an area 1920 wide starting at 0, a
    // window 860 wide starts at 1060 at most. Shrinking the size first keeps the upper bound from
    // falling below the lower one.
    geometry.moveLeft(qBound(available.left(), geometry.left(), available.right() - geometry.width() + 1));
    geometry.moveTop(qBound(available.top(), geometry.top(), available.bottom() - geometry.height() + 1));
    return geometry;
}

void WindowPlacement::manage(QWidget *window)
{
    auto *placement = new WindowPlacement(window);
    const QRect available = availableArea(window);
    // A missing key gives an invalid QRect, which leads to firstGeometry().
    const QRect kept = QSettings(settingsPath(), QSettings::IniFormat).value(GEOMETRY_KEY).toRect();
    window->setGeometry(kept.isValid() ? onScreen(kept, available)
                                       : firstGeometry(available, window->minimumSizeHint()));
    window->installEventFilter(placement);
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && (event->type() == QEvent::Hide || event->type() == QEvent::Close))
        save();
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::save() const
{
    if (m_window->isMinimized() || m_window->isMaximized() || m_window->isFullScreen())
        return; // the size to come back to is the normal one, kept from before
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.setValue(GEOMETRY_KEY, m_window->geometry());
    // Writes now, so that status() below covers the write itself.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        Log::write(QStringLiteral("The window's place could not be kept in '") + settingsPath()
                   + QStringLiteral("'."));
}
