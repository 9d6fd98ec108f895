/*
 * Paints a menu row as an optional check box, a label and an optional smaller help line, with a
 * gap and a thin rule above rows marked as apart. Label and help come from the model's accessible
 * roles, so the drawn text is also what assistive tools are given. paint() and sizeHint() compute
 * the same layout from the same fonts and constants and must change together, or the text no
 * longer fits the height asked for.
 */
#include "tabs/SystemMenuRowRenderer.h"

#include "tree/XMLLinearIList.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int PADDING = 8;
constexpr int APART_GAP = 14; // the space above an item set apart, the rule in its middle

bool isApart(const QModelIndex &index)
{
    // Only the presence of the attribute counts, not its value. An index without a node gives a
    // null element, which has no attributes.
    return index.data(XMLLinearIList::NodeRole).value<QDomElement>().hasAttribute(QStringLiteral("apart"));
}

QFont helpFont(const QFont &font)
{
    QFont small = font;
    // Nine tenths of the label's size, but at least 6 points: 10 becomes 9.
    small.setPointSizeF(qMax(6.0, font.pointSizeF() * 0.9));
    return small;
}

} // namespace

SystemMenuRowRenderer::SystemMenuRowRenderer(Tree *tree) : TreeRowRenderer(tree) {}

void SystemMenuRowRenderer::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const bool apart = isApart(index);
    QStyleOptionViewItem rowOption = option;
    if (apart) {
        // The rule and the gap lie outside the row's selection.
        painter->save();
        QColor rule = option.palette.color(QPalette::Text);
        rule.setAlphaF(0.25);
        painter->setPen(rule);
        const int y = option.rect.top() + APART_GAP / 2;
        painter->drawLine(option.rect.left() + PADDING, y, option.rect.right() - PADDING, y);
        painter->restore();
        // From here on the row is what lies below the gap: for a top of 100 the rule is at 107 and
        // the background starts at 114.
        rowOption.rect.setTop(option.rect.top() + APART_GAP);
    }
    const QStyleOptionViewItem opt = drawBackground(painter, rowOption, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    const QColor text = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);

    // The label and its help line, as one block in the middle of the row.
    const QString help = index.data(Qt::AccessibleDescriptionRole).toString();
    const int blockHeight = opt.fontMetrics.height()
        + (help.isEmpty() ? 0 : QFontMetrics(helpFont(opt.font)).height());
    QRect content = rowOption.rect.adjusted(PADDING, 0, -PADDING, 0);
    // With a label line of 15 and a help line of 13 the block is 28 high; in a row of 40 it starts
    // (40 - 28) / 2 = 6 below the top.
    content.setTop(rowOption.rect.top() + (rowOption.rect.height() - blockHeight) / 2);
    const QVariant check = index.data(Qt::CheckStateRole);
    // An invalid value means that the row has no check box; its label then starts at the left
    // padding.
    if (check.isValid()) {
        QStyleOptionViewItem box = opt;
        const int extent = style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, widget);
        // Centred on the label's line, not on the whole block, so the box stays beside the label
        // when there is a help line.
        box.rect = QRect(content.left(), content.top() + (opt.fontMetrics.height() - extent) / 2,
                         extent, extent);
        // The old on and off flags are cleared first so that exactly one is set. Anything but
        // Checked, a partial check included, is drawn as off.
        box.state = (opt.state & ~(QStyle::State_On | QStyle::State_Off))
            | (check.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
        // QRect::right() is the last pixel inside the box, hence the + 1; bottom() below is
        // treated the same way.
        content.setLeft(box.rect.right() + 1 + PADDING);
    }

    painter->save();
    painter->setPen(text);
    painter->setFont(opt.font);
    const QString label = index.data(Qt::AccessibleTextRole).toString();
    const QRect labelBox(content.left(), content.top(), content.width(), opt.fontMetrics.height());
    painter->drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter,
                      opt.fontMetrics.elidedText(label, Qt::ElideRight, labelBox.width()));
    if (!help.isEmpty()) {
        const QFont small = helpFont(opt.font);
        const QFontMetrics smallMetrics(small);
        QColor quiet = text;
        quiet.setAlphaF(0.75);
        painter->setPen(quiet);
        painter->setFont(small);
        const QRect helpBox(content.left(), labelBox.bottom() + 1, content.width(), smallMetrics.height());
        painter->drawText(helpBox, Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(help, Qt::ElideRight, helpBox.width()));
    }
    painter->restore();
}

QSize SystemMenuRowRenderer::sizeHint(const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const QFontMetrics smallMetrics(helpFont(option.font));
    const QString label = index.data(Qt::AccessibleTextRole).toString();
    const QString help = index.data(Qt::AccessibleDescriptionRole).toString();
    // The wider of the two lines plus 4 * 8 + 24 = 56 pixels, whether or not the row has a check
    // box.
    const int width = qMax(option.fontMetrics.horizontalAdvance(label),
                           smallMetrics.horizontalAdvance(help)) + 4 * PADDING + 24;
    // Matches the block in paint(): lines of 15 and 13 give 15 + 13 + 8 = 36, which leaves 4 above
    // and 4 below the text. A row set apart asks for 14 more, 50 in all, and paint() takes those
    // off again for the gap.
    const int height = option.fontMetrics.height() + (help.isEmpty() ? 0 : smallMetrics.height())
        + PADDING + (isApart(index) ? APART_GAP : 0);
    return QSize(width, height);
}
