#pragma once

#include "base/DialogPresenter.h"

#include <QList>
#include <QStringList>

// A dialog presenter for tests: keeps every dialog shown (text, kind, line breaking, buttons)
// and lets the test answer one later, as a user pressing one of its buttons would. It installs
// itself as the process-wide presenter for its lifetime and restores the window presenter when
// it goes.
class RecordingPresenter : public DialogPresenter
{
public:
    RecordingPresenter();
    ~RecordingPresenter() override;

    void present(const Dialog &dialog, AnswerHandler answered) override;

    int count() const { return int(m_shown.size()); }
    const Dialog &dialog(int index) const { return m_shown.at(index).dialog; }
    const Dialog &last() const { return m_shown.constLast().dialog; }
    QStringList texts() const;
    // How many dialogs shown so far have a text that begins with PREFIX.
    int countStartingWith(const QString &prefix) const;
    // Dialogs shown and not answered yet.
    int openCount() const;
    bool isOpen(int index) const { return !m_shown.at(index).isAnswered; }

    // Presses the button of dialog `index` that gives `answer`. False, and nothing happens,
    // when that dialog has no such button or was answered before.
    bool answer(int index, unsigned answer);
    bool answerLast(unsigned answer) { return this->answer(count() - 1, answer); }

    void clear() { m_shown.clear(); }

private:
    struct Shown
    {
        Dialog dialog;
        AnswerHandler handler;
        bool isAnswered = false;
    };
    QList<Shown> m_shown;
};
