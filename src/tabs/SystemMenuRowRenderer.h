#pragma once

#include "tree/TreeRowRenderer.h"

// Draws the System tab's items as actions a person can tell apart: the item's text for people
// (its "display" attribute, else its label) in the normal font, a line of help under it, a real
// check box before an option (an item with a "checked" attribute), and a rule above an item
// set apart from the others (an "apart" attribute), such as the one that ends the program.
class SystemMenuRowRenderer : public TreeRowRenderer
{
    Q_OBJECT

public:
    explicit SystemMenuRowRenderer(Tree *tree);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
