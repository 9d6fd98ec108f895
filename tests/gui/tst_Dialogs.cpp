/*
 * Drives the application's dialogs as real widgets and checks their text, size, keyboard handling
 * and the answers they deliver. A dialog opened through Alert, DialogPresenter or MainCanvas is
 * found again by scanning the top-level widgets, while its answer arrives in a list through a
 * callback. The window presenter is installed once, before the first test, and popups left open
 * are deleted after each test so that the next scan starts empty. Answers and state changes are
 * checked at once where they must be immediate, and with the QTRY macros where the event loop has
 * to run first.
 */
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "RecordingPresenter.h"
#include "base/Alert.h"
#include "base/AlertEventHelper.h"
#include "base/Log.h"
#include "tabs/VXBackupCaptureView.h"
#include "window/AboutDialog.h"
#include "window/ErrorPopup.h"
#include "window/LogViewDialog.h"
#include "window/MainCanvas.h"
#include "window/WindowPresenter.h"
#include "window/skins/VXAlertSkin.h"

namespace {

// The error dialogs now on screen, in no particular order.
QList<ErrorPopup *> openPopups()
{
    QList<ErrorPopup *> popups;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *popup = qobject_cast<ErrorPopup *>(widget);
        // An answered popup can still be visible while it fades out, so visibility alone would
        // also count dialogs that have already been dealt with.
        if (popup && popup->isVisible() && !popup->isAnswered())
            popups.append(popup);
    }
    return popups;
}

// The buttons of the dialog's button bar, left to right.
QList<QPushButton *> buttonsOf(ErrorPopup *popup)
{
    QList<QPushButton *> buttons;
    // Layout items without a widget, such as spacers, fail the cast and are skipped, so an index
    // into the result counts buttons and not layout positions.
    QLayout *row = popup->buttonBar()->layout();
    for (int i = 0; i < row->count(); ++i)
        if (auto *button = qobject_cast<QPushButton *>(row->itemAt(i)->widget()))
            buttons.append(button);
    return buttons;
}

QStringList labelsOf(ErrorPopup *popup)
{
    QStringList labels;
    for (QPushButton *button : buttonsOf(popup))
        labels.append(button->text());
    return labels;
}

// Shows a dialog through the real presenter and returns it.
// A question that cannot be undone instead of the flags' buttons when `confirmation` is set.
ErrorPopup *alertOnScreen(unsigned flags, QList<unsigned> *answers, bool confirmation = false)
{
    // The calls below hand back no widget, so the new dialog is found as the difference between
    // the popups open before and after. This works only because the presenter opens the dialog
    // before the call returns.
    const QList<ErrorPopup *> before = openPopups();
    // The handler keeps the bare pointer, so the caller's list has to outlive the dialog.
    const auto record = [answers](unsigned answer) { answers->append(answer); };
    if (confirmation)
        Alert::confirm(QStringLiteral("Drop every file?"), QStringLiteral("Drop All Files"), record);
    else
        Alert::show(QStringLiteral("Switch servers?"), QStringLiteral("title"), flags, nullptr, record);
    QList<ErrorPopup *> added = openPopups();
    added.removeIf([&](ErrorPopup *popup) { return before.contains(popup); });
    // Null when the call opened no popup or more than one; callers check for it before they use
    // the result.
    return added.size() == 1 ? added.constFirst() : nullptr;
}

