/*
 * Shows a message with answer buttons, sizes itself to the text and tells its listeners which
 * answer was taken. Setters fill the text, heading and wrap mode but do not resize, so center
 * belongs after them, and placeOver after center because it works with the finished frame. A
 * button press, Escape and the window's close button all end in answer, which accepts one answer,
 * calls the listeners and starts the skin's closing transition; the dialog is finished when that
 * transition ends.
 */
#include "window/ErrorPopup.h"

#include "base/Alert.h"
#include "base/Guard.h"
#include "window/skins/VXAlertSkin.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {
constexpr int FRAME_MARGIN = 10;
constexpr int BOTTOM_MARGIN = 20;
constexpr int SPACING = 6;
constexpr int UNMEASURED_BAR_HEIGHT = 30;
constexpr int NO_SCREEN_SIZE = 300;
// Dialog width bounds in device-independent pixels: narrow enough to read a sentence at a
// glance, wide enough for the buttons.
constexpr int MIN_WIDTH = 280;
constexpr int MAX_WIDTH = 560;
constexpr int MIN_TEXT_LINES = 2;
// The dynamic property under which each button carries its answer.
const char *const ANSWER_PROPERTY = "answer";
} // namespace

ErrorPopup::ErrorPopup(QWidget *parent)
    : QDialog(parent, Qt::Dialog)
    , m_skin(new VXAlertSkin(this))
    , m_heading(new QLabel(INITIAL_HEADING, m_skin))
    , m_text(new QPlainTextEdit(m_skin))
    , m_buttonBar(new QWidget(m_skin))
    , m_closeButton(new QPushButton(Alert::closeLabel(), m_buttonBar))
{
    setObjectName(QStringLiteral("ErrorPopup"));
    // A normal framed window that the user can move; the title line names the program, never
    // the caller's title (which is not displayed).
    setWindowTitle(QGuiApplication::applicationDisplayName());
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
    // Enter belongs to the dialog's default button, never to the text.
    m_text->setTabChangesFocus(true);
    column->addWidget(m_text, 1);
    column->addWidget(m_buttonBar);

    auto *row = new QHBoxLayout(m_buttonBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(m_closeButton);
    row->addStretch();
    m_closeButton->setDefault(true);
    connectButton(m_closeButton, Alert::OK);
}

QString ErrorPopup::displayText(const QString &text)
{
    return DialogPresenter::displayText(text);
}

// A null string leaves the present text alone, while an empty one clears it. The text goes through
// displayText first; setShownText puts it in unchanged.
void ErrorPopup::setText(const QString &text)
{
    if (text.isNull())
        return;
    m_text->setPlainText(displayText(text));
}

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

void ErrorPopup::setLineBreak(const QString &lineBreak)
{
    // textSize reads this mode back to choose how it measures, so it must be set before center.
    m_text->setLineWrapMode(lineBreak == QLatin1String("explicit") ? QPlainTextEdit::NoWrap
                                                                   : QPlainTextEdit::WidgetWidth);
}

void ErrorPopup::setErrorType(const QString &kind)
{
    const bool information = kind == QLatin1String("information");
    m_heading->setText(information ? QString() : INITIAL_HEADING);
    // Hidden as well as emptied, because center reserves no height for a hidden heading.
    m_heading->setHidden(information);
}

QRect ErrorPopup::availableArea() const
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen || screen->availableGeometry().isEmpty())
        return QRect(0, 0, NO_SCREEN_SIZE, NO_SCREEN_SIZE);
    return screen->availableGeometry();
}

int ErrorPopup::widthBound(const QRect &area) const
{
    // Never wider than the window it opens over: a dialog that sticks out of a narrow window
    // hides what it is about; long texts scroll inside instead.
    int bound = qMin(area.width() * 9 / 10, MAX_WIDTH);
    if (const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
        window && window->isVisible())
        bound = qMin(bound, window->width());
    // On a screen 1920 wide, nine tenths is 1728, so MAX_WIDTH gives 560. A visible parent window
    // 400 wide lowers that to 400; one 200 wide ends at the minimum of 280.
    return qMax(MIN_WIDTH, bound);
}

