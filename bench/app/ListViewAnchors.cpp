/*
 * Swaps the drawing widget of the log's and the device list's scroll areas for a QListView and
 * keeps that view fed. Values flow from a relay through a mirror made by the screen's pacer into a
 * model's setEntries, which signals the view; the view then asks the delegate for sizes and
 * paints, and the delegate reads the row back by role. The log's model stores texts formatted once
 * per entry, while the device model reads the live device at every request and announces its
 * changes by row. For the log, sizeHint and paint measure with the same fonts, gaps and widths, so
 * a change to one must be made in the other.
 */
#include "ListViewAnchors.h"

#include "ble/BLEValueFormat.h"
#include "ble/DeviceKind.h"
#include "state/RxFramePacer.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ActivityPanel.h"
#include "ui/main/ActivityRow.h"
#include "ui/main/DeviceManageView.h"
#include "ui/main/DeviceRow.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/ScannerView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>

namespace ostrel::bench {

namespace {

// The row's texts in the palette's scheme, toned as the screens' labels are.
QColor anchorTone(const QColor& color, const QStyleOptionViewItem& option) {
    return textTone(color, colorSchemeOf(option.palette));
}

// Centres the symbol on the given rectangle and sizes it from `size` alone; nothing clips it, so a
// rectangle smaller than the symbol's side is overdrawn evenly around its middle.
void paintSymbol(QPainter* p, const QRectF& centeredIn, qreal size, const QString& symbol, const QColor& color,
                 QFont::Weight weight) {
    const qreal side = SymbolImage::sideFor(size);
    QRectF box(0, 0, side, side);
    box.moveCenter(centeredIn.center());
    SymbolImage::paint(*p, box, symbol, color, weight);
}

// The view's own selection and hover under the row, as the style draws them.
void paintItemPanel(QPainter* p, const QStyleOptionViewItem& option) {
    const QWidget* widget = option.widget;
    // An option without a widget falls back to the application's style, so the row can also be
    // painted outside a view.
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, p, widget);
}

// The width a row is laid out to. A size hint is asked while rows are still being placed, so the
// view's viewport is measured rather than the option's rectangle, which serves as the fallback
// when no item view is given.
int viewWidth(const QStyleOptionViewItem& option) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) return view->viewport()->width();
    return option.rect.width();
}

// The log's row: its fonts and places, as the list's design has them.
struct ActivityAnchorLook {
    QFont time = systemFont(10, QFont::Normal, SystemFontDesign::monospaced);
    QFont name = systemFont(11, QFont::Medium);
    QFont message = systemFont(11);
    QFont bytes = systemFont(11, QFont::Normal, SystemFontDesign::monospaced);
    // Built from the fonts above, so those members must stay declared before it. The floor of 18
    // is the side of the symbol boxes that paint centres in this line.
    int firstLine = std::max({18, QFontMetrics(time).height(), QFontMetrics(name).height()});
    int bytesLine = std::max(18, QFontMetrics(bytes).height());
    static constexpr int side = 16;
    static constexpr int spacing = 6;
    static constexpr int column = 14; // the dot and the gap after it
};

// Built at the first call and kept for the rest of the process, which spares making fonts and
// metrics for every row. The first call must come after the application object exists, as fonts
// need it.
const ActivityAnchorLook& activityAnchorLook() {
    static const ActivityAnchorLook look;
    return look;
}

// Wraps the message at `width` and returns the height it takes; the 2000 is just room to lay out
// in. sizeHint and paint must pass the same width, or the text wraps to more lines than the row
// has room for.
int activityMessageHeight(const QString& message, int width) {
    return QFontMetrics(activityAnchorLook().message)
        .boundingRect(QRect(0, 0, width, 2000), Qt::AlignLeft | Qt::TextWordWrap, message)
        .height();
}

} // namespace

// ActivityAnchorModel

ActivityAnchorModel::Row ActivityAnchorModel::rowFor(const ActivityEntry& entry) {
    // The time is turned to local time and formatted here, once for the entry, so painting a row
    // again costs no formatting.
    Row row{entry, entry.timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss")),
            activityCharacteristicName(entry.characteristicUuid), QString()};
    if (entry.data) row.bytes = hexText(*entry.data);
    return row;
}

