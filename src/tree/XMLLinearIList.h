#pragma once

#include <QAbstractListModel>
#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include "tree/TreeEvent.h"

class Tree;

// The flattened row list of an XML element tree: every child of the root and, below each open
// row, that row's children by the same rule, in document order. The root itself is not a row.
// It is a Qt list model, so a list view shows it directly; rows are inserted and removed with
// the model's row signals, never by resetting the whole model (except in reset()).
class XMLLinearIList : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        NodeRole = Qt::UserRole + 1, // the row's QDomElement
        DepthRole,                   // getDepth() of the row's node
        HasChildrenRole,             // whether the node has children the query selects
        OpenRole,                    // whether the node is open
    };

    // Builds the rows at once. The query "*" takes every child element as a row; any other text
    // takes only children with that tag name.
    explicit XMLLinearIList(const QDomElement &xml, const QList<QDomElement> &openNodes = {},
                            const QString &queryString = QStringLiteral("*"),
                            QObject *parent = nullptr);

    QDomElement xml() const { return m_xml; }
    // The open nodes, compared by identity (the same element, not an equal one).
    QList<QDomElement> openNodes() const { return m_openNodes; }
    QString queryString() const { return m_queryString; }
    // The control showing this list, or none; set by the control.
    Tree *tree() const;
    void setTree(Tree *tree);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int length() const { return int(m_rows.size()); }
    QDomElement getItemAt(int row) const { return m_rows.value(row); }
    // The node's row, or -1 when it is not shown.
    int getItemIndex(const QDomElement &node) const { return int(m_rows.indexOf(node)); }

    // Rebuilds the rows from the root, after the XML was changed directly.
    void reset();
    // Raises "itemOpening" (when notify is set), shows the node's subtree below it, raises
    // "stubFound" once per placeholder row shown ("<ns id='stub'/>") and then "itemOpen".
    void openNode(const QDomElement &node, bool notify = true);
    // Hides the node's subtree and raises "itemClose", also when the node was not open. Open
    // descendants stay open, so reopening shows them open again.
    void closeNode(const QDomElement &node);
    bool isOpen(const QDomElement &node) const;

    // The number of ancestors up to the root: a child of the root has depth 1.
    int getDepth(const QDomElement &node) const;
    // The node's parent element, or a null element.
    QDomElement getParent(const QDomElement &node) const;

    // Appends child (not yet in any tree) to parent's children and inserts its rows where they
    // belong when parent's children are shown: one row insertion, however many rows there are.
    void appendNode(QDomElement parent, const QDomElement &child);
    // Takes node out of its parent and removes its rows.
    void removeNode(const QDomElement &node);
    // For a tree changed by its owner: child has just been appended to its parent (rows go in
    // as appendNode puts them), or node is about to be taken out of its parent (its rows go).
    void nodeAppended(const QDomElement &child);
    void nodeAboutToBeRemoved(const QDomElement &node);

    // Listeners of one type run in registration order; after them the list's control, when it
    // has one, hands the event to its own listeners.
    void addEventListener(const QString &type, const TreeListener &listener);

private:
    bool selects(const QDomElement &child) const;
    void buildRows(const QDomElement &node, QList<QDomElement> &rows) const;
    int countRows(const QDomElement &node) const;
    void rowChanged(const QDomElement &node);
    void dispatch(const QString &type, const QDomElement &item);

    QDomDocument m_document; // keeps the root's document alive as long as the list
    QDomElement m_xml;
    QList<QDomElement> m_openNodes;
    QString m_queryString;
    QList<QDomElement> m_rows;
    QPointer<Tree> m_tree;
    QHash<QString, QList<TreeListener>> m_listeners;
};
