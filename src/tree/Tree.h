#pragma once

#include <QDomElement>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "tree/TreeEvent.h"

class QLabel;
class QListView;
class QModelIndex;
class QSortFilterProxyModel;
class QMouseEvent;
class QVBoxLayout;
class TreeRowRenderer;
class XMLLinearIList;

// The tree control: an XML element tree shown as an indented list of rows (the root is not
// shown). Its data is an XMLLinearIList shown by an inner list view, one row per visible node.
class Tree : public QWidget
{
    Q_OBJECT

public:
    // Raised when the inner list's selection changes; item is the selected node, if any.
    static const QString CHANGE; // "change"
    // Raised when the user activates a row: a click, Enter or Space on the current row. Moving
    // the selection with the keyboard raises only "change". item is the activated node.
    static const QString ITEM_ACTIVATE; // "itemActivate"

    explicit Tree(QWidget *parent = nullptr);
    ~Tree() override;

    // A null element shows an empty list; an element shows a new row list over it as it now is.
    // Setting the root already shown keeps its open nodes open.
    void setDataProvider(const QDomElement &root);
    // The list is shown as it is; the caller keeps ownership. When the caller deletes it, the
    // control shows an empty list.
    void setDataProvider(XMLLinearIList *list);
    XMLLinearIList *dataProvider() const { return m_list; }

    // Opens the node unless it is open already.
    void openNode(const QDomElement &node);
    void closeNode(const QDomElement &node);
    void openSuppliedNodes(const QList<QDomElement> &nodes);
    void closeSuppliedNodes(const QList<QDomElement> &nodes);
    bool isItemOpen(const QDomElement &node) const;
    QDomElement getParentItem(const QDomElement &node) const;

    QDomElement selectedItem() const;
    void setSelectedItem(const QDomElement &node);
    // -1 when nothing is selected.
    int selectedIndex() const;
    void setSelectedIndex(int index);
    // The keyboard position (a row of the list, -1 when there is none), apart from the
    // selection: a list rebuilt under the user's hands keeps it where it was.
    int currentIndex() const;
    void setCurrentIndex(int index);
    // The selected nodes in row order.
    QList<QDomElement> selectedItems() const;

    // Lays out and redraws the rows at once.
    void refresh();

    // Shows the rows of a flat list in this order instead of document order (selection and
    // events still name the list's own nodes). An empty function restores document order.
    using RowOrder = std::function<bool(const QDomElement &a, const QDomElement &b)>;
    void setRowOrder(RowOrder lessThan);
    // A line shown in place of the rows while there are none; empty shows nothing.
    void setEmptyText(const QString &text);
    QString emptyText() const;
    // Draws the rows with this renderer instead of the plain one (the control takes it).
    void setItemRenderer(TreeRowRenderer *renderer);

    // Listeners receive this control's own events ("change") and every event of the row list it
    // shows ("itemOpening", "stubFound", "itemOpen", "itemClose"), in registration order.
    void addEventListener(const QString &type, const TreeListener &listener);

    // The row text: the node's name, then " (" versionName ")" when versionName is not empty.
    static QString treeLabel(const QDomElement &node);

    QListView *internalTree() const { return m_internalTree; }
    QVBoxLayout *vert() const { return m_vert; }
    TreeRowRenderer *itemRenderer() const { return m_renderer; }

    // Called by the row list for each of its events, after the list's own listeners.
    void dispatchTreeEvent(const TreeEvent &event);
    // Called by the row renderer when its toggle was clicked: opens or closes the node, and the
    // events raised carry the renderer and the click.
    void toggleFromRow(const QDomElement &node, const TreeRowRenderer *renderer,
                       const QMouseEvent &click);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void install(XMLLinearIList *list);
    void activate(const QModelIndex &row);
    // A row of the view as a row of the list, and back.
    int listRow(const QModelIndex &viewRow) const;
    QModelIndex viewRow(int listRow) const;
    void showEmptyText();
    void selectionChanged();

    QVBoxLayout *m_vert;
    QListView *m_internalTree;
    TreeRowRenderer *m_renderer;
    QSortFilterProxyModel *m_order = nullptr;
    QLabel *m_emptyText = nullptr;
    QPointer<XMLLinearIList> m_list;
    QHash<QString, QList<TreeListener>> m_listeners;
    // The row and input that caused the events being raised, while a toggle click is handled.
    const TreeRowRenderer *m_causeRenderer = nullptr;
    std::shared_ptr<const QEvent> m_causeEvent;
    // The second release of a double click is not a further activation.
    bool m_skipNextClick = false;
};
