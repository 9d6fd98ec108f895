#pragma once

#include <QDomElement>
#include <QEvent>
#include <QString>

#include <functional>
#include <memory>

class TreeRowRenderer;

// An open/close notification of the tree control or its row list. A plain value: copies keep
// every member.
class TreeEvent
{
public:
    static const QString ITEM_OPENING; // "itemOpening"
    static const QString ITEM_OPEN;    // "itemOpen"
    static const QString ITEM_CLOSE;   // "itemClose"
    static const QString STUB_FOUND;   // "stubFound"

    TreeEvent() = default;
    TreeEvent(const QString &type, bool bubbles, bool cancelable, const QDomElement &item)
        : type(type), bubbles(bubbles), cancelable(cancelable), item(item)
    {
    }

    QString type;
    bool bubbles = false;
    bool cancelable = false;
    // The node opened or closed; for "stubFound" the node being opened.
    QDomElement item;
    // The row renderer and the input event that caused the event; none when the row list
    // raised it on its own.
    const TreeRowRenderer *itemRenderer = nullptr;
    std::shared_ptr<const QEvent> triggerEvent;
    // Never set by this control; kept for listeners that read them.
    bool animate = false;
    bool dispatchEvent = false;
    bool opening = false;
};

using TreeListener = std::function<void(const TreeEvent &event)>;
