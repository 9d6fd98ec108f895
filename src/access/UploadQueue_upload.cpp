// Uploads to the storage servlet: the six form operations, the transfers' progress, completion
// and failure, and the watchdog of queued uploads and what each failure counts as.
#include "access/UploadQueue.h"

#include "access/LoginState.h"
#include "access/RemoteCalls.h"
#include "access/UploadAnswer.h"
#include "base/Log.h"
#include "base/StatusLineService.h"
#include "platform/FileUpload.h"
#include "platform/Sentence.h"
#include "security/EncryptionUtility.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

namespace {

using Fields = FileUpload::Fields;

const QString UPLOAD_FILE = QStringLiteral("uploadfile");

} // namespace

qint64 UploadQueue::queueClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

void UploadQueue::setUploadTimings(int stallInterval, int retryPause, int answerTimeout)
{
    m_stallInterval = stallInterval;
    m_retryPause = retryPause;
    m_answerTimeout = answerTimeout;
}

bool UploadQueue::isPermanentRefusal(int httpStatus)
{
    return httpStatus >= 400 && httpStatus < 500 && httpStatus != 408 && httpStatus != 429;
}

QList<QPair<QString, QString>> UploadQueue::uploadFileFields(const QString &loginId,
                                                            const QString &password,
                                                            const QString &parentId,
                                                            const QString &passPhrase,
                                                            const QString &fileName) const
{
    Fields fields{{QStringLiteral("loginId"), loginId}, {QStringLiteral("password"), password}};
    if (!passPhrase.isNull())
        fields.append({QStringLiteral("encryptPassword"), m_login.netPassPhrase(passPhrase)});
    fields.append({QStringLiteral("parentId"), parentId});
    fields.append({QStringLiteral("fileName"), fileName});
    return fields;
}

void UploadQueue::uploadFile(FileUpload *file, const QString &parentId, const QString &passPhrase,
                            int sequence, bool queued)
{
    if (m_calls.refuseWhenLoggedOut() || !file)
        return;
    if (queued) {
        CallPacket packet;
        packet.callType = UPLOAD_FILE;
        packet.encryptPassword = m_login.netPassPhrase(passPhrase);
        packet.file = file;
        packet.ready = sequence <= 0;
        packet.parentId = parentId;
        packet.loginId = m_login.getLoginId();
        packet.password = m_login.getPassword();
        packet.UPLOAD_SERVLET = m_login.UPLOAD_SERVLET;
        packet.sequence = sequence;
        queuePacket(std::move(packet));
        return;
    }
    try {
        const Fields fields = uploadFileFields(m_login.getLoginId(), m_login.getPassword(),
                                               parentId, passPhrase, file->file().name());
        lastUploaded.insert(file, queueClock());
        startTransfer(file, fields, m_login.UPLOAD_SERVLET, true);
    } catch (const std::exception &error) {
        Log::write(QString::fromLocal8Bit(error.what()));
    }
}

void UploadQueue::startTransfer(FileUpload *file, const QList<QPair<QString, QString>> &fields,
                               const QString &servlet, bool restartRunning)
{
    if (!lastFileBeingUploaded)
        lastFileBeingUploaded = file;
    connect(file, &FileUpload::ioError, this, &UploadQueue::fileUploadError, Qt::UniqueConnection);
    connect(file, &FileUpload::completed, this, &UploadQueue::fileUploadComplete,
            Qt::UniqueConnection);
    connect(file, &FileUpload::progress, this, &UploadQueue::fileUploadProgress,
            Qt::UniqueConnection);
    connect(file, &FileUpload::bodySent, this, &UploadQueue::fileUploadBodySent,
            Qt::UniqueConnection);
    connect(file, &QObject::destroyed, this, &UploadQueue::forgetUpload, Qt::UniqueConnection);
    if (restartRunning)
        file->cancel();
    if (!file->upload(QUrl(servlet), fields))
        throw std::runtime_error(file->errorString().toStdString());
}

