#pragma once

#include "access/CallPacket.h"
#include "access/OutageState.h"
#include "platform/OperatorSettings.h"
#include "soap/EventHandlers.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class FileUpload;
class LoginState;
class QTimer;
class RemoteCalls;

// The request queue of the server-access object: remote calls whose callers asked for them to
// be queued and the uploads of files to the servlet, sent one at a time by a 10 ms tick. Only
// the queue listens to a transfer it starts, and it tells what becomes of each file through its
// signals, one result per file (answered, or given up). While the server cannot be reached the
// whole queue waits (the outage), tries again with a growing pause and gives up after the
// operator's outageGiveUp seconds.
class UploadQueue : public QObject
{
    Q_OBJECT

public:
    UploadQueue(const LoginState &login, RemoteCalls &calls);

    // ---- The queue, UploadQueue.cpp ----
    // The queue timer's interval; it runs from the constructor to the end of the process.
    static constexpr int QUEUE_INTERVAL = 10;
    // The backup session's stop, set by the session as it changes: while it is set the queue
    // empties itself and sends nothing.
    void setQueueStopped(bool stopped) { m_queueStopped = stopped; }
    bool isQueueStopped() const { return m_queueStopped; }
    int getQueueCallCount() const { return int(m_queue.size()); }
    QList<CallPacket> &queue() { return m_queue; }
    // Empties the queue. Running transfers go on; their outcomes then find no packet.
    void clearQueue();
    // One tick: empties the queue while the session's stop is set, otherwise sends the
    // first packet when it is ready (uploads: starts it, or restarts it when it has stalled or
    // its retry pause has ended).
    void queueTimerListener();
    // Takes a packet into the queue; the first packet of the queue is ready.
    void queuePacket(CallPacket packet);
    // The extra listeners of queued calls: each releases the queue's first packet.
    void requestFaultListener(const FaultEvent &event);
    void requestDoneListener(const ResultEvent &event);
    void requestByteArrayDoneListener(const ResultEvent &event);

    // ---- Uploads to the servlet, UploadQueue_upload.cpp ----
    // A transfer without progress in its sending for longer than this is cancelled; the server
    // counts as unreachable since its last progress, and the queue tries again after the
    // outage's pause.
    static constexpr int STALL_INTERVAL = 30000;
    // Once the whole body is sent, the server's answer is awaited this long. A server may take
    // minutes to store a large file; a transfer whose answer never came is not sent again in
    // the same save (the server may hold it): it stays pending.
    // The operator may set another (OperatorSettings::uploadAnswerTimeout).
    static constexpr int ANSWER_TIMEOUT = OperatorSettings::DEFAULT_UPLOAD_ANSWER_TIMEOUT * 1000;
    // Answers without a confirmation a queued upload gets before it is given up, and the pause
    // after the first, doubled after each further one (1 s, 2 s, 4 s, 8 s). Failures for want of
    // the server do not count: they pause the whole queue instead (uploadOutage()).
    static constexpr int MAX_UPLOAD_ATTEMPTS = 5;
    static constexpr int RETRY_PAUSE = 1000;
    // The caller owns the FileUpload and connects its own listeners to it before the call, so
    // that they run before the queue's. A null pass phrase is none. Queued (one transfer at a
    // time, in order): the packet is ready at once when sequence <= 0, else when the transfer
    // before it ends.
    void uploadFile(FileUpload *file, const QString &parentId, const QString &passPhrase = {},
                    int sequence = 0, bool queued = false);
    void uploadAndReplaceFile(FileUpload *file, const QString &fileId);
    void uploadAndReplaceFileEncrypted(FileUpload *file, const QString &fileId,
                                       const QString &passPhrase);
    void uploadNewVersionOfFile(FileUpload *file, const QString &fileId,
                                const QString &versionName);
    void uploadNewVersionOfFileEncrypted(FileUpload *file, const QString &fileId,
                                         const QString &versionName, const QString &passPhrase);
    void uploadFileToFileSystem(FileUpload *file);
    // Takes the file's packet out of the queue; a running transfer is not cancelled.
    // Keeps a queued upload from being started again, and the queue waiting behind it, until
    // settleHeldUpload: while its caller finds out whether the server holds the file already.
    void holdUpload(FileUpload *file);
    // Ends the hold: with resend the queue starts the upload again once its retry pause is over;
    // without, its packet is dropped and the queue moves on.
    void settleHeldUpload(FileUpload *file, bool resend);
    void cancelUpload(FileUpload *file);
    // Whether the queue will start this file's transfer again after the failure now being
    // reported (httpStatus: the answer's status, 0 when none came). False once its attempts are
    // used up, for a permanent refusal (isPermanentRefusal), when the file changed while it
    // uploaded, and for a file the queue does not hold: the failure is final, the queue gives
    // the file up and emits uploadGivenUp. A failure for want of the server is retried until the
    // outage gives up. Listeners of FileUpload::ioError, which run before the queue's, ask it to
    // tell a final failure.
    bool willRetryUpload(const FileUpload *file, int httpStatus = 0) const;
    // A 2xx answer that is a web page in the server's place (UploadAnswer::meansServerAway) of
    // a file the queue sends again: it counts as the server not reached, and the file waits.
    bool isPageInsteadOfServer(const FileUpload *file, const QString &answer,
                               const QString &contentType) const;
    // HTTP 4xx other than 408 (request time-out) and 429 (too many requests): sending the same
    // request again would be refused again.
    static bool isPermanentRefusal(int httpStatus);
    // No answer (httpStatus 0) or a redirect: the failure says the server cannot be reached,
    // nothing about the file.
    static bool isServerAway(int httpStatus);
    // Why a file that changed while it uploaded is not saved this time.
    static inline const QString FILE_CHANGED =
        QStringLiteral("The file changed while it was being uploaded.");
    // Test hooks: the stall interval, the first retry pause and the answer time-out, in ms.
    void setUploadTimings(int stallInterval, int retryPause, int answerTimeout = ANSWER_TIMEOUT);