QSize ErrorPopup::textSize(int maxWidth) const
{
    const QFontMetrics metrics(m_text->font());
    const QString text = m_text->toPlainText();
    // The text area's frame, document margin and a vertical scroll bar's width.
    const int padding = 2 * m_text->frameWidth()
        + 2 * int(m_text->document()->documentMargin())
        + m_text->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int width = 0;
    int height = 0;
    if (m_text->lineWrapMode() == QPlainTextEdit::NoWrap) {
        // Without wrapping each line break starts a row, and the longest row sets the width. An
        // empty text still splits into one empty line, so the height is never zero rows.
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString &line : lines)
            width = qMax(width, metrics.horizontalAdvance(line));
        height = int(lines.size()) * metrics.lineSpacing();
    } else {
        // The rectangle is made far taller than needed so that only its width shapes the wrapping.
        // The padding comes off first, and the floor of 1 keeps the width positive when little
        // room is left.
        const QRect bounds = metrics.boundingRect(QRect(0, 0, qMax(maxWidth - padding, 1), 1 << 20),
                                                  Qt::TextWordWrap, text);
        width = bounds.width();
        height = bounds.height();
    }
    // Only the width is capped here; center limits the height and the text area scrolls the rest.
    return QSize(qMin(width + padding, maxWidth), height + padding);
}

void ErrorPopup::center()
{
    // Sized to its text, between a readable minimum and most of the screen's free area, so that
    // the buttons stay on screen whatever the text and the scaling.
    const QRect area = availableArea();
    const int maxWidth = widthBound(area);
    const int maxHeight = area.height() * 8 / 10;
    const int frame = 2 * m_skin->frameWidth();
    const QSize text = textSize(maxWidth - frame - 2 * FRAME_MARGIN);
    const int headingHeight = m_heading->isHidden() ? 0 : m_heading->sizeHint().height() + SPACING;
    const int barHeight = qMax(m_buttonBar->sizeHint().height(), UNMEASURED_BAR_HEIGHT);
    // Everything in the height that is not text. With a frame of 2, a heading of 16 plus its
    // spacing and a bar of 30, this is 2 + 10 + 22 + 6 + 30 + 20 = 90. On an area 1000 high, 800
    // may be used, which leaves at most 710 for the text.
    const int chrome = frame + FRAME_MARGIN + headingHeight + SPACING + barHeight + BOTTOM_MARGIN;
    const int textHeight = qBound(metricsLines(MIN_TEXT_LINES), text.height(),
                                  qMax(maxHeight - chrome, metricsLines(1)));
    const int width = qMin(qMax(text.width() + frame + 2 * FRAME_MARGIN, MIN_WIDTH),
                           qMin(area.width(), maxWidth));
    resize(width, qMin(textHeight + chrome, area.height()));
}

// The height of the text area for that many lines, including its frame and document margin, so
// that it can be compared with the height from textSize.
int ErrorPopup::metricsLines(int lines) const
{
    return lines * QFontMetrics(m_text->font()).lineSpacing()
        + 2 * m_text->frameWidth() + 2 * int(m_text->document()->documentMargin());
}

void ErrorPopup::placeOver(const QPoint &middle)
{
    // Over the given point, but never beyond the screen's free area.
    const QRect area = availableArea();
    QRect frame = frameGeometry();
    frame.moveCenter(middle);
    // The right edge of a QRect is inclusive, hence the + 1: in an area from 0 to 1919 a frame 560
    // wide can start at 1360 at most. A frame larger than the area is held at its left or top
    // edge.
    frame.moveLeft(qBound(area.left(), frame.left(), qMax(area.left(), area.right() - frame.width() + 1)));
    frame.moveTop(qBound(area.top(), frame.top(), qMax(area.top(), area.bottom() - frame.height() + 1)));
    move(frame.topLeft());
}

QPushButton *ErrorPopup::addButton(const QString &label)
{
    return addAnswerButton(label, Alert::answerForLabel(label));
}

QPushButton *ErrorPopup::addAnswerButton(const QString &label, unsigned answer)
{
    auto *button = new QPushButton(label, m_buttonBar);
    auto *row = static_cast<QHBoxLayout *>(m_buttonBar->layout());
    // The last entry of the row is the trailing stretch. Inserting just before it keeps the
    // buttons centred and in the order in which they were added.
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
    // The null pointer makes defaultButton look for another button and lets a second call return
    // at once.
    m_closeButton = nullptr;
}

