/*
 * Checks the parts of an address one by one, with isHost() as the shared rule for hosts, and
 * assembles a QUrl only once scheme, host and port pass.
 */
#include "platform/ServerAddress.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

constexpr qsizetype MAX_HOST_LENGTH = 253;

bool isHttpScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

namespace ServerAddress {

int portOf(const QString &text)
{
    // Five digits at most keep the sum far from overflowing: the largest, 99999, is then refused
    // by the range check.
    if (text.isEmpty() || text.size() > 5)
        return 0;
    int port = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        port = port * 10 + (c.unicode() - '0');
    }
    return port >= 1 && port <= 65535 ? port : 0;
}

bool isHost(const QString &text)
{
    if (text.isEmpty() || text.size() > MAX_HOST_LENGTH)
        return false;
    QHostAddress address;
    // Tried before the pattern, which has no colon and would refuse an IPv6 address such as ::1.
    if (address.setAddress(text))
        return true;
    // A label has 1 to 63 characters, with no hyphen at either end; one dot may close the name.
    static const QRegularExpression name(QStringLiteral(
        "^[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?"
        "(?:\\.[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?)*\\.?$"));
    return name.match(text).hasMatch();
}

QString problemOf(const QString &host, const QString &port)
{
    if (!isHost(host))
        return QStringLiteral("'") + host + QStringLiteral("' is not a host name or IP address");
    // Null means no port was given and passes; an empty text does not.
    if (!port.isNull() && portOf(port) == 0)
        return QStringLiteral("the port must be a number from 1 to 65535");
    return QString();
}

QUrl build(const QString &scheme, const QString &host, int port, const QString &path)
{
    if (!isHttpScheme(scheme) || !isHost(host) || port < 1 || port > 65535)
        return QUrl();
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host, QUrl::StrictMode);
    url.setPort(port);
    url.setPath(path, QUrl::StrictMode);
    return url;
}

bool isServiceUrl(const QUrl &url)
{
    return url.isValid() && isHttpScheme(url.scheme().toLower()) && isHost(url.host())
        && url.userInfo().isEmpty() && (url.port() == -1 || (url.port() >= 1 && url.port() <= 65535));
}

} // namespace ServerAddress
