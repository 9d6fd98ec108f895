#include "tabs/StatusLine.h"

#include <QMouseEvent>

namespace {
std::function<void(const QString &)> &changeListener()
{
    static std::function<void(const QString &)> listener;
    return listener;
}
}

StatusLine::StatusLine(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("status"));
    setWordWrap(true);
    // It shows server texts: never as rich text.
    setTextFormat(Qt::PlainText);
    // An emptied line keeps its height, so that what lies below does not move each time a
    // status comes or goes.
    setMinimumHeight(fontMetrics().lineSpacing());
    hide();
}

void StatusLine::showBusy(const QString &text)
{
    const QString shown = text.isEmpty() ? QStringLiteral("Processing...") : text;
    setText(shown);
    show();
    if (changeListener()) {
        changeListener()(shown);
    }
}

void StatusLine::showNormal()
{
    clear();
    hide();
    if (changeListener()) {
        changeListener()(QString());
    }
}

void StatusLine::setChangeListener(std::function<void(const QString &)> listener)
{
    changeListener() = std::move(listener);
}

void StatusLine::mousePressEvent(QMouseEvent *event)
{
    hide();
    event->accept();
}
