/*
 * Draws a tree row as indent, toggle, icon and label, and passes clicks on the toggle to
 * Tree::toggleFromRow. layout works out the rectangles from the row's depth and node, and paint,
 * sizeHint and editorEvent all use it, so the toggle reacts where it is drawn. The icon provider
 * is shared by all renderers, while m_pressed remembers the row whose toggle is held down from one
 * mouse event to the next.
 */
#include "tree/TreeRowRenderer.h"

#include <QApplication>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>

#include "tree/DisclosureSkin.h"
#include "tree/Tree.h"
#include "tree/XMLLinearIList.h"

TreeRowRenderer::IconProvider &TreeRowRenderer::iconProvider()
{
    static IconProvider provider;
    return provider;
}

// Replaces the provider for every renderer but redraws nothing, so the caller has to refresh the
// trees, as refreshTrees does.
void TreeRowRenderer::setIconProvider(IconProvider provider)
{
    iconProvider() = std::move(provider);
}

// Toggle clicks are reported to the tree given here, so pass the one that will show this renderer.
TreeRowRenderer::TreeRowRenderer(Tree *tree) : QStyledItemDelegate(tree), m_tree(tree) {}

TreeRowRenderer::Layout TreeRowRenderer::layout(const QRect &rowRect,
                                                const QModelIndex &index) const
{
    Layout layout;
    const int depth = index.data(XMLLinearIList::DepthRole).toInt();
    const QDomElement node = index.data(XMLLinearIList::NodeRole).value<QDomElement>();
    const int toggleSize = DisclosureSkin::MINIMUM_SIZE;
    const int middle = rowRect.top() + rowRect.height() / 2;

    layout.spacer = QRect(rowRect.left(), rowRect.top(), SPACER_PER_LEVEL * depth,
                          rowRect.height());
    // Left plus width is used because QRect::right() is one less than the true edge. The toggle is
    // centred on the row: with top 0 and height 40, middle is 20 and the toggle starts at 5.
    layout.toggle = QRect(layout.spacer.left() + layout.spacer.width(), middle - toggleSize / 2,
                          toggleSize, toggleSize);
    // The width depends on the attribute, not on whether a picture is available, so the label does
    // not shift when the icon arrives later.
    const int iconWidth = node.hasAttribute(QStringLiteral("icon")) ? ICON_SIZE : 0;
    layout.icon = QRect(layout.toggle.left() + layout.toggle.width() + GAP, middle - ICON_SIZE / 2,
                        iconWidth, ICON_SIZE);
    const int labelLeft = layout.icon.left() + iconWidth + (iconWidth > 0 ? GAP : 0);
    // A row at 0 with width 200 has right() 199, so a label starting at 80 gets 199 + 1 - 80 =
    // 120. In a row too narrow for its indent the width stops at 0.
    layout.label = QRect(labelLeft, rowRect.top(), qMax(0, rowRect.right() + 1 - labelLeft),
                         rowRect.height());
    // Only the drawing and clicking depend on this; the toggle's space is kept for childless nodes
    // too, so labels without icons line up at each depth.
    layout.toggleVisible = index.data(XMLLinearIList::HasChildrenRole).toBool();
    layout.toggleSelected = index.data(XMLLinearIList::OpenRole).toBool();
    return layout;
}

// Returns the option as filled in for this index, since paint takes the state, palette and font
// for the other pieces from it.
QStyleOptionViewItem TreeRowRenderer::drawBackground(QPainter *painter,
                                                     const QStyleOptionViewItem &option,
                                                     const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // Background and selection only: the pieces are drawn by the caller.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    return opt;
}

void TreeRowRenderer::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    const QStyleOptionViewItem opt = drawBackground(painter, option, index);

    const Layout pieces = layout(option.rect, index);
    if (pieces.toggleVisible) {
        const bool enabled = opt.state.testFlag(QStyle::State_Enabled);
        const bool pressed = m_pressed.isValid() && m_pressed == index;
        // The style sets this for the whole row, so the toggle darkens wherever the pointer is in
        // the row.
        const bool hovered = opt.state.testFlag(QStyle::State_MouseOver);
        DisclosureSkin::paint(painter, pieces.toggle,
                              DisclosureSkin::state(pieces.toggleSelected, enabled, pressed,
                                                    hovered));
    }
    // Without a provider, or with a null icon from it, the icon's space stays blank.
    if (pieces.icon.width() > 0 && iconProvider()) {
        const QIcon icon = iconProvider()(index.data(XMLLinearIList::NodeRole).value<QDomElement>());
        if (!icon.isNull())
            icon.paint(painter, pieces.icon);
    }

    const QString label = index.data(Qt::DisplayRole).toString();
    const QPalette::ColorRole textRole = opt.state.testFlag(QStyle::State_Selected)
                                             ? QPalette::HighlightedText
                                             : QPalette::Text;
    painter->save();
    painter->setPen(opt.palette.color(textRole));
    painter->setFont(opt.font);
    painter->drawText(pieces.label, Qt::AlignLeft | Qt::AlignVCenter,
                      opt.fontMetrics.elidedText(label, Qt::ElideRight, pieces.label.width()));
    painter->restore();
}

QSize TreeRowRenderer::sizeHint(const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    // With an empty rectangle at the origin, label.left() is the width of everything before the
    // text. The height is at least the toggle's 30 pixels and grows with a larger font.
    const Layout pieces = layout(QRect(0, 0, 0, 0), index);
    const int textWidth = option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    const int height = qMax(DisclosureSkin::MINIMUM_SIZE, option.fontMetrics.height() + 2 * GAP);
    return QSize(pieces.label.left() + textWidth + GAP, height);
}

bool TreeRowRenderer::editorEvent(QEvent *event, QAbstractItemModel *model,
                                  const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);

    const auto *mouse = static_cast<QMouseEvent *>(event);
    const Layout pieces = layout(option.rect, index);
    const bool onToggle = pieces.toggleVisible && mouse->button() == Qt::LeftButton
                          && pieces.toggle.contains(mouse->position().toPoint());
    if (type == QEvent::MouseButtonRelease) {
        // A click needs press and release on the toggle of the same row. m_pressed is a persistent
        // index, so it follows its row if others are inserted or removed in between.
        const bool click = onToggle && m_pressed.isValid() && m_pressed == index;
        if (m_pressed.isValid())
            m_tree->internalTree()->viewport()->update(option.rect);
        // Cleared before toggleFromRow runs, because listeners called from there may change the
        // list or delete the tree.
        m_pressed = QPersistentModelIndex();
        if (click) {
            m_tree->toggleFromRow(index.data(XMLLinearIList::NodeRole).value<QDomElement>(),
                                  this, *mouse);
            return true;
        }
        return false;
    }
    if (onToggle) {
        // A double press on the toggle is two presses, never an edit or activation.
        m_pressed = index;
        m_tree->internalTree()->viewport()->update(option.rect);
        return true;
    }
    return false;
}
