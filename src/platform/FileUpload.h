#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

#include "platform/FileHandle.h"

// The upload of one local file: a multipart/form-data POST of text fields, in the given order,
// followed by the file's content under one field name, with the file's name as the part's file
// name. The content is streamed from disk in large reads, never read whole into memory, by
// libcurl on this thread (CurlMulti); HTTPS verifies the server against the same certificates as
// every other request (NetworkAccess::sslConfiguration()).
//
// Outcomes, one per started transfer: completed (an HTTP 2xx answer, with its text, status and
// content type), ioError (no connection, a broken transfer, or an answer other than 2xx, with
// its status when one arrived) or cancelled (cancel()). progress reports the file's bytes sent;
// together with cancel() it lets a caller restart a transfer that stalls. bodySent tells that
// the whole request has gone out: from then on only the server's answer is awaited, which may
// take far longer than any pause in the sending.
class FileUpload : public QObject
{
    Q_OBJECT

public:
    // The servlet's field name for the file part.
    static inline const QString FILE_FIELD = QStringLiteral("Filedata");
    // Longer answers are cut to this many bytes before decoding.
    static constexpr qint64 MAX_REPLY_BYTES = 4 * 1024 * 1024;

    using Fields = QList<QPair<QString, QString>>;

    explicit FileUpload(const FileHandle &file, QObject *parent = nullptr);
    ~FileUpload() override;

    FileHandle file() const { return m_file; }

    // Starts the transfer; one still running is dropped first, without a signal. Returns false,
    // with errorString() and no signal, when it cannot start: an address that is not http or
    // https, or a file that is missing, a folder or unreadable.
    bool upload(const QUrl &url, const Fields &fields, const QString &fileFieldName = FILE_FIELD);
    // Aborts a running transfer and emits cancelled(); does nothing when none runs.
    void cancel();
    bool isRunning() const { return m_transfer != nullptr; }
    QString errorString() const { return m_errorString; }
    // Whether the last upload() could not start because the file could not be read here: no
    // connection was tried, so nothing is known of the server.
    bool unreadable() const { return m_unreadable; }

    // The file's size, modification time (ms since the epoch) and inode change time
    // (FileHandle::changeTime) when the transfer started.
    qint64 startSize() const { return m_startSize; }
    qint64 startModificationTime() const { return m_startModificationTime; }
    qint64 startChangeTime() const { return m_startChangeTime; }
    // Whether the file on disk now differs in size, modification time or inode change time from
    // the start (or is gone): what the server received may not be what the file now holds.
    bool changedSinceStart() const;
    // Whether the last transfer sent its whole request body (bodySent was emitted).
    bool wholeBodySent() const { return m_bodySent; }
    // The SHA-256 of the file's bytes the last transfer sent, in lower-case hexadecimal, once it
    // has ended having sent them all; empty otherwise, and when it was not taken.
    QString sentSha256() const { return m_sentSha256; }
    // Whether the transfers started from now on take that SHA-256 (they do unless told not
    // to). It costs about as much CPU as the sending itself, which a caller that has nothing to
    // compare it with is spared.
    void setSentDigestTaken(bool taken) { m_sentDigestTaken = taken; }

signals:
    // Bytes of the file sent so far, and the file's size.
    void progress(qint64 bytesSent, qint64 bytesTotal);
    // The whole request body has been sent; emitted at most once per transfer.
    void bodySent();
    // contentType: the answer's Content-Type header as sent, empty when it had none.
    void completed(const QString &responseText, int httpStatus, const QString &contentType);
    // httpStatus: the status of the server's answer, 0 when none arrived.
    void ioError(const QString &text, int httpStatus);
    void cancelled();

private:
    class Transfer;

    void drop();
    // The body's bytes sent so far, of its whole size (form fields and part headers too).
    void bodyProgress(qint64 sent, qint64 total);
    void transferEnded(std::unique_ptr<Transfer> transfer, int curlResult);

    FileHandle m_file;
    std::unique_ptr<Transfer> m_transfer;
    QString m_errorString;
    qint64 m_lastProgress = -1; // the body's bytes sent at the last progress report
    QElapsedTimer m_progressClock;
    qint64 m_startSize = -1;
    qint64 m_startModificationTime = -1;
    qint64 m_startChangeTime = -1;
    bool m_bodySent = false;
    bool m_unreadable = false;
    bool m_sentDigestTaken = true;
    QString m_sentSha256;
};
