/*
 * Gives each pending file a spoken name and description and keeps them current during a save. Both
 * are put together on request from the row's path and the progress model, with the state worded by
 * PendingRowRenderer as in the drawn row. A change reported by the progress model is passed on as
 * dataChanged for the row with the same path.
 */
#include "tabs/PendingRows.h"

#include "backup/ProgressModel.h"
#include "tabs/PendingRowRenderer.h"

#include <QFileInfo>

PendingRows::PendingRows(const QDomElement &root, const ProgressModel &progress, QObject *parent)
    : XMLLinearIList(root, {}, QStringLiteral("*"), parent)
    , m_progress(progress)
{
    connect(&m_progress, &ProgressModel::fileChanged, this, &PendingRows::fileChanged);
}

QVariant PendingRows::data(const QModelIndex &index, int role) const
{
    if (role != Qt::AccessibleTextRole && role != Qt::AccessibleDescriptionRole)
        return XMLLinearIList::data(index, role);
    const QString path = getItemAt(index.row()).attribute(QStringLiteral("id"));
    // Without a path there is no file to describe, so the base list's answer stands.
    if (path.isEmpty())
        return XMLLinearIList::data(index, role);
    const QFileInfo info(path);
    const ProgressModel::FileProgress *file = m_progress.file(path);
    const QString state = PendingRowRenderer::stateText(file);
    if (role == Qt::AccessibleTextRole)
        return QString(info.fileName() + QStringLiteral(", ") + state);
    return QString(QStringLiteral("In ") + info.path() + QStringLiteral(", ")
                   + ProgressModel::byteText(file ? file->size : info.size()) + QStringLiteral(", ") + state);
}

void PendingRows::fileChanged(int index)
{
    // The index counts the save's files, not the rows, hence the search by path below. An index
    // out of range is ignored, and so is a file without a row.
    if (index < 0 || index >= m_progress.files().size())
        return;
    const QString &path = m_progress.files().at(index).path;
    for (int row = 0; row < length(); ++row) {
        if (getItemAt(row).attribute(QStringLiteral("id")) == path) {
            const QModelIndex changed = this->index(row);
            // DisplayRole is named too because the painted row shows the state as well.
            emit dataChanged(changed, changed,
                             {Qt::DisplayRole, Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole});
            return;
        }
    }
}
