#pragma once

#include <QString>
#include <QStringList>

// The host layer: every platform service the client needs comes from here, so that tests can
// play Android or Windows by substituting another Host with setInstance().
class Host
{
public:
    virtual ~Host() = default;

    static Host &instance();
    // Replaces the process's host (tests); nullptr restores the default desktop host.
    // The caller keeps ownership.
    static void setInstance(Host *host);

    // The private per-application, per-user writable directory (created when missing).
    virtual QString storageDirectory() const;
    virtual QString documentsDirectory() const;
    // Empty when the platform cannot give one.
    virtual QString desktopDirectory() const;
    virtual QString homeDirectory() const;
    // The file system's root directories, as the platform names them.
    virtual QStringList rootDirectories() const;
    // Where a fixed device path such as "/storage/sdcard0" lies on this host; the path itself
    // on a real device.
    virtual QString devicePath(const QString &fixedPath) const;

    // A Linux desktop (not Android): a backup there walks the user's own folders, never the
    // system's (/usr, /proc, /dev, other users' homes), and the Android device paths mean
    // nothing.
    virtual bool isLinuxDesktop() const;
    // The user's standard folders on a Linux desktop (XDG user directories): Desktop,
    // Documents, Downloads, Music, Pictures and Videos, leaving out any set to the home folder
    // itself (the XDG way of turning one off).
    virtual QStringList userFolders() const;
    // Where removable media are mounted for this user on a Linux desktop: /media/USER,
    // /run/media/USER and /mnt, those that exist.
    virtual QStringList removableMediaDirectories() const;

    virtual QString osDescription() const;
    virtual QString deviceDescription() const;
    virtual QString versionNumber() const;

    // The launch arguments ("-name:value" texts), in order.
    virtual QStringList launchArguments() const;
    void setLaunchArguments(const QStringList &arguments);

    // Ends the application.
    virtual void terminate();

private:
    QStringList m_launchArguments;
};
