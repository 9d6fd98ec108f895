#pragma once

#include "platform/CurlMulti.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

// A form posted over libcurl on this thread (CurlMulti) whose answer is handed to a receiver
// piece by piece as it arrives, straight from curl's receive buffer: no copy and no hand-over
// to another thread on the way, and the connection is kept alive for the next download. HTTPS
// verifies the server as every other request does (CurlEasy).
//
// Only a 2xx answer's body reaches the receiver; any other answer ends the download failed,
// with its status and the beginning of its text. Deleting the download aborts it; its receiver
// hears nothing more.
class StreamingDownload final : private CurlMulti::Transfer
{
public:
    struct Request
    {
        QUrl url;
        QByteArray form; // application/x-www-form-urlencoded
    };

    class Receiver
    {
    public:
        virtual ~Receiver() = default;
        // A piece of the body, from inside curl's work: the receiver may only take the bytes in,
        // not start or end transfers. Returns why it cannot take them (the download then ends
        // failed with that reason), or a null text.
        virtual QString receive(QByteArrayView piece) = 0;
        // The body's bytes received so far and the length the answer announced (-1 when it
        // announced none). Told after curl has returned, once more bytes have come.
        virtual void progressed(qint64 received, qint64 total) = 0;
        // The answer has come whole (`failure` is null), or the download failed and why. The
        // receiver may delete the download from here.
        virtual void downloadEnded(const QString &failure) = 0;
    };

    explicit StreamingDownload(Receiver &receiver);
    ~StreamingDownload() override;
    StreamingDownload(const StreamingDownload &) = delete;
    StreamingDownload &operator=(const StreamingDownload &) = delete;

    // Starts the POST; false when curl cannot take it (then nothing is told).
    bool start(const Request &request);

private:
    static size_t answerBytes(char *bytes, size_t size, size_t count, void *self);
    static size_t headerLine(char *bytes, size_t size, size_t count, void *self);
    void advanced() override;
    void finished(CURLcode result) override;
    int httpStatus() const;

    Receiver &m_receiver;
    CURL *m_easy = nullptr;
    QByteArray m_form; // curl reads the body from here while it sends it
    int m_status = 0;  // known once the first byte of the body has come
    QByteArray m_reason;
    QByteArray m_refusedAnswer; // the beginning of an answer other than 2xx
    QString m_receiverRefusal;
    qint64 m_received = 0;
    qint64 m_told = -1;
    char m_error[CURL_ERROR_SIZE] = {};
};
