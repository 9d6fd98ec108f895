// The application object's result check and error dialog, and the fault handler of its own
// calls.
#include "window/MainCanvas.h"

#include "access/LoginFlow.h"
#include "base/ResultCheck.h"

void MainCanvas::checkResultForException(QObject *parent, const QVariant &result, bool showDialog,
                                         int maxLength)
{
    ResultCheck::checkResultForException(parent, result, showDialog, maxLength);
}

void MainCanvas::showErrorDialog(QObject *parent, const QString &text, const QString &kind,
                                 const QString &lineBreak)
{
    ResultCheck::showErrorDialog(parent, text, kind, lineBreak);
}

void MainCanvas::faultHandler(const FaultEvent &fault)
{
    LoginFlow::applicationFaultHandler(fault);
}
