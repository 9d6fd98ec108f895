// The window's part of what follows a completed login; the login flow sends the post-login
// requests and polls the broadcast messages after it.
#include "window/MainCanvas.h"

#include "base/Guard.h"
#include "tabs/VXBackupCaptureView.h"

void MainCanvas::afterLogin()
{
    runGuarded([this] {
        emit loginComplete(LoginEvent(LoginEvent::LOGIN_COMPLETE));
        if (m_backupView) {
            m_backupView->captureInit();
            m_backupView->refresh();
        }
    });
}
