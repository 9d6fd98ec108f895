#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

#include <curl/curl.h>

// What every transfer this program makes with libcurl shares: the options of a fresh easy
// handle and the sentences its failures are told in.
namespace CurlEasy {

// Sets the address and what every request here keeps to: http and https only, no redirect
// followed, no proxy (as every other request), HTTP/1.1, kept-alive connections reused, and
// certificates verified against the same trust as Qt's requests
// (NetworkAccess::sslConfiguration()). curl keeps a copy of the address. `errorBuffer` (CURL_ERROR_SIZE bytes) receives curl's
// own words for a failure.
void setCommonOptions(CURL *easy, const QByteArray &address, char *errorBuffer);

// A sentence for a transfer that ended without an answer, from its result and curl's words.
QString transferErrorText(int result, const char *errorBuffer);

// The reason phrase of a status line ("HTTP/1.1 500 Server Error" gives "Server Error"), or
// none for any other header line.
std::optional<QByteArray> reasonPhrase(QByteArrayView headerLine);

// "The server answered HTTP 500 Server Error: " and the beginning of the answer's text.
QString statusText(int status, const QByteArray &reasonPhrase, const QString &answer);

} // namespace CurlEasy
