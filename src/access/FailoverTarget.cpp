#include "access/FailoverTarget.h"

#include "access/LoginState.h"
#include "base/EscapedText.h"
#include "base/Log.h"
#include "platform/ServerAddress.h"

#include <QUrl>

namespace {

const QLatin1String WEB_SERVICE_PART("services/StorageWebService");
const QLatin1String SERVLET_PART("StorageServlet");

// The servlet address that belongs to a web-service address: its first web-service path
// replaced by the servlet's (an address without that path stays as it is).
QString servletAddressOf(const QString &webServiceAddress)
{
    QString servlet = webServiceAddress;
    const qsizetype at = servlet.indexOf(WEB_SERVICE_PART);
    if (at >= 0) {
        servlet.replace(at, WEB_SERVICE_PART.size(), SERVLET_PART);
    }
    return servlet;
}

// Moves `current` to the entry after its first occurrence in `list`, wrapping at the end; an
// address not in the list stays.
void advance(const QStringList &list, QString &current)
{
    const qsizetype at = list.indexOf(current);
    if (at >= 0) {
        current = list.at((at + 1) % list.size());
    }
}

} // namespace

FailoverTarget::FailoverTarget(LoginState &login)
    : ORIGINAL_WEBSERVICE(LoginState::defaultWebServiceAddress())
    , m_login(login)
{
}

void FailoverTarget::setRemoteStorageEngineURLs(const QStringList &urls)
{
    const QString &home = m_login.WEBSERVICE;
    webServiceUrls = {home};
    ORIGINAL_WEBSERVICE = home;
    uploadServletUrls = {m_login.UPLOAD_SERVLET};
    const bool secureHome = QUrl(home).scheme() == QLatin1String("https");
    QStringList refused;
    QStringList downgrades;
    for (const QString &url : urls) {
        if (url.isNull() || url == home) {
            continue;
        }
        // Only http and https addresses with a proper host and port, and never a plain-http
        // alternative to a home server reached over HTTPS: a failover must not give away the
        // password digest and the files in the clear.
        const QUrl address(url, QUrl::StrictMode);
        if (!ServerAddress::isServiceUrl(address)) {
            refused.append(url);
            continue;
        }
        if (secureHome && address.scheme().toLower() == QLatin1String("http")) {
            downgrades.append(url);
            continue;
        }
        webServiceUrls.append(url);
        const QString servlet = servletAddressOf(url);
        if (servlet != m_login.UPLOAD_SERVLET) {
            uploadServletUrls.append(servlet);
        }
    }
    if (!refused.isEmpty()) {
        Log::write(QStringLiteral("Alternative server addresses not used, they are not http or "
                                  "https addresses: ")
                   + EscapedText::oneLine(refused.join(QStringLiteral(", "))));
    }
    if (!downgrades.isEmpty()) {
        Log::write(QStringLiteral("Alternative server addresses not used, they would leave HTTPS "
                                  "for plain HTTP: ")
                   + EscapedText::oneLine(downgrades.join(QStringLiteral(", "))));
    }
}

QString FailoverTarget::failoverToDifferentServer()
{
    if (webServiceUrls.size() <= 1) {
        return QString();
    }
    advance(webServiceUrls, m_login.WEBSERVICE);
    advance(uploadServletUrls, m_login.UPLOAD_SERVLET);
    return m_login.WEBSERVICE;
}

bool FailoverTarget::isOriginalWebService() const
{
    return m_login.WEBSERVICE == ORIGINAL_WEBSERVICE;
}
