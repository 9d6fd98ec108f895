#pragma once

#include "DeviceHost.h"
#include "RecordingPresenter.h"
#include "window/MainCanvas.h"

#include <memory>

class VXBackupCaptureView;

// The client as the window tests drive it: a device whose only root folder is "storage", a
// recording presenter and the application object (not yet shown). Going, it closes the
// application object, empties the upload queue, waits for the calls in flight to end and logs
// out, so that the next test starts from a quiet client.
class ClientUnderTest
{
public:
    ClientUnderTest();
    ~ClientUnderTest();
    ClientUnderTest(const ClientUnderTest &) = delete;
    ClientUnderTest &operator=(const ClientUnderTest &) = delete;

    // The next start of the same installation: the application object goes as above and a new
    // one is built over the same device and private storage folder.
    void restart();

    DeviceHost &host() { return m_host; }
    RecordingPresenter &presenter() { return m_presenter; }
    MainCanvas &canvas() { return *m_canvas; }
    VXBackupCaptureView *view() const { return m_canvas->getBackupView(); }
    // A path on the device's memory card.
    QString card(const QString &relative) const
    {
        return m_host.fs(QStringLiteral("/storage/sdcard0/") + relative);
    }

private:
    void quiet();

    DeviceHost m_host;
    RecordingPresenter m_presenter;
    std::unique_ptr<MainCanvas> m_canvas;
};
