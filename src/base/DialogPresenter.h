#pragma once

#include <QList>
#include <QString>

#include <functional>

// The one place through which every dialog of the client is shown and answered. The window
// build shows real Qt dialogs; the headless front end prints them and answers by its policy;
// tests record them and answer them later. Showing never blocks: the code that opened a dialog
// continues at once and the answer arrives later through the handler.
class DialogPresenter
{
public:
    // One button of a dialog: its caption and the answer value it delivers (Alert::OK, ...).
    struct Button
    {
        QString label;
        unsigned answer = 0;
    };

    // What a dialog shows. `text` is exactly the text the user sees.
    struct Dialog
    {
        QString text;
        QString kind;      // "" (heading shown), "friendly" (heading shown), "information" (no heading)
        QString lineBreak; // "" (wrapped at the width) or "explicit" (breaks at line feeds only)
        QList<Button> buttons; // left to right, never empty
        bool broadcast = false; // a message the server broadcast (headless: "message: TEXT")
        // The answer of the button that Enter presses; 0 for the first button. A question
        // whose Yes cannot be undone makes its safe answer the default.
        unsigned defaultAnswer = 0;
        // A richer view the window may show instead of the plain dialog, with the same text
        // and answer: "about" (the program's name, icon and version beside the text) or "log"
        // (the client log, with times, to read, copy and save). Other front ends ignore it.
        // "save end": what the end of a save tells (complete, or the files not saved), which
        // the Backup tab says as well; the window opens no dialog over the tab while the user
        // has it in front.
        QString view;

        bool hasButton(unsigned answer) const;
        QStringList buttonLabels() const;
    };

    // Called once, with the answer value of the pressed button.
    using AnswerHandler = std::function<void(unsigned answer)>;

    virtual ~DialogPresenter() = default;

    // Shows the dialog and returns at once. `answered` may be called at any later time, at most
    // once. Callers use show() below, never this directly.
    virtual void present(const Dialog &dialog, AnswerHandler answered) = 0;

    // Shows a dialog through the current presenter. The handler runs inside the handler guard,
    // at most once, and never before this returns (an answer given at once is delivered on the
    // next turn of the event loop).
    static void show(const Dialog &dialog, AnswerHandler answered = {});

    // The process-wide presenter: the one set with setInstance, else the window presenter, else
    // one that only writes the text to the client log.
    static DialogPresenter &instance();
    // Replaces the process-wide presenter (not owned); null restores the window presenter.
    static void setInstance(DialogPresenter *presenter);
    // The presenter of the window build (not owned), installed by the application shell.
    static void setWindowPresenter(DialogPresenter *presenter);

    static inline const QString INCORRECT_PASSWORD = QStringLiteral("The provided password is incorrect.");
    // The text shown for a server or error text: a cipher's padding failure means a wrong
    // password.
    static QString displayText(const QString &text);
};
