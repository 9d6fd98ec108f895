#pragma once

#include <QString>

class FileUpload;

// What follows each outcome of a file the backup uploads, after the save's own listeners and
// before the upload queue's: the same for the window and a headless job.
namespace UploadReactions {

// The upload failed with an I/O error: the transfer is cancelled and the queue asked to start
// it again (while it still will).
void fileReferenceListFileError(FileUpload *file, const QString &ioError, int httpStatus = 0);
// The servlet's answer for an upload has arrived: the status line is cleared and an error
// answer logged (the save tells it with its other failures).
void fileReferenceListFileUploaded(const QString &responseText);

} // namespace UploadReactions
