/*
 * Turns each present() into an entry of one list instead of a window, and runs no handler until
 * the test calls answer(). An entry's index is its place in the order shown, and the counts and
 * texts are worked out from the same list on each call.
 */
#include "RecordingPresenter.h"

RecordingPresenter::RecordingPresenter()
{
    DialogPresenter::setInstance(this);
}

RecordingPresenter::~RecordingPresenter()
{
    // A presenter installed after this one stays in place.
    if (&DialogPresenter::instance() == this)
        DialogPresenter::setInstance(nullptr);
}

void RecordingPresenter::present(const Dialog &dialog, AnswerHandler answered)
{
    m_shown.append({dialog, std::move(answered), false});
}

QStringList RecordingPresenter::texts() const
{
    QStringList texts;
    for (const Shown &shown : m_shown)
        texts.append(shown.dialog.text);
    return texts;
}

int RecordingPresenter::countStartingWith(const QString &prefix) const
{
    int count = 0;
    for (const Shown &shown : m_shown)
        count += shown.dialog.text.startsWith(prefix) ? 1 : 0;
    return count;
}

int RecordingPresenter::openCount() const
{
    int open = 0;
    for (const Shown &shown : m_shown)
        open += shown.isAnswered ? 0 : 1;
    return open;
}

bool RecordingPresenter::answer(int index, unsigned answer)
{
    // Also covers answerLast() on an empty list, which passes -1.
    if (index < 0 || index >= m_shown.size())
        return false;
    Shown &shown = m_shown[index];
    if (shown.isAnswered || !shown.dialog.hasButton(answer))
        return false;
    // Set before the handler runs, so a handler that answers the same dialog again gets false, and
    // `shown` is not used after the list may have grown.
    shown.isAnswered = true;
    // Copied first: the handler may show another dialog, which grows the list.
    const AnswerHandler handler = shown.handler;
    if (handler)
        handler(answer);
    return true;
}
