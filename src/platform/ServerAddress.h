#pragma once

#include <QString>
#include <QUrl>

// Server addresses are built from their parts (scheme, host, port, path), never by pasting
// texts together: a port or host text that came from a server, a profile or a launch argument
// could otherwise carry a whole other address ("443@elsewhere"). These are the rules every part
// must meet.
namespace ServerAddress {

// The port a text names: only the digits of 1 to 65535 (no sign, no blanks); 0 for anything
// else.
int portOf(const QString &text);

// True for a host name (labels of letters, digits, hyphens and underscores, separated by dots)
// or an IPv4 or IPv6 address, and nothing else.
bool isHost(const QString &text);

// Why a host and port text cannot make an address ("the port must be a number from 1 to
// 65535"), or an empty text when they can. A null port is none given.
QString problemOf(const QString &host, const QString &port);

// scheme://host:port + path, or an invalid QUrl when a part breaks the rules above (the scheme
// must be http or https).
QUrl build(const QString &scheme, const QString &host, int port, const QString &path);

// An address from elsewhere (a server's list of alternatives): valid only when it is an http or
// https URL with a valid host, a valid or no port, and no user name or password.
bool isServiceUrl(const QUrl &url);

} // namespace ServerAddress
