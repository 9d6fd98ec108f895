/*
 * Stands in for dialog windows: present() picks an answer from the policy, prints the text and
 * calls the handler before it returns, so the caller never waits for a person.
 */
#include "headless/HeadlessPresenter.h"

#include "base/EscapedText.h"

#include "base/Alert.h"

HeadlessPresenter::HeadlessPresenter(CommandLine::Answer policy, QTextStream &err)
    : m_policy(policy)
    , m_err(err)
{
}

// With policy No and the buttons Yes and Cancel, NO is not found, CANCEL is, and CANCEL is
// returned.
unsigned HeadlessPresenter::answerFor(CommandLine::Answer policy, const Dialog &dialog)
{
    if (dialog.buttons.isEmpty()) {
        return Alert::OK;
    }
    if (dialog.buttons.size() == 1) {
        return dialog.buttons.first().answer;
    }
    QList<unsigned> preferred;
    switch (policy) {
    case CommandLine::Answer::Yes:
        preferred = {Alert::YES, Alert::OK};
        break;
    case CommandLine::Answer::No:
        preferred = {Alert::NO, Alert::CANCEL};
        break;
    case CommandLine::Answer::Cancel:
        preferred = {Alert::CANCEL, Alert::NO};
        break;
    }
    for (const unsigned answer : preferred) {
        if (dialog.hasButton(answer)) {
            return answer;
        }
    }
    return dialog.buttons.first().answer;
}

void HeadlessPresenter::printText(QTextStream &stream, const QString &prefix, const QString &text)
{
    // "a\r\nb\n\n" prints as two lines, "a" and "b"; an empty text still prints one line with the
    // prefix alone.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (lines.endsWith(QLatin1Char('\n'))) {
        lines.chop(1);
    }
    const QString indent(prefix.size(), QLatin1Char(' '));
    bool first = true;
    for (const QString &line : lines.split(QLatin1Char('\n'))) {
        stream << (first ? prefix : indent) << EscapedText::oneLine(line) << '\n';
        first = false;
    }
}

void HeadlessPresenter::present(const Dialog &dialog, AnswerHandler answered)
{
    const unsigned answer = answerFor(m_policy, dialog);
    m_shown.insert(dialog.text);
    printText(m_err, dialog.broadcast ? QStringLiteral("message: ") : QStringLiteral("dialog: "),
              dialog.text);
    // A dialog with a single button leaves no choice to report, so only its text is printed.
    if (dialog.buttons.size() > 1) {
        for (const Button &button : dialog.buttons) {
            if (button.answer == answer) {
                m_err << "answer: " << EscapedText::oneLine(button.label) << '\n';
                break;
            }
        }
    }
    // Flushed before the handler runs, so the text is out whatever the handler does next.
    m_err.flush();
    if (answered) {
        answered(answer);
    }
}
