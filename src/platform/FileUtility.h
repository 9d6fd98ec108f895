#pragma once

#include "platform/FileHandle.h"

#include <QUrl>

#include <functional>

// Opening local files for the user.
class FileUtility
{
public:
    // With `webBrowser`, opens the file's local address in the system browser. Otherwise opens
    // the file with the system's default application for it, and, when that fails, its local
    // address in the system browser instead.
    static void openFile(const FileHandle &file, bool webBrowser = false);

    // How a local address is handed to the system: true when it was opened. `browser` asks for
    // the web browser rather than the file's own application. The default goes through
    // QDesktopServices; tests record the addresses instead. An empty function restores it.
    using Opener = std::function<bool(const QUrl &url, bool browser)>;
    static void setOpener(Opener opener);
};