// Brings the rows up to date with the fewest model changes. The log runs oldest first and the rows
// newest first. The newest row's id is looked for from the log's end, and the entries after it are
// the new ones. This relies on the log growing at its end and dropping entries from its front:
// entries between the two are not compared.
void ActivityAnchorModel::setEntries(const QList<ActivityEntry>& log) {
    // How many of the log's newest entries are new: those after the newest row shown.
    qsizetype fresh = log.size();
    if (!m_rows.isEmpty()) {
        const QUuid newest = m_rows.first().entry.id;
        for (qsizetype i = log.size() - 1; i >= 0; --i) {
            if (log.at(i).id == newest) {
                fresh = log.size() - 1 - i;
                break;
            }
        }
        // A match leaves at least the matched entry out of the count, so the two are equal only
        // when the newest row is no longer in the log, or the log is empty. Nothing shown can then
        // be relied on, and the rows are built anew.
        if (fresh == log.size()) {
            beginResetModel();
            m_rows.clear();
            for (auto it = log.crbegin(); it != log.crend(); ++it) m_rows.append(rowFor(*it));
            endResetModel();
            return;
        }
    }
    // The log entries that should already have rows. With 200 rows and a log of 200 whose last 3
    // are new, the newest row's entry is at index 196, `fresh` is 3 and `kept` is 197: rows 197 to
    // 199 go, then 3 come in at the top.
    const qsizetype kept = log.size() - fresh;
    if (m_rows.size() > kept) {
        // Both ends of the range are inclusive, and the rows must change between the begin and end
        // calls, since the view tracks its indexes by them. Removing before inserting keeps these
        // row numbers those of the old list.
        beginRemoveRows(QModelIndex(), int(kept), int(m_rows.size() - 1));
        m_rows.resize(kept);
        endRemoveRows();
    }
    if (fresh > 0) {
        beginInsertRows(QModelIndex(), 0, int(fresh - 1));
        QList<Row> added;
        added.reserve(fresh);
        // Walks the new entries backwards to put the newest first: in the example above, log
        // indexes 199, 198 and 197 become rows 0, 1 and 2.
        for (qsizetype i = log.size() - 1; i >= kept; --i) added.append(rowFor(log.at(i)));
        m_rows = added + m_rows;
        endInsertRows();
    }
}

// A flat list: a valid parent is a row, and rows have no children.
int ActivityAnchorModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant ActivityAnchorModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        QStringList parts{row.time, row.name};
        if (row.entry.data) parts.append(row.bytes);
        if (row.entry.message) parts.append(*row.entry.message);
        return parts.join(QStringLiteral(", "));
    }
    case KindRole: return int(row.entry.kind);
    case TimeRole: return row.time;
    case NameRole: return row.name;
    // An invalid value means the entry has no data, and the delegate then gives it no bytes line.
    // The test is on the data and not on the text, so data that is present but empty still gets
    // its line.
    case BytesRole: return row.entry.data ? QVariant(row.bytes) : QVariant();
    case MessageRole: return row.entry.message ? QVariant(*row.entry.message) : QVariant();
    case EntryIdRole: return row.entry.id;
    default: return {};
    }
}

// ActivityAnchorDelegate

QSize ActivityAnchorDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Adds up the parts paint stacks: the first line, then a gap of 1 and the bytes line, then a
    // gap of 1 and the wrapped message, with the spacing below. With both lines at 18, an entry
    // with bytes and no message is 18 + 1 + 18 + 6 = 43 high.
    const ActivityAnchorLook& look = activityAnchorLook();
    int height = look.firstLine;
    if (index.data(ActivityAnchorModel::BytesRole).isValid()) height += 1 + look.bytesLine;
    const QVariant message = index.data(ActivityAnchorModel::MessageRole);
    const int width = viewWidth(option);
    if (message.isValid())
        height += 1 + activityMessageHeight(message.toString(), std::max(0, width - 2 * look.side - look.column));
    return {width, std::max(height, 11) + look.spacing};
}

