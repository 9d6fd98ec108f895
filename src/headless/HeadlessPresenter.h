#pragma once

#include "base/DialogPresenter.h"
#include "headless/CommandLine.h"

#include <QSet>
#include <QTextStream>

// Shows dialogs without a window: each one is printed as "dialog: TEXT" on the error stream and
// answered at once by the policy of --answer. A message is answered with its one button; a
// question with the policy's button (yes: Yes, else OK; no: No, else Cancel; cancel: Cancel,
// else No), or with its first button when it has none of those.
class HeadlessPresenter : public DialogPresenter
{
public:
    HeadlessPresenter(CommandLine::Answer policy, QTextStream &err);

    void present(const Dialog &dialog, AnswerHandler answered) override;
    // Whether a dialog with this text has been printed.
    bool hasShown(const QString &text) const { return m_shown.contains(text); }

    // The answer the policy gives to the dialog.
    static unsigned answerFor(CommandLine::Answer policy, const Dialog &dialog);

    // Prints a text meant for a person: its first line after the prefix ("dialog: ",
    // "vxbackup: "), each further line of it below, indented as far, so that a text of several
    // lines reads as several lines and not as one with escaped line feeds. Control characters
    // are escaped, and no line of a server's text can start where a prefix stands.
    static void printText(QTextStream &stream, const QString &prefix, const QString &text);

private:
    CommandLine::Answer m_policy;
    QTextStream &m_err;
    QSet<QString> m_shown;
};
