#pragma once

#include "soap/FaultRecord.h"

#include <QString>
#include <QStringList>

// The "messaging" texts of the web-service client, kept in one place, and the fault records
// built from them. The fault strings "HTTP request error" and "Request timed out" are compared
// by the login dialog and the connection-failure handling and must not change.
namespace Messaging {

// The text stored under key ("httpRequestError", "httpRequestError.details", "securityError",
// "securityError.details", "requestTimedOut", "requestTimedOut.details", ...), with "{0}",
// "{1}", ... replaced by the arguments. An unknown key gives the key itself.
QString text(const QString &key, const QStringList &arguments = {});

inline constexpr auto HTTP_REQUEST_ERROR_CODE = "Server.Error.Request";
inline constexpr auto SECURITY_ERROR_CODE = "Channel.Security.Error";
inline constexpr auto REQUEST_TIMEOUT_CODE = "Client.Error.RequestTimeout";
inline constexpr auto MESSAGE_SEND_CODE = "Client.Error.MessageSend";
inline constexpr auto UNREADABLE_ANSWER_CODE = "Server.Error.UnreadableAnswer";

// A transport failure: errorText is what the transport said, url the endpoint without the
// cache-busting parameter.
FaultRecord httpRequestError(const QString &errorText, const QString &url);
// A TLS failure (untrusted or invalid certificate, failed handshake) reaching destination.
FaultRecord securityError(const QString &errorText, const QString &destination);
// No answer within the request time-out.
FaultRecord requestTimedOut(int seconds, const QString &url);
// The server answered, but with something that is not an answer (empty, an HTML page, not XML,
// nested too deep, too large): reason says what, answerStart is the beginning of what came
// (for the log). Not a connection failure: the call is not resent.
FaultRecord unreadableAnswer(const QString &reason, const QString &url,
                             const QByteArray &answerStart = {});
// A request message that could not be turned into an HTTP request.
FaultRecord messageSendError(const QString &errorText);

} // namespace Messaging