// Paints from the top down, moving `top` by the same steps sizeHint adds up. The panel goes first,
// over the whole item, so selection and hover lie under the content and also cover the spacing.
void ActivityAnchorDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    paintItemPanel(p, option);

    const ActivityAnchorLook& look = activityAnchorLook();
    // Takes off the side margins and the spacing that sizeHint added below. In an item 300 wide
    // the message gets 300 - 32 - 14 = 254, the width sizeHint measured it with.
    const QRect r = option.rect.adjusted(look.side, 0, -look.side, -look.spacing);
    const auto kind = ActivityEntry::Kind(index.data(ActivityAnchorModel::KindRole).toInt());
    const QVariant bytes = index.data(ActivityAnchorModel::BytesRole);
    const QVariant message = index.data(ActivityAnchorModel::MessageRole);
    const QColor muted = anchorTone(brandMuted(), option);

    // Saved here and restored at the end, so that this row's pen, brush, font and antialiasing
    // don't carry over to the next item the view paints.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(activityDotColor(kind));
    p->drawEllipse(QRectF(r.left(), r.top() + 5, 6, 6));

    const int left = r.left() + look.column;
    // QRect's right() is the last pixel inside, so one more gives the edge to measure widths from.
    const int right = r.right() + 1;
    const int line = look.firstLine;
    // Only a write that carried bytes shows the resend symbol, and the name then has to leave room
    // for it.
    const bool resend = kind == ActivityEntry::Kind::write && bytes.isValid();
    const QString time = index.data(ActivityAnchorModel::TimeRole).toString();
    const int timeWidth = QFontMetrics(look.time).horizontalAdvance(time);
    p->setFont(look.time);
    p->setPen(muted);
    p->drawText(QRect(left, r.top(), timeWidth, line), Qt::AlignLeft | Qt::AlignVCenter, time);
    const int nameLeft = left + timeWidth + look.spacing;
    // What is left for the name after the copy symbol and its gap, and after the resend symbol's
    // if there is one. With 200 from nameLeft to the right edge, that is 176, or 152 with resend.
    // It goes below zero in a narrow view, hence the clamp where the name is elided.
    const int nameRoom = right - nameLeft - look.spacing - 18 - (resend ? look.spacing + 18 : 0);
    const QFontMetrics nameMetrics(look.name);
    const QString name =
        nameMetrics.elidedText(index.data(ActivityAnchorModel::NameRole).toString(), Qt::ElideMiddle, std::max(0, nameRoom));
    const int nameWidth = nameMetrics.horizontalAdvance(name) + 1;
    p->setFont(look.name);
    p->setPen(option.palette.color(QPalette::WindowText));
    p->drawText(QRect(nameLeft, r.top(), nameWidth, line), Qt::AlignLeft | Qt::AlignVCenter, name);
    // The copy symbol follows the name as elided, not the row's edge, so it moves with the name's
    // length.
    paintSymbol(p, QRectF(nameLeft + nameWidth + look.spacing, r.top() + (line - 18) / 2, 18, 18), 10,
                QStringLiteral("doc.on.doc"), brandMuted(), QFont::Medium);
    if (resend)
        paintSymbol(p, QRectF(right - 18, r.top() + (line - 18) / 2, 18, 18), 10, QStringLiteral("paperplane.fill"),
                    brandSuccess(), QFont::Medium);

    int top = r.top() + line;
    if (bytes.isValid()) {
        top += 1;
        p->setFont(look.bytes);
        p->setPen(option.palette.color(QPalette::WindowText));
        // The text's rectangle stops a gap short of the 18 wide box at the right edge, where this
        // line's own copy symbol goes.
        p->drawText(QRect(left, top, right - left - look.spacing - 18, look.bytesLine), Qt::AlignLeft | Qt::AlignVCenter,
                    bytes.toString());
        paintSymbol(p, QRectF(right - 18, top + (look.bytesLine - 18) / 2, 18, 18), 10, QStringLiteral("doc.on.doc"),
                    brandMuted(), QFont::Medium);
        top += look.bytesLine;
    }
    if (message.isValid()) {
        const QString text = message.toString();
        p->setFont(look.message);
        p->setPen(muted);
        // Without bytes `top` is still the end of the first line, so the message moves up under
        // it.
        p->drawText(QRect(left, top + 1, right - left, activityMessageHeight(text, right - left)),
                    Qt::AlignLeft | Qt::TextWordWrap, text);
    }
    p->restore();
}

