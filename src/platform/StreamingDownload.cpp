#include "platform/StreamingDownload.h"

#include "platform/CurlEasy.h"

namespace {

// What curl reads from the socket at a time (it hands the bytes on in pieces of 16 KiB): large
// reads keep the system calls per gigabyte few. While the socket stays readable curl goes on
// reading, up to a hundred reads, before the event loop runs again: this size also bounds that
// stretch (25 MiB, a few tens of milliseconds).
constexpr long RECEIVE_BUFFER_BYTES = 256 * 1024;
// Of an answer other than 2xx, only this much is kept, for its text.
constexpr qsizetype MAX_REFUSED_ANSWER_BYTES = 4096;

} // namespace

StreamingDownload::StreamingDownload(Receiver &receiver)
    : m_receiver(receiver)
{
}

StreamingDownload::~StreamingDownload()
{
    if (m_easy) {
        CurlMulti::remove(m_easy);
        curl_easy_cleanup(m_easy);
    }
}

bool StreamingDownload::start(const Request &request)
{
    m_easy = curl_easy_init();
    if (!m_easy)
        return false;
    m_form = request.form;
    CurlEasy::setCommonOptions(m_easy, request.url.toEncoded(), m_error);
    curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, m_form.constData());
    curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_form.size()));
    curl_easy_setopt(m_easy, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &StreamingDownload::answerBytes);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &StreamingDownload::headerLine);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    return CurlMulti::instance().add(m_easy, this);
}

int StreamingDownload::httpStatus() const
{
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    return int(status);
}

size_t StreamingDownload::answerBytes(char *bytes, size_t size, size_t count, void *self)
{
    auto *download = static_cast<StreamingDownload *>(self);
    const QByteArrayView piece(bytes, qsizetype(size * count));
    if (download->m_status == 0)
        download->m_status = download->httpStatus();
    if (download->m_status < 200 || download->m_status >= 300) {
        // Read to its end, so that the connection can serve the next download.
        const qsizetype room = MAX_REFUSED_ANSWER_BYTES - download->m_refusedAnswer.size();
        if (room > 0)
            download->m_refusedAnswer.append(piece.first(qMin(room, piece.size())));
        return size * count;
    }
    download->m_receiverRefusal = download->m_receiver.receive(piece);
    if (!download->m_receiverRefusal.isNull())
        return 0; // curl ends the transfer with a write error
    download->m_received += piece.size();
    return size * count;
}

size_t StreamingDownload::headerLine(char *bytes, size_t size, size_t count, void *self)
{
    auto *download = static_cast<StreamingDownload *>(self);
    if (auto reason = CurlEasy::reasonPhrase(QByteArrayView(bytes, qsizetype(size * count))))
        download->m_reason = std::move(*reason);
    return size * count;
}

void StreamingDownload::advanced()
{
    if (m_received == m_told)
        return;
    m_told = m_received;
    curl_off_t total = -1;
    curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    m_receiver.progressed(m_received, qint64(total));
}

void StreamingDownload::finished(CURLcode result)
{
    // The receiver may delete this download: it is told last, with nothing of this object.
    Receiver &receiver = m_receiver;
    if (!m_receiverRefusal.isNull()) {
        const QString refusal = m_receiverRefusal;
        receiver.downloadEnded(refusal);
        return;
    }
    const int status = httpStatus();
    if (status > 0 && (status < 200 || status >= 300)) {
        receiver.downloadEnded(CurlEasy::statusText(status, m_reason, QString::fromUtf8(m_refusedAnswer)));
        return;
    }
    if (result != CURLE_OK) {
        receiver.downloadEnded(CurlEasy::transferErrorText(int(result), m_error));
        return;
    }
    receiver.downloadEnded(QString());
}
