#pragma once

#include "soap/FailoverAddresses.h"

#include <QString>
#include <QStringList>

class LoginState;

// The alternative addresses of the same storage service, as the server lists them after a
// login, and the position of the login state's two current addresses among them: a failover
// moves both to the next alternative, wrapping at the end.
class FailoverTarget : public FailoverAddresses
{
public:
    explicit FailoverTarget(LoginState &login);

    // Rebuilds both lists around the current addresses from the server's list of web-service
    // addresses; null entries are skipped. The current address becomes ORIGINAL_WEBSERVICE.
    void setRemoteStorageEngineURLs(const QStringList &urls);
    // Moves both current addresses to the next alternative (wrapping) and returns the new
    // web-service address; a null QString when there is no alternative.
    QString failoverToDifferentServer() override;
    bool isOriginalWebService() const override;
    const QStringList &alternativeAddresses() const override { return webServiceUrls; }

    // The web-service address the lists were last built around (the home server).
    QString ORIGINAL_WEBSERVICE;
    QStringList webServiceUrls;
    QStringList uploadServletUrls;

private:
    LoginState &m_login;
};
