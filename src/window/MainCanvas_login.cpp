// Opening and prefilling the login dialog, the stored password's decoding, and logout.
#include "window/MainCanvas.h"

#include "access/DataSource.h"
#include "base/Alert.h"
#include "platform/Host.h"
#include "platform/OperatorSettings.h"
#include "platform/ProfileParameters.h"
#include "security/PasswordProtection.h"
#include "window/LoginPopup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

void MainCanvas::login(bool automatic)
{
    // "Login" chosen again while its dialog is open brings that dialog forward.
    if (!automatic && m_loginPopup && m_loginPopup->isVisible() && !m_loginPopup->isLoggingIn()) {
        m_loginPopup->activateWindow();
        return;
    }
    if (m_loginPopup) {
        m_loginPopup->deleteLater();
    }
    auto *popup = new LoginPopup(this);
    m_loginPopup = popup;
    popup->showOverApplication();

    const QString loginId = getLoginId();
    const QString password = getPasswordParameter();
    const QString refused = clearPasswordRefusal();
    if (automatic && !refused.isNull()) {
        Alert::show(refused, QString(), 0, popup);
    }
    popup->loginId()->setEditText(loginId);
    popup->password()->setText(password);
    const QString environment = getEnvironment();
    if (!environment.isEmpty()) {
        popup->environment()->setEditText(environment);
    }
    if (loginId.isEmpty()) {
        popup->loginId()->setFocus();
    } else {
        popup->password()->setFocus();
    }
    const QString secure = getSecure();
    if (!secure.isNull()) {
        popup->prefillSecure(secure.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0);
    }
    const QString server = getServer();
    if (!server.isEmpty()) {
        popup->server()->setEditText(server);
        if (automatic && !loginId.isEmpty() && !password.isEmpty()) {
            popup->login();
        }
    }
    // The dialog's own set-up (server and environment lists, secure box, focus) follows on the
    // next turn of the event loop.
}

LoginPopup *MainCanvas::loginPopup() const
{
    return m_loginPopup;
}

QString MainCanvas::getPasswordParameter() const
{
    if (!clearPasswordRefusal().isNull()) {
        return QString();
    }
    return PasswordProtection::decodePasswordParameter(
        getParameterValue(QStringLiteral("-password")));
}

QString MainCanvas::clearPasswordRefusal() const
{
    const QString argument = ProfileParameters::launchArgument(QStringLiteral("-password"));
    if (argument.isEmpty() || OperatorSettings::instance().allowClearPassword()
        || PasswordProtection::isProtected(argument)) {
        return QString();
    }
    return CLEAR_PASSWORD_REFUSED;
}

void MainCanvas::logout()
{
    Host::instance().terminate();
    DataSource::getInstance()->logout();
}
