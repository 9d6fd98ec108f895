#pragma once

#include <QObject>
#include <QRect>

class QWidget;

// Where the main window opens: where the user left it last time (kept in "window.ini" in the
// private storage folder), or at first a size that fits the screen at any scale, centred. A
// kept place that no screen shows any more (a monitor unplugged, another resolution) is
// brought back onto the screen.
class WindowPlacement : public QObject
{
    Q_OBJECT

public:
    // Places the window and keeps its place from then on (written when it is hidden or closed).
    static void manage(QWidget *window);

    // The first geometry on a screen with this free area: the preferred size, no larger than
    // nine tenths of the area, no smaller than the window's minimum (when the area allows).
    static QRect firstGeometry(const QRect &available, const QSize &minimum);
    // A kept geometry moved and shrunk as needed to lie inside the free area.
    static QRect onScreen(const QRect &kept, const QRect &available);

    // Wide enough for the pending list's four columns to read without a resize.
    static constexpr int PREFERRED_WIDTH = 860;
    static constexpr int PREFERRED_HEIGHT = 720;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowPlacement(QWidget *window);
    static QString settingsPath();
    void save() const;

    QWidget *m_window;
};
