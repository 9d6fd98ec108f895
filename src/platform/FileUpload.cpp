#include "platform/FileUpload.h"

#include <QFile>

#include <openssl/evp.h>

#include <cstdio>

#include "platform/CurlEasy.h"
#include "platform/CurlMulti.h"

namespace {

// What curl reads from the file per step: large reads keep the system calls and the wake-ups
// per gigabyte few.
constexpr long UPLOAD_BUFFER_BYTES = 1024 * 1024;
// Progress is told at most this often (and once the whole body is sent): each report may redraw
// the status line.
constexpr qint64 PROGRESS_INTERVAL_MS = 25;

} // namespace

// One started transfer: curl's handles, the file it sends and what the answer brought. The
// file's size is fixed when the transfer starts: a file that ends before it is reported through
// `shortened` and the transfer fails; one that grows is sent up to the fixed size.
class FileUpload::Transfer : public CurlMulti::Transfer
{
public:
    // Without a digest context sentSha256() stays empty and nothing is hashed.
    Transfer(FileUpload *owner, bool takeDigest)
        : m_owner(owner), m_file(), m_digest(takeDigest ? EVP_MD_CTX_new() : nullptr)
    {
        restartDigest();
    }

    ~Transfer() override
    {
        EVP_MD_CTX_free(m_digest);
        if (m_easy) {
            CurlMulti::remove(m_easy);
            curl_easy_cleanup(m_easy);
        }
        curl_mime_free(m_mime);
        curl_slist_free_all(m_headers);
    }

    bool openFile(const QString &path)
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        m_size = m_file.size();
        return true;
    }
    QString fileErrorString() const { return m_file.errorString(); }
    qint64 size() const { return m_size; }

    bool start(const QUrl &url, const Fields &fields, const QString &fileFieldName,
               const QString &fileName)
    {
        m_easy = curl_easy_init();
        if (!m_easy)
            return false;
        m_mime = curl_mime_init(m_easy);
        for (const auto &field : fields) {
            curl_mimepart *part = curl_mime_addpart(m_mime);
            const QByteArray value = field.second.toUtf8();
            curl_mime_name(part, field.first.toUtf8().constData());
            curl_mime_data(part, value.constData(), size_t(value.size()));
        }
        curl_mimepart *part = curl_mime_addpart(m_mime);
        curl_mime_name(part, fileFieldName.toUtf8().constData());
        curl_mime_filename(part, fileName.toUtf8().constData());
        curl_mime_type(part, "application/octet-stream");
        curl_mime_data_cb(part, curl_off_t(m_size), &Transfer::readFile, &Transfer::seekFile,
                          nullptr, this);
        // No "Expect: 100-continue" wait before the body.
        m_headers = curl_slist_append(nullptr, "Expect:");

        CurlEasy::setCommonOptions(m_easy, url.toEncoded(), m_error); // curl copies the address
        // Kept-alive connections are reused: curl keeps one only once its answer was read whole.
        // When a reused connection turns out closed before any answer, curl sends the request
        // again by itself, on a fresh connection, which needs the file rewound (seekFile): that
        // is refused once any byte of the file has been read, as the server may hold the file
        // by then. The transfer then fails, and whether to send it again is the caller's
        // decision.
        curl_easy_setopt(m_easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_easy, CURLOPT_MIMEPOST, m_mime);
        curl_easy_setopt(m_easy, CURLOPT_UPLOAD_BUFFERSIZE, UPLOAD_BUFFER_BYTES);
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Transfer::answerBytes);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Transfer::headerLine);
        curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &Transfer::bodyProgress);
        curl_easy_setopt(m_easy, CURLOPT_XFERINFODATA, this);
        return CurlMulti::instance().add(m_easy, this);
    }

    void advanced() override { m_owner->bodyProgress(m_sent, m_total); }
    void finished(CURLcode result) override
    {
        m_owner->transferEnded(std::move(m_owner->m_transfer), int(result));
    }

    int httpStatus() const
    {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        return int(status);
    }
    const QByteArray &reasonPhrase() const { return m_reason; }
    QString contentType() const
    {
        const char *type = nullptr;
        curl_easy_getinfo(m_easy, CURLINFO_CONTENT_TYPE, &type);
        return type ? QString::fromLatin1(type) : QString();
    }
    QString answerText() const { return QString::fromUtf8(m_answer); }
    // The SHA-256 of the file's bytes as sent, in lower-case hexadecimal, when they were sent
    // whole from the first byte to the last; else empty.
    QString sentSha256()
    {
        if (!m_digestValid || m_hashed != m_size)
            return QString();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(m_digest, digest, &length) != 1)
            return QString();
        m_digestValid = false;
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
    }
    bool shortened() const { return m_shortened; }
    QString errorText(int result) const { return CurlEasy::transferErrorText(result, m_error); }

