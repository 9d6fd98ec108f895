#pragma once

#include "DeviceHost.h"
#include "RefServer.h"

#include <QTemporaryDir>

// A device whose only root folder is "storage" and a refserver to back it up to, both with
// the test's own operator settings (installed while it exists).
class ServedDevice
{
public:
    ServedDevice();
    ~ServedDevice();

    bool start();

    RefServer &server() { return m_server; }
    DeviceHost &host() { return m_host; }
    // Creates a file of `size` bytes on the device's memory card; returns its path.
    QString makeCardFile(const QString &relative, qint64 size) const;

private:
    QTemporaryDir m_config;
    RefServer m_server;
    DeviceHost m_host;
};
