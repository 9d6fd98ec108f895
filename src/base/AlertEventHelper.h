#pragma once

#include "base/AlertEvent.h"

#include <QVariant>

#include <functional>
#include <memory>

// Carries the asker's context to a dialog's answer: the asker creates the helper with its
// callback, sets `object` and `source`, and passes listener() as the close handler of
// Alert::show. When the user answers, the callback receives one AlertEvent of type
// "alert_close". Copies of a helper (and its listener) share one state, so `object` and
// `source` may still be set after the listener was handed out.
class AlertEventHelper
{
public:
    using Callback = std::function<void(const AlertEvent &event)>;

    explicit AlertEventHelper(Callback callback = {});

    Callback functionCallback() const;
    void setFunctionCallback(Callback callback);
    QVariant object() const;
    void setObject(const QVariant &object);
    QVariant source() const;
    void setSource(const QVariant &source);

    // Builds the AlertEvent from `source`, `object` and the answer and calls the callback; with
    // no callback nothing happens.
    void alertListener(unsigned detail) const;

    // alertListener bound to this helper's shared state, for Alert::show.
    std::function<void(unsigned answer)> listener() const;

private:
    struct State
    {
        Callback callback;
        QVariant object;
        QVariant source;
    };
    std::shared_ptr<State> m_state;
};
