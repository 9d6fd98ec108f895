#pragma once

#include <QDomElement>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QRect>
#include <QStyledItemDelegate>

#include <functional>

class Tree;

// Draws each row of a Tree: from left to right an 8-pixel spacer per level of depth, the
// open/closed toggle (DisclosureSkin, shown when the node has children, selected when it is
// open), the node's icon and its label (Tree::treeLabel). One renderer serves every row, as a
// list view's delegate does. Pressing and releasing the toggle opens or closes the node;
// a press elsewhere on the row only selects it.
class TreeRowRenderer : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int SPACER_PER_LEVEL = 8;
    static constexpr int ICON_SIZE = 24;
    static constexpr int GAP = 4;

    // Where a row's pieces lie inside its rectangle.
    struct Layout
    {
        QRect spacer;
        QRect toggle;
        QRect icon;  // empty width when the node has no icon attribute
        QRect label;
        bool toggleVisible = false;
        bool toggleSelected = false;
    };

    // The icon of a node, from the icon attribute (the icon cache); a null icon when there is none.
    using IconProvider = std::function<QIcon(const QDomElement &node)>;
    // One provider for every tree of the process. Icons are looked up at every paint: when the
    // cache gains a picture, Tree::refresh() shows it.
    static void setIconProvider(IconProvider provider);

    explicit TreeRowRenderer(Tree *tree);

    Layout layout(const QRect &rowRect, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    // Draws the row's background and selection; returns the style options it drew with.
    QStyleOptionViewItem drawBackground(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    static IconProvider &iconProvider();

    Tree *m_tree;
    QPersistentModelIndex m_pressed; // the row whose toggle is held down
};
