#pragma once

#include <QString>

#include <functional>

// The application-wide status line as every layer reaches it: the application object installs
// the display as it starts; before that, and in a program without one, the texts go nowhere.
//
// Texts that change many times a second (a transfer's progress, and the clearing at its end)
// go through the frequent calls: the line changes for them at most once an interval, and the
// latest of them is shown when the interval ends, so that the line never stays on a text older
// than the last one given. Such a text is built only when it is shown. A text or a clearing
// given through the other calls is shown at once and drops a frequent one not yet shown.
class StatusLineService
{
public:
    using BusyDisplay = std::function<void(const QString &text)>;
    using NormalDisplay = std::function<void()>;
    using TextMaker = std::function<QString()>;

    static constexpr int FREQUENT_INTERVAL_MS = 200;

    static void install(BusyDisplay busy, NormalDisplay normal);

    // Shows the text ("Processing..." when empty) on the status line.
    static void setBusyEffect(const QString &text = QString());
    // Clears the status line.
    static void setNormalEffect();

    // The frequent forms of the two above.
    static void setFrequentBusyEffect(TextMaker text);
    static void setFrequentNormalEffect();
    // Tests: the interval of the frequent texts; 0 shows each of them at once.
    static void setFrequentInterval(int milliseconds);
};
