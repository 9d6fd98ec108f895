#pragma once

#include "base/DialogPresenter.h"
#include "headless/CommandLine.h"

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

    // The answer the policy gives to the dialog.
    static unsigned answerFor(CommandLine::Answer policy, const Dialog &dialog);

private:
    CommandLine::Answer m_policy;
    QTextStream &m_err;
};
