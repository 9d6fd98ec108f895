#pragma once

#include "tree/XMLLinearIList.h"

class ProgressModel;

// The rows of the Backup tab's pending list as assistive tools read them: a row's name is the
// file's name and its state in the save ("beach-1.jpg, sending 40%"), its description the
// folder, the size and the state again. A row tells tools of its change as the state changes.
class PendingRows : public XMLLinearIList
{
    Q_OBJECT

public:
    PendingRows(const QDomElement &root, const ProgressModel &progress, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    // The file at `index` of the progress model changed its state or percentage.
    void fileChanged(int index);

    const ProgressModel &m_progress;
};
