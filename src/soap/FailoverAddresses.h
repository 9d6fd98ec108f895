#pragma once

#include <QString>
#include <QStringList>

// The alternative addresses of the storage service as the web-service client's failover asks
// for them. The server-access object keeps them and installs itself when it is made; until then
// there is one address, the home server's, and nothing to switch to.
class FailoverAddresses
{
public:
    virtual ~FailoverAddresses() = default;

    // The web-service addresses, the current one among them.
    virtual const QStringList &alternativeAddresses() const = 0;
    // Whether the current web-service address is the home server.
    virtual bool isOriginalWebService() const = 0;
    // Moves to the next alternative and returns the new web-service address; a null QString
    // when there is no alternative.
    virtual QString failoverToDifferentServer() = 0;

    // The installed addresses; null while none is installed.
    static FailoverAddresses *instance();
    static void setInstance(FailoverAddresses *addresses);
};
