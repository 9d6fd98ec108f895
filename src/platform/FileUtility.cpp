#include "platform/FileUtility.h"

#include <QDesktopServices>

namespace {

// The desktop's handler of the address. Qt offers one way to open a local address, so the
// browser and the file's own application go the same way here.
bool openWithSystem(const QUrl &url, bool browser)
{
    Q_UNUSED(browser)
    return QDesktopServices::openUrl(url);
}

FileUtility::Opener &opener()
{
    static FileUtility::Opener instance = openWithSystem;
    return instance;
}

} // namespace

void FileUtility::setOpener(Opener replacement)
{
    opener() = replacement ? std::move(replacement) : Opener(openWithSystem);
}

void FileUtility::openFile(const FileHandle &file, bool webBrowser)
{
    const QUrl url = QUrl::fromLocalFile(file.nativePath());
    if (webBrowser) {
        opener()(url, true);
        return;
    }
    if (!opener()(url, false))
        opener()(url, true);
}
