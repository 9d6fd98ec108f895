#pragma once

#include <QString>

#include <functional>

// The application-wide status line as every layer reaches it: the application object installs
// the display as it starts; before that, and in a program without one, the texts go nowhere.
class StatusLineService
{
public:
    using BusyDisplay = std::function<void(const QString &text)>;
    using NormalDisplay = std::function<void()>;

    static void install(BusyDisplay busy, NormalDisplay normal);

    // Shows the text ("Processing..." when empty) on the status line.
    static void setBusyEffect(const QString &text = QString());
    // Clears the status line.
    static void setNormalEffect();
};
