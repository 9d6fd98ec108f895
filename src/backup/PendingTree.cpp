/*
 * Keeps the pending files as child elements of one DOM root and announces changes by signals.
 * append makes the root when there is none, adds a node and notes it in m_nodes; remove looks
 * there first and scans the children when that gives no node under the root. listedBefore stands
 * apart from the tree and orders two paths.
 */
#include "backup/PendingTree.h"

#include "platform/FileHandle.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QList>

void PendingTree::setRoot(const QDomElement &root)
{
    // The index belongs to the old root's nodes, so another root empties it. Setting the same root
    // again keeps it, but still emits rootChanged.
    if (m_root != root) {
        m_nodes.clear();
    }
    m_root = root;
    emit rootChanged(m_root);
}

QDomElement PendingTree::ensureRoot()
{
    if (m_root.isNull()) {
        QDomDocument document;
        document.setContent(QStringLiteral("<n id='Root' name='Root'></n>"));
        setRoot(document.documentElement());
    }
    return m_root;
}

void PendingTree::append(const FileHandle &file)
{
    // Must come before makeNode, which creates the element through the root's document.
    ensureRoot();
    const QDomElement node = makeNode(file);
    m_root.appendChild(node);
    m_nodes.insert(file.nativePath(), node);
    emit nodeAppended(node);
}

void PendingTree::remove(const QString &path)
{
    if (m_root.isNull()) {
        return;
    }
    // Nodes are collected first and removed afterwards: a node taken out has no next sibling,
    // which would end the scan early.
    QList<QDomElement> nodes;
    const QDomElement indexed = m_nodes.take(path);
    // The parent is checked because a node can also be moved or taken out through the element that
    // root() gives.
    if (!indexed.isNull() && indexed.parentNode() == m_root) {
        nodes.append(indexed);
    } else {
        // A node this tree did not append (the root was set from elsewhere).
        const QString ID = QStringLiteral("id");
        for (QDomElement node = m_root.firstChildElement(); !node.isNull();
             node = node.nextSiblingElement()) {
            if (node.attribute(ID) == path) {
                nodes.append(node);
            }
        }
    }
    for (const QDomElement &node : std::as_const(nodes)) {
        emit nodeAboutToBeRemoved(node);
        m_root.removeChild(node);
    }
}

int PendingTree::length() const
{
    return m_root.isNull() ? 0 : int(m_root.childNodes().size());
}

QDomElement PendingTree::nodeAt(int index) const
{
    // An index past the end gives a null element.
    return m_root.isNull() ? QDomElement() : m_root.childNodes().at(index).toElement();
}

QDomElement PendingTree::makeNode(const FileHandle &file) const
{
    const QString path = file.nativePath();
    QDomElement element = m_root.ownerDocument().createElement(QStringLiteral("n"));
    element.setAttribute(QStringLiteral("name"), file.name() + QStringLiteral(" (") + path + QStringLiteral(")"));
    element.setAttribute(QStringLiteral("id"), path);
    return element;
}

namespace {
int compareTexts(const QString &a, const QString &b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    // Texts that differ in case alone are told apart here, so "A.txt" and "a.txt" have a fixed
    // order instead of counting as equal.
    return folded != 0 ? folded : a.compare(b);
}
} // namespace

// Folders decide before names: "C:/a/z.txt" comes before "C:/b/a.txt". Equal paths give false both
// ways, as std::sort requires.
bool PendingTree::listedBefore(const QString &a, const QString &b)
{
    const QFileInfo left(a);
    const QFileInfo right(b);
    const int folders = compareTexts(left.path(), right.path());
    if (folders != 0) {
        return folders < 0;
    }
    return compareTexts(left.fileName(), right.fileName()) < 0;
}
