// Closing the window while a backup runs: asked first, without waiting for the answer, and then
// the backup stops the way a stop signal stops a headless run.
#include "window/MainCanvas.h"

#include "base/Alert.h"
#include "base/DialogPresenter.h"
#include "backup/BatchUpload.h"
#include "tabs/VXBackupCaptureView.h"

#include <QCloseEvent>
#include <QPointer>

void MainCanvas::closeEvent(QCloseEvent *event)
{
    BatchUpload &batch = m_backupView->batchUpload();
    const bool running = batch.isSaving() || m_backupView->backupRun().isExamining();
    if (m_closeAgreed || !running) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    if (m_stopAsked) {
        return;
    }
    m_stopAsked = true;
    DialogPresenter::Dialog dialog;
    dialog.text = STOP_QUESTION;
    dialog.buttons = Alert::buttonsFor(Alert::YES | Alert::NO);
    QPointer<MainCanvas> self(this);
    DialogPresenter::show(dialog, [self](unsigned answer) {
        if (!self) {
            return;
        }
        self->m_stopAsked = false;
        if (answer != Alert::YES) {
            return;
        }
        // Transfers cut off, every confirmed upload recorded and the cache written.
        self->m_backupView->batchUpload().stopNow();
        self->m_closeAgreed = true;
        self->close();
    });
}
