#include "access/UploadReactions.h"

#include "access/DataSource.h"
#include "base/Log.h"
#include "base/ResultCheck.h"
#include "base/ServerResultError.h"
#include "base/StatusLineService.h"
#include "platform/FileUpload.h"
#include "platform/Sentence.h"

#include <exception>

void UploadReactions::fileReferenceListFileError(FileUpload *file, const QString &ioError,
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
            // The queue gives the file up now; the save tells the user.
            Log::write(beginning + QLatin1Char('.'));
            return;
        }
        dataSource->restartUpload(file);
        Log::write(beginning + QStringLiteral(".  Trying again..."));
    } catch (const std::exception &error) {
        const QString message = QString::fromUtf8(error.what());
        const QString text =
            beginning + QStringLiteral(".  Attempted upload again but failed with error: ") + message;
        ResultCheck::showErrorDialog(nullptr, text);
        Log::write(text);
        StatusLineService::setNormalEffect();
        Log::write(message);
    }
}

void UploadReactions::fileReferenceListFileUploaded(const QString &responseText)
{
    StatusLineService::setNormalEffect();
    try {
        // No dialog per file: the save tells every file not saved in one dialog at its end.
        ResultCheck::checkResultForException(nullptr, responseText, false);
    } catch (const ServerResultError &error) {
        if (!error.text().toLower().contains(QLatin1String("the folder 'axis' could not be found."))) {
            Log::write(error.text());
        }
    }
}
