// Opening and prefilling the login dialog, the stored password's decoding, and logout.
#include "window/MainCanvas.h"

#include "access/LoginFlow.h"
#include "base/Alert.h"
#include "platform/Host.h"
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
        // The attempt of the dialog that goes is dropped with it: its answers change nothing.
        m_loginFlow->disconnect(m_loginPopup);
        if (m_loginFlow->isWorking()) {
            m_loginFlow->abandon();
        }
        m_loginPopup->deleteLater();
    }
    auto *popup = new LoginPopup(this);
    m_loginPopup = popup;
    popup->showOverApplication();

    const LoginFlow::Values values = LoginFlow::startupValues(m_profile);
    const QString refused = LoginFlow::clearPasswordRefusal();
    if (automatic && !refused.isNull()) {
        Alert::show(refused, QString(), 0, popup);
    }
    popup->loginId()->setEditText(values.loginId);
    popup->password()->setText(values.password);
    if (!values.environment.isEmpty()) {
        popup->environment()->setEditText(values.environment);
    }
    if (values.loginId.isEmpty()) {
        popup->loginId()->setFocus();
    } else {
        popup->password()->setFocus();
    }
    if (!getSecure().isNull()) {
        popup->prefillSecure(values.secure);
    }
    if (!values.serverText.isEmpty()) {
        popup->server()->setEditText(values.serverText);
        if (automatic && LoginFlow::canStartAutomatically(values)) {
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
    return LoginFlow::passwordParameter(m_profile);
}

void MainCanvas::logout()
{
    Host::instance().terminate();
    m_loginFlow->logout();
}
