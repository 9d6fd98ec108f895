// The application object's reactions to the outcome of each file the Backup view uploads: the
// engine's, which run for a headless job too.
#include "window/MainCanvas.h"

#include "access/UploadReactions.h"

void MainCanvas::fileReferenceListFileError(FileUpload *file, const QString &ioError,
                                            int httpStatus)
{
    UploadReactions::fileReferenceListFileError(file, ioError, httpStatus);
}

void MainCanvas::fileReferenceListFileUploaded(const QString &responseText)
{
    UploadReactions::fileReferenceListFileUploaded(responseText);
}
