#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QPainter;

// The look of a row's open/closed toggle: a filled square with a one-character label, "-" when
// the node is open and "+" when it is closed. The fill darkens while hovered and more while
// pressed; a disabled toggle is drawn half transparent.
class DisclosureSkin
{
public:
    enum class State {
        Up,
        Over,
        Down,
        Disabled,
        UpAndSelected,
        OverAndSelected,
        DownAndSelected,
        DisabledAndSelected,
    };

    static constexpr int MINIMUM_SIZE = 30;

    // The state for a toggle; selected means the node is open. Disabled wins over pressed,
    // pressed over hovered.
    static State state(bool selected, bool enabled, bool pressed, bool hovered);
    static bool isSelected(State state);
    static QString label(State state);
    static QColor fill(State state);
    static qreal opacity(State state);
    static void paint(QPainter *painter, const QRect &rect, State state);
};
