#pragma once

#include <QString>

// Announces a completed login ("login_complete"), raised on the application object once the
// login dialog has closed and before the post-login requests go out. It carries no data.
class LoginEvent
{
public:
    static inline const QString LOGIN_COMPLETE = QStringLiteral("login_complete");

    explicit LoginEvent(const QString &eventType = LOGIN_COMPLETE);

    QString type;
};
