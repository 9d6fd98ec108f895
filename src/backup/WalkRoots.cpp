/*
 * Reduces the starting folders to distinct canonical paths and tests by path prefix whether a
 * link's target lies within them.
 */
#include "backup/WalkRoots.h"

WalkRoots::WalkRoots(const QList<FileHandle> &roots)
{
    for (const FileHandle &root : roots) {
        const QString canonical = root.info().canonicalFilePath();
        if (!canonical.isEmpty() && root.isDirectory() && !m_paths.contains(canonical)) {
            m_paths.append(canonical);
        }
    }
}

bool WalkRoots::contains(const FileHandle &link) const
{
    const QString target = link.info().canonicalFilePath();
    if (target.isEmpty()) {
        return false;
    }
    for (const QString &root : m_paths) {
        // The slash test keeps "/data/ab" out of "/data/a"; a root such as "/" already ends in
        // one.
        if (target == root
            || (target.startsWith(root)
                && (root.endsWith(QLatin1Char('/')) || target.at(root.size()) == QLatin1Char('/')))) {
            return true;
        }
    }
    return false;
}
