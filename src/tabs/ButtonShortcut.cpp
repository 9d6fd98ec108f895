/*
 * Binds a key sequence to a button's click and names the key in its tooltip.
 */
#include "tabs/ButtonShortcut.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>

void addShortcut(QWidget *scope, QAbstractButton *button, const QString &keys, const QString &help)
{
    auto *shortcut = new QShortcut(QKeySequence(keys), scope);
    shortcut->setContext(Qt::WindowShortcut);
    QPointer<QAbstractButton> target(button);
    QObject::connect(shortcut, &QShortcut::activated, button, [target] {
        // A hidden button ignores its key too, as "Retry now" does outside an outage.
        // animateClick() shows the press and emits clicked().
        if (target && target->isEnabled() && target->isVisible())
            target->animateClick();
    });
    button->setToolTip(help + QStringLiteral(" (") + QKeySequence(keys).toString(QKeySequence::NativeText)
                       + QLatin1Char(')'));
}