// DeviceAnchorModel

DeviceAnchorModel::~DeviceAnchorModel() {
    // The watches' handlers hold `this`, so they are ended before the model's members go.
    for (rx::Disposable& watch : m_watches) watch.dispose();
}

// Replaces the whole list by a model reset. The old watches are disposed before the row lookup is
// cleared, and each device of the new list gets a watch that turns its changes into a dataChanged
// for its row.
void DeviceAnchorModel::setEntries(const QList<DevicePtr>& devices) {
    if (devices == m_devices) return; // each device's own changes reach its row
    beginResetModel();
    for (rx::Disposable& watch : m_watches) watch.dispose();
    m_watches.clear();
    m_devices = devices;
    m_rowOf.clear();
    for (int i = 0; i < m_devices.size(); ++i) {
        const QString mac = m_devices[i]->mac();
        m_rowOf.insert(mac, i);
        // The handler keeps the address and looks its row up when the change comes; an address
        // without a row is ignored. If two devices shared an address, the later insert would win
        // and changes of both would be reported for the later row.
        m_watches.push_back(m_devices[i]->changes().subscribe([this, mac](const rx::Unit&) {
            const int row = m_rowOf.value(mac, -1);
            if (row >= 0) emit dataChanged(index(row), index(row));
        }));
    }
    endResetModel();
}

int DeviceAnchorModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_devices.size()); }

// Reads the device at the moment of asking and keeps no copy, which is why dataChanged need only
// name the row.
QVariant DeviceAnchorModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_devices.size()) return {};
    const Device& device = *m_devices.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return shownDeviceName(device.name());
    case Qt::AccessibleTextRole: {
        QString text = shownDeviceName(device.name()) + QStringLiteral(", ") + device.mac();
        if (const auto rssi = device.lastSignalStrength()) text += QStringLiteral(", %1 dBm").arg(*rssi);
        return text;
    }
    case MacRole: return device.mac();
    case KindSymbolRole:
    case KindLabelRole:
    case KindColorRole: {
        // The kind is inferred anew for each of the three roles, and the delegate asks for all
        // three in one paint.
        const DeviceKindPresentation kind = presentationFor(inferDeviceKind(device.name(), device.advertisedServiceUuids()));
        if (role == KindSymbolRole) return kind.symbol;
        if (role == KindLabelRole) return kind.label;
        return kind.color;
    }
    case RssiRole: {
        const auto rssi = device.lastSignalStrength();
        // No reading is an invalid value and not 0, so the delegate can leave out the number, the
        // bars and the unit.
        return rssi ? QVariant(*rssi) : QVariant();
    }
    case ConnectableRole: return device.isConnectable();
    // The flood's devices have no session, and none is selected or a favourite.
    case SessionTextRole: return QVariant();
    case SessionColorRole: return QVariant();
    case SelectedRole: return false;
    case FavoriteRole: return false;
    default: return {};
    }
}

// DeviceAnchorDelegate

QSize DeviceAnchorDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The same height whatever the row holds, which the uniform item sizes set in
    // replaceDeviceList depend on.
    return {viewWidth(option), DeviceRow::rowHeight + DeviceList::spacing};
}

