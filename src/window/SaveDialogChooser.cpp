/*
 * Supplies the save dialog that FileDownload uses to ask for a path. The dialog opens without
 * blocking, so the path comes back later through the callback, and an empty path means the user
 * chose none.
 */
#include "window/SaveDialogChooser.h"

#include "platform/FileDownload.h"
#include "platform/Host.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace {

// A non-blocking save dialog in the documents folder, over the active window.
void askWithDialog(const QString &suggestedName, std::function<void(const QString &path)> chosen)
{
    auto *dialog = new QFileDialog(QApplication::activeWindow(), QStringLiteral("Save"),
                                   QDir(Host::instance().documentsDirectory()).filePath(suggestedName));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen, answered](const QString &path) {
        *answered = true;
        chosen(path);
    });
    // A cancel ends here too. The flag shared by both handlers keeps an empty answer from
    // following a path already given.
    QObject::connect(dialog, &QDialog::finished, dialog, [chosen, answered](int) {
        if (!*answered)
            chosen(QString());
        *answered = true;
    });
    dialog->open();
}

} // namespace

void installSaveDialogChooser()
{
    FileDownload::setWindowChooser(askWithDialog);
}