void ErrorPopup::addCloseListener(std::function<void(const AlertNotification &)> listener)
{
    m_closeListeners.append(std::move(listener));
}

void ErrorPopup::connectButton(QPushButton *button, unsigned detail)
{
    // The click handler has its own copy of the answer; the property lets escapeAnswer and
    // defaultButton find a button by it.
    button->setProperty(ANSWER_PROPERTY, detail);
    connect(button, &QPushButton::clicked, this, [this, detail] { answer(detail); });
}

void ErrorPopup::answer(unsigned detail)
{
    // A second press while the dialog fades out must not answer again.
    if (m_answered)
        return;
    // Set before the listeners run, so that a listener which causes another press or close cannot
    // start a second answer.
    m_answered = true;
    const AlertNotification notification{QStringLiteral("alert"), detail};
    for (const auto &listener : std::as_const(m_closeListeners))
        runGuarded([&] { listener(notification); });
    // Connected before the state changes, so a transition that ends at once is not missed. The
    // dialog result is Accepted for each answer, so callers learn the choice from the listeners.
    connect(m_skin, &VXAlertSkin::transitionFinished, this, [this] { done(Accepted); });
    m_skin->setCurrentState(m_skin->currentState() == VXAlertSkin::DISABLED
                                ? VXAlertSkin::DISABLED_AND_CLOSED
                                : VXAlertSkin::CLOSED);
}

unsigned ErrorPopup::escapeAnswer() const
{
    // Escape (and the window's close button) takes the way out that commits to nothing.
    const QList<QPushButton *> buttons = m_buttonBar->findChildren<QPushButton *>();
    // Cancel is sought among all buttons before No: Yes, No and Cancel give CANCEL, Yes and No
    // give NO. With neither present the answer is OK, whether or not there is such a button.
    for (const unsigned wanted : {Alert::CANCEL, Alert::NO}) {
        for (QPushButton *button : buttons)
            if (button->property(ANSWER_PROPERTY).toUInt() == wanted)
                return wanted;
    }
    return Alert::OK;
}

QPushButton *ErrorPopup::defaultButton() const
{
    // Zero means that no default was asked for. A wanted answer without a matching button falls
    // through to the close button, then to the first button in the row; stretches have no widget
    // and are passed over.
    if (m_defaultAnswer != 0) {
        for (QPushButton *button : m_buttonBar->findChildren<QPushButton *>())
            if (button->property(ANSWER_PROPERTY).toUInt() == m_defaultAnswer)
                return button;
    }
    if (m_closeButton)
        return m_closeButton;
    auto *row = m_buttonBar->layout();
    for (int i = 0; i < row->count(); ++i)
        if (auto *button = qobject_cast<QPushButton *>(row->itemAt(i)->widget()))
            return button;
    return nullptr;
}

// QDialog calls this on Escape. Going through answer tells the listeners and plays the closing
// transition instead of hiding the dialog at once.
void ErrorPopup::reject()
{
    answer(escapeAnswer());
}

void ErrorPopup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Chosen when the dialog is shown, because buttons may have been added or removed since
    // construction.
    if (QPushButton *first = defaultButton()) {
        first->setDefault(true);
        first->setFocus(Qt::OtherFocusReason);
    }
    // The dialog takes the keyboard at once, even when it is the first window to appear and
    // the main window has not been activated yet.
    activateWindow();
}

void ErrorPopup::closeEvent(QCloseEvent *event)
{
    // The window closes directly only after an answer and once the skin is no longer visible.
    // Otherwise the request is refused and, if still unanswered, becomes the Escape answer.
    if (m_answered && !m_skin->isVisible()) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    if (!m_answered)
        answer(escapeAnswer());
}

void ErrorPopup::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // After an answer the skin is in a closing state, which NORMAL or DISABLED would overwrite.
    if (event->type() == QEvent::EnabledChange && !m_answered)
        m_skin->setCurrentState(isEnabled() ? VXAlertSkin::NORMAL : VXAlertSkin::DISABLED);
}
