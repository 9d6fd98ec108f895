#pragma once

#include "tree/TreeRowRenderer.h"
#include "backup/ProgressModel.h"

#include <QColor>

class PendingColumns;

// Draws a row of the Backup tab's pending list into the columns of its header: a badge by file
// type and the file's name, its folder shortened in the middle so that the start and the end of
// the path stay readable, its size and its state in the save (waiting, sending with its
// percentage, saved, failed with the reason), read from the save's progress model. A name is
// shown whole whenever it fits its column; the tooltip gives the full path and the state.
class PendingRowRenderer : public TreeRowRenderer
{
    Q_OBJECT

public:
    PendingRowRenderer(Tree *tree, const ProgressModel &progress, const PendingColumns &columns);

    // The file's kind as the badge shows it.
    enum class Kind { Picture, Video, Audio, Document, Other };
    static Kind kindOf(const QString &path);
    static QColor colourOf(Kind kind);
    // "waiting", "sending 42%", "saved", "failed: REASON"; "waiting" for a file no save holds.
    static QString stateText(const ProgressModel::FileProgress *file);
    // The pending list's order: by folder, then by name (ignoring case first).
    static bool rowOrder(const QDomElement &a, const QDomElement &b);
    // The text drawn for `text` in `width` pixels of `font`: the text itself when it fits
    // (measured in fractions of a pixel), else shortened in the middle.
    static QString fitted(const QString &text, const QFont &font, qreal width);
    // The width of the name column's text, after the badge.
    static qreal nameTextWidth(int columnWidth);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    const ProgressModel &m_progress;
    const PendingColumns &m_columns;
};
