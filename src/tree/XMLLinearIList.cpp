/*
 * Keeps m_rows as the document-order walk of the XML below the root, descending only into nodes
 * listed in m_openNodes. buildRows produces that walk and countRows measures it, so a whole
 * subtree goes in or out as one block of rows. This works only while the XML and the open list
 * match the rows shown: a change to the tree has to pass through appendNode, removeNode or the two
 * notification methods, or be followed by reset. Opening and closing also raise events, first to
 * the list's own listeners and then to the Tree.
 */
#include "tree/XMLLinearIList.h"

#include <algorithm>

#include "tree/Tree.h"

namespace {

bool isStub(const QDomElement &node)
{
    return node.attribute(QStringLiteral("id")) == QLatin1String("stub");
}

} // namespace

// Rows are built in the body because buildRows reads m_openNodes and m_queryString, which must be
// set by then.
XMLLinearIList::XMLLinearIList(const QDomElement &xml, const QList<QDomElement> &openNodes,
                               const QString &queryString, QObject *parent)
    : QAbstractListModel(parent),
      m_document(xml.ownerDocument()),
      m_xml(xml),
      m_openNodes(openNodes),
      m_queryString(queryString.isEmpty() ? QStringLiteral("*") : queryString)
{
    buildRows(m_xml, m_rows);
}

Tree *XMLLinearIList::tree() const
{
    return m_tree;
}

void XMLLinearIList::setTree(Tree *tree)
{
    m_tree = tree;
}

// The list is flat, so a valid parent has no children; nesting is reported through DepthRole
// instead.
int XMLLinearIList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : length();
}

QVariant XMLLinearIList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QDomElement &node = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return Tree::treeLabel(node);
    // What assistive tools read: a row may carry a text for people ("display"), a line of help
    // ("help") and the state of an option ("checked").
    case Qt::AccessibleTextRole:
        return node.hasAttribute(QStringLiteral("display")) ? node.attribute(QStringLiteral("display"))
                                                            : Tree::treeLabel(node);
    case Qt::AccessibleDescriptionRole:
    case Qt::ToolTipRole:
        return node.hasAttribute(QStringLiteral("help")) ? QVariant(node.attribute(QStringLiteral("help")))
                                                         : QVariant();
    case Qt::CheckStateRole:
        if (!node.hasAttribute(QStringLiteral("checked")))
            return {};
        return node.attribute(QStringLiteral("checked")) == QLatin1String("true") ? Qt::Checked
                                                                                 : Qt::Unchecked;
    case NodeRole:
        return QVariant::fromValue(node);
    case DepthRole:
        return getDepth(node);
    // Uses the same test as buildRows, so a node whose children are all rejected by the query
    // counts as having none.
    case HasChildrenRole: {
        for (QDomElement child = node.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            if (selects(child))
                return true;
        }
        return false;
    }
    case OpenRole:
        return isOpen(node);
    default:
        return {};
    }
}

QHash<int, QByteArray> XMLLinearIList::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(NodeRole, "node");
    names.insert(DepthRole, "depth");
    names.insert(HasChildrenRole, "hasChildren");
    names.insert(OpenRole, "open");
    return names;
}

// m_openNodes is kept, so nodes that were open and are still in the tree show their children
// again.
void XMLLinearIList::reset()
{
    beginResetModel();
    m_rows.clear();
    buildRows(m_xml, m_rows);
    endResetModel();
}

void XMLLinearIList::openNode(const QDomElement &node, bool notify)
{
    // Raised before the open state and the row are read, so children added by a listener are
    // included in the rows built below.
    if (notify)
        dispatch(TreeEvent::ITEM_OPENING, node);

    // Opening a node twice, or one whose row is not shown, must not show its rows twice or in
    // the wrong place: the node is only recorded as open, and its rows appear with its parent's.
    const bool wasOpen = isOpen(node);
    if (!wasOpen)
        m_openNodes.append(node);
    const int at = wasOpen ? -1 : getItemIndex(node);

    QList<QDomElement> inserted;
    if (at >= 0) {
        buildRows(node, inserted);
        if (!inserted.isEmpty()) {
            // The block starts right below the node: with the node at row 2 and three rows to
            // show, rows 3 to 5 are inserted.
            beginInsertRows(QModelIndex(), at + 1, at + int(inserted.size()));
            m_rows = m_rows.mid(0, at + 1) + inserted + m_rows.mid(at + 1);
            endInsertRows();
        }
        rowChanged(node);
    }
    // Raised after the rows are in place, so a listener that changes the tree finds rows and XML
    // in agreement. The event carries the opened node, not the stub. A node that was already open
    // inserts nothing and raises none.
    for (const QDomElement &row : std::as_const(inserted)) {
        if (isStub(row))
            dispatch(TreeEvent::STUB_FOUND, node);
    }
    dispatch(TreeEvent::ITEM_OPEN, node);
}

void XMLLinearIList::closeNode(const QDomElement &node)
{
    if (isOpen(node)) {
        m_openNodes.removeAll(node);
        const int at = getItemIndex(node);
        if (at >= 0) {
            // Counts the node's descendants but not the node. At row 2 with two children, one of
            // them open with a single child, the count is 3 and rows 3 to 5 go.
            const int count = countRows(node);
            if (count > 0) {
                beginRemoveRows(QModelIndex(), at + 1, at + count);
                m_rows.remove(at + 1, count);
                endRemoveRows();
            }
            rowChanged(node);
        }
    }
    dispatch(TreeEvent::ITEM_CLOSE, node);
}

