#include "access/FileFetch.h"

#include "base/ResultCheck.h"
#include "base/ServerResultError.h"

#include <QNetworkReply>

#include <utility>

namespace {

const QByteArray ERROR_PREFIX = QByteArrayLiteral("An error occurred on the server: ");

// The reason an answer held whole is the servlet's error text; a null QString when it is not.
QString servletError(const QByteArray &answer)
{
    try {
        ResultCheck::checkResultForException(nullptr, answer, false);
    } catch (const ServerResultError &error) {
        return error.message();
    }
    return QString();
}

} // namespace

FileFetch::FileFetch(QNetworkReply *reply, const QString &localPath, Progress progress,
                     std::function<void()> done, Failed failed, QObject *parent)
    : QObject(parent)
    , m_reply(reply)
    , m_file(localPath)
    , m_progress(std::move(progress))
    , m_done(std::move(done))
    , m_failed(std::move(failed))
{
    connect(reply, &QNetworkReply::readyRead, this, &FileFetch::receive);
    connect(reply, &QNetworkReply::finished, this, &FileFetch::finish);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Told on the next turn, as every outcome: the caller has not even seen the fetch yet.
        const QString reason = QStringLiteral("Cannot write '") + localPath
            + QStringLiteral("': ") + m_file.errorString();
        QMetaObject::invokeMethod(this, [this, reason] { fail(reason); }, Qt::QueuedConnection);
    }
}

FileFetch::~FileFetch()
{
    cancel();
}

void FileFetch::cancel()
{
    if (!m_ended) {
        m_ended = true;
        m_file.close();
        m_file.remove();
    }
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

void FileFetch::receive()
{
    if (m_ended || !m_reply)
        return;
    QByteArray piece = m_reply->readAll();
    if (m_holding) {
        m_held += piece;
        const qsizetype known = qMin(m_held.size(), ERROR_PREFIX.size());
        if (m_held.first(known) == ERROR_PREFIX.first(known) && m_held.size() <= MAX_ERROR_TEXT)
            return;
        m_holding = false;
        piece = std::exchange(m_held, {});
    }
    if (!write(piece))
        return;
    bool known = false;
    const qint64 total = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (m_progress)
        m_progress(m_written, known ? total : -1);
}

bool FileFetch::write(const QByteArray &piece)
{
    if (m_file.write(piece) == piece.size()) {
        m_written += piece.size();
        return true;
    }
    fail(QStringLiteral("Cannot write '") + m_file.fileName() + QStringLiteral("': ")
         + m_file.errorString());
    return false;
}

void FileFetch::finish()
{
    if (m_ended || !m_reply)
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(m_reply->errorString());
        return;
    }
    receive();
    if (m_ended)
        return;
    if (m_holding) {
        const QString reason = servletError(m_held);
        if (!reason.isNull()) {
            fail(reason);
            return;
        }
        if (!write(std::exchange(m_held, {})))
            return;
    }
    if (!m_file.flush()) {
        fail(QStringLiteral("Cannot write '") + m_file.fileName() + QStringLiteral("': ")
             + m_file.errorString());
        return;
    }
    m_file.close();
    m_ended = true;
    cancel(); // releases the reply; the complete file stays
    tell(m_done);
}

void FileFetch::fail(const QString &reason)
{
    if (m_ended)
        return;
    cancel();
    tell([failed = m_failed, reason] {
        if (failed)
            failed(reason);
    });
}

void FileFetch::tell(std::function<void()> outcome)
{
    // The outcome may delete this fetch (through its owner): it runs from a copy.
    const QPointer<FileFetch> self(this);
    if (outcome)
        outcome();
    if (self)
        emit ended(this);
}
