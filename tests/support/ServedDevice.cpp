/*
 * Joins a device and a reference server, with start() installing the operator settings and handing
 * their path to the server.
 */
#include "ServedDevice.h"

#include "OperatorSettingsFixture.h"

ServedDevice::ServedDevice()
{
    m_host.setRootNames({QStringLiteral("storage")});
}

ServedDevice::~ServedDevice()
{
    // The server stops before the settings are uninstalled and before the temporary folder goes
    // with the members.
    m_server.stop();
    OperatorSettingsFixture::uninstall();
}

bool ServedDevice::start()
{
    RefServer::Options options;
    options.configPath = OperatorSettingsFixture::install(m_config.path());
    return m_server.start(options);
}

QString ServedDevice::makeCardFile(const QString &relative, qint64 size) const
{
    return DeviceHost::makeFile(m_host.fs(QStringLiteral("/storage/sdcard0/") + relative), size);
}
