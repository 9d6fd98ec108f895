/*
 * Shows an XMLLinearIList in an inner list view, optionally through a sorting proxy, and turns
 * clicks, keys and selection changes into TreeEvents for the registered listeners. Both
 * setDataProvider overloads end in install, which swaps the model, the connections and the old
 * list. Row numbers taken and returned by the public methods are list rows; listRow and viewRow
 * translate them when a row order is set. The constructor installs an empty list so that m_list is
 * set before other methods use it. Toggle clicks arrive from the renderer through toggleFromRow,
 * which marks the resulting events with their cause.
 */
#include "tree/Tree.h"

#include <QDomDocument>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include <algorithm>

#include "tree/TreeRowRenderer.h"
#include "tree/XMLLinearIList.h"

const QString Tree::CHANGE = QStringLiteral("change");
const QString Tree::ITEM_ACTIVATE = QStringLiteral("itemActivate");

namespace {
// Orders the rows of a flat list by the control's row order.
class RowOrderModel : public QSortFilterProxyModel
{
public:
    RowOrderModel(Tree::RowOrder lessThan, QObject *parent)
        : QSortFilterProxyModel(parent), m_lessThan(std::move(lessThan))
    {
        // Rows inserted or changed later are put in order without another sort call. No filter is
        // set, so each list row keeps exactly one view row.
        setDynamicSortFilter(true);
    }

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        return m_lessThan(left.data(XMLLinearIList::NodeRole).value<QDomElement>(),
                          right.data(XMLLinearIList::NodeRole).value<QDomElement>());
    }

private:
    Tree::RowOrder m_lessThan;
};
} // namespace

Tree::Tree(QWidget *parent)
    : QWidget(parent),
      m_vert(new QVBoxLayout(this)),
      m_internalTree(new QListView(this)),
      m_renderer(new TreeRowRenderer(this))
{
    m_vert->setContentsMargins(0, 0, 0, 0);
    m_vert->setSpacing(0);
    // Every row has the same height, so the view lays out thousands of rows without asking
    // each one for its size.
    m_internalTree->setUniformItemSizes(true);
    m_internalTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_internalTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_internalTree->setMouseTracking(true);
    m_internalTree->setItemDelegate(m_renderer);
    m_vert->addWidget(m_internalTree);
    m_internalTree->installEventFilter(this);
    m_internalTree->viewport()->installEventFilter(this);
    // A double click emits clicked, doubleClicked, then clicked again on the second release. The
    // first activates the row, the second sets the flag and the third uses it up.
    connect(m_internalTree, &QAbstractItemView::doubleClicked, this,
            [this] { m_skipNextClick = true; });
    connect(m_internalTree, &QAbstractItemView::clicked, this, [this](const QModelIndex &row) {
        if (m_skipNextClick) {
            m_skipNextClick = false;
            return;
        }
        activate(row);
    });
    setDataProvider(QDomElement());
}

bool Tree::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_internalTree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const QModelIndex current = m_internalTree->currentIndex();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
            && current.isValid()) {
            // Returning true keeps the key from the list view. Without a valid current row the key
            // goes on to it as usual.
            activate(current);
            return true;
        }
    }
    // Clears a flag left by a double click whose second release emitted no clicked, such as one
    // let go off the row; otherwise the next real click would be swallowed.
    if (watched == m_internalTree->viewport() && event->type() == QEvent::MouseButtonPress)
        m_skipNextClick = false;
    // The empty-text label is in no layout, so it has to be fitted to the viewport by hand.
    if (watched == m_internalTree->viewport() && event->type() == QEvent::Resize)
        showEmptyText();
    return QWidget::eventFilter(watched, event);
}

void Tree::activate(const QModelIndex &row)
{
    if (!row.isValid() || !m_list)
        return;
    dispatchTreeEvent(TreeEvent(ITEM_ACTIVATE, false, false, m_list->getItemAt(listRow(row))));
}

// Expects an index of the model the view shows now, since mapToSource takes only the proxy's own
// indexes. If list row 4 is sorted to the top, view row 0 gives 4 here, and viewRow(4) leads back
// to view row 0.
int Tree::listRow(const QModelIndex &viewRow) const
{
    return m_order ? m_order->mapToSource(viewRow).row() : viewRow.row();
}

QModelIndex Tree::viewRow(int listRow) const
{
    const QModelIndex row = m_list->index(listRow);
    return m_order ? m_order->mapFromSource(row) : row;
}

