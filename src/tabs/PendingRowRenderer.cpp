/*
 * Paints a pending row from three sources: the row's DOM node gives the path, the progress model
 * the state and size, the header the column rectangles. paint() and helpEvent() look these up at
 * each call and keep nothing, so a repaint is enough to show a new state. The static helpers turn
 * a path or a progress entry into a kind, a colour or a text without needing a renderer. The
 * progress model and the header are held by reference and must outlive the renderer.
 */
#include "tabs/PendingRowRenderer.h"

#include "backup/PendingTree.h"
#include "tree/XMLLinearIList.h"
#include "tabs/PendingColumns.h"
#include "tabs/StateColours.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QSet>
#include <QToolTip>

namespace {

constexpr int PADDING = 6;
constexpr int BADGE_WIDTH = 36;
constexpr int BADGE_HEIGHT = 18;

QString pathOf(const QDomElement &node)
{
    return node.attribute(QStringLiteral("id"));
}

} // namespace

PendingRowRenderer::PendingRowRenderer(Tree *tree, const ProgressModel &progress,
                                       const PendingColumns &columns)
    : TreeRowRenderer(tree)
    , m_progress(progress)
    , m_columns(columns)
{
}

QString PendingRowRenderer::fitted(const QString &text, const QFont &font, qreal width)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

qreal PendingRowRenderer::nameTextWidth(int columnWidth)
{
    // Takes off the badge and the padding on both sides of it: a column of 280 leaves 280 - 36 -
    // 12 = 232. Below 48 the result is 0 instead of a negative width.
    return qMax(0, columnWidth - BADGE_WIDTH - 2 * PADDING);
}

