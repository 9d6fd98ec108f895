/*
 * Shows a message in a frameless dialog that its user can close only with a button. A press goes
 * through connectButton() to answer(), which tells the listeners, starts the skin's closing
 * transition and calls done() when that has finished; Escape is swallowed throughout. center()
 * works from the heading and button bar as they are at the call, so changes to them belong before
 * it.
 */
#include "shell/ErrorPopup.h"

#include "shell/Alert.h"
#include "shell/Guard.h"
#include "shell/skins/VXAlertSkin.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int FRAME_MARGIN = 10;
constexpr int BOTTOM_MARGIN = 20;
constexpr int SPACING = 6;
constexpr int UNMEASURED_BAR_HEIGHT = 30;
} // namespace

ErrorPopup::ErrorPopup(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_skin(new VXAlertSkin(this))
    , m_heading(new QLabel(INITIAL_HEADING, m_skin))
    , m_text(new QPlainTextEdit(m_skin))
    , m_buttonBar(new QWidget(m_skin))
    , m_closeButton(new QPushButton(Alert::closeLabel(), m_buttonBar))
{
    setObjectName(QStringLiteral("ErrorPopup"));
    m_heading->setObjectName(QStringLiteral("errorCountLabel"));
    m_text->setObjectName(QStringLiteral("text"));
    m_buttonBar->setObjectName(QStringLiteral("buttonBar"));
    m_closeButton->setObjectName(QStringLiteral("closeButton"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_skin);

    auto *column = new QVBoxLayout(m_skin);
    column->setContentsMargins(FRAME_MARGIN, FRAME_MARGIN, FRAME_MARGIN, BOTTOM_MARGIN);
    column->setSpacing(SPACING);
    QFont headingFont = m_heading->font();
    headingFont.setBold(true);
    m_heading->setFont(headingFont);
    m_heading->setAlignment(Qt::AlignCenter);
    column->addWidget(m_heading);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_text, 1, Qt::AlignHCenter);
    column->addWidget(m_buttonBar);

    auto *row = new QHBoxLayout(m_buttonBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(m_closeButton);
    row->addStretch();
    m_closeButton->setDefault(true);
    connectButton(m_closeButton, Alert::OK);
}

// EncryptionUtility raises this message when decryption fails its padding check, as it usually
// does under a wrong key, so INCORRECT_PASSWORD is shown in its place. The match ignores case and
// may sit anywhere in a longer text.
QString ErrorPopup::displayText(const QString &text)
{
    if (text.contains(QLatin1String("given final block not properly padded"), Qt::CaseInsensitive))
        return INCORRECT_PASSWORD;
    return text;
}

void ErrorPopup::setText(const QString &text)
{
    if (text.isNull())
        return;
    m_text->setPlainText(displayText(text));
}

// Bypasses displayText(), so a padding message appears word for word. Null keeps the present text,
// while an empty text clears it.
void ErrorPopup::setShownText(const QString &text)
{
    if (text.isNull())
        return;
    m_text->setPlainText(text);
}

QString ErrorPopup::text() const
{
    return m_text->toPlainText();
}

// With "explicit" only the breaks in the text itself end a line; any other value also wraps at the
// widget's width.
void ErrorPopup::setLineBreak(const QString &lineBreak)
{
    m_text->setLineWrapMode(lineBreak == QLatin1String("explicit") ? QPlainTextEdit::NoWrap
                                                                   : QPlainTextEdit::WidgetWidth);
}

void ErrorPopup::setErrorType(const QString &kind)
{
    const bool information = kind == QLatin1String("information");
    m_heading->setText(information ? QString() : INITIAL_HEADING);
    m_heading->setHidden(information);
}

void ErrorPopup::center()
{
    QSize size(300, 300);
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen && !screen->geometry().isEmpty())
        size = screen->geometry().size() / 2;
    setFixedSize(size);

    // A bar that is not on screen yet may have no laid-out height, so a fixed estimate stands in.
    const int barHeight = m_buttonBar->isVisible() ? m_buttonBar->height() : UNMEASURED_BAR_HEIGHT;
    const int headingHeight = m_heading->isHidden() ? 0 : m_heading->sizeHint().height() + SPACING;
    const int frame = 2 * m_skin->frameWidth();
    // On a 1920 by 1080 screen the dialog is 960 by 540. With the heading hidden and the bar
    // unmeasured, the text gets 540 - 10 - 6 - 30 - 20 = 474 less the skin's frame, and a width of
    // 864.
    const int textHeight = size.height() - frame - FRAME_MARGIN - headingHeight - SPACING
        - barHeight - BOTTOM_MARGIN;
    m_text->setFixedSize(size.width() * 9 / 10, qMax(textHeight, 0));
}

QPushButton *ErrorPopup::addButton(const QString &label)
{
    return addAnswerButton(label, Alert::answerForLabel(label));
}

QPushButton *ErrorPopup::addAnswerButton(const QString &label, unsigned answer)
{
    auto *button = new QPushButton(label, m_buttonBar);
    auto *row = static_cast<QHBoxLayout *>(m_buttonBar->layout());
    // The last item is the trailing stretch, and inserting before it keeps the buttons centred:
    // the first added button finds stretch, close button, stretch and goes in at index 2.
    row->insertWidget(row->count() - 1, button);
    connectButton(button, answer);
    return button;
}

void ErrorPopup::removeCloseButton()
{
    if (!m_closeButton)
        return;
    m_buttonBar->layout()->removeWidget(m_closeButton);
    delete m_closeButton;
    // showEvent() and a repeated call here test this pointer, so it must not outlive the button.
    m_closeButton = nullptr;
}

void ErrorPopup::addCloseListener(std::function<void(const AlertNotification &)> listener)
{
    m_closeListeners.append(std::move(listener));
}

void ErrorPopup::connectButton(QPushButton *button, unsigned detail)
{
    connect(button, &QPushButton::clicked, this, [this, detail] { answer(detail); });
}

void ErrorPopup::answer(unsigned detail)
{
    // A second press while the dialog fades out must not answer again.
    if (m_answered)
        return;
    m_answered = true;
    const AlertNotification notification{QStringLiteral("alert"), detail};
    // Listeners hear the answer in the order they were added, before the dialog starts to close.
    for (const auto &listener : std::as_const(m_closeListeners))
        runGuarded([&] { listener(notification); });
    // Connected before the state changes, so that a transition ending at once is not missed.
    connect(m_skin, &VXAlertSkin::transitionFinished, this, [this] { done(Accepted); });
    m_skin->setCurrentState(m_skin->currentState() == VXAlertSkin::DISABLED
                                ? VXAlertSkin::DISABLED_AND_CLOSED
                                : VXAlertSkin::CLOSED);
}

void ErrorPopup::reject()
{
    // Escape does not close the dialog: only its buttons do.
}

void ErrorPopup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QPushButton *first = m_closeButton ? m_closeButton : m_buttonBar->findChild<QPushButton *>();
    if (first)
        first->setFocus(Qt::OtherFocusReason);
}

void ErrorPopup::closeEvent(QCloseEvent *event)
{
    // Until a button has been pressed and the skin is no longer visible, a close request from the
    // window system is dropped, so the listeners cannot be skipped.
    if (!m_answered || m_skin->isVisible())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void ErrorPopup::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // After an answer the skin is heading for a closed state, which NORMAL or DISABLED would
    // replace.
    if (event->type() == QEvent::EnabledChange && !m_answered)
        m_skin->setCurrentState(isEnabled() ? VXAlertSkin::NORMAL : VXAlertSkin::DISABLED);
}
