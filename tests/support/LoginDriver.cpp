/*
 * Performs a login through the real dialog and reports how it went. startLogin() opens the dialog,
 * fills it and presses the button; logIn() adds the wait for an outcome. Both need a running
 * application, since the set-up and the outcome depend on the event loop.
 */
#include "LoginDriver.h"

#include "base/Log.h"
#include "window/LoginPopup.h"
#include "window/MainCanvas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace LoginDriver {

Fields demoOn(const QString &server, const QString &environment)
{
    // The account and the unencrypted connection come from the defaults of Fields.
    Fields fields;
    fields.server = server;
    fields.environment = environment;
    return fields;
}

LoginPopup *startLogin(MainCanvas &canvas, const Fields &fields)
{
    canvas.login(false);
    LoginPopup *popup = canvas.loginPopup();
    // The dialog's set-up runs on the next turn of the event loop.
    QCoreApplication::processEvents();
    popup->loginId()->setEditText(fields.loginId);
    popup->password()->setText(fields.password);
    popup->server()->setEditText(fields.server);
    popup->environment()->setEditText(fields.environment);
    popup->secure()->setChecked(fields.secure);
    popup->loginButtonClicked();
    return popup;
}

bool logIn(MainCanvas &canvas, const Fields &fields, int timeoutMs)
{
    // Watching starts before the login does, so a completion signalled during startLogin() is
    // caught as well.
    QSignalSpy completed(&canvas, &MainCanvas::loginComplete);
    LoginPopup *popup = startLogin(canvas, fields);
    QSignalSpy failed(popup, &LoginPopup::loginFailed);
    (void)QTest::qWaitFor([&] { return !completed.isEmpty() || !failed.isEmpty(); }, timeoutMs);
    // Reached after a failure and after a timeout alike; the last 1500 characters of the log help
    // to tell them apart.
    if (completed.isEmpty()) {
        // What went wrong, for the test's output.
        qWarning().noquote() << "The login did not complete. The end of the client log:\n"
                             << Log::read().right(1500);
    }
    return !completed.isEmpty();
}

bool chooseEntry(QComboBox *box, const QString &label)
{
    // findText() matches the whole label, case included, and gives -1 when there is none; the box
    // then keeps its choice.
    const int index = box->findText(label);
    if (index >= 0)
        box->setCurrentIndex(index);
    return index >= 0;
}

} // namespace LoginDriver
