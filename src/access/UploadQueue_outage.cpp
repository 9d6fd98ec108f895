// The outage of the upload queue: what a failed transfer counts as, the pause of the whole
// queue while the server cannot be reached, its end on the server's next answer, and giving up
// the save when no answer has come for the operator's outageGiveUp seconds.
#include "access/UploadQueue.h"

#include "base/Log.h"
#include "platform/FileUpload.h"
#include "platform/Sentence.h"

namespace {
const QString UPLOAD_FILE = QStringLiteral("uploadfile");
}

void UploadQueue::setOutageTimings(qint64 firstPause, qint64 longestPause, qint64 giveUpAfter)
{
    m_outage.setTimings(firstPause, longestPause);
    m_outage.setGiveUpAfter(giveUpAfter);
}

void UploadQueue::retryUploadsNow()
{
    if (!m_outage.isPaused())
        return;
    m_outage.retryNow();
    emit uploadOutageChanged();
}

void UploadQueue::serverAway(CallPacket &packet, const QString &reason, qint64 since)
{
    const bool wasPaused = m_outage.isPaused();
    m_outage.serverAway(since);
    m_outageReason = reason;
    if (!wasPaused)
        Log::write(QStringLiteral("The server cannot be reached (%1): every upload waits, and the "
                                  "queue tries again.")
                       .arg(Sentence::withoutFullStop(reason)));
    waitForOutage(packet, wasPaused);
}

void UploadQueue::answeredWithoutConfirmation(CallPacket &packet, const QString &reason)
{
    const bool wasPaused = m_outage.isPaused();
    if (m_outage.notConfirmed()) {
        // Answers in a row that confirm nothing come from something in front of the server:
        // the files are not to blame, and none of them uses up an attempt.
        if (!wasPaused)
            Log::write(QStringLiteral("%1 uploads in a row were answered without a confirmation "
                                      "(%2): every upload waits, and the queue tries again.")
                           .arg(OutageState::NOT_CONFIRMED_IN_A_ROW)
                           .arg(Sentence::withoutFullStop(reason)));
        m_outageReason = reason;
        waitForOutage(packet, wasPaused);
        return;
    }
    if (++packet.attempts >= MAX_UPLOAD_ATTEMPTS) {
        giveUpUpload(packet.file, reason);
        return;
    }
    // 1, 2, 4, 8 times the first pause after the first, second, third and fourth such answer;
    // the files behind it go meanwhile.
    packet.retryAt = queueClock() + (qint64(m_retryPause) << (packet.attempts - 1));
    const FileUpload *file = packet.file;
    m_queue.append(m_queue.takeAt(uploadPacketIndex(file)));
    releaseFirstPacket();
}

void UploadQueue::waitForOutage(CallPacket &packet, bool probeFailed)
{
    // Marks the packet as waiting to start; while paused, the outage's next attempt is when.
    packet.retryAt = m_outage.nextAttemptAt();
    if (probeFailed) {
        // The next try is made with another file: should this one alone upset the server, the
        // queue learns so at once.
        const FileUpload *file = packet.file;
        m_queue.append(m_queue.takeAt(uploadPacketIndex(file)));
    }
    releaseFirstPacket();
    emit uploadOutageChanged();
}

void UploadQueue::serverAnswered()
{
    if (!m_outage.serverAnswered())
        return;
    m_outageReason.clear();
    Log::write(QStringLiteral("The server answers again: the uploads go on."));
    emit uploadOutageChanged();
}

void UploadQueue::giveUpOutage()
{
    const QString reason =
        QStringLiteral("The server could not be reached for %1 seconds")
            .arg(m_outage.giveUpAfter() / 1000.0)
        + (m_outageReason.isEmpty() ? QStringLiteral(".")
                                    : QStringLiteral(" (") + Sentence::withoutFullStop(m_outageReason)
                                          + QStringLiteral(")."));
    QList<QPointer<FileUpload>> files;
    for (qsizetype i = 0; i < m_queue.size();) {
        if (m_queue.at(i).callType == UPLOAD_FILE) {
            files.append(m_queue.at(i).file);
            lastUploaded.remove(m_queue.at(i).file);
            m_queue.removeAt(i);
        } else {
            ++i;
        }
    }
    m_outage.reset();
    m_outageReason.clear();
    lastFileBeingUploaded.clear();
    releaseFirstPacket();
    for (const QPointer<FileUpload> &file : std::as_const(files)) {
        if (file)
            file->cancel();
    }
    Log::write(reason + QStringLiteral(" The uploads not sent stay pending."));
    emit uploadOutageChanged();
    emit uploadOutageGaveUp(reason);
    for (const QPointer<FileUpload> &file : std::as_const(files)) {
        if (file)
            emit uploadGivenUp(file, reason);
    }
}
