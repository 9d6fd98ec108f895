// The application object's reactions to the outcome of each file the Backup view uploads. They
// run after the view's own listeners and before the upload queue's.
#include "window/MainCanvas.h"

#include "access/DataSource.h"
#include "base/Log.h"
#include "base/ServerResultError.h"
#include "platform/FileUpload.h"
#include "platform/Sentence.h"

#include <exception>

void MainCanvas::fileReferenceListFileError(FileUpload *file, const QString &ioError,
                                            int httpStatus)
{
    if (!file) {
        return;
    }
    // The error text may end with its own full stop; the sentences below add theirs.
    const QString beginning = QStringLiteral("Error saving '") + file->file().name()
        + QStringLiteral("': ") + Sentence::withoutFullStop(ioError);
    try {
        try {
            file->cancel();
        } catch (const std::exception &) {
            // A transfer that cannot be cancelled has ended anyway.
        }
        DataSource *dataSource = DataSource::getInstance();
        if (!dataSource->willRetryUpload(file, httpStatus)) {
            // The queue gives the file up now; the Backup view tells the user.
            Log::write(beginning + QLatin1Char('.'));
            return;
        }
        dataSource->restartUpload(file);
        Log::write(beginning + QStringLiteral(".  Trying again..."));
    } catch (const std::exception &error) {
        const QString message = QString::fromUtf8(error.what());
        const QString text =
            beginning + QStringLiteral(".  Attempted upload again but failed with error: ") + message;
        showErrorDialog(this, text);
        Log::write(text);
        setNormalEffect();
        Log::write(message);
    }
}

void MainCanvas::fileReferenceListFileUploaded(const QString &responseText)
{
    setNormalEffect();
    try {
        // No dialog per file: the Backup view tells every file not saved in one dialog at the
        // end of the save.
        checkResultForException(this, responseText, false);
    } catch (const ServerResultError &error) {
        if (!error.text().toLower().contains(QLatin1String("the folder 'axis' could not be found."))) {
            Log::write(error.text());
        }
    }
}
