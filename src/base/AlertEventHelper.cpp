/*
 * Keeps a callback and its context in one shared State and joins them with the answer when a
 * dialog closes. Setters write through the shared pointer, so a change made on one copy is seen by
 * the others. listener() gives the function to pass as a close handler, and alertListener() does
 * the work when it is called.
 */
#include "base/AlertEventHelper.h"

AlertEventHelper::AlertEventHelper(Callback callback)
    : m_state(std::make_shared<State>())
{
    m_state->callback = std::move(callback);
}

AlertEventHelper::Callback AlertEventHelper::functionCallback() const
{
    return m_state->callback;
}

void AlertEventHelper::setFunctionCallback(Callback callback)
{
    m_state->callback = std::move(callback);
}

QVariant AlertEventHelper::object() const
{
    return m_state->object;
}

void AlertEventHelper::setObject(const QVariant &object)
{
    m_state->object = object;
}

QVariant AlertEventHelper::source() const
{
    return m_state->source;
}

void AlertEventHelper::setSource(const QVariant &source)
{
    m_state->source = source;
}

void AlertEventHelper::alertListener(unsigned detail) const
{
    if (!m_state->callback)
        return;
    m_state->callback(AlertEvent(AlertEvent::ALERT_CLOSE, m_state->source, m_state->object, detail));
}

std::function<void(unsigned answer)> AlertEventHelper::listener() const
{
    // The lambda owns a copy of the helper and with it a share of the State, so the listener still
    // works after the asker's helper is destroyed.
    AlertEventHelper helper = *this;
    return [helper](unsigned answer) { helper.alertListener(answer); };
}
