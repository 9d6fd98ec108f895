#pragma once

#include "Arbolet/TreeRowRenderer.h"
#include "views/ProgressModel.h"

#include <QColor>

// Draws a row of the Backup tab's pending list: a badge by file type, the file's name, its
// folder shortened in the middle so that the start and the end of the path stay readable, its
// size and its state in the save (waiting, sending with its percentage, saved, failed with the
// reason), read from the save's progress model.
class PendingRowRenderer : public TreeRowRenderer
{
    Q_OBJECT

public:
    PendingRowRenderer(Tree *tree, const ProgressModel &progress);

    // The file's kind as the badge shows it.
    enum class Kind { Picture, Video, Audio, Document, Other };
    static Kind kindOf(const QString &path);
    static QColor colourOf(Kind kind);
    // "waiting", "sending 42%", "saved", "failed: REASON"; "waiting" for a file no save holds.
    static QString stateText(const ProgressModel::FileProgress *file);
    // The pending list's order: by folder, then by name (ignoring case first).
    static bool rowOrder(const QDomElement &a, const QDomElement &b);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const ProgressModel &m_progress;
};
