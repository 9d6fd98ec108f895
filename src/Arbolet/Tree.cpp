/*
 * Shows an XML element tree as a flat list: each row of the inner QListView is one item of an
 * XMLLinearIList. Every provider, whether an element or a ready list, ends up in install, which
 * swaps the model and renews the connections that depend on it. Clicks and keys go to activate,
 * selection changes to selectionChanged, and both reach the listeners through dispatchTreeEvent. A
 * null provider or a destroyed list is replaced by an empty list, because most methods use m_list
 * without testing it.
 */
#include "Arbolet/Tree.h"

#include <QDomDocument>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "Arbolet/TreeRowRenderer.h"
#include "Arbolet/XMLLinearIList.h"

const QString Tree::CHANGE = QStringLiteral("change");
const QString Tree::ITEM_ACTIVATE = QStringLiteral("itemActivate");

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
    // After a double click, Qt emits clicked once more when the button is released. The flag
    // swallows that one, so a double click activates the row once, by its first click.
    connect(m_internalTree, &QAbstractItemView::doubleClicked, this,
            [this] { m_skipNextClick = true; });
    connect(m_internalTree, &QAbstractItemView::clicked, this, [this](const QModelIndex &row) {
        if (m_skipNextClick) {
            m_skipNextClick = false;
            return;
        }
        activate(row);
    });
    // Installs the empty list, so that the methods using m_list work before a real provider is
    // set.
    setDataProvider(QDomElement());
}

bool Tree::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_internalTree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const QModelIndex current = m_internalTree->currentIndex();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
            && current.isValid()) {
            // Returning true keeps the key from the view's own handling. Without a current row the
            // key passes on as usual.
            activate(current);
            return true;
        }
    }
    // Clears a flag left over when the second release gave no clicked signal, which would
    // otherwise swallow the next real click. The second press of a double click arrives as
    // MouseButtonDblClick and so doesn't clear it.
    if (watched == m_internalTree->viewport() && event->type() == QEvent::MouseButtonPress)
        m_skipNextClick = false;
    return QWidget::eventFilter(watched, event);
}

void Tree::activate(const QModelIndex &row)
{
    if (!row.isValid() || !m_list)
        return;
    dispatchTreeEvent(TreeEvent(ITEM_ACTIVATE, false, false, m_list->getItemAt(row.row())));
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
        install(new XMLLinearIList(empty, {}, QStringLiteral("*"), this));
        return;
    }
    QList<QDomElement> open;
    // The comparison is by node identity, not content: setting the same root again keeps its open
    // nodes, while an equal document parsed anew starts without them.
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

void Tree::install(XMLLinearIList *list)
{
    XMLLinearIList *old = m_list;
    // Installing the current list again must stop here; going on would disconnect it and perhaps
    // schedule its deletion while it is in use.
    if (old == list)
        return;
    m_list = list;
    list->setTree(this);

    QItemSelectionModel *oldSelection = m_internalTree->selectionModel();
    m_internalTree->setModel(list);
    // setModel creates a new selection model and leaves the old one to the caller. For the same
    // reason selectionChanged is connected again on each install.
    delete oldSelection;
    connect(m_internalTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &Tree::selectionChanged);
    connect(list, &QObject::destroyed, this, [this] { setDataProvider(QDomElement()); });

    if (old) {
        // Must come before deleteLater: otherwise the old list's destroyed signal would run the
        // handler above and replace the new list by an empty one.
        disconnect(old, nullptr, this, nullptr);
        // The list may have been given to another tree meanwhile; that link is left alone.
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

int Tree::selectedIndex() const
{
    const QModelIndexList rows = m_internalTree->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    // selectedRows promises no order, so the topmost row is searched for. Rows 7, 3 and 5 give 3,
    // the row selectedItem also reports.
    return std::min_element(rows.begin(), rows.end())->row();
}

void Tree::setSelectedIndex(int index)
{
    QItemSelectionModel *selection = m_internalTree->selectionModel();
    // An index outside 0 to length() - 1 clears the selection instead of being clamped.
    if (index < 0 || index >= m_list->length()) {
        selection->clearSelection();
        return;
    }
    const QModelIndex row = m_list->index(index);
    // Moves the current row along with the selection, since the Return and Space keys act on the
    // current row.
    selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    m_internalTree->scrollTo(row);
}

QList<QDomElement> Tree::selectedItems() const
{
    QModelIndexList rows = m_internalTree->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    QList<QDomElement> items;
    items.reserve(rows.size());
    for (const QModelIndex &row : std::as_const(rows))
        items.append(m_list->getItemAt(row.row()));
    return items;
}

void Tree::refresh()
{
    m_internalTree->doItemsLayout();
    m_internalTree->viewport()->repaint();
}

void Tree::addEventListener(const QString &type, const TreeListener &listener)
{
    // Empty listeners are dropped here, so dispatchTreeEvent can call each stored one without a
    // test.
    if (listener)
        m_listeners[type].append(listener);
}

QString Tree::treeLabel(const QDomElement &node)
{
    // A node with name "Plan" and versionName "B" reads "Plan (B)"; without a versionName it reads
    // "Plan".
    const QString name = node.attribute(QStringLiteral("name"));
    const QString versionName = node.attribute(QStringLiteral("versionName"));
    if (versionName.isEmpty())
        return name;
    return name + QStringLiteral(" (") + versionName + QLatin1Char(')');
}

void Tree::dispatchTreeEvent(const TreeEvent &event)
{
    TreeEvent copy = event;
    if (m_causeRenderer) {
        copy.itemRenderer = m_causeRenderer;
        copy.triggerEvent = m_causeEvent;
    }
    // Works on a copy: a listener may add others, which then hear the next event, or delete the
    // tree, since the loop uses only local data.
    const QList<TreeListener> listeners = m_listeners.value(event.type);
    for (const TreeListener &listener : listeners)
        listener(copy);
}

void Tree::toggleFromRow(const QDomElement &node, const TreeRowRenderer *renderer,
                         const QMouseEvent &click)
{
    m_causeRenderer = renderer;
    // The click is cloned because listeners may keep the event longer than Qt keeps the original.
    m_causeEvent.reset(click.clone());
    const QPointer<Tree> self(this);
    if (m_list->isOpen(node))
        m_list->closeNode(node);
    else
        m_list->openNode(node);
    // A listener may have deleted this tree during the open or close; its members must not be
    // touched then.
    if (!self)
        return;
    m_causeRenderer = nullptr;
    m_causeEvent.reset();
}

void Tree::selectionChanged()
{
    dispatchTreeEvent(TreeEvent(CHANGE, false, false, selectedItem()));
}