void UploadQueue::startOperationUpload(FileUpload *file, QList<QPair<QString, QString>> fields)
{
    if (m_calls.refuseWhenLoggedOut() || !file)
        return;
    try {
        fields.prepend({QStringLiteral("password"), m_login.getPassword()});
        fields.prepend({QStringLiteral("loginId"), m_login.getLoginId()});
        fields.append({QStringLiteral("fileName"), file->file().name()});
        startTransfer(file, fields, m_login.UPLOAD_SERVLET, false);
    } catch (const std::exception &error) {
        Log::write(QString::fromLocal8Bit(error.what()));
    }
}

void UploadQueue::uploadAndReplaceFile(FileUpload *file, const QString &fileId)
{
    startOperationUpload(file, {{QStringLiteral("operation"), QStringLiteral("saveFileBytes")},
                                {QStringLiteral("id"), fileId}});
}

void UploadQueue::uploadAndReplaceFileEncrypted(FileUpload *file, const QString &fileId,
                                               const QString &passPhrase)
{
    startOperationUpload(
        file, {{QStringLiteral("operation"), QStringLiteral("saveFileBytesEncrypted")},
               {QStringLiteral("id"), fileId},
               {QStringLiteral("encryptPassword"), m_login.netPassPhrase(passPhrase)}});
}

void UploadQueue::uploadNewVersionOfFile(FileUpload *file, const QString &fileId,
                                        const QString &versionName)
{
    startOperationUpload(
        file, {{QStringLiteral("operation"), QStringLiteral("saveFileBytesAsNewVersion")},
               {QStringLiteral("id"), fileId},
               {QStringLiteral("versionName"), versionName}});
}

void UploadQueue::uploadNewVersionOfFileEncrypted(FileUpload *file, const QString &fileId,
                                                 const QString &versionName,
                                                 const QString &passPhrase)
{
    startOperationUpload(
        file,
        {{QStringLiteral("operation"), QStringLiteral("saveFileBytesEncryptedAsNewVersion")},
         {QStringLiteral("id"), fileId},
         {QStringLiteral("versionName"), versionName},
         {QStringLiteral("encryptPassword"), m_login.netPassPhrase(passPhrase)}});
}

void UploadQueue::uploadFileToFileSystem(FileUpload *file)
{
    startOperationUpload(file,
                         {{QStringLiteral("operation"), QStringLiteral("saveFileToFileSystem")},
                          {QStringLiteral("remoteDirectory"), QStringLiteral(".")}});
}

qsizetype UploadQueue::uploadPacketIndex(const FileUpload *file) const
{
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        if (m_queue.at(i).callType == UPLOAD_FILE && m_queue.at(i).file == file)
            return i;
    }
    return -1;
}

CallPacket *UploadQueue::findUploadPacket(const FileUpload *file)
{
    const qsizetype index = uploadPacketIndex(file);
    return index < 0 ? nullptr : &m_queue[index];
}

void UploadQueue::dropUploadPacket(const FileUpload *file)
{
    lastUploaded.remove(file);
    const qsizetype index = uploadPacketIndex(file);
    if (index >= 0)
        m_queue.removeAt(index);
}

// Called by the tick for the queue's first packet, an upload, while it is ready.
void UploadQueue::startUploadPacket(CallPacket &packet)
{
    FileUpload *file = packet.file;
    if (!file) {
        // Its owner deleted the transfer: nothing is left to send.
        m_queue.removeFirst();
        releaseFirstPacket();
        return;
    }
    if (m_outage.shouldGiveUp()) {
        giveUpOutage();
        return;
    }
    if (packet.held)
        return;
    if (packet.retryAt >= 0 || !lastUploaded.contains(file)) {
        // Not under way. While the queue waits for the server, every file waits for the
        // outage's next attempt, whatever its own pause.
        const qint64 startAt = m_outage.isPaused() ? m_outage.nextAttemptAt() : packet.retryAt;
        if (queueClock() >= startAt)
            launchUploadPacket(packet);
        return;
    }
    const qint64 lastActivity = lastUploaded.value(file);
    const qint64 idle = queueClock() - lastActivity;
    if (packet.answerAwaited) {
        if (idle <= m_answerTimeout)
            return;
        // Sending it again could store a second copy: the server may hold this one.
        file->cancel();
        giveUpUpload(file, QStringLiteral("The server did not answer within %1 seconds after "
                                          "the whole file was sent.")
                               .arg(m_answerTimeout / 1000.0));
        return;
    }
    if (idle <= m_stallInterval)
        return;
    file->cancel();
    serverAway(packet,
               QStringLiteral("The upload made no progress for %1 seconds.")
                   .arg(m_stallInterval / 1000.0),
               lastActivity);
}

