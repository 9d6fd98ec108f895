#pragma once

#include "base/DialogPresenter.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class VXAlertSkin;

// The close notification a dialog raises when one of its buttons is pressed.
struct AlertNotification
{
    QString type = QStringLiteral("alert");
    unsigned detail = 0; // the answer value of the button (Alert::OK, ...)
};

// The error and message dialog: a heading (`errorCountLabel`), a scrollable, selectable text
// area (`text`), and a row of buttons (`buttonBar`) that first holds only `closeButton`, the
// default button, which answers OK. Drawn in a VXAlertSkin frame inside a normal, movable
// window. Pressing a button raises the close notification once and then closes the dialog;
// Enter presses the default button, and Escape or the window's close button answers as the
// button that commits to nothing would (escapeAnswer()).
class ErrorPopup : public QDialog
{
    Q_OBJECT

public:
    static inline const QString INITIAL_HEADING = QStringLiteral("Error");
    static inline const QString INCORRECT_PASSWORD = DialogPresenter::INCORRECT_PASSWORD;

    explicit ErrorPopup(QWidget *parent = nullptr);

    // The text shown for `text`: a cipher's padding failure means a wrong password.
    static QString displayText(const QString &text);

    // Shows displayText(text); a null text changes nothing.
    void setText(const QString &text);
    // Shows the text as it stands (a presenter's texts are display texts already, and the
    // client log view must show the log unchanged); a null text changes nothing.
    void setShownText(const QString &text);
    QString text() const;
    // "explicit": lines break only at line feeds; anything else wraps at the width.
    void setLineBreak(const QString &lineBreak);
    // "information" empties the heading; "friendly" and no kind keep its initial text.
    void setErrorType(const QString &kind);
    // Sizes the dialog to its text, within the screen's free area (300 by 300 without a screen):
    // a short message gives a small dialog, a long text a scrollable one that still fits.
    void center();
    // Moves the dialog's frame so that its middle is at `middle`, kept inside the screen.
    void placeOver(const QPoint &middle);
    // The button Enter presses: the one answering the default answer when one was set, else
    // the close button, else the first one.
    QPushButton *defaultButton() const;
    void setDefaultAnswer(unsigned answer) { m_defaultAnswer = answer; }
    // What Escape and the window's close button answer: Cancel, else No, else OK.
    unsigned escapeAnswer() const;
    // Adds a button after the others; its answer follows from its label (Alert::answerForLabel).
    QPushButton *addButton(const QString &label);
    // Adds a button that answers `answer`.
    QPushButton *addAnswerButton(const QString &label, unsigned answer);
    // Takes the close button out of the button bar.
    void removeCloseButton();

    // Listeners of the close notification, called in the order they were added.
    void addCloseListener(std::function<void(const AlertNotification &)> listener);

    QPlainTextEdit *textArea() const { return m_text; }
    QLabel *errorCountLabel() const { return m_heading; }
    QWidget *buttonBar() const { return m_buttonBar; }
    QPushButton *closeButton() const { return m_closeButton; }
    VXAlertSkin *skin() const { return m_skin; }
    bool isAnswered() const { return m_answered; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void answer(unsigned detail);
    QRect availableArea() const;
    // The widest the dialog may be in this free area.
    int widthBound(const QRect &area) const;
    // The text's size in the text area when at most `maxWidth` wide.
    QSize textSize(int maxWidth) const;
    // The text area's height for this many lines.
    int metricsLines(int lines) const;
    void connectButton(QPushButton *button, unsigned detail);

    VXAlertSkin *m_skin = nullptr;
    QLabel *m_heading = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QWidget *m_buttonBar = nullptr;
    QPushButton *m_closeButton = nullptr;
    QList<std::function<void(const AlertNotification &)>> m_closeListeners;
    bool m_answered = false;
    unsigned m_defaultAnswer = 0;
};
