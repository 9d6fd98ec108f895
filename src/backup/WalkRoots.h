#pragma once

#include "platform/FileHandle.h"

#include <QList>
#include <QStringList>

// The folders a walk starts from, by their real (canonical) paths. A link to a folder found
// during the walk is followed only when it leads to one of them or to a folder inside one: a
// link elsewhere (to "/", to another user's files) would take the walk out of the folders the
// user backs up. The roots themselves are walked even when they are links (on Android several
// storage roots are).
class WalkRoots
{
public:
    WalkRoots() = default;
    explicit WalkRoots(const QList<FileHandle> &roots);

    // Whether the link leads inside the roots.
    bool contains(const FileHandle &link) const;
    // Whether a folder entry met below a root is a link that leads elsewhere.
    bool isLinkOutside(const FileHandle &folder) const
    {
        return folder.isSymbolicLink() && !contains(folder);
    }

private:
    QStringList m_paths;
};
