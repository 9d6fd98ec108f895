#pragma once

#include <QString>

class LoginPopup;
class QComboBox;
class MainCanvas;

// Drives the application object's login dialog as a user would: opens it with login(false),
// lets its set-up run, fills the fields and presses Login.
namespace LoginDriver {

struct Fields
{
    QString loginId = QStringLiteral("demo");
    QString password = QStringLiteral("demo");
    QString server;
    QString environment;
    bool secure = false;
};

// The demo account on that server, with that environment.
Fields demoOn(const QString &server, const QString &environment = QString());

// The dialog, filled in and with its attempt started.
LoginPopup *startLogin(MainCanvas &canvas, const Fields &fields);
// Logs in and waits until the login completes (true) or the attempt fails (false).
bool logIn(MainCanvas &canvas, const Fields &fields, int timeoutMs = 15000);

// Chooses the box entry with this label as a user does; false when there is none.
bool chooseEntry(QComboBox *box, const QString &label);

} // namespace LoginDriver
