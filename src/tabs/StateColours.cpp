/*
 * Finds a red that stays readable on the current palette by measuring contrast from relative
 * luminance, and falls back to the plain text colour if none of the candidates will do.
 */
#include "tabs/StateColours.h"

#include <QtMath>

namespace {

// Turns a gamma-encoded sRGB channel (0 to 1) into linear light, since only linear values can be
// weighted and added.
qreal channel(qreal value)
{
    return value <= 0.03928 ? value / 12.92 : qPow((value + 0.055) / 1.055, 2.4);
}

qreal luminance(const QColor &colour)
{
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

} // namespace

qreal StateColours::contrast(const QColor &a, const QColor &b)
{
    const qreal lighter = qMax(luminance(a), luminance(b));
    const qreal darker = qMin(luminance(a), luminance(b));
    // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    return (lighter + 0.05) / (darker + 0.05);
}

QColor StateColours::trouble(const QPalette &palette)
{
    // Reds from dark to light: the first that reads well on the palette's background.
    static const QColor reds[] = {QColor(0xb7, 0x1c, 0x1c), QColor(0x8e, 0x0e, 0x0e),
                                  QColor(0xff, 0x8a, 0x80), QColor(0xff, 0xcd, 0xd2)};
    const QColor background = palette.color(QPalette::Base);
    for (const QColor &red : reds)
        if (contrast(red, background) >= 4.5 && contrast(red, palette.color(QPalette::Window)) >= 4.5)
            return red;
    return palette.color(QPalette::Text);
}
