/*
 * Reduces a toggle's four flags to one State and derives its label, fill and opacity from that
 * value. paint expects a State already worked out, so callers run state first, as
 * TreeRowRenderer::paint does. Nothing is kept between calls.
 */
#include "tree/DisclosureSkin.h"

#include <QPainter>

DisclosureSkin::State DisclosureSkin::state(bool selected, bool enabled, bool pressed,
                                            bool hovered)
{
    if (!enabled)
        return selected ? State::DisabledAndSelected : State::Disabled;
    if (pressed)
        return selected ? State::DownAndSelected : State::Down;
    if (hovered)
        return selected ? State::OverAndSelected : State::Over;
    return selected ? State::UpAndSelected : State::Up;
}

bool DisclosureSkin::isSelected(State state)
{
    switch (state) {
    case State::UpAndSelected:
    case State::OverAndSelected:
    case State::DownAndSelected:
    case State::DisabledAndSelected:
        return true;
    default:
        return false;
    }
}

QString DisclosureSkin::label(State state)
{
    return isSelected(state) ? QStringLiteral("-") : QStringLiteral("+");
}

QColor DisclosureSkin::fill(State state)
{
    const QColor base(0x5b, 0x8d, 0xc9);
    switch (state) {
    case State::Over:
    case State::OverAndSelected:
        // darker(120) divides the colour's HSV value by 1.2, so 201 becomes about 167; the pressed
        // factor of 150 gives 134.
        return base.darker(120);
    case State::Down:
    case State::DownAndSelected:
        return base.darker(150);
    default:
        return base;
    }
}

qreal DisclosureSkin::opacity(State state)
{
    return state == State::Disabled || state == State::DisabledAndSelected ? 0.5 : 1.0;
}

void DisclosureSkin::paint(QPainter *painter, const QRect &rect, State state)
{
    painter->save();
    // Multiplied rather than replaced, so a painter already at 0.5 draws a disabled toggle at
    // 0.25.
    painter->setOpacity(painter->opacity() * opacity(state));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill(state));
    painter->drawRoundedRect(rect.adjusted(3, 3, -3, -3), 4, 4);
    QFont font = painter->font();
    font.setBold(true);
    // A 30 pixel toggle gets 15 pixel text; below a height of 20 the floor of 10 applies.
    font.setPixelSize(qMax(10, rect.height() / 2));
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->drawText(rect, Qt::AlignCenter, label(state));
    painter->restore();
}
