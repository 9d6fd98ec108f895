#include "window/WindowPresenter.h"

#include "base/Alert.h"
#include "base/DialogPresenter.h"
#include "base/EscapedText.h"
#include "base/Log.h"
#include "tabs/VXBackupCaptureView.h"
#include "window/AboutDialog.h"
#include "window/ErrorPopup.h"
#include "window/LogViewDialog.h"
#include "window/MainCanvas.h"

#include <QApplication>
#include <QPointer>
#include <QTabWidget>

namespace {

// Opens each dialog as a real, window-modal Qt dialog over the application window, with
// show() (never exec()): several can be open at once, the newest on top.
class WindowPresenter : public DialogPresenter
{
public:
    void present(const Dialog &dialog, AnswerHandler answered) override
    {
        // Without a widget application (a front end that forgot to set its own presenter) no
        // window can be opened: keep the text in the client log rather than crash.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            Log::write(QStringLiteral("dialog: ") + dialog.text);
            return;
        }
        // The window, never another dialog, is the parent: closing one dialog must not take the
        // dialogs opened over it along.
        MainCanvas *canvas = MainCanvas::MAIN_CANVAS;
        if (dialog.view == SAVE_END) {
            // The end of a save is in the Backup tab's last line and summary: a dialog over them
            // would only repeat them. It opens when the user is elsewhere, to be found on return.
            if (backupTabInFront(canvas)) {
                if (answered)
                    answered(Alert::OK);
                return;
            }
            Dialog plain = dialog;
            plain.view.clear();
            present(plain, std::move(answered));
            return;
        }
        if (!dialog.view.isEmpty()) {
            presentView(dialog, canvas ? canvas->window() : nullptr, std::move(answered));
            return;
        }
        // A server's text may carry bidi overrides and invisible characters that would make the
        // message read otherwise than it is written.
        const QString shown = EscapedText::forDialog(dialog.text);
        // Messages the server broadcasts together read as one dialog, not as a stack of them
        // of which only the top one answers the keyboard.
        if (dialog.broadcast && m_broadcast && !m_broadcast->isAnswered()) {
            m_broadcast->setShownText(m_broadcast->text() + QStringLiteral("\n\n") + shown);
            m_broadcast->addCloseListener([answered](const AlertNotification &notification) {
                if (answered)
                    answered(notification.detail);
            });
            m_broadcast->center();
            placeOverCurrentView(m_broadcast, canvas);
            return;
        }
        auto *popup = new ErrorPopup(canvas ? canvas->window() : nullptr);
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->setWindowModality(canvas ? Qt::WindowModal : Qt::ApplicationModal);
        popup->setShownText(shown);
        popup->setLineBreak(dialog.lineBreak);
        popup->setErrorType(dialog.kind);
        popup->addCloseListener([answered](const AlertNotification &notification) {
            if (answered)
                answered(notification.detail);
        });
        arrangeButtons(popup, dialog);
        popup->setDefaultAnswer(dialog.defaultAnswer);
        popup->center();
        popup->show();
        popup->center();
        placeOverCurrentView(popup, canvas);
        if (dialog.broadcast)
            m_broadcast = popup;
    }

private:
    static inline const QString SAVE_END = QStringLiteral("save end");

    static bool backupTabInFront(const MainCanvas *canvas)
    {
        if (!canvas || !canvas->tabs() || !canvas->getBackupView())
            return false;
        const QWidget *window = canvas->window();
        return window->isVisible() && window->isActiveWindow() && !window->isMinimized()
            && canvas->tabs()->currentWidget() == canvas->getBackupView();
    }

    // The about box or the log view: one way out, which answers OK.
    static void presentView(const Dialog &dialog, QWidget *window, AnswerHandler answered)
    {
        QDialog *view = dialog.view == QLatin1String("log")
            ? static_cast<QDialog *>(new LogViewDialog(window))
            : new AboutDialog(dialog.text, window);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        QObject::connect(view, &QDialog::finished, view, [answered](int) {
            if (answered)
                answered(Alert::OK);
        });
        view->open();
        view->activateWindow();
    }

    // The broadcast messages' dialog while it is open.
    QPointer<ErrorPopup> m_broadcast;

    static void arrangeButtons(ErrorPopup *popup, const Dialog &dialog)
    {
        bool closeKept = false;
        for (const Button &button : dialog.buttons) {
            if (!closeKept && button.answer == Alert::OK && button.label == Alert::closeLabel()) {
                closeKept = true;
                continue;
            }
            popup->addAnswerButton(button.label, button.answer);
        }
        if (!closeKept)
            popup->removeCloseButton();
    }

    static void placeOverCurrentView(ErrorPopup *popup, MainCanvas *canvas)
    {
        QWidget *view = canvas && canvas->tabs() ? canvas->tabs()->currentWidget() : nullptr;
        if (!view)
            return;
        popup->placeOver(view->mapToGlobal(view->rect().center()));
    }
};

} // namespace

void installWindowPresenter()
{
    static WindowPresenter presenter;
    DialogPresenter::setWindowPresenter(&presenter);
}