    // ---- The outage, UploadQueue_outage.cpp ----
    // While the server cannot be reached every queued upload waits; the queue tries again with
    // the growing pause of OutageState and gives up after the operator's outageGiveUp seconds.
    const OutageState &uploadOutage() const { return m_outage; }
    // Why the last attempt failed, while paused.
    QString uploadOutageReason() const { return m_outageReason; }
    // "Retry now": the paused queue tries again at once.
    void retryUploadsNow();
    // Test hook: the outage's pauses and give-up time, in ms.
    void setOutageTimings(qint64 firstPause, qint64 longestPause, qint64 giveUpAfter);
    // The clock of the queue's times (a packet's retryAt, a transfer's last progress), in ms;
    // public so that tests can read the scheduled times.
    static qint64 queueClock();

signals:
    // What becomes of each transfer the queue starts: only the queue listens to the transfer,
    // and it tells its owner in this order. Progress of the file's bytes, and that the whole
    // body went out (the answer is awaited from then on):
    void uploadProgress(FileUpload *file, qint64 bytesSent, qint64 bytesTotal);
    void uploadBodySent(FileUpload *file);
    // An attempt failed (httpStatus 0: no answer came); the queue then tries the file again or
    // gives it up (uploadGivenUp). A page answered in the server's place counts as one.
    void uploadAttemptFailed(FileUpload *file, const QString &errorText, int httpStatus);
    // The result of a transfer the servlet answered with HTTP 2xx: the queue is done with the
    // file, and its owner decides from the answer whether it was saved.
    void uploadAnswered(FileUpload *file, const QString &answer, const QString &contentType);
    // The queue has given up the upload of this file for now (its last attempt failed, a
    // permanent refusal, no answer after the whole body was sent, a file changed while it
    // uploaded, or a transfer that could not start) and moved on to the next packet.
    void uploadGivenUp(FileUpload *file, const QString &errorText);
    // The queue paused, tried again or resumed (uploadOutage() says which).
    void uploadOutageChanged();
    // No answer came from the server for the give-up time: every queued upload is dropped (its
    // file stays pending; uploadGivenUp follows for each) and the save should end.
    void uploadOutageGaveUp(const QString &reason);

private:
    const LoginState &m_login;
    RemoteCalls &m_calls;
    QList<CallPacket> m_queue;
    bool m_queueStopped = false;

    QTimer *startQueueTimer();
    void releaseFirstPacket();
    void sendCallPacket(const CallPacket &packet);
    CallPacket *findUploadPacket(const FileUpload *file);
    qsizetype uploadPacketIndex(const FileUpload *file) const;
    void dropUploadPacket(const FileUpload *file);
    void startUploadPacket(CallPacket &packet);
    void launchUploadPacket(CallPacket &packet);
    void startTransfer(FileUpload *file, const QList<QPair<QString, QString>> &fields,
                       const QString &servlet, bool restartRunning);
    QList<QPair<QString, QString>> uploadFileFields(const QString &loginId,
                                                    const QString &password,
                                                    const QString &parentId,
                                                    const QString &passPhrase,
                                                    const QString &fileName) const;
    void startOperationUpload(FileUpload *file, QList<QPair<QString, QString>> fields);
    void retryOrGiveUp(CallPacket &packet, const QString &errorText, int httpStatus);
    void giveUpUpload(FileUpload *file, const QString &errorText);
    // How the failure of a transfer counts (UploadQueue_outage.cpp).
    void serverAway(CallPacket &packet, const QString &reason, qint64 since = -1);
    void answeredWithoutConfirmation(CallPacket &packet, const QString &reason);
    void waitForOutage(CallPacket &packet, bool probeFailed);
    void serverAnswered();
    void giveUpOutage();
    void fileUploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void fileUploadBodySent();
    void showAwaitingConfirmation(qint64 bytesSent);
    void fileUploadComplete(const QString &answer, int httpStatus, const QString &contentType);
    void fileUploadError(const QString &text, int httpStatus);
    void forgetUpload(QObject *file);
    // The file whose progress the status line shows.
    QPointer<FileUpload> lastFileBeingUploaded;
    // Per transfer, the queue clock of its last start or progress (its last activity).
    QHash<const QObject *, qint64> lastUploaded;
    int m_stallInterval = STALL_INTERVAL;
    int m_retryPause = RETRY_PAUSE;
    int m_answerTimeout = OperatorSettings::instance().uploadAnswerTimeout() * 1000;
    OutageState m_outage{&UploadQueue::queueClock};
    QString m_outageReason;
    QTimer *queueTimer = startQueueTimer();
};
