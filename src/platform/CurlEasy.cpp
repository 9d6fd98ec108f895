/*
 * Prepares curl handles for HTTP and HTTPS transfers and puts their outcomes into words for the
 * user. setCommonOptions() runs before a transfer; afterwards transferErrorText() describes one
 * that curl reports as failed, while reasonPhrase() and statusText() describe an answer by its
 * HTTP status. No state is kept between calls.
 */
#include "platform/CurlEasy.h"

#include "platform/NetworkAccess.h"
#include "platform/Sentence.h"

#include <QSslCertificate>
#include <QSslConfiguration>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// These limits keep text chosen by the server from swamping a message.
constexpr qsizetype MAX_REASON_BYTES = 200;
constexpr qsizetype MAX_EXCERPT_CHARACTERS = 300;

// Adds the operator's trusted certificates to those curl has loaded from the system, for every
// new TLS connection: the same trust as the other requests, which use Qt's configuration.
CURLcode addTrustedCertificates(CURL *, void *context, void *)
{
    // The store still belongs to the SSL context, so it must not be freed here.
    X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(context));
    for (const QSslCertificate &certificate : NetworkAccess::sslConfiguration().caCertificates()) {
        const QByteArray der = certificate.toDer();
        // d2i_X509() advances the pointer it is given, so it gets a variable of its own.
        const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
        if (X509 *x509 = d2i_X509(nullptr, &bytes, long(der.size()))) {
            X509_STORE_add_cert(store, x509); // a certificate already there is no error
            // The store holds its own reference, so this one is released whether or not the
            // certificate was added.
            X509_free(x509);
        }
    }
    return CURLE_OK;
}

} // namespace

namespace CurlEasy {

// curl copies the address but keeps only the pointer to the error buffer, which must hold
// CURL_ERROR_SIZE bytes and outlive its use by the handle.
void setCommonOptions(CURL *easy, const QByteArray &address, char *errorBuffer)
{
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed: the caller sees the 3xx status itself.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Keeps curl from using signals for its timeouts, which would be unsafe with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // The first option checks the chain of trust, the second that the certificate names this host;
    // one without the other would accept the wrong server.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &addTrustedCertificates);
    // No CA store shared between connections: the certificates added above stay with one.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
}

QString transferErrorText(int result, const char *errorBuffer)
{
    switch (result) {
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("The server refused the connection.");
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_FAIL_REWIND: // a reused connection closed after the file began to go
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("The server closed the connection before it answered.");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("The server's host name was not found.");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("The connection to the server timed out.");
    default:
        break;
    }
    // The buffer holds the detail of this transfer, where curl_easy_strerror() knows only the
    // code; it can be null or still empty.
    const QString curlText = errorBuffer && errorBuffer[0]
                                 ? QString::fromUtf8(errorBuffer)
                                 : QString::fromUtf8(curl_easy_strerror(CURLcode(result)));
    if (curlText.isEmpty())
        return QStringLiteral("The connection to the server broke off before it answered.");
    return Sentence::of(curlText);
}

// No value means that the line is not a status line; an empty one means a status line without a
// phrase, such as "HTTP/1.1 200".
std::optional<QByteArray> reasonPhrase(QByteArrayView line)
{
    if (!line.startsWith("HTTP/"))
        return std::nullopt;
    // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the phrase starts at 13 and has
    // 22 - 12 - 1 = 9 bytes.
    const qsizetype code = line.indexOf(' ');
    const qsizetype reason = code < 0 ? -1 : line.indexOf(' ', code + 1);
    if (reason < 0)
        return QByteArray();
    // first() must not be asked for more bytes than there are, hence the smaller of the two
    // lengths.
    return line.sliced(reason + 1).first(qMin(MAX_REASON_BYTES, line.size() - reason - 1)).toByteArray();
}

QString statusText(int status, const QByteArray &reasonPhrase, const QString &answer)
{
    // The outer trim removes the space left at the end when the phrase is empty, as in "HTTP 502
    // ".
    QString message = QStringLiteral("The server answered HTTP %1 %2")
                          .arg(status)
                          .arg(QString::fromUtf8(reasonPhrase).trimmed())
                          .trimmed();
    // simplified() folds line breaks and runs of spaces, so a body of many lines fits in one
    // sentence; the cut comes after that.
    const QString excerpt = answer.simplified().left(MAX_EXCERPT_CHARACTERS);
    if (!excerpt.isEmpty())
        message += QStringLiteral(": ") + excerpt;
    return message;
}

} // namespace CurlEasy