void Tree::setRowOrder(RowOrder lessThan)
{
    QItemSelectionModel *oldSelection = m_internalTree->selectionModel();
    QSortFilterProxyModel *oldOrder = m_order;
    m_order = lessThan ? new RowOrderModel(std::move(lessThan), this) : nullptr;
    XMLLinearIList *list = m_list;
    if (m_order) {
        m_order->setSourceModel(list);
        // The proxy keeps the list's own order until a sort column has been chosen.
        m_order->sort(0);
        m_internalTree->setModel(m_order);
    } else {
        m_internalTree->setModel(list);
    }
    // Deleted only now, after the view has moved to its new model.
    delete oldOrder;
    // setModel creates a new selection model and leaves the old one to the caller. Setting the
    // model already shown keeps the selection model, hence the comparison before deleting.
    if (m_internalTree->selectionModel() != oldSelection)
        delete oldSelection;
    // The selection model may be the one connected before; a second connection would raise each
    // "change" twice.
    connect(m_internalTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &Tree::selectionChanged, Qt::UniqueConnection);
}

void Tree::setEmptyText(const QString &text)
{
    if (!m_emptyText) {
        m_emptyText = new QLabel(m_internalTree->viewport());
        m_emptyText->setObjectName(QStringLiteral("emptyText"));
        m_emptyText->setAlignment(Qt::AlignCenter);
        m_emptyText->setWordWrap(true);
        m_emptyText->setEnabled(false); // drawn in the palette's quieter text colour
        m_internalTree->viewport()->installEventFilter(this);
    }
    m_emptyText->setText(text);
    showEmptyText();
}

QString Tree::emptyText() const
{
    return m_emptyText ? m_emptyText->text() : QString();
}

// Shows the label only when it has a text and the list has no rows. It runs after install, on each
// reset, insertion or removal of rows and on resize, so the label follows the list without callers
// doing anything.
void Tree::showEmptyText()
{
    if (!m_emptyText)
        return;
    m_emptyText->setGeometry(m_internalTree->viewport()->rect());
    m_emptyText->setVisible(!m_emptyText->text().isEmpty() && m_list && m_list->length() == 0);
}

// The view gets the new delegate before the old one is deleted. Without the check for the current
// renderer, passing it again would delete the delegate still in use.
void Tree::setItemRenderer(TreeRowRenderer *renderer)
{
    if (!renderer || renderer == m_renderer)
        return;
    renderer->setParent(this);
    m_internalTree->setItemDelegate(renderer);
    delete m_renderer;
    m_renderer = renderer;
}

Tree::~Tree()
{
    // The lists made here die with this control: do not fall back to an empty one then.
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
}

void Tree::setDataProvider(const QDomElement &root)
{
    if (root.isNull()) {
        QDomDocument document;
        QDomElement empty = document.createElement(QStringLiteral("n"));
        document.appendChild(empty);
        // Having this control as parent marks the list as made here, which install checks when it
        // releases a replaced list.
        install(new XMLLinearIList(empty, {}, QStringLiteral("*"), this));
        return;
    }
    QList<QDomElement> open;
    // Elements compare by identity, not content: an equal-looking root from another document does
    // not take over the open nodes. They are read before install replaces the list.
    if (m_list && m_list->xml() == root)
        open = m_list->openNodes();
    install(new XMLLinearIList(root, open, QStringLiteral("*"), this));
}

void Tree::setDataProvider(XMLLinearIList *list)
{
    if (list)
        install(list);
    else
        setDataProvider(QDomElement());
}

// Every change of list goes through here. m_list is set before the view's model changes, because
// the handlers that the change can trigger read their nodes from m_list.
void Tree::install(XMLLinearIList *list)
{
    XMLLinearIList *old = m_list;
    if (old == list)
        return;
    m_list = list;
    list->setTree(this);

    QItemSelectionModel *oldSelection = m_internalTree->selectionModel();
    if (m_order) {
        m_order->setSourceModel(list);
        m_order->sort(0);
        // With an order set, the proxy normally stays the view's model and only its source
        // changes, so the selection model stays too.
        if (m_internalTree->model() != m_order)
            m_internalTree->setModel(m_order);
    } else {
        m_internalTree->setModel(list);
    }
    if (m_internalTree->selectionModel() != oldSelection)
        delete oldSelection;
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(list, signal, this, &Tree::showEmptyText);
    connect(list, &QAbstractItemModel::modelReset, this, &Tree::showEmptyText);
    showEmptyText();
    connect(m_internalTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &Tree::selectionChanged, Qt::UniqueConnection);
    // A QPointer is already null when destroyed is emitted, so the install started from here sees
    // no old list and does not touch the dying one.
    connect(list, &QObject::destroyed, this, [this] { setDataProvider(QDomElement()); });

    if (old) {
        disconnect(old, nullptr, this, nullptr);
        // Another Tree may have taken the list over in the meantime; its link must then stay.
        if (old->tree() == this)
            old->setTree(nullptr);
        // Lists made here are released; the replacement may happen inside one of the old list's
        // own event listeners, hence later.
        if (old->parent() == this)
            old->deleteLater();
    }
}

void Tree::openNode(const QDomElement &node)
{
    if (!m_list->isOpen(node))
        m_list->openNode(node);
}

