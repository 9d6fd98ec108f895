#pragma once

#include "base/DialogPresenter.h"

#include <QList>
#include <QString>

#include <functional>

class QObject;

// The message and confirmation dialog. The answer values double as the bit flags that ask for
// buttons.
class Alert
{
public:
    static constexpr unsigned CANCEL = 1;
    static constexpr unsigned YES = 2;
    static constexpr unsigned OK = 4;
    static constexpr unsigned NO = 8;

    // Opens a message (flags 0 or OK) or a question and returns at once; `closeHandler` later
    // receives the answer value of the pressed button. `title` is not displayed (the dialog has
    // no title line) and `parent` does not change where the dialog opens.
    static void show(const QString &text, const QString &title = {}, unsigned flags = 0,
                     QObject *parent = nullptr,
                     std::function<void(unsigned answer)> closeHandler = {});
    // The message show() opens for `text` with its close button.
    static DialogPresenter::Dialog message(const QString &text);

    // A question whose Yes cannot be undone: a button named for what it does (answering YES)
    // and "Cancel" (answering NO), which Enter and Escape press. confirm() shows it.
    static DialogPresenter::Dialog confirmation(const QString &text, const QString &actionLabel);
    static void confirm(const QString &text, const QString &actionLabel,
                        std::function<void(unsigned answer)> closeHandler);

    // The buttons asked for by `flags`: the close button when the flags are 0 or hold OK, then
    // "Yes", "No" and "Cancel" as asked. Flags that ask for no known button get the close button,
    // so that every dialog can be answered.
    static QList<DialogPresenter::Button> buttonsFor(unsigned flags);

    // The answer a button delivers by its label, ignoring case: "yes" YES, "no" NO, "cancel"
    // CANCEL; "ok" and any other label OK.
    static unsigned answerForLabel(const QString &label);

    // Caption of the close button, which answers OK.
    static QString closeLabel();
};
