/*
 * Turns a text and a bit mask of answers into a DialogPresenter::Dialog and hands it to
 * DialogPresenter::show. message() and confirmation() only build the dialog, while show() and
 * confirm() also open it. The answer comes back through the close handler, as the value stored
 * with the pressed button.
 */
#include "base/Alert.h"

unsigned Alert::answerForLabel(const QString &label)
{
    if (label.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return YES;
    if (label.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        return NO;
    if (label.compare(QLatin1String("cancel"), Qt::CaseInsensitive) == 0)
        return CANCEL;
    return OK;
}

QString Alert::closeLabel()
{
    return QStringLiteral("OK");
}

QList<DialogPresenter::Button> Alert::buttonsFor(unsigned flags)
{
    QList<DialogPresenter::Button> buttons;
    // The order of these tests is the order of the buttons. Flags 10 (YES 2 + NO 8) give "Yes"
    // then "No", without a close button.
    if (flags == 0 || (flags & OK))
        buttons.append({closeLabel(), OK});
    if (flags & YES)
        buttons.append({QStringLiteral("Yes"), YES});
    if (flags & NO)
        buttons.append({QStringLiteral("No"), NO});
    if (flags & CANCEL)
        buttons.append({QStringLiteral("Cancel"), CANCEL});
    // Reached when flags are not 0 but hold none of the four bits, such as 16.
    if (buttons.isEmpty())
        buttons.append({closeLabel(), OK});
    return buttons;
}

void Alert::show(const QString &text, const QString &title, unsigned flags, QObject *parent,
                 std::function<void(unsigned answer)> closeHandler)
{
    Q_UNUSED(title)
    Q_UNUSED(parent)
    DialogPresenter::Dialog dialog = message(text);
    // Replaces the single close button that message() has already put in.
    dialog.buttons = buttonsFor(flags);
    DialogPresenter::show(dialog, std::move(closeHandler));
}

DialogPresenter::Dialog Alert::message(const QString &text)
{
    DialogPresenter::Dialog dialog;
    dialog.text = DialogPresenter::displayText(text);
    dialog.kind = QStringLiteral("information");
    dialog.buttons = buttonsFor(0);
    return dialog;
}

DialogPresenter::Dialog Alert::confirmation(const QString &text, const QString &actionLabel)
{
    DialogPresenter::Dialog dialog;
    dialog.text = DialogPresenter::displayText(text);
    dialog.kind = QStringLiteral("information");
    // "Cancel" answers NO (8) here, not CANCEL (1), so a close handler has to test for YES or NO.
    dialog.buttons = {{actionLabel, YES}, {QStringLiteral("Cancel"), NO}};
    dialog.defaultAnswer = NO;
    return dialog;
}

void Alert::confirm(const QString &text, const QString &actionLabel,
                    std::function<void(unsigned answer)> closeHandler)
{
    DialogPresenter::show(confirmation(text, actionLabel), std::move(closeHandler));
}
