/*
 * Puts a header view on top of a tree's list and tells where each column lies in a row. The header
 * has no data of its own: a model of four titles and no rows is enough to give it sections. An
 * event filter on the list's viewport realigns the header when the viewport moves or changes size,
 * and a resized section repaints the viewport. Header and rows thus share their horizontal
 * positions, which columnRect() depends on.
 */
#include "tabs/PendingColumns.h"

#include "tree/Tree.h"
#include "tree/XMLLinearIList.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QStandardItemModel>
#include <QStyle>
#include <QVBoxLayout>

namespace {
constexpr int NAME_COLUMN_WIDTH = 280;
constexpr int SIZE_COLUMN_WIDTH = 80;
constexpr int STATE_COLUMN_WIDTH = 240;
} // namespace

// The tree owns the holder and the holder owns the header, so callers must not delete the result.
// The holder lets the header be indented and narrower than the tree.
PendingColumns *PendingColumns::attachTo(Tree *tree)
{
    auto *holder = new QWidget(tree);
    holder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *columns = new PendingColumns(tree, holder);
    tree->vert()->insertWidget(0, holder);
    return columns;
}

PendingColumns::PendingColumns(Tree *tree, QWidget *holder)
    : QHeaderView(Qt::Horizontal, holder)
    , m_titles(new QStandardItemModel(0, ColumnCount, this))
    , m_tree(tree)
    , m_holderRow(new QHBoxLayout(holder))
{
    m_holderRow->setContentsMargins(0, 0, 0, 0);
    m_holderRow->addWidget(this);
    m_holderRow->addStretch();
    // Watches the viewport rather than the list, because a scroll bar that comes or goes changes
    // only the viewport's width.
    tree->internalTree()->viewport()->installEventFilter(this);
    connect(this, &QHeaderView::sectionResized, tree,
            [tree] { tree->internalTree()->viewport()->update(); });
    setObjectName(QStringLiteral("pendingColumns"));
    m_titles->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Folder"),
                                         QStringLiteral("Size"), QStringLiteral("State")});
    // The model comes before the modes and sizes of single sections, which need the sections to
    // exist.
    setModel(m_titles);
    setSectionsMovable(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setSectionResizeMode(Folder, QHeaderView::Stretch);
    // Folder alone takes up the spare width; a stretched last section would override the width
    // given to State.
    setStretchLastSection(false);
    setMinimumSectionSize(fontMetrics().averageCharWidth() * 6);
    resizeSection(Name, NAME_COLUMN_WIDTH);
    resizeSection(Size, SIZE_COLUMN_WIDTH);
    resizeSection(State, STATE_COLUMN_WIDTH);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A header without rows would size itself for a multi-line title: one line of text it is.
    setFixedHeight(fontMetrics().height() + 2 * style()->pixelMetric(QStyle::PM_HeaderMargin) + 4);
    setAccessibleName(QStringLiteral("Pending file columns"));
}

bool PendingColumns::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        align();
    return QHeaderView::eventFilter(watched, event);
}

void PendingColumns::align()
{
    // Level with the rows: past the list's frame on the left, and as wide as the rows (a
    // vertical scroll bar takes its own width from them).
    const QWidget *viewport = m_tree->internalTree()->viewport();
    const int left = viewport->mapTo(m_tree, QPoint(0, 0)).x();
    m_holderRow->setContentsMargins(left, 0, 0, 0);
    setFixedWidth(viewport->width());
}

QRect PendingColumns::columnRect(Column column, const QRect &row) const
{
    // Section positions count from the header's left edge: with Name 280 wide, Folder starts at
    // row.left() + 280.
    return QRect(row.left() + sectionViewportPosition(column), row.top(), sectionSize(column),
                 row.height());
}