// Answers immediately, from inside present(), as a scripted front end might.
class ImmediatePresenter : public DialogPresenter
{
public:
    // Takes over as the presenter for its own lifetime. The destructor sets null and does not put
    // the former presenter back, and initTestCase runs only once, so a test that relies on the
    // window presenter belongs before the tests that use this class.
    ImmediatePresenter() { setInstance(this); }
    ~ImmediatePresenter() override { setInstance(nullptr); }
    void present(const Dialog &dialog, AnswerHandler answered) override
    {
        // Answers twice, with the last button first: for YES | NO that is NO and then YES. The
        // test using this expects only the NO to arrive.
        answered(dialog.buttons.constLast().answer);
        answered(dialog.buttons.constFirst().answer);
    }
};

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    // The dialogs of the window build, without building the whole window.
    void initTestCase() { installWindowPresenter(); }

    // Runs after a failed test too. A failing QVERIFY returns from its test at once and may leave
    // a dialog open, which the next test would then pick up as its own through
    // openPopups().value(0).
    void cleanup()
    {
        for (ErrorPopup *popup : openPopups())
            delete popup;
    }

    void popupParts()
    {
        ErrorPopup popup;
        // The object names and the accessors have to lead to the same widgets, since other code
        // may look the parts up by either.
        QCOMPARE(popup.findChild<QPlainTextEdit *>(QStringLiteral("text")), popup.textArea());
        QCOMPARE(popup.findChild<QLabel *>(QStringLiteral("errorCountLabel")), popup.errorCountLabel());
        QCOMPARE(popup.findChild<QWidget *>(QStringLiteral("buttonBar")), popup.buttonBar());
        QCOMPARE(buttonsOf(&popup), QList<QPushButton *>{popup.closeButton()});
        QVERIFY(popup.closeButton()->isDefault());
        QCOMPARE(popup.errorCountLabel()->text(), ErrorPopup::INITIAL_HEADING);

        popup.setText(QStringLiteral("first"));
        // A null text leaves the one before it in place instead of blanking the dialog.
        popup.setText(QString());
        QCOMPARE(popup.text(), QStringLiteral("first"));
        QVERIFY(popup.textArea()->isReadOnly());
        QVERIFY(popup.textArea()->textInteractionFlags() & Qt::TextSelectableByMouse);

        // "explicit" means that only the text's own line feeds break lines; a null value brings
        // wrapping at the widget's width back.
        popup.setLineBreak(QStringLiteral("explicit"));
        QCOMPARE(popup.textArea()->lineWrapMode(), QPlainTextEdit::NoWrap);
        popup.setLineBreak(QString());
        QCOMPARE(popup.textArea()->lineWrapMode(), QPlainTextEdit::WidgetWidth);

        popup.show();
        // Focus arrives only once the event loop has handled the showing and activation of the
        // window, hence the retry.
        QTRY_VERIFY(popup.closeButton()->hasFocus());
    }

    void errorType_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("heading");
        QTest::newRow("none") << QString() << ErrorPopup::INITIAL_HEADING;
        QTest::newRow("friendly") << QStringLiteral("friendly") << ErrorPopup::INITIAL_HEADING;
        QTest::newRow("information") << QStringLiteral("information") << QString();
    }

    void errorType()
    {
        QFETCH(QString, kind);
        QFETCH(QString, heading);
        ErrorPopup popup;
        // Starts from another kind, whose heading is empty, so that the "none" and "friendly" rows
        // prove the heading is put back and not merely left as it was built.
        popup.setErrorType(QStringLiteral("information"));
        popup.setErrorType(kind);
        QCOMPARE(popup.errorCountLabel()->text(), heading);
    }

    // The phrase is recognised in any letter case and anywhere in the text, and the whole text is
    // then replaced, including what surrounds the phrase. The last row shares only its beginning
    // with the phrase and stays as it is.
    void paddingFailureText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("exact") << QStringLiteral("given final block not properly padded") << ErrorPopup::INCORRECT_PASSWORD;
        QTest::newRow("mixed case inside") << QStringLiteral("javax.crypto.BadPaddingException: Given FINAL block Not Properly padded.") << ErrorPopup::INCORRECT_PASSWORD;
        QTest::newRow("other text") << QStringLiteral("Given final block missing") << QStringLiteral("Given final block missing");
    }

    void paddingFailureText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        ErrorPopup popup;
        popup.setText(text);
        QCOMPARE(popup.text(), shown);

        ErrorPopup *alert = nullptr;
        // The same replacement has to happen on the way through Alert. The popup above was never
        // shown, so openPopups() finds only this dialog.
        Alert::show(text);
        QVERIFY((alert = openPopups().value(0)));
        QCOMPARE(alert->text(), shown);
    }

    // A server's text shows as it reads: no bidi override turns it around, nothing hides in it,
    // and its line feeds and tabs still lay it out.
    void serverTextsLoseWhatWouldDisguiseThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Only the override character is removed; the digits keep the order in which they are
        // stored, so "0010-555" comes out unchanged.
        QTest::newRow("bidi override")
            << QStringLiteral("Call ") + QChar(0x202e) + QStringLiteral("0010-555 now")
            << QStringLiteral("Call 0010-555 now");
        QTest::newRow("isolates and marks")
            << QString(QChar(0x2066)) + QStringLiteral("a") + QChar(0x2069) + QChar(0x200e)
                   + QChar(0x200f) + QChar(0x202a) + QChar(0x202c)
            << QStringLiteral("a");
        QTest::newRow("zero-width characters")
            << QStringLiteral("pay") + QChar(0x200b) + QStringLiteral("pal") + QChar(0x200c)
                   + QChar(0x200d) + QChar(0xfeff)
            << QStringLiteral("paypal");
        // The carriage return, escape, delete and U+0085 characters go, while the line feed and
        // tab stay. Only the escape character itself is dropped, so the printable "[2J" that
        // followed it remains in the text.
        QTest::newRow("control characters, line feeds and tabs kept")
            << QStringLiteral("one\r\n\ttwo\x1b[2J\x7f") + QChar(0x85)
            << QStringLiteral("one\n\ttwo[2J");
    }

    void serverTextsLoseWhatWouldDisguiseThem()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Alert::show(text);
        // value(0) gives null on an empty list where first() would assert, so a missing dialog
        // fails the check below instead of crashing the test.
        ErrorPopup *alert = openPopups().value(0);
        QVERIFY(alert);
        QCOMPARE(alert->text(), shown);
    }

    void sizedToItsTextWithinTheScreen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lineBreak");
        QTest::addColumn<bool>("scrolls");
        // The last column says whether the text is too long for a dialog that fits the screen. The
        // two long rows cover both ways of laying out: wrapped at the widget's width, and with
        // "explicit" line breaks only.
        QTest::newRow("one sentence") << QStringLiteral("Backup complete. 3 files saved.") << QString() << false;
        QTest::newRow("a paragraph") << QStringLiteral("The upload failed. ").repeated(20) << QString() << false;
        QTest::newRow("a long text") << QStringLiteral("The upload failed. ").repeated(3000) << QString() << true;
        QTest::newRow("a long log") << QStringLiteral("a long log line that is never wrapped ").repeated(40).append(QLatin1Char('\n')).repeated(400)
                                    << QStringLiteral("explicit") << true;
    }

    void sizedToItsTextWithinTheScreen()
    {
        QFETCH(QString, text);
        QFETCH(QString, lineBreak);
        QFETCH(bool, scrolls);
        MainCanvas::showErrorDialog(nullptr, text, QString(), lineBreak);
        ErrorPopup *popup = openPopups().value(0);
        QVERIFY(popup);
        // The frame and the final geometry are known only after the window has been exposed, so
        // measuring earlier could pass or fail by chance.
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        const QRect screen = popup->screen()->availableGeometry();
        // availableGeometry() leaves out space reserved for panels and task bars, and
        // frameGeometry() includes the title bar, so the whole dialog has to fit where the user
        // can reach it.
        QVERIFY2(screen.contains(popup->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(popup->x()).arg(popup->y()).arg(popup->width()).arg(popup->height())));
        // A short text gets a small dialog, not a screenful; a long one scrolls inside it.
        if (!scrolls) {
            QVERIFY(popup->width() < screen.width() * 3 / 4);
            // A scroll bar maximum of 0 means that the whole text is in view.
            QCOMPARE(popup->textArea()->verticalScrollBar()->maximum(), 0);
        } else {
            QVERIFY(popup->textArea()->verticalScrollBar()->maximum() > 0);
        }
        // The bar's own geometry is relative to its parent, so it is mapped to screen coordinates
        // first. However long the text is, the buttons have to stay on the screen, or the dialog
        // could not be answered by mouse.
        QWidget *bar = popup->buttonBar();
        QVERIFY(screen.contains(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size())));
        QVERIFY(!popup->windowFlags().testFlag(Qt::FramelessWindowHint));
    }

    // Enter gives OK or YES. Escape gives the mildest answer on offer: CANCEL if there is one,
    // else NO, else OK. For a question that cannot be undone both keys give NO, so a hasty key
    // press destroys nothing; the flags play no part in those rows. Both Key_Return and the
    // keypad's Key_Enter are covered.
    void enterAndEscape_data()
    {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<int>("key");
        QTest::addColumn<unsigned>("answer");
        QTest::addColumn<bool>("confirmation");
        QTest::newRow("message Enter") << 0u << int(Qt::Key_Return) << Alert::OK << false;
        QTest::newRow("message Escape") << 0u << int(Qt::Key_Escape) << Alert::OK << false;
        QTest::newRow("yes no Enter") << (Alert::YES | Alert::NO) << int(Qt::Key_Enter) << Alert::YES << false;
        QTest::newRow("yes no Escape") << (Alert::YES | Alert::NO) << int(Qt::Key_Escape) << Alert::NO << false;
        QTest::newRow("yes no cancel Escape") << (Alert::YES | Alert::NO | Alert::CANCEL) << int(Qt::Key_Escape) << Alert::CANCEL << false;
        QTest::newRow("ok cancel Enter") << (Alert::OK | Alert::CANCEL) << int(Qt::Key_Return) << Alert::OK << false;
        QTest::newRow("ok cancel Escape") << (Alert::OK | Alert::CANCEL) << int(Qt::Key_Escape) << Alert::CANCEL << false;
        QTest::newRow("cannot be undone Enter") << 0u << int(Qt::Key_Return) << Alert::NO << true;
        QTest::newRow("cannot be undone Escape") << 0u << int(Qt::Key_Escape) << Alert::NO << true;
    }

    // The dialog takes the keyboard as it opens: no click is needed before Enter or Escape.
    void enterAndEscape()
    {
        QFETCH(unsigned, flags);
        QFETCH(int, key);
        QFETCH(unsigned, answer);
        QFETCH(bool, confirmation);
        QWidget window;
        window.show();
        // An active window of the application has to exist first, so that the dialog is seen to
        // take activation away from it.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QList<unsigned> answers;
        // The QPointer turns null when the popup is deleted, which lets the last check prove that
        // an answered dialog is freed and not just hidden.
        QPointer<ErrorPopup> popup = alertOnScreen(flags, &answers, confirmation);
        QVERIFY(popup);
        QTRY_COMPARE(QApplication::activeWindow(), popup.data());
        QVERIFY(popup->defaultButton()->hasFocus());
        // The key goes to whichever widget has the focus, as a real key press would; sending it to
        // the popup directly would hide a dialog that failed to take the keyboard.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // The answer is delivered while the key is being handled, before the popup has gone.
        QCOMPARE(answers, QList<unsigned>{answer});
        QTRY_VERIFY(!popup);
    }

    void windowCloseButtonAnswersAsEscape()
    {
        QList<unsigned> answers;
        QPointer<ErrorPopup> popup = alertOnScreen(Alert::YES | Alert::NO, &answers);
        QVERIFY(popup);
        // Closing by the window frame must not leave the caller without an answer; with YES | NO
        // it counts as NO.
        popup->close();
        QCOMPARE(answers, QList<unsigned>{Alert::NO});
        QTRY_VERIFY(!popup);
    }

    void alertButtons_data()
    {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<unsigned>>("answers");
        const QString ok = Alert::closeLabel();
        QTest::newRow("no flags") << 0u << QStringList{ok} << QList<unsigned>{Alert::OK};
        QTest::newRow("OK") << Alert::OK << QStringList{ok} << QList<unsigned>{Alert::OK};
        // The answers are the flag values themselves: CANCEL 1, YES 2, OK 4 and NO 8. YES | NO is
        // therefore 10 and gives the answers 2 and 8, in the order of the buttons from left to
        // right.
        QTest::newRow("YES NO") << (Alert::YES | Alert::NO) << QStringList{QStringLiteral("Yes"), QStringLiteral("No")} << QList<unsigned>{2, 8};
        QTest::newRow("YES NO CANCEL") << (Alert::YES | Alert::NO | Alert::CANCEL)
                                       << QStringList{QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")} << QList<unsigned>{2, 8, 1};
        QTest::newRow("OK CANCEL") << (Alert::OK | Alert::CANCEL) << QStringList{ok, QStringLiteral("Cancel")} << QList<unsigned>{4, 1};
        // 16 matches none of the four known flags. An OK button is then added, as with no flags at
        // all, because a dialog without buttons could not be closed by one.
        QTest::newRow("unknown flag keeps a way out") << 16u << QStringList{ok} << QList<unsigned>{Alert::OK};
    }

    void alertButtons()
    {
        QFETCH(unsigned, flags);
        QFETCH(QStringList, labels);
        QFETCH(QList<unsigned>, answers);
        // A press closes the dialog, so each button gets a fresh one: YES | NO | CANCEL opens
        // three in turn.
        for (int pressed = 0; pressed < labels.size(); ++pressed) {
            QList<unsigned> delivered;
            QPointer<ErrorPopup> popup = alertOnScreen(flags, &delivered);
            QVERIFY(popup);
            QCOMPARE(labelsOf(popup), labels);
            // closeButton() is null in a dialog without an OK button, so code that uses it has to
            // allow for that.
            QCOMPARE(popup->closeButton() != nullptr, labels.contains(Alert::closeLabel()));
            // An alert carries no heading, unlike an error dialog, which starts with
            // INITIAL_HEADING.
            QVERIFY(popup->errorCountLabel()->text().isEmpty());
            QVERIFY(delivered.isEmpty());
            QTest::mouseClick(buttonsOf(popup).at(pressed), Qt::LeftButton);
            QCOMPARE(delivered, QList<unsigned>{answers.at(pressed)});
            QTRY_VERIFY(!popup);
        }
    }

    void addButtonAnswersByLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<unsigned>("answer");
        // The answer follows from the label without regard to case, so "YES" and "no" are
        // recognised as well as "Cancel".
        QTest::newRow("yes") << QStringLiteral("YES") << Alert::YES;
        QTest::newRow("no") << QStringLiteral("no") << Alert::NO;
        QTest::newRow("cancel") << QStringLiteral("Cancel") << Alert::CANCEL;
        QTest::newRow("ok") << QStringLiteral("Ok") << Alert::OK;
    }

    void addButtonAnswersByLabel()
    {
        QFETCH(QString, label);
        QFETCH(unsigned, answer);
        ErrorPopup popup;
        QList<AlertNotification> notifications;
        popup.addCloseListener([&](const AlertNotification &n) { notifications.append(n); });
        QPushButton *button = popup.addButton(label);
        // Added buttons go to the right end of the bar, after the close button that the popup is
        // built with.
        QCOMPARE(buttonsOf(&popup).constLast(), button);
        popup.show();
        button->click();
        button->click(); // a second press while it fades out answers nothing more
        QCOMPARE(notifications.size(), 1);
        QCOMPARE(notifications.at(0).type, QStringLiteral("alert"));
        QCOMPARE(notifications.at(0).detail, answer);
    }

    void severalDialogsOpenAtOnceWithoutBlocking()
    {
        MainCanvas::showErrorDialog(nullptr, QStringLiteral("first error"));
        bool continued = true; // reached while the first dialog is still open
        MainCanvas::showErrorDialog(nullptr, QStringLiteral("second error"));
        QVERIFY(continued);
        QList<ErrorPopup *> popups = openPopups();
        QCOMPARE(popups.size(), 2);
        // The scan of top-level widgets promises no order, so the two are put in the order of
        // opening before their texts are compared.
        if (popups.at(0)->text() != QStringLiteral("first error"))
            popups.swapItemsAt(0, 1);
        QCOMPARE(popups.at(0)->text(), QStringLiteral("first error"));
        QCOMPARE(popups.at(1)->text(), QStringLiteral("second error"));
        QCOMPARE(popups.at(0)->errorCountLabel()->text(), ErrorPopup::INITIAL_HEADING);

        // Each dialog closes by itself: Escape in the second leaves the first open.
        QPointer<ErrorPopup> first = popups.at(0);
        QPointer<ErrorPopup> second = popups.at(1);
        // The key is sent to the second popup itself, whichever window is active, so that only the
        // closing is tested here and not the focus.
        QTest::keyClick(second, Qt::Key_Escape);
        QTRY_VERIFY(!second);
        QVERIFY(first && first->isVisible());
        first->closeButton()->click();
        QTRY_VERIFY(!first);
    }

    void dialogsOpenOverTheApplicationWindow()
    {
        MainCanvas canvas(MainCanvas::Start::ProfileOnly);
        canvas.resize(600, 500);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        MainCanvas::showErrorDialog(&canvas, QStringLiteral("first"));
        QList<unsigned> answers;
        QPointer<ErrorPopup> second = alertOnScreen(Alert::YES | Alert::NO, &answers);
        QVERIFY(second);
        QCOMPARE(openPopups().size(), 2);
        // The order of the scan is not fixed, so the first dialog is whichever of the two is not
        // the second.
        QPointer<ErrorPopup> first = openPopups().at(openPopups().at(0) == second ? 1 : 0);

        // Both hang off the window, not off each other: closing the first leaves the second.
        for (ErrorPopup *popup : {first.data(), second.data()}) {
            QCOMPARE(popup->parentWidget(), canvas.window());
            QVERIFY(popup->isModal());
            // Dialogs are centred over the page of the current tab, not over the whole window with
            // its tab bar.
            const QWidget *view = canvas.tabs()->currentWidget();
            QCOMPARE(popup->geometry().center(), view->mapToGlobal(view->rect().center()));
        }
        first->closeButton()->click();
        QTRY_VERIFY(!first);
        QVERIFY(second && second->isVisible());

        // A long text in a narrow window: the dialog is no wider than the window and scrolls.
        canvas.resize(420, 500);
        MainCanvas::showErrorDialog(&canvas, QStringLiteral("files that were not saved ").repeated(400));
        // The first dialog is gone by now, so of the popups still open the one that is not the
        // second must be the long one.
        QPointer<ErrorPopup> wide;
        for (ErrorPopup *popup : openPopups())
            if (popup != second)
                wide = popup;
        QVERIFY(wide);
        QVERIFY2(wide->width() <= canvas.width(), qPrintable(QString::number(wide->width())));
        QVERIFY(wide->textArea()->verticalScrollBar()->maximum() > 0);
        wide->closeButton()->click();
        QTRY_VERIFY(!wide);
        // Position 1 in a Yes/No bar is No. That it is still delivered shows that opening and
        // closing the other dialogs did not disturb this one.
        buttonsOf(second).at(1)->click();
        QCOMPARE(answers, QList<unsigned>{Alert::NO});
        QTRY_VERIFY(!second);
    }

    // The end of a save is no dialog over the Backup tab the user is looking at (its last line
    // says it); anywhere else it is, so that it is there when the user comes back.
    void saveEndOpensNoDialogOverTheBackupTab()
    {
        MainCanvas canvas(MainCanvas::Start::ProfileOnly);
        canvas.resize(600, 500);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowActive(&canvas));
        QCOMPARE(canvas.tabs()->currentWidget(), canvas.getBackupView());
        DialogPresenter::Dialog end = Alert::message(QStringLiteral("Backup complete. 3 files saved."));
        // The view name marks the message as the end of a save; the rule tested here depends on it
        // and on the tab that is current.
        end.view = QStringLiteral("save end");
        QList<unsigned> answers;
        const auto record = [&answers](unsigned answer) { answers.append(answer); };
        DialogPresenter::show(end, record);
        // The caller gets its OK even though no dialog opened, so code waiting for the answer
        // carries on in the same way in both cases.
        QTRY_COMPARE(answers, QList<unsigned>{Alert::OK});
        QVERIFY(openPopups().isEmpty());

        // Leaves the Backup tab, so the very same message now has to open a dialog.
        canvas.tabs()->setCurrentIndex(1);
        DialogPresenter::show(end, record);
        QCOMPARE(openPopups().size(), 1);
        ErrorPopup *popup = openPopups().constFirst();
        QCOMPARE(popup->text(), end.text);
        popup->closeButton()->click();
        // The list still holds the answer from the first showing, hence two entries.
        QTRY_COMPARE(answers, (QList<unsigned>{Alert::OK, Alert::OK}));
    }

    // About opens as an about box and the client log as a window to read, copy and save, each
    // answering OK when closed.
    void aboutBoxAndLogView()
    {
        DialogPresenter::Dialog about;
        about.text = QStringLiteral("VI Veruvo Redeva version 1.0.0");
        about.buttons = Alert::buttonsFor(Alert::OK);
        about.view = QStringLiteral("about");
        QList<unsigned> answers;
        DialogPresenter::show(about, [&answers](unsigned answer) { answers.append(answer); });
        // The about box is normally the active modal widget; the scan below covers the case where
        // the platform reports none.
        QPointer<AboutDialog> box = QApplication::activeModalWidget()
            ? qobject_cast<AboutDialog *>(QApplication::activeModalWidget()) : nullptr;
        if (!box)
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *found = qobject_cast<AboutDialog *>(widget); found && found->isVisible())
                    box = found;
        QVERIFY(box);
        QCOMPARE(box->findChild<QLabel *>(QStringLiteral("aboutText"))->text(), about.text);
        QVERIFY(box->findChild<QLabel *>(QStringLiteral("aboutName"))->text().startsWith(QStringLiteral("vxbackup ")));
        box->accept();
        QTRY_COMPARE(answers, QList<unsigned>{Alert::OK});

        // Emptied first, so that the line count below comes from these two writes alone. The
        // second text holds a line feed and has to become two lines, each with its own time, which
        // makes three.
        Log::clear();
        Log::write(QStringLiteral("Reading data from the profile"));
        Log::write(QStringLiteral("first line\nsecond line"));
        // Built after the writes, since the lines checked here are the ones the view holds once it
        // is constructed.
        LogViewDialog view(nullptr);
        const QStringList lines = view.textArea()->toPlainText().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        static const QRegularExpression timed(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
        for (const QString &line : lines)
            QVERIFY2(timed.match(line).hasMatch(), qPrintable(line));
        QVERIFY(lines.at(2).endsWith(QStringLiteral("second line")));
        QVERIFY(view.isSizeGripEnabled());
        QTemporaryDir folder;
        QString error;
        QVERIFY(view.saveTo(folder.filePath(QStringLiteral("log.txt")), &error));
        QFile saved(folder.filePath(QStringLiteral("log.txt")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), view.textArea()->toPlainText());
        // A missing folder is not created: saving returns false and fills in the error text.
        QVERIFY(!view.saveTo(folder.filePath(QStringLiteral("missing/log.txt")), &error));
        QVERIFY(!error.isEmpty());
    }

    // Two messages broadcast together open one dialog holding both, which Enter closes.
    void broadcastMessagesShareOneDialog()
    {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QList<unsigned> answers;
        // The second message is shown while the dialog of the first is still open, which is what
        // makes them share it.
        for (const QString &text : {QStringLiteral("Welcome to the new server."),
                                    QStringLiteral("Maintenance on Sunday at 02:00.")}) {
            DialogPresenter::Dialog message;
            message.text = text;
            message.kind = QStringLiteral("information");
            message.buttons = Alert::buttonsFor(Alert::OK);
            message.broadcast = true;
            DialogPresenter::show(message, [&answers](unsigned answer) { answers.append(answer); });
        }
        QCOMPARE(openPopups().size(), 1);
        QPointer<ErrorPopup> popup = openPopups().first();
        // Texts are joined in order of arrival with an empty line between them.
        QCOMPARE(popup->text(), QStringLiteral("Welcome to the new server.\n\nMaintenance on Sunday at 02:00."));
        QTRY_COMPARE(QApplication::activeWindow(), popup.data());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // One key press answers both messages, and each caller's handler is run, so neither is
        // left waiting.
        QCOMPARE(answers, (QList<unsigned>{Alert::OK, Alert::OK}));
        QTRY_VERIFY(!popup);
    }

    void answerGivenAtOnceArrivesLaterAndOnce()
    {
        // Replaces the window presenter for this test, so no widget is opened.
        ImmediatePresenter presenter;
        QList<unsigned> answers;
        Alert::show(QStringLiteral("Continue?"), {}, Alert::YES | Alert::NO, nullptr,
                    [&](unsigned answer) {
                        answers.append(answer);
                        throw std::runtime_error("handler failed");
                    });
        // Although the presenter answered inside show(), the handler must not have run yet;
        // callers can finish their own work before the answer reaches them.
        QVERIFY(answers.isEmpty());
        Log::clear();
        // Running the event loop delivers the first answer given, NO, and drops the YES that
        // followed. The exception thrown by the handler is caught and written to the log, so it
        // does not pass through the event loop.
        QTRY_COMPARE(answers, QList<unsigned>{Alert::NO});
        QVERIFY(Log::read().contains(QStringLiteral("handler failed")));
    }

    void alertEventHelperCarriesContext()
    {
        RecordingPresenter presenter;
        QList<AlertEvent> events;
        AlertEventHelper helper([&](const AlertEvent &event) { events.append(event); });
        Alert::show(QStringLiteral("Switch?"), {}, Alert::YES | Alert::NO | Alert::CANCEL, nullptr, helper.listener());
        // Context set after the listener was handed out still reaches the answer.
        helper.setObject(QStringLiteral("call 7"));
        // Cast to QObject * so that the variant holds exactly the type that value<QObject *>()
        // asks for below.
        helper.setSource(QVariant::fromValue(static_cast<QObject *>(this)));
        QVERIFY(presenter.answerLast(Alert::CANCEL));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).type, AlertEvent::ALERT_CLOSE);
        QCOMPARE(events.at(0).alert, Alert::CANCEL);
        QCOMPARE(events.at(0).object.toString(), QStringLiteral("call 7"));
        QCOMPARE(events.at(0).source.value<QObject *>(), this);

        // A helper without a handler still gives a usable listener, and an answer to it is simply
        // accepted.
        AlertEventHelper silent;
        Alert::show(QStringLiteral("Switch?"), {}, Alert::YES | Alert::NO, nullptr, silent.listener());
        QVERIFY(presenter.answerLast(Alert::YES));
        // A dialog can be answered once; the second attempt is refused and reports false.
        QVERIFY(!presenter.answerLast(Alert::YES));
    }

    void skinStates()
    {
        QWidget window;
        // Owned by the window, which deletes it at the end of the test.
        auto *skin = new VXAlertSkin(&window);
        window.show();
        QCOMPARE(skin->currentState(), VXAlertSkin::NORMAL);
        QCOMPARE(skin->opacity(), 1.0);

        skin->setCurrentState(VXAlertSkin::DISABLED);
        // Opacity changes gradually, so its value is compared only after the transition has ended.
        QTRY_VERIFY(!skin->isTransitionRunning());
        QCOMPARE(skin->opacity(), 0.5);
        QVERIFY(skin->isVisible());

        skin->setCurrentState(VXAlertSkin::DISABLED_AND_CLOSED);
        QTRY_VERIFY(skin->isHidden());
        // An unknown state name is ignored and the current state stays.
        skin->setCurrentState(QStringLiteral("minimised"));
        QCOMPARE(skin->currentState(), VXAlertSkin::DISABLED_AND_CLOSED);

        skin->setCurrentState(VXAlertSkin::NORMAL);
        // Coming back from a closed state, the skin is visible at once and then fades in; the
        // opacity therefore needs a retry while the visibility does not.
        QVERIFY(skin->isVisible());
        QTRY_COMPARE(skin->opacity(), 1.0);

        skin->setCurrentState(VXAlertSkin::CLOSED);
        QTRY_VERIFY(skin->isHidden());
        QCOMPARE(skin->opacity(), 0.0);
    }

    void disabledPopupDimsItsFrame()
    {
        ErrorPopup popup;
        popup.show();
        popup.setEnabled(false);
        // Enabling or disabling the popup sets the skin's state immediately, whereas the opacity
        // follows over the length of the transition.
        QCOMPARE(popup.skin()->currentState(), VXAlertSkin::DISABLED);
        QTRY_COMPARE(popup.skin()->opacity(), 0.5);
        popup.setEnabled(true);
        QCOMPARE(popup.skin()->currentState(), VXAlertSkin::NORMAL);
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_Dialogs.moc"