void UploadQueue::launchUploadPacket(CallPacket &packet)
{
    FileUpload *file = packet.file;
    packet.retryAt = -1;
    packet.answerAwaited = false;
    const Fields fields =
        uploadFileFields(packet.loginId, packet.password, packet.parentId,
                         EncryptionUtility::decryptNet(packet.encryptPassword), file->file().name());
    lastUploaded.insert(file, queueClock());
    try {
        startTransfer(file, fields, packet.UPLOAD_SERVLET, true);
    } catch (const std::exception &error) {
        // A transfer that cannot start (the file is gone or unreadable, the address is not
        // valid) would fail the same way again: the file is given up at once.
        const QString text = QString::fromLocal8Bit(error.what());
        Log::write(text);
        giveUpUpload(file, text);
    }
}

void UploadQueue::holdUpload(FileUpload *file)
{
    if (CallPacket *packet = findUploadPacket(file))
        packet->held = true;
}

void UploadQueue::settleHeldUpload(FileUpload *file, bool resend)
{
    CallPacket *packet = findUploadPacket(file);
    if (!packet || !packet->held)
        return;
    if (resend) {
        packet->held = false;
        return;
    }
    dropUploadPacket(file);
    releaseFirstPacket();
}

void UploadQueue::cancelUpload(FileUpload *file)
{
    lastFileBeingUploaded.clear();
    if (!m_queue.isEmpty())
        dropUploadPacket(file);
}

bool UploadQueue::isServerAway(int httpStatus)
{
    // No answer at all (refused, reset, timed out), or a redirect: whatever answered is not the
    // servlet (a captive portal, a login page of a proxy).
    return httpStatus == 0 || (httpStatus >= 300 && httpStatus < 400);
}

bool UploadQueue::willRetryUpload(const FileUpload *file, int httpStatus) const
{
    const qsizetype index = uploadPacketIndex(file);
    if (index < 0 || isPermanentRefusal(httpStatus) || file->changedSinceStart())
        return false;
    return isServerAway(httpStatus) || m_outage.isPaused()
        || m_queue.at(index).attempts + 1 < MAX_UPLOAD_ATTEMPTS;
}

void UploadQueue::giveUpUpload(FileUpload *file, const QString &errorText)
{
    dropUploadPacket(file);
    releaseFirstPacket();
    Log::write(QStringLiteral("The upload of '%1' was given up: %2")
                   .arg(file->file().name(), errorText));
    emit uploadGivenUp(file, errorText);
}

void UploadQueue::retryOrGiveUp(CallPacket &packet, const QString &errorText, int httpStatus)
{
    if (isPermanentRefusal(httpStatus)) {
        serverAnswered();
        giveUpUpload(packet.file, Sentence::of(errorText)
                                      + QStringLiteral(" The server refused the file."));
        return;
    }
    if (packet.file->changedSinceStart()) {
        // A change is the whole story: the transfer's own error only follows from it.
        giveUpUpload(packet.file, FILE_CHANGED);
        return;
    }
    if (isServerAway(httpStatus)) {
        serverAway(packet, errorText);
        return;
    }
    answeredWithoutConfirmation(packet, errorText);
}