PendingRowRenderer::Kind PendingRowRenderer::kindOf(const QString &path)
{
    static const QSet<QString> pictures{"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "heic", "webp", "raw", "dng"};
    static const QSet<QString> videos{"mp4", "mov", "avi", "mkv", "3gp", "wmv", "m4v", "webm"};
    static const QSet<QString> audio{"mp3", "wav", "m4a", "aac", "flac", "ogg", "wma", "amr"};
    static const QSet<QString> documents{"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt", "rtf", "odt", "ods", "csv"};
    // Only what follows the last dot counts, so "a.tar.gz" gives "gz" and ends up as Other. Lower
    // case lets "JPG" match the sets.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (pictures.contains(extension))
        return Kind::Picture;
    if (videos.contains(extension))
        return Kind::Video;
    if (audio.contains(extension))
        return Kind::Audio;
    if (documents.contains(extension))
        return Kind::Document;
    return Kind::Other;
}

QColor PendingRowRenderer::colourOf(Kind kind)
{
    switch (kind) {
    case Kind::Picture:
        return QColor(0x2e, 0x7d, 0x32);
    case Kind::Video:
        return QColor(0x6a, 0x1b, 0x9a);
    case Kind::Audio:
        return QColor(0xe6, 0x51, 0x00);
    case Kind::Document:
        return QColor(0x15, 0x65, 0xc0);
    case Kind::Other:
        // Other takes the grey after the switch.
        break;
    }
    return QColor(0x61, 0x61, 0x61);
}

QString PendingRowRenderer::stateText(const ProgressModel::FileProgress *file)
{
    if (!file)
        return QStringLiteral("waiting");
    switch (file->state) {
    case ProgressModel::FileState::Waiting:
        return QStringLiteral("waiting");
    case ProgressModel::FileState::Sending:
        return QStringLiteral("sending ") + QString::number(file->percent) + QLatin1Char('%');
    case ProgressModel::FileState::Confirming:
        return ProgressModel::CONFIRMING;
    case ProgressModel::FileState::Saved:
        return QStringLiteral("saved");
    case ProgressModel::FileState::Failed:
        return file->reason.isEmpty() ? QStringLiteral("failed")
                                      : QStringLiteral("failed: ") + file->reason;
    }
    // Only a state not listed above gets here; it shows as an empty text.
    return QString();
}

bool PendingRowRenderer::rowOrder(const QDomElement &a, const QDomElement &b)
{
    // Compares the paths alone and leaves the rule to PendingTree, so the order is defined in one
    // place.
    return PendingTree::listedBefore(pathOf(a), pathOf(b));
}

void PendingRowRenderer::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    // The background comes first because everything else is painted over it. The returned option
    // supplies font, palette and selection state; the positions below come from the option passed
    // in.
    const QStyleOptionViewItem opt = drawBackground(painter, option, index);

    const QString path = pathOf(index.data(XMLLinearIList::NodeRole).value<QDomElement>());
    const QFileInfo info(path);
    const ProgressModel::FileProgress *file = m_progress.file(path);
    // The size recorded by the save wins. Without an entry it is read from the disk, where a file
    // that does not exist counts as 0.
    const qint64 size = file ? file->size : info.size();
    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    const QColor text = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor quiet = text;
    quiet.setAlphaF(0.6);

    const QRect row = option.rect.adjusted(PADDING, 0, -PADDING, 0);
    const int middle = row.top() + row.height() / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The badge: the type's colour and the extension.
    const Kind kind = kindOf(path);
    const QRect nameStart = m_columns.columnRect(PendingColumns::Name, option.rect);
    // Centred on the row's middle: in a row 40 high starting at 0 the middle is 20 and the badge
    // of 18 starts at 11.
    const QRect badge(nameStart.left() + PADDING, middle - BADGE_HEIGHT / 2, BADGE_WIDTH, BADGE_HEIGHT);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colourOf(kind));
    painter->drawRoundedRect(badge, 4, 4);
    QFont small = opt.font;
    // Three quarters of the row's font, but at least 6 points: 10 becomes 7.5, while 7 would give
    // 5.25 and is raised to 6. A font sized in pixels reports -1 points and gets 6 as well.
    small.setPointSizeF(qMax(6.0, small.pointSizeF() * 0.75));
    small.setBold(true);
    painter->setFont(small);
    painter->setPen(Qt::white);
    // Cut to four characters to suit the fixed badge width: "jpeg" shows as "JPEG", "torrent" as
    // "TORR", and a name without an extension as "FILE".
    const QString extension = info.suffix().toUpper().left(4);
    painter->drawText(badge, Qt::AlignCenter, extension.isEmpty() ? QStringLiteral("FILE") : extension);

    // The name after the badge, then the folder, the size and the state, each in its column.
    painter->setFont(opt.font);
    const QRect nameColumn = m_columns.columnRect(PendingColumns::Name, option.rect);
    const QRectF name(nameColumn.left() + PADDING + BADGE_WIDTH + PADDING, row.top(),
                      nameTextWidth(nameColumn.width()), row.height());
    painter->setPen(text);
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter, fitted(info.fileName(), opt.font, name.width()));

    // Keeps the text 6 pixels off both column edges, so that a right-aligned size does not touch
    // the state beside it; a column of 80 leaves 68 for text.
    const auto inset = [](const QRect &column) { return QRectF(column.adjusted(PADDING, 0, -PADDING, 0)); };
    const QRectF folder = inset(m_columns.columnRect(PendingColumns::Folder, option.rect));
    painter->setPen(quiet);
    painter->drawText(folder, Qt::AlignLeft | Qt::AlignVCenter, fitted(info.path(), opt.font, folder.width()));
    const QRectF sizeBox = inset(m_columns.columnRect(PendingColumns::Size, option.rect));
    painter->drawText(sizeBox, Qt::AlignRight | Qt::AlignVCenter, ProgressModel::byteText(size));

    const QRectF state = inset(m_columns.columnRect(PendingColumns::State, option.rect));
    const bool failed = file && file->state == ProgressModel::FileState::Failed;
    // The red is picked for contrast with the Base and Window colours, not with the highlight, so
    // a selected row keeps the highlighted text colour.
    painter->setPen(failed && !selected ? StateColours::trouble(opt.palette) : text);
    // Shortened at the end, unlike name and folder, so that the word "failed" and the start of the
    // reason stay visible.
    painter->drawText(state, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetricsF(opt.font).elidedText(stateText(file), Qt::ElideRight, state.width()));
    painter->restore();
}

QSize PendingRowRenderer::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The index plays no part, so rows in the same font get the same height. With a font 15 high
    // it is max(18 + 12, 15 + 12) = 30; the font decides only once it is higher than the badge.
    // The width is that of all header sections together.
    Q_UNUSED(index)
    return QSize(m_columns.length(),
                 qMax(BADGE_HEIGHT + 2 * PADDING, option.fontMetrics.height() + 2 * PADDING));
}

bool PendingRowRenderer::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Other help requests, and positions without a row, are left to the base class.
    if (!event || event->type() != QEvent::ToolTip || !index.isValid())
        return TreeRowRenderer::helpEvent(event, view, option, index);
    const QString path = pathOf(index.data(XMLLinearIList::NodeRole).value<QDomElement>());
    QToolTip::showText(event->globalPos(),
                       path + QLatin1Char('\n') + stateText(m_progress.file(path)), view);
    // True marks the event as handled, so no other tooltip replaces this one.
    return true;
}