bool XMLLinearIList::isOpen(const QDomElement &node) const
{
    return m_openNodes.contains(node);
}

// Climbs from the parent and stops at the root, even when the root lies inside a larger document.
// A grandchild of the root takes two steps and gets 2.
int XMLLinearIList::getDepth(const QDomElement &node) const
{
    int depth = 0;
    for (QDomNode ancestor = node.parentNode(); ancestor.isElement();
         ancestor = ancestor.parentNode()) {
        ++depth;
        if (ancestor == m_xml)
            break;
    }
    return depth;
}

QDomElement XMLLinearIList::getParent(const QDomElement &node) const
{
    return node.parentNode().toElement();
}

void XMLLinearIList::appendNode(QDomElement parent, const QDomElement &child)
{
    if (parent.isNull() || child.isNull())
        return;
    if (!child.parentNode().isNull()) {
        // A node moved from elsewhere may take rows with it: rebuild instead of guessing.
        parent.appendChild(child);
        reset();
        return;
    }
    // Attached first, because nodeAppended finds the parent through the child and counts the child
    // among the parent's rows.
    parent.appendChild(child);
    nodeAppended(child);
}

// Child must already be its parent's last child and must not have rows yet; the position is worked
// out from both.
void XMLLinearIList::nodeAppended(const QDomElement &child)
{
    const QDomElement parent = child.parentNode().toElement();
    if (parent.isNull())
        return;
    // Where the child's rows go when its parent's children are shown: after the parent's
    // current subtree (which now ends with the child itself).
    int at = -1;
    if (selects(child)) {
        if (parent == m_xml) {
            at = length();
        } else if (isOpen(parent)) {
            const int parentRow = getItemIndex(parent);
            // countRows(parent) already includes the child and its open subtree, so both are taken
            // off again. With the parent at row 4, two closed older children and a new open child
            // holding one row, the count is 4 and the result is 4 + 1 + 4 - 1 - 1 = 7, just after
            // rows 5 and 6.
            if (parentRow >= 0)
                at = parentRow + 1 + countRows(parent) - 1 - (isOpen(child) ? countRows(child) : 0);
        }
    }
    // Nothing to insert, but the parent may have gained its first child, which changes its
    // HasChildrenRole.
    if (at < 0) {
        rowChanged(parent);
        return;
    }

    // buildRows adds only descendants, so the child itself is put in first.
    QList<QDomElement> rows{child};
    if (isOpen(child))
        buildRows(child, rows);
    beginInsertRows(QModelIndex(), at, at + int(rows.size()) - 1);
    if (at == length())
        m_rows += rows;
    else
        m_rows = m_rows.mid(0, at) + rows + m_rows.mid(at);
    endInsertRows();
    if (parent != m_xml)
        rowChanged(parent);
}

void XMLLinearIList::removeNode(const QDomElement &node)
{
    QDomNode parent = node.parentNode();
    if (parent.isNull())
        return;
    nodeAboutToBeRemoved(node);
    parent.removeChild(node);
    // Sent after the node is detached, so that HasChildrenRole is worked out without it. The root
    // has no row to update.
    if (parent != m_xml && parent.isElement())
        rowChanged(parent.toElement());
}

void XMLLinearIList::nodeAboutToBeRemoved(const QDomElement &node)
{
    const int at = getItemIndex(node);
    if (at >= 0) {
        // The open state decides how many rows go, so the node leaves m_openNodes only afterwards;
        // otherwise the rows of its children would stay behind.
        const int count = 1 + (isOpen(node) ? countRows(node) : 0);
        beginRemoveRows(QModelIndex(), at, at + count - 1);
        m_rows.remove(at, count);
        endRemoveRows();
    }
    m_openNodes.removeAll(node);
}

void XMLLinearIList::addEventListener(const QString &type, const TreeListener &listener)
{
    if (listener)
        m_listeners[type].append(listener);
}

bool XMLLinearIList::selects(const QDomElement &child) const
{
    return m_queryString == QLatin1String("*") || child.tagName() == m_queryString;
}

// Does not check whether node itself is open; callers decide that. A child the query rejects is
// skipped with its whole subtree, even if something deeper would match.
void XMLLinearIList::buildRows(const QDomElement &node, QList<QDomElement> &rows) const
{
    for (QDomElement child = node.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (!selects(child))
            continue;
        rows.append(child);
        if (isOpen(child))
            buildRows(child, rows);
    }
}

// Must follow the same rules as buildRows, since its result is used as the size of a block in
// m_rows. A difference would remove or shift the wrong rows.
int XMLLinearIList::countRows(const QDomElement &node) const
{
    int count = 0;
    for (QDomElement child = node.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (!selects(child))
            continue;
        ++count;
        if (isOpen(child))
            count += countRows(child);
    }
    return count;
}

void XMLLinearIList::rowChanged(const QDomElement &node)
{
    const int row = getItemIndex(node);
    if (row >= 0)
        emit dataChanged(index(row), index(row), {HasChildrenRole, OpenRole});
}

void XMLLinearIList::dispatch(const QString &type, const QDomElement &item)
{
    const TreeEvent event(type, false, true, item);
    // A copy: a listener may register further listeners.
    const QList<TreeListener> listeners = m_listeners.value(type);
    for (const TreeListener &listener : listeners)
        listener(event);
    // Checked after the listeners have run, since one of them may have detached or destroyed the
    // control.
    if (m_tree)
        m_tree->dispatchTreeEvent(event);
}