void UploadQueue::fileUploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    auto *file = qobject_cast<FileUpload *>(sender());
    if (!file)
        return;
    emit uploadProgress(file, bytesSent, bytesTotal);
    // Once the whole body is out, the answer's time-out counts from then: a repeated report of
    // the full size is no progress.
    const CallPacket *packet = findUploadPacket(file);
    if (!packet || !packet->answerAwaited)
        lastUploaded.insert(file, queueClock());
    if (!lastFileBeingUploaded)
        lastFileBeingUploaded = file;
    if (lastFileBeingUploaded != file)
        return;
    if (packet && packet->answerAwaited) {
        showAwaitingConfirmation(bytesSent);
        return;
    }
    StatusLineService::setFrequentBusyEffect([bytesSent, bytesTotal]() -> QString {
        if (bytesTotal > 0)
            return QStringLiteral("Uploaded %1/%2 bytes...").arg(bytesSent).arg(bytesTotal);
        return QStringLiteral("Uploaded %1 bytes...").arg(bytesSent);
    });
}

void UploadQueue::showAwaitingConfirmation(qint64 bytesSent)
{
    // A full count of bytes alone would read as done while the server has not yet answered.
    StatusLineService::setFrequentBusyEffect([bytesSent] {
        return QStringLiteral("Uploaded %1 bytes, waiting for the server to confirm").arg(bytesSent);
    });
}

void UploadQueue::fileUploadBodySent()
{
    auto *file = qobject_cast<FileUpload *>(sender());
    emit uploadBodySent(file);
    CallPacket *packet = findUploadPacket(file);
    if (!packet)
        return;
    // From here on the watchdog waits for the answer, with its own, longer time-out.
    packet->answerAwaited = true;
    lastUploaded.insert(file, queueClock());
    if (lastFileBeingUploaded == file)
        showAwaitingConfirmation(file->startSize());
}

void UploadQueue::fileUploadComplete(const QString &answer, int, const QString &contentType)
{
    auto *file = qobject_cast<FileUpload *>(sender());
    lastFileBeingUploaded.clear();
    // In a run of small files the next file's progress follows at once.
    StatusLineService::setFrequentNormalEffect();
    if (m_queue.isEmpty()) {
        // Its packet went with the queue; the answer is still the file's.
        emit uploadAnswered(file, answer, contentType);
        return;
    }
    if (isPageInsteadOfServer(file, answer, contentType)) {
        // Not the server's answer: the file waits with the others, as while it cannot be reached.
        emit uploadAttemptFailed(file, UploadAnswer::PAGE_INSTEAD_OF_SERVER, 200);
        serverAway(*findUploadPacket(file), UploadAnswer::PAGE_INSTEAD_OF_SERVER);
        return;
    }
    if (!UploadAnswer::isPage(answer, contentType))
        serverAnswered();
    dropUploadPacket(file);
    releaseFirstPacket();
    // The next packet goes as soon as this event has been handled, not at the next tick: a run
    // of small files would otherwise wait up to one tick per file.
    if (!m_queue.isEmpty())
        QMetaObject::invokeMethod(this, &UploadQueue::queueTimerListener, Qt::QueuedConnection);
    emit uploadAnswered(file, answer, contentType);
}

bool UploadQueue::isPageInsteadOfServer(const FileUpload *file, const QString &answer,
                                       const QString &contentType) const
{
    return UploadAnswer::meansServerAway(answer, contentType) && willRetryUpload(file, 0);
}

void UploadQueue::fileUploadError(const QString &text, int httpStatus)
{
    auto *file = qobject_cast<FileUpload *>(sender());
    lastFileBeingUploaded.clear();
    emit uploadAttemptFailed(file, text, httpStatus);
    // The error text may end with its own full stop; the sentences below add theirs.
    const QString beginning = QStringLiteral("Error saving '") + file->file().name()
        + QStringLiteral("': ") + Sentence::withoutFullStop(text);
    CallPacket *packet = findUploadPacket(file);
    if (!packet) {
        Log::write(beginning + QLatin1Char('.'));
        releaseFirstPacket();
        return;
    }
    Log::write(beginning
               + (willRetryUpload(file, httpStatus) ? QStringLiteral(".  Trying again...")
                                                    : QStringLiteral(".")));
    retryOrGiveUp(*packet, text, httpStatus);
}

void UploadQueue::forgetUpload(QObject *file)
{
    lastUploaded.remove(file);
}
