#pragma once

#include "platform/Host.h"

#include <QTemporaryDir>

// A desktop host whose private storage directory is a fresh temporary folder, installed as the
// process's host for its lifetime (the default host comes back when it goes).
class TemporaryStorageHost : public Host
{
public:
    TemporaryStorageHost();
    ~TemporaryStorageHost() override;

    QString storageDirectory() const override { return m_storage.path(); }
    // The full path of a file in the storage directory.
    QString filePath(const QString &fileName) const { return m_storage.filePath(fileName); }

private:
    QTemporaryDir m_storage;
};
