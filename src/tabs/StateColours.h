#pragma once

#include <QColor>
#include <QPalette>

// Colours that tell a state apart from the text around it, chosen for the palette in use so
// that they stay readable (a contrast of at least 4.5:1 with the background) on light and dark
// themes alike.
namespace StateColours {

// Something went wrong: a failed file, the server out of reach.
QColor trouble(const QPalette &palette);

// The contrast ratio of two colours (1 to 21), as readability guidelines define it.
qreal contrast(const QColor &a, const QColor &b);

} // namespace StateColours
