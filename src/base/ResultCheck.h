#pragma once

#include "base/DialogPresenter.h"

#include <QString>
#include <QVariant>

class QObject;

// The check of a server result for an error text, and the error dialog. The application object
// offers both under the same names.
class ResultCheck
{
public:
    // Raises ServerResultError when the result is a server error text (showing it in the error
    // dialog first when asked).
    static void checkResultForException(QObject *parent, const QVariant &result,
                                        bool showDialog = true, int maxLength = 100000);
    // The reason without a leading Java exception class ("java.lang.Exception: ",
    // "java.rmi.RemoteException: "): the server's class names mean nothing to a user. The whole
    // text stays in the log.
    static QString withoutExceptionClass(const QString &text);
    // `parent` does not change where the dialog opens.
    static void showErrorDialog(QObject *parent, const QString &text,
                                const QString &kind = QString(),
                                const QString &lineBreak = QString());
    // The dialog showErrorDialog opens.
    static DialogPresenter::Dialog errorDialog(const QString &text, const QString &kind = QString(),
                                               const QString &lineBreak = QString());
};