void Tree::closeNode(const QDomElement &node)
{
    m_list->closeNode(node);
}

void Tree::openSuppliedNodes(const QList<QDomElement> &nodes)
{
    for (const QDomElement &node : nodes)
        openNode(node);
}

void Tree::closeSuppliedNodes(const QList<QDomElement> &nodes)
{
    for (const QDomElement &node : nodes)
        closeNode(node);
}

bool Tree::isItemOpen(const QDomElement &node) const
{
    return m_list->isOpen(node);
}

QDomElement Tree::getParentItem(const QDomElement &node) const
{
    return m_list->getParent(node);
}

QDomElement Tree::selectedItem() const
{
    const QList<QDomElement> items = selectedItems();
    return items.isEmpty() ? QDomElement() : items.first();
}

void Tree::setSelectedItem(const QDomElement &node)
{
    setSelectedIndex(m_list->getItemIndex(node));
}

// Takes the smallest list row, as the view's first selected row need not come first in the list
// once an order is set: list rows 7 and 3 give 3.
int Tree::selectedIndex() const
{
    const QModelIndexList rows = m_internalTree->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    int first = listRow(rows.first());
    for (const QModelIndex &row : rows)
        first = std::min(first, listRow(row));
    return first;
}

void Tree::setSelectedIndex(int index)
{
    QItemSelectionModel *selection = m_internalTree->selectionModel();
    if (index < 0 || index >= m_list->length()) {
        // An index outside the list, such as -1, removes the selection but leaves the keyboard
        // position.
        selection->clearSelection();
        return;
    }
    const QModelIndex row = viewRow(index);
    selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    m_internalTree->scrollTo(row);
}

int Tree::currentIndex() const
{
    const QModelIndex current = m_internalTree->currentIndex();
    return current.isValid() ? listRow(current) : -1;
}

void Tree::setCurrentIndex(int index)
{
    if (!m_list || index < 0 || index >= m_list->length())
        return;
    // NoUpdate moves the current row without touching the selection, so no "change" is raised.
    m_internalTree->selectionModel()->setCurrentIndex(viewRow(index), QItemSelectionModel::NoUpdate);
}

QList<QDomElement> Tree::selectedItems() const
{
    QList<int> rows;
    for (const QModelIndex &row : m_internalTree->selectionModel()->selectedRows())
        rows.append(listRow(row));
    // Sorting the list rows gives the list's order even when the view shows another one.
    std::sort(rows.begin(), rows.end());
    QList<QDomElement> items;
    items.reserve(rows.size());
    for (const int row : std::as_const(rows))
        items.append(m_list->getItemAt(row));
    return items;
}

void Tree::refresh()
{
    m_internalTree->doItemsLayout();
    // repaint draws before returning, where update would wait for the event loop.
    m_internalTree->viewport()->repaint();
}

void Tree::addEventListener(const QString &type, const TreeListener &listener)
{
    // An empty function is dropped here because calling it during dispatch would throw.
    if (listener)
        m_listeners[type].append(listener);
}

// A name of "Base" with versionName "2" gives "Base (2)".
QString Tree::treeLabel(const QDomElement &node)
{
    const QString name = node.attribute(QStringLiteral("name"));
    const QString versionName = node.attribute(QStringLiteral("versionName"));
    if (versionName.isEmpty())
        return name;
    return name + QStringLiteral(" (") + versionName + QLatin1Char(')');
}

// While a toggle click is handled, the copy sent out also carries the renderer and the click; the
// caller's event stays unchanged. The listeners are copied too, so one added during the loop is
// first called for the next event.
void Tree::dispatchTreeEvent(const TreeEvent &event)
{
    TreeEvent copy = event;
    if (m_causeRenderer) {
        copy.itemRenderer = m_causeRenderer;
        copy.triggerEvent = m_causeEvent;
    }
    const QList<TreeListener> listeners = m_listeners.value(event.type);
    for (const TreeListener &listener : listeners)
        listener(copy);
}

void Tree::toggleFromRow(const QDomElement &node, const TreeRowRenderer *renderer,
                         const QMouseEvent &click)
{
    m_causeRenderer = renderer;
    // Cloned because the original lives only as long as its delivery, while listeners may keep the
    // shared pointer.
    m_causeEvent.reset(click.clone());
    const QPointer<Tree> self(this);
    if (m_list->isOpen(node))
        m_list->closeNode(node);
    else
        m_list->openNode(node);
    // A listener may have deleted this control, and then its members must not be touched.
    // Otherwise the cause is cleared so that later events raised by code do not carry this click.
    if (!self)
        return;
    m_causeRenderer = nullptr;
    m_causeEvent.reset();
}

void Tree::selectionChanged()
{
    dispatchTreeEvent(TreeEvent(CHANGE, false, false, selectedItem()));
}