// Works inwards from both ends: the tile fixes where the text starts, and the status column is
// laid out before the text because its left edge decides how far the text may run. The banner
// comes last, as it lies over the card and sets a clip.
void DeviceAnchorDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    paintItemPanel(p, option);

    const QRectF card = QRectF(option.rect.adjusted(DeviceList::horizontalPadding, 0, -DeviceList::horizontalPadding,
                                                    -DeviceList::spacing));
    const bool selected = index.data(DeviceAnchorModel::SelectedRole).toBool();
    const bool favorite = index.data(DeviceAnchorModel::FavoriteRole).toBool();
    const bool hovered = option.state & QStyle::State_MouseOver;
    const ColorScheme scheme = colorSchemeOf(option.palette);

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const qreal w = selected ? 1.2 : 0.5;
    // The stroke is centred on its path, so the path is drawn in by half the pen's width to keep
    // it inside the card: at 1.2 the inset is 0.6.
    const QPainterPath shape = roundedRectPath(card.adjusted(w / 2, w / 2, -w / 2, -w / 2), 10);
    p->fillPath(shape, selected ? withOpacity(brandPrimary(), 0.1) : textBackgroundColor(scheme));
    p->setPen(QPen(selected ? withOpacity(brandPrimary(), 0.4) : withOpacity(brandBorder(), 0.3), w));
    p->drawPath(shape);

    // Kind tile.
    const QColor kindColor = index.data(DeviceAnchorModel::KindColorRole).value<QColor>();
    const QRectF tile(card.left() + 12, card.top() + (card.height() - 44) / 2, 44, 44);
    p->fillPath(roundedRectPath(tile, 10), withOpacity(kindColor, 0.14));
    paintSymbol(p, tile, 18, index.data(DeviceAnchorModel::KindSymbolRole).toString(), kindColor, QFont::Medium);

    // Status column, right-aligned: the signal line over "dBm".
    const qreal right = card.right() - 12;
    const QVariant rssi = index.data(DeviceAnchorModel::RssiRole);
    const bool connectable = index.data(DeviceAnchorModel::ConnectableRole).toBool();
    const QFont valueFont = systemFont(11, QFont::Normal, SystemFontDesign::monospaced);
    const QFont dbmFont = systemFont(9);
    // Moves left as things are placed in the column. With no reading on a connectable device it
    // stays at the right edge, and the text gets the whole width.
    qreal statusLeft = right;
    if (rssi.isValid()) {
        const int value = rssi.toInt();
        const QString number = QString::number(value);
        const int numberWidth = QFontMetrics(valueFont).horizontalAdvance(number);
        const int lineHeight = QFontMetrics(valueFont).height();
        const int dbmHeight = QFontMetrics(dbmFont).height();
        // Centres the number, a gap of 4 and the unit as one block: heights of 14 and 12 make 30,
        // so it starts 15 above the card's middle.
        const qreal top = card.center().y() - (lineHeight + 4 + dbmHeight) / 2.0;
        p->setFont(valueFont);
        p->setPen(anchorTone(signalColor(value), option));
        const QRectF numberRect(right - numberWidth, top, numberWidth, lineHeight);
        p->drawText(numberRect, Qt::AlignRight | Qt::AlignVCenter, number);
        // 18 is the width of the four bars, three steps of 5 and a last bar of 3; the 6 is the gap
        // to the number.
        const qreal barsLeft = numberRect.left() - 6 - 18;
        const int filled = RssiBars::filledCount(value);
        for (int i = 0; i < 4; ++i) {
            // Heights of 4, 7, 10 and 13, centred on the number's middle rather than standing on a
            // common base.
            const qreal h = 4 + 3 * i;
            const QRectF bar(barsLeft + i * 5.0, numberRect.center().y() - h / 2, 3, h);
            p->fillPath(roundedRectPath(bar, 1), i < filled ? RssiBars::filledColor(value) : RssiBars::unfilledColor());
        }
        statusLeft = barsLeft;
        if (!connectable) {
            statusLeft = barsLeft - 6 - SymbolImage::sideFor(11);
            paintSymbol(p, QRectF(statusLeft, numberRect.top(), SymbolImage::sideFor(11), lineHeight), 11,
                        QStringLiteral("antenna.radiowaves.left.and.right.slash"), brandMuted(), QFont::DemiBold);
        }
        p->setFont(dbmFont);
        p->setPen(anchorTone(brandMuted(), option));
        p->drawText(QRectF(right - 40, numberRect.bottom() + 4, 40, dbmHeight), Qt::AlignRight | Qt::AlignVCenter,
                    QStringLiteral("dBm"));
    } else if (!connectable) {
        // Without a reading there are no bars to stand beside, so the symbol takes the right edge,
        // centred over the card's height.
        statusLeft = right - SymbolImage::sideFor(11);
        paintSymbol(p, QRectF(statusLeft, card.top(), SymbolImage::sideFor(11), card.height()), 11,
                    QStringLiteral("antenna.radiowaves.left.and.right.slash"), brandMuted(), QFont::DemiBold);
    }

    // Text column: the name with its kind badge, the address under it.
    const QFont nameFont = systemFont(13, QFont::DemiBold);
    const QFont addressFont = systemFont(10.5, QFont::Normal, SystemFontDesign::monospaced);
    const qreal textLeft = tile.right() + 14;
    const qreal textRight = statusLeft - 8;
    const QString label = index.data(DeviceAnchorModel::KindLabelRole).toString();
    const QSize badge = PillBadge::sizeFor(label);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int addressHeight = QFontMetrics(addressFont).height();
    // The first line counts as tall as the taller of the name and its badge, so the block of two
    // lines is centred with the badge included.
    const qreal textTop = card.center().y() - (std::max(nameHeight, badge.height()) + 4 + addressHeight) / 2.0;
    const QFontMetrics nameMetrics(nameFont);
    // The badge and its gap are set aside before the name is elided, so a long name gives way and
    // the badge keeps its place; the clamp covers a card too narrow for any name.
    const QString name = nameMetrics.elidedText(index.data(DeviceAnchorModel::NameRole).toString(), Qt::ElideRight,
                                                int(std::max<qreal>(0, textRight - textLeft - 6 - badge.width())));
    const int nameWidth = nameMetrics.horizontalAdvance(name);
    p->setFont(nameFont);
    p->setPen(option.palette.color(QPalette::WindowText));
    p->drawText(QRectF(textLeft, textTop, nameWidth + 1, nameHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
    PillBadge::paint(*p, QRectF(textLeft + nameWidth + 6, textTop + (nameHeight - badge.height()) / 2.0, badge.width(),
                                badge.height()),
                     label, kindColor, scheme);
    const QString mac = index.data(DeviceAnchorModel::MacRole).toString();
    p->setFont(addressFont);
    p->setPen(anchorTone(brandMuted(), option));
    p->drawText(QRectF(textLeft, textTop + nameHeight + 4, std::max<qreal>(0, textRight - textLeft), addressHeight),
                Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(addressFont).elidedText(mac, Qt::ElideMiddle, int(std::max<qreal>(80, textRight - textLeft))));

    // The favourite banner, clipped to the card's corner.
    if (favorite || hovered) {
        // The clip holds for everything drawn after it until the restore, so anything that may
        // reach outside the card must be painted before this.
        p->setClipPath(roundedRectPath(card, 10));
        p->fillPath(cornerTrianglePath(QRectF(card.topLeft(), QSizeF(36, 36))), brandWarning());
        const qreal side = SymbolImage::sideFor(11);
        SymbolImage::paint(*p, QRectF(card.left() + 6, card.top() + 4, side, side),
                           favorite ? QStringLiteral("star.fill") : QStringLiteral("star"), QColor(Qt::white), QFont::Bold);
    }
    p->restore();
}

// Putting the anchors in place.

namespace {

// A list view as a log or a device list wants it: frameless, laid out again at each width,
// scrolled by pixels, following the pointer for its hover.
void setUpView(QListView& view, bool uniformRows) {
    view.setFrameShape(QFrame::NoFrame);
    // With uniform sizes the view takes one item's size for all, which spares asking for each hint
    // but is wrong for rows of differing heights.
    view.setUniformItemSizes(uniformRows);
    // Lays the items out again when the view is resized. The size hints take the viewport's width,
    // so rows would otherwise keep the width, and the log its message wrapping, of the earlier
    // size.
    view.setResizeMode(QListView::Adjust);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setMouseTracking(true);
    view.setAttribute(Qt::WA_Hover);
}

// Shows `anchor.model` (made here) through `anchor.view` with `delegate`, in `area` in the place of
// the hand-made list's drawing widget, which leaves every window; the model follows `relay` at
// the samples of `pacer`.
template <class Anchor, class Model, class Delegate, class T>
void fillAnchor(Anchor& anchor, QScrollArea& area, RxFramePacer& pacer, const rx::ReadOnlyRelay<T>& relay) {
    anchor.model = new Model;
    // setModel takes no ownership, so the view is made the model's parent; the delegate gets the
    // same parent, and both go with the view.
    anchor.model->setParent(anchor.view);
    anchor.view->setModel(anchor.model);
    anchor.view->setItemDelegate(new Delegate(anchor.view));
    // Must come before setWidget, which deletes the widget the area still holds. takeWidget hands
    // that widget over without a parent, so the anchor owns it from here. The area has to hold a
    // widget at this point, as the result is used at once.
    anchor.handMade.reset(area.takeWidget());
    anchor.handMade->hide();
    // The view is stretched to the area's size and scrolls its own rows; left at a size of its
    // own, the area would scroll the view instead. From setWidget on the area owns the view, and
    // the anchor's pointers to view and model last as long as it does.
    area.setWidgetResizable(true);
    area.setWidget(anchor.view);
    anchor.mirror = pacer.mirror(relay);
    Model* model = anchor.model;
    RxObservedValue<T>* mirror = anchor.mirror.get();
    // The view is the connection's context, so the handler, which holds bare pointers, is dropped
    // when the view goes, and the model with it.
    QObject::connect(mirror, &RxObservedValueBase::changed, anchor.view, [model, mirror] { model->setEntries(mirror->value()); });
    // The connection brings later changes; what the mirror holds already is put in here.
    model->setEntries(mirror->value());
}

} // namespace

// The panel must contain a scroll area, the first found being used. Keep the result until the
// screen is gone: it owns the widget the screen goes on feeding, and destroying it does not put
// the old list back.
std::unique_ptr<ActivityAnchor> replaceActivityList(DeviceManageView& screen) {
    auto anchor = std::make_unique<ActivityAnchor>();
    auto* area = screen.activityPanel()->findChild<QScrollArea*>();
    anchor->view = new QListView;
    // Rows with a message are taller: no uniform item sizes here.
    setUpView(*anchor->view, false);
    // The log lies on the session's surface, as the hand-made list fills it.
    QPalette palette = anchor->view->palette();
    // Base is the role an item view fills its viewport with; the colour is resolved against the
    // view's own palette so that it suits the scheme in use.
    palette.setColor(QPalette::Base, brandSurface().resolve(palette));
    anchor->view->setPalette(palette);
    fillAnchor<ActivityAnchor, ActivityAnchorModel, ActivityAnchorDelegate>(*anchor, *area, screen.pacer(),
                                                                           screen.bloc().activity);
    return anchor;
}

// Qt 6.4's list view draws its whole viewport again for every row whose data changed (at 200
// reports a second, 78 % of a core against 4 % when only the row is drawn): the tuned anchor
// draws the row alone, as a developer who looked at the flood's profile would make it.
class RowUpdatingListView : public QListView {
protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override {
        // Schedules a repaint of that one item and skips the base class's handling, so the row is
        // not laid out again. That holds here because a device row's height doesn't depend on its
        // data, and the model names the same index as both ends.
        if (topLeft == bottomRight) return update(topLeft);
        QListView::dataChanged(topLeft, bottomRight, roles);
    }
};

std::unique_ptr<DeviceAnchor> replaceDeviceList(ScannerView& scanner, const rx::ReadOnlyRelay<QList<DevicePtr>>& devices,
                                               bool rowUpdates) {
    auto anchor = std::make_unique<DeviceAnchor>();
    anchor->view = rowUpdates ? new RowUpdatingListView : new QListView;
    // Every device row is as tall as the next.
    setUpView(*anchor->view, true);
    // The viewport paints no background of its own, so what lies behind the list shows between the
    // cards.
    anchor->view->viewport()->setAutoFillBackground(false);
    // The scanner's own pacer: its samples come with the scanner's.
    fillAnchor<DeviceAnchor, DeviceAnchorModel, DeviceAnchorDelegate>(
        *anchor, *scanner.deviceList(), const_cast<RxFramePacer&>(scanner.pacer()), devices);
    return anchor;
}

} // namespace ostrel::bench