private:
    static size_t readFile(char *buffer, size_t size, size_t count, void *self)
    {
        auto *transfer = static_cast<Transfer *>(self);
        const qint64 wanted = qMin(qint64(size * count), transfer->m_size - transfer->m_file.pos());
        if (wanted <= 0)
            return 0;
        const qint64 got = transfer->m_file.read(buffer, wanted);
        if (got > 0) {
            // Hashed as it goes out: what the server should hold, without reading the file again.
            transfer->m_digestValid = transfer->m_digestValid
                && EVP_DigestUpdate(transfer->m_digest, buffer, size_t(got)) == 1;
            transfer->m_hashed += got;
            return size_t(got);
        }
        transfer->m_shortened = true;
        return CURL_READFUNC_ABORT;
    }

    // curl rewinds the body when it sends the request again on a fresh connection: only a body
    // none of whose file bytes has been read can go again (see start()).
    static int seekFile(void *self, curl_off_t offset, int origin)
    {
        auto *transfer = static_cast<Transfer *>(self);
        if (origin != SEEK_SET || offset != 0 || transfer->m_hashed != 0)
            return CURL_SEEKFUNC_CANTSEEK;
        transfer->restartDigest();
        return transfer->m_file.seek(0) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    }

    static size_t answerBytes(char *bytes, size_t size, size_t count, void *self)
    {
        auto *transfer = static_cast<Transfer *>(self);
        const qsizetype length = qsizetype(size * count);
        // Longer answers are read to their end, but only their beginning is kept.
        const qsizetype room = qsizetype(MAX_REPLY_BYTES) - transfer->m_answer.size();
        if (room > 0)
            transfer->m_answer.append(bytes, qMin(room, length));
        return size * count;
    }

    // Keeps the reason phrase of the last status line ("HTTP/1.1 500 Server Error").
    static size_t headerLine(char *bytes, size_t size, size_t count, void *self)
    {
        auto *transfer = static_cast<Transfer *>(self);
        if (auto reason = CurlEasy::reasonPhrase(QByteArrayView(bytes, qsizetype(size * count))))
            transfer->m_reason = std::move(*reason);
        return size * count;
    }

    static int bodyProgress(void *self, curl_off_t, curl_off_t, curl_off_t total, curl_off_t sent)
    {
        auto *transfer = static_cast<Transfer *>(self);
        transfer->m_total = qint64(total);
        transfer->m_sent = qint64(sent);
        return 0;
    }

    void restartDigest()
    {
        m_hashed = 0;
        m_digestValid = m_digest && EVP_DigestInit_ex(m_digest, EVP_sha256(), nullptr) == 1;
    }

    FileUpload *m_owner;
    QFile m_file;
    EVP_MD_CTX *m_digest;
    bool m_digestValid = false;
    qint64 m_hashed = 0;
    qint64 m_size = 0;
    bool m_shortened = false;
    CURL *m_easy = nullptr;
    curl_mime *m_mime = nullptr;
    curl_slist *m_headers = nullptr;
    QByteArray m_answer;
    QByteArray m_reason;
    qint64 m_sent = 0;
    qint64 m_total = 0;
    char m_error[CURL_ERROR_SIZE] = {};
};

