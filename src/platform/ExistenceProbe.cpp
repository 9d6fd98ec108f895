/*
 * Splits a path at its last slash, keeps the folder's descriptor open between calls and looks up
 * the bare name relative to it. The descriptor changes when the folder does, so paths grouped by
 * folder cost one open per group.
 */
#include "platform/ExistenceProbe.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

ExistenceProbe::~ExistenceProbe()
{
#ifdef Q_OS_UNIX
    if (m_folderFd >= 0) {
        ::close(m_folderFd);
    }
#endif
}

bool ExistenceProbe::exists(const QString &absolutePath)
{
#ifdef Q_OS_UNIX
    struct stat st;
    return lookUp(absolutePath, &st);
#else
    return QFileInfo::exists(absolutePath);
#endif
}

#ifdef Q_OS_UNIX
bool ExistenceProbe::lookUp(const QString &absolutePath, struct stat *st)
{
    const qsizetype slash = absolutePath.lastIndexOf(QLatin1Char('/'));
    // Without both a folder and a name, the whole path is resolved.
    if (slash < 0 || slash == absolutePath.size() - 1) {
        return ::stat(QFile::encodeName(absolutePath).constData(), st) == 0;
    }
    // "/etc" gives folder "/" and name "etc"; "/a/b" gives "/a" and "b".
    const QStringView folder = slash == 0 ? QStringView(u"/") : QStringView(absolutePath).first(slash);
    if (folder != m_folder) {
        if (m_folderFd >= 0) {
            ::close(m_folderFd);
        }
        // Kept even when the open below fails: later paths in that folder then go straight to the
        // full stat() instead of retrying.
        m_folder = folder.toString();
#ifdef O_PATH
        const int access = O_PATH;
#else
        const int access = O_RDONLY;
#endif
        m_folderFd = ::open(QFile::encodeName(m_folder).constData(),
                            access | O_DIRECTORY | O_CLOEXEC);
    }
    if (m_folderFd < 0) {
        // No such folder, or one that cannot be opened.
        return ::stat(QFile::encodeName(absolutePath).constData(), st) == 0;
    }
    return ::fstatat(m_folderFd, QFile::encodeName(absolutePath.sliced(slash + 1)).constData(), st, 0)
        == 0;
}
#endif
