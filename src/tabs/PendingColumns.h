#pragma once

#include <QHeaderView>

class QHBoxLayout;
class QStandardItemModel;
class Tree;

// The header over the Backup tab's pending list: the columns Name, Folder, Size and State,
// which the user can resize; the pending rows are drawn into them (PendingRowRenderer). The
// folder column takes the width the others leave.
class PendingColumns : public QHeaderView
{
    Q_OBJECT

public:
    enum Column { Name, Folder, Size, State, ColumnCount };

    // A header over the tree's list, kept as wide as the list's rows and level with them; the
    // list is drawn again when a column is resized.
    static PendingColumns *attachTo(Tree *tree);

    // Where the column lies in a row of this width (the header and the list are as wide).
    QRect columnRect(Column column, const QRect &row) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PendingColumns(Tree *tree, QWidget *holder);
    void align();

    QStandardItemModel *m_titles;
    Tree *m_tree;
    QHBoxLayout *m_holderRow;
};