FileUpload::FileUpload(const FileHandle &file, QObject *parent) : QObject(parent), m_file(file) {}

FileUpload::~FileUpload()
{
    drop();
}

bool FileUpload::upload(const QUrl &url, const Fields &fields, const QString &fileFieldName)
{
    drop();
    m_errorString.clear();
    m_unreadable = false;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        m_errorString = QStringLiteral("The upload address '%1' is not valid.")
                            .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
        return false;
    }

    // A fresh look at the file: its size and time now are what this transfer sends.
    const FileHandle now(m_file.nativePath());
    auto transfer = std::make_unique<Transfer>(this, m_sentDigestTaken);
    if (!now.exists() || now.isDirectory() || !transfer->openFile(now.nativePath())) {
        m_unreadable = true;
        m_errorString = QStringLiteral("The file '%1' cannot be read%2")
                            .arg(m_file.nativePath(),
                                 now.exists() && !now.isDirectory()
                                     ? QStringLiteral(": ") + transfer->fileErrorString()
                                     : QStringLiteral("."));
        return false;
    }
    m_startSize = transfer->size();
    m_startModificationTime = now.modificationTime();
    m_startChangeTime = now.changeTime();
    m_bodySent = false;
    m_sentSha256.clear();
    if (!transfer->start(url, fields, fileFieldName, m_file.name())) {
        m_errorString = QStringLiteral("The upload of '%1' could not be started.")
                            .arg(m_file.nativePath());
        return false;
    }
    m_transfer = std::move(transfer);
    m_lastProgress = -1;
    return true;
}

void FileUpload::cancel()
{
    if (!m_transfer)
        return;
    drop();
    emit cancelled();
}

bool FileUpload::changedSinceStart() const
{
    const FileHandle now(m_file.nativePath());
    return !now.exists() || now.size() != m_startSize
           || now.modificationTime() != m_startModificationTime
           || now.changeTime() != m_startChangeTime;
}

void FileUpload::drop()
{
    m_transfer.reset();
}

void FileUpload::bodyProgress(qint64 sent, qint64 total)
{
    // The body holds the form fields and part headers too: report the file's share of it when
    // more of it has gone, at most once per interval until the whole body has.
    if (total <= 0 || sent <= 0 || sent == m_lastProgress)
        return;
    if (sent < total && m_lastProgress > 0 && !m_progressClock.hasExpired(PROGRESS_INTERVAL_MS))
        return;
    m_progressClock.start();
    m_lastProgress = sent;
    const qint64 fileSent = sent >= total
                                ? m_startSize
                                : qint64(static_cast<long double>(sent) * m_startSize / total);
    emit progress(fileSent, m_startSize);
    if (sent >= total && !m_bodySent && m_transfer) {
        m_bodySent = true;
        emit bodySent();
    }
}

void FileUpload::transferEnded(std::unique_ptr<Transfer> transfer, int curlResult)
{
    if (transfer->shortened()) {
        emit ioError(QStringLiteral("The file ended before it was sent whole: it was changed "
                                    "while it uploaded."),
                     0);
        return;
    }
    m_sentSha256 = transfer->sentSha256();
    const int status = transfer->httpStatus();
    const QString text = transfer->answerText();
    if (curlResult == CURLE_OK && status >= 200 && status < 300) {
        emit completed(text, status, transfer->contentType());
        return;
    }
    if (status > 0 && (status < 200 || status >= 300)) {
        // An answer other than success is no confirmation that the file was stored, whatever
        // its text: the caller must not record the file as backed up.
        emit ioError(CurlEasy::statusText(status, transfer->reasonPhrase(), text), status);
        return;
    }
    // No answer, or a success whose transfer broke: no confirmation either.
    emit ioError(transfer->errorText(curlResult), 0);
}
