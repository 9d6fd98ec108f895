/*
 * Passes busy texts and the normal state to the two installed display functions, and limits how
 * often frequent changes reach them. Direct changes show at once and discard a waiting frequent
 * one. Frequent changes go through offerFrequent(), which shows them immediately or leaves the
 * latest for a timer.
 */
#include "base/StatusLineService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace {

struct Display
{
    StatusLineService::BusyDisplay busy;
    StatusLineService::NormalDisplay normal;
};

Display &display()
{
    static Display instance;
    return instance;
}

// The latest frequent change, until it is shown or dropped.
struct Frequent
{
    int intervalMs = StatusLineService::FREQUENT_INTERVAL_MS;
    QElapsedTimer sinceShown; // since a frequent change was last shown; invalid before the first
    bool pending = false;
    StatusLineService::TextMaker text; // empty: the change clears the line
    // Shows the pending change when the interval ends; it goes with the application.
    QPointer<QTimer> timer;
};

Frequent &frequent()
{
    static Frequent instance;
    return instance;
}

void showBusy(const QString &text)
{
    if (display().busy)
        display().busy(text);
}

void showNormal()
{
    if (display().normal)
        display().normal();
}

void showPendingFrequent()
{
    Frequent &latest = frequent();
    if (!latest.pending)
        return;
    // The state is settled before the text maker runs, so a frequent change offered from inside it
    // is kept as a new pending one.
    latest.pending = false;
    latest.sinceShown.start();
    const StatusLineService::TextMaker text = std::exchange(latest.text, {});
    if (text) {
        showBusy(text());
    } else {
        showNormal();
    }
}

void offerFrequent(StatusLineService::TextMaker text)
{
    Frequent &latest = frequent();
    latest.text = std::move(text);
    latest.pending = true;
    // With an interval of 200 ms and changes at 0, 50 and 120 ms, the first shows at once, the
    // second starts the timer for 150 ms, and the third only replaces the text, which shows at
    // about 200 ms.
    const qint64 since = latest.sinceShown.isValid() ? latest.sinceShown.elapsed() : -1;
    if (since < 0 || since >= latest.intervalMs) {
        showPendingFrequent();
        return;
    }
    if (!latest.timer) {
        // The application owns the timer. The QPointer turns null when it is deleted, so a later
        // change creates a new one.
        latest.timer = new QTimer(QCoreApplication::instance());
        latest.timer->setSingleShot(true);
        QObject::connect(latest.timer, &QTimer::timeout, showPendingFrequent);
    }
    if (!latest.timer->isActive())
        latest.timer->start(int(latest.intervalMs - since));
}

void dropPendingFrequent()
{
    Frequent &latest = frequent();
    latest.pending = false;
    latest.text = {};
    if (latest.timer)
        latest.timer->stop();
}

} // namespace

void StatusLineService::install(BusyDisplay busy, NormalDisplay normal)
{
    // Drops what was waiting for the previous display; the invalidated clock lets the next
    // frequent change show at once.
    dropPendingFrequent();
    frequent().sinceShown.invalidate();
    display() = {std::move(busy), std::move(normal)};
}

void StatusLineService::setBusyEffect(const QString &text)
{
    // Without this, an older frequent change could overwrite the new text when its timer ends.
    dropPendingFrequent();
    showBusy(text);
}

void StatusLineService::setNormalEffect()
{
    dropPendingFrequent();
    showNormal();
}

void StatusLineService::setFrequentBusyEffect(TextMaker text)
{
    offerFrequent(std::move(text));
}

void StatusLineService::setFrequentNormalEffect()
{
    offerFrequent({});
}

void StatusLineService::setFrequentInterval(int milliseconds)
{
    // A timer that is already running keeps its old end time.
    frequent().intervalMs = milliseconds;
}
