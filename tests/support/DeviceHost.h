#pragma once

#include "platform/Host.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// A host that plays a device inside a temporary folder: its file system lives under fs/ (fixed
// device paths such as "/storage/sdcard0" map to fs/storage/sdcard0, the root directories are
// the folders of fs/), the user's home is home/ with Documents and Desktop inside, and the
// private storage directory is a separate folder outside the device. Installed as the process's
// host for its lifetime.
class DeviceHost : public Host
{
public:
    // A Linux desktop host has its XDG folders in home/ and its removable media under
    // fs/media/user, fs/run/media/user and fs/mnt.
    enum class Platform { Android, Windows, Linux };

    explicit DeviceHost(Platform platform = Platform::Android);
    ~DeviceHost() override;

    QString storageDirectory() const override { return m_storage.path(); }
    QString documentsDirectory() const override;
    QString desktopDirectory() const override;
    QString homeDirectory() const override { return home(QString()); }
    QStringList rootDirectories() const override;
    QString devicePath(const QString &fixedPath) const override { return fs(fixedPath); }
    QString osDescription() const override;
    bool isLinuxDesktop() const override { return m_platform == Platform::Linux; }
    QStringList userFolders() const override;
    QStringList removableMediaDirectories() const override;

    // A path on the device ("/storage/sdcard0/DCIM") or in the home folder ("Music/a.mp3").
    QString fs(const QString &devicePath) const;
    QString home(const QString &relative) const;
    QString storageFile(const QString &fileName) const { return m_storage.filePath(fileName); }

    // Only these names of fs/ are root directories (all its folders when not set).
    void setRootNames(const QStringList &names) { m_rootNames = names; }
    void setHasDesktop(bool hasDesktop) { m_hasDesktop = hasDesktop; }
    void setDocumentsDirectory(const QString &path) { m_documents = path; }
    // Which platform service raises an error when asked.
    enum class Failure { None, Documents, Desktop, RootDirectories };
    void setFailure(Failure failure) { m_failure = failure; }

    // Creates the file (and its folders) holding `size` bytes, with the given modification
    // time when one is given. Returns its path.
    static QString makeFile(const QString &path, qint64 size = 8,
                            std::optional<QDateTime> modified = std::nullopt);
    static QString makeFolder(const QString &path);
    // Sets a file's or folder's modification time.
    static void setModified(const QString &path, const QDateTime &modified);

private:
    Platform m_platform;
    QTemporaryDir m_device;
    QTemporaryDir m_storage;
    std::optional<QStringList> m_rootNames;
    std::optional<QString> m_documents;
    bool m_hasDesktop = true;
    Failure m_failure = Failure::None;
};
