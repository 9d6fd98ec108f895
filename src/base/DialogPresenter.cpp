/*
 * Routes a dialog to the current presenter and controls how its answer gets back to the caller.
 * show() wraps the caller's handler before calling present(), so the rules on answering hold for
 * whichever presenter is installed. The presenters are kept as plain pointers that are not owned,
 * so each must stay alive while it is set.
 */
#include "base/DialogPresenter.h"

#include "base/Guard.h"
#include "base/Log.h"

#include <QTimer>

#include <memory>

bool DialogPresenter::Dialog::hasButton(unsigned answer) const
{
    for (const Button &button : buttons)
        if (button.answer == answer)
            return true;
    return false;
}

QStringList DialogPresenter::Dialog::buttonLabels() const
{
    QStringList labels;
    for (const Button &button : buttons)
        labels.append(button.label);
    return labels;
}

namespace {

// Until the application object installs its window presenter (and in a program without one),
// a dialog cannot be opened: its text is kept in the client log and it is never answered.
class LogPresenter : public DialogPresenter
{
public:
    void present(const Dialog &dialog, AnswerHandler) override
    {
        Log::write(QStringLiteral("dialog: ") + dialog.text);
    }
};

DialogPresenter *g_presenter = nullptr;
DialogPresenter *g_windowPresenter = nullptr;

} // namespace

DialogPresenter &DialogPresenter::instance()
{
    static LogPresenter logPresenter;
    // A presenter from setInstance wins over the window presenter, and the log presenter is the
    // last resort.
    if (g_presenter)
        return *g_presenter;
    return g_windowPresenter ? *g_windowPresenter : logPresenter;
}

void DialogPresenter::setInstance(DialogPresenter *presenter)
{
    g_presenter = presenter;
}

void DialogPresenter::setWindowPresenter(DialogPresenter *presenter)
{
    g_windowPresenter = presenter;
}

QString DialogPresenter::displayText(const QString &text)
{
    if (text.contains(QLatin1String("given final block not properly padded"), Qt::CaseInsensitive))
        return INCORRECT_PASSWORD;
    return text;
}

void DialogPresenter::show(const Dialog &dialog, AnswerHandler answered)
{
    struct Delivery
    {
        AnswerHandler handler;
        bool presenting = true;
        bool delivered = false;
    };
    // Shared because the answer may arrive long after show() has returned, when its locals are
    // gone.
    auto delivery = std::make_shared<Delivery>();
    delivery->handler = std::move(answered);
    instance().present(dialog, [delivery](unsigned answer) {
        if (delivery->delivered)
            return;
        // Set before the handler runs, so a second answer is ignored even if it comes from inside
        // the handler.
        delivery->delivered = true;
        if (!delivery->handler)
            return;
        AnswerHandler handler = delivery->handler;
        // A presenter that answers inside present() finds presenting still true, so the handler
        // waits for the event loop. A later answer runs the handler directly.
        if (delivery->presenting)
            QTimer::singleShot(0, [handler, answer] { runGuarded([&] { handler(answer); }); });
        else
            runGuarded([&] { handler(answer); });
    });
    delivery->presenting = false;
}
