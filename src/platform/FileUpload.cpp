#include "platform/FileUpload.h"

#include <QFile>
#include <QIODevice>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <functional>

#include "access/NetworkAccess.h"

namespace {

// A quoted parameter of Content-Disposition, written as browsers write form data: UTF-8, with
// the quote and line breaks percent-encoded so that a name cannot end the header.
QByteArray quoted(const QString &text)
{
    QByteArray out = text.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

// The file part's body: the file's first `size` bytes, size fixed when the transfer starts. The
// multipart body asks its parts for their sizes again and again; a plain QFile would answer with
// the file's current size, and a file that shrinks or grows while it uploads would corrupt the
// body's layout (a shrunk one crashes the multipart reader). A file that ends before the fixed
// size is reported through `shortened` and the read fails.
class FixedSizeFile : public QIODevice
{
public:
    FixedSizeFile(const QString &path, std::function<void()> shortened)
        : m_file(path), m_shortened(std::move(shortened))
    {
    }

    bool openFile()
    {
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        m_size = m_file.size();
        return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    QString fileErrorString() const { return m_file.errorString(); }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 position) override
    {
        return position <= m_size && QIODevice::seek(position) && m_file.seek(position);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 wanted = qMin(maxSize, m_size - pos());
        if (wanted <= 0)
            return 0;
        if (m_file.pos() != pos() && !m_file.seek(pos()))
            return fail();
        const qint64 got = m_file.read(data, wanted);
        return got > 0 ? got : fail();
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 fail()
    {
        if (m_shortened) {
            m_shortened();
            m_shortened = nullptr;
        }
        return -1;
    }

    QFile m_file;
    std::function<void()> m_shortened;
    qint64 m_size = 0;
};

// A sentence for a transfer that ended without an answer. Qt names some of these failures
// "Unknown error" (a server killed mid-transfer, for one), which tells the user nothing.
QString transferErrorText(QNetworkReply::NetworkError error, const QString &qtText)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("The server refused the connection.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The server closed the connection before it answered.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("The server's host name was not found.");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("The connection to the server timed out.");
    default:
        break;
    }
    if (qtText.isEmpty() || qtText.compare(QLatin1String("Unknown error"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("The connection to the server broke off before it answered.");
    return qtText.endsWith(QLatin1Char('.')) ? qtText : qtText + QLatin1Char('.');
}

QHttpPart textPart(const QString &name, const QString &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data; name=" + quoted(name)));
    part.setBody(value.toUtf8());
    return part;
}

} // namespace

FileUpload::FileUpload(const FileHandle &file, QObject *parent) : QObject(parent), m_file(file) {}

FileUpload::~FileUpload()
{
    drop();
}

bool FileUpload::upload(const QUrl &url, const Fields &fields, const QString &fileFieldName)
{
    drop();
    m_errorString.clear();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        m_errorString = QStringLiteral("The upload address '%1' is not valid.")
                            .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
        return false;
    }

    // A fresh look at the file: its size and time now are what this transfer sends.
    const FileHandle now(m_file.nativePath());
    const QPointer<FileUpload> self(this);
    const quint64 transfer = ++m_transfer;
    auto *content = new FixedSizeFile(now.nativePath(), [self, transfer] {
        // Reported from inside the network stack's read: act once it has returned, and only on
        // this transfer, not on one started since.
        QMetaObject::invokeMethod(
            self,
            [self, transfer] {
                if (self->m_transfer == transfer)
                    self->fail(QStringLiteral("The file ended before it was sent whole: it was "
                                              "changed while it uploaded."));
            },
            Qt::QueuedConnection);
    });
    if (!now.exists() || now.isDirectory() || !content->openFile()) {
        m_errorString = QStringLiteral("The file '%1' cannot be read%2")
                            .arg(m_file.nativePath(),
                                 now.exists() && !now.isDirectory()
                                     ? QStringLiteral(": ") + content->fileErrorString()
                                     : QStringLiteral("."));
        delete content;
        return false;
    }
    m_startSize = content->size();
    m_startModificationTime = now.modificationTime();
    m_startChangeTime = now.changeTime();
    m_bodySent = false;

    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &field : fields)
        form->append(textPart(field.first, field.second));
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray("form-data; name=" + quoted(fileFieldName)
                                  + "; filename=" + quoted(m_file.name())));
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    filePart.setBodyDevice(content);
    content->setParent(form);
    form->append(filePart);

    QNetworkRequest request(url);
    request.setSslConfiguration(NetworkAccess::sslConfiguration());
    m_response.clear();
    m_reply = NetworkAccess::manager().post(request, form);
    form->setParent(m_reply);
    connect(m_reply, &QNetworkReply::uploadProgress, this, &FileUpload::onProgress);
    connect(m_reply, &QNetworkReply::readyRead, this, &FileUpload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &FileUpload::onFinished);
    return true;
}

void FileUpload::cancel()
{
    if (!m_reply)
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
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply.clear();
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void FileUpload::fail(const QString &text)
{
    if (!m_reply)
        return;
    drop();
    emit ioError(text, 0);
}

void FileUpload::onProgress(qint64 sent, qint64 total)
{
    // The body holds the form fields and part headers too: report the file's share of it.
    if (total <= 0 || sent < 0)
        return;
    const qint64 fileSent = sent >= total
                                ? m_startSize
                                : qint64(static_cast<long double>(sent) * m_startSize / total);
    emit progress(fileSent, m_startSize);
    if (sent >= total && !m_bodySent && m_reply) {
        m_bodySent = true;
        emit bodySent();
    }
}

void FileUpload::onReadyRead()
{
    const QByteArray chunk = m_reply->readAll();
    if (m_response.size() < MAX_REPLY_BYTES)
        m_response += chunk.left(MAX_REPLY_BYTES - m_response.size());
}

void FileUpload::onFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply.clear();
    reply->disconnect(this);
    reply->deleteLater();
    if (m_response.size() < MAX_REPLY_BYTES)
        m_response += reply->readAll().left(MAX_REPLY_BYTES - m_response.size());
    const QString text = QString::fromUtf8(m_response);
    m_response.clear();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        emit completed(text, status,
                       QString::fromLatin1(reply->rawHeader(QByteArrayLiteral("Content-Type"))));
        return;
    }
    if (status > 0) {
        // An answer other than success is no confirmation that the file was stored, whatever
        // its text: the caller must not record the file as backed up.
        QString message = QStringLiteral("The server answered HTTP %1 %2")
                              .arg(status)
                              .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                       .toString())
                              .trimmed();
        const QString excerpt = text.simplified().left(300);
        if (!excerpt.isEmpty())
            message += QStringLiteral(": ") + excerpt;
        emit ioError(message, status);
        return;
    }
    emit ioError(transferErrorText(reply->error(), reply->errorString()), 0);
}
