// What the server's listing of its folders decides about the save's uploads: files answered and
// waiting for it, and transfers whose answer was lost.
#include "backup/BatchUpload.h"

#include "access/DataSource.h"
#include "platform/FileUpload.h"

void BatchUpload::connectConfirmation()
{
    connect(&m_confirmation, &ListingConfirmation::confirmed, this, [this](FileUpload *upload) {
        // The file may have changed since its answer: what the server holds is then not it.
        const auto known = m_uploads.constFind(upload);
        if (known != m_uploads.constEnd() && changedSinceExamined(upload, known->file)) {
            returnChangedFile(known->file);
            uploadNotConfirmed(upload, DataSource::FILE_CHANGED);
            return;
        }
        uploadConfirmed(upload);
    });
    connect(&m_confirmation, &ListingConfirmation::notConfirmed, this,
            &BatchUpload::uploadNotConfirmed);
    connect(&m_confirmation, &ListingConfirmation::lostChecked, this,
            &BatchUpload::lostAnswerChecked);
}

bool BatchUpload::askWhetherStored(FileUpload *upload)
{
    const auto known = m_uploads.find(upload);
    if (known == m_uploads.end() || !m_confirmation.checkLost(upload, known->folderId)) {
        return false;
    }
    // The queue would send it again after its pause: it waits for the listing instead.
    known->answerLost = true;
    DataSource::getInstance()->holdUpload(upload);
    return true;
}

void BatchUpload::lostAnswerChecked(FileUpload *upload, bool listed)
{
    DataSource *dataSource = DataSource::getInstance();
    const auto known = m_uploads.find(upload);
    if (known == m_uploads.end()) {
        dataSource->settleHeldUpload(upload, false);
        return;
    }
    known->answerLost = false;
    if (!listed || changedSinceExamined(upload, known->file)) {
        dataSource->settleHeldUpload(upload, true);
        return;
    }
    // The server holds what was sent: recorded, not sent a second time.
    dataSource->settleHeldUpload(upload, false);
    uploadConfirmed(upload);
}

void BatchUpload::listWhenAllAnswered()
{
    if (!m_saveOpen || !m_folders.waitingFiles().isEmpty()) {
        return;
    }
    for (const Upload &upload : std::as_const(m_uploads)) {
        if (!upload.awaitingListing) {
            return;
        }
    }
    m_confirmation.listNow();
}
