/*
 * Draws and drives the parts a picker is put together from: a header strip, a search line, a
 * placeholder for an empty list, the tile that opens it, and a scrolling list that paints its own
 * rows. The list owns no data: it asks its layout's callbacks for count, heights, painting and
 * keys and caches the row tops, so reload() has to follow a change of the data. Hit testing and
 * painting both work from those tops less the scroll bar's value. The mouse moves the hovered and
 * pressed rows, the arrow keys move the chosen one, and a click and Return both end in rowClicked.
 */
#include "ui/inspector/WorkflowPickerParts.h"

#include "ui/inspector/PickerRowListAccessible.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/KeyActivation.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ScreenWidgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace ostrel {

namespace {

// Space around the block of rows on all four sides; scrollToRow leaves the same gap beside a row
// it brings into view.
constexpr int kListPadding = 6;
// Gap between neighbouring rows, not added after the last one; a point inside it belongs to no
// row.
constexpr int kRowSpacing = 2;

// A one-line label that drops the middle of a text too long for it.
class MiddleElidedLine final : public QLabel {
public:
    explicit MiddleElidedLine(QWidget* parent) : QLabel(parent) {
        // Its whole text when there is room, less (down to nothing) when there is not.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this QLabel would guess the format, and a text that looks like markup would be
        // rendered instead of shown as it is.
        setTextFormat(Qt::PlainText);
    }
    void setFullText(const QString& text) {
        m_full = text;
        fit();
    }
    const QString& fullText() const { return m_full; }
    // Measured on the full text, not on the shortened one the label holds; otherwise a line once
    // squeezed would ask for its squeezed width and not grow back.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full) + 1, QLabel::sizeHint().height()}; }
    // A minimum width of zero lets the layout squeeze the line instead of widening the picker.
    QSize minimumSizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // Hands QLabel only what fits the current width while m_full stays whole, so each resize
    // shortens from the original text again.
    void fit() { QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, width())); }
    QString m_full;
};

} // namespace

// MARK: header

PickerHeader::PickerHeader(const QString& title, std::function<void()> trailingAction,
                           const QString& trailingActionIcon, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("picker.header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(6);
    m_title = makeLabel(title, systemFont(12, QFont::DemiBold), QColor(), this);
    m_title->setObjectName(QStringLiteral("picker.title"));
    row->addWidget(m_title);
    auto* trailing = new MiddleElidedLine(this);
    trailing->setObjectName(QStringLiteral("picker.trailing"));
    trailing->setFont(systemFont(9, QFont::Normal, SystemFontDesign::monospaced));
    setLabelColor(trailing, brandMuted());
    trailing->hide();
    m_trailing = trailing;
    // The line takes no stretch of its own; the stretch after it absorbs the spare width and
    // pushes the reload button to the right edge.
    row->addWidget(m_trailing, 0);
    row->addStretch(1);
    // An empty function means no reload button is made at all, so the header then has only its
    // texts.
    if (trailingAction) {
        m_action = new SymbolButton(trailingActionIcon, 10, QFont::DemiBold, this);
        m_action->setObjectName(QStringLiteral("picker.reload"));
        m_action->setToolTip(QStringLiteral("Reload"));
        m_action->setAccessibleName(m_action->toolTip());
        m_action->setCursor(Qt::PointingHandCursor);
        connect(m_action, &QAbstractButton::clicked, this, [trailingAction] { trailingAction(); });
        row->addWidget(m_action);
    }
}

// No value hides the line, which is different from an empty text: that one stays visible, one
// pixel wide. The width is capped at what the full text needs, so the line can shrink but not take
// room it has no use for.
void PickerHeader::setTrailing(const std::optional<QString>& trailing) {
    auto* line = static_cast<MiddleElidedLine*>(m_trailing);
    line->setFullText(trailing.value_or(QString()));
    line->setVisible(trailing.has_value());
    line->setMaximumWidth(line->sizeHint().width());
    line->updateGeometry();
}

QString PickerHeader::trailingText() const {
    // Asks isHidden() rather than isVisible(), so the answer is right even before the picker
    // itself is on screen. The cast holds because the constructor puts a MiddleElidedLine in
    // m_trailing.
    return m_trailing->isHidden() ? QString() : static_cast<MiddleElidedLine*>(m_trailing)->fullText();
}

void PickerHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The colour is read from the palette at each paint, so the strip follows a palette change by
    // itself.
    p.fillRect(rect(), withOpacity(palette().color(QPalette::Window), 0.5));
}

// MARK: search field

PickerSearchField::PickerSearchField(const QString& placeholder, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("picker.search"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(6);
    row->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 11, QFont::Normal, brandMuted(), this));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("picker.filter"));
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(placeholder);
    // What the field reads while empty names it.
    m_edit->setAccessibleName(placeholder);
    m_edit->setFont(systemFont(12));
    // A transparent base lets the picker's own background show through the field.
    QPalette clear = m_edit->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(clear);
    row->addWidget(m_edit, 1);
    m_clear = new SymbolButton(QStringLiteral("xmark.circle.fill"), 11, QFont::Normal, this);
    m_clear->setObjectName(QStringLiteral("picker.clear"));
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    m_clear->setColor(brandMuted());
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->hide();
    row->addWidget(m_clear);
    connect(m_clear, &QAbstractButton::clicked, m_edit, [this] {
        m_edit->clear();
        emit textChanged(QString());
    });
    // textChanged fires for typing and for changes made by code alike, so the clear button and the
    // listeners follow the text whichever way it was set.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        emit textChanged(text);
    });
}

QAbstractButton* PickerSearchField::clearButton() const { return m_clear; }

void PickerSearchField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A picker opens ready to type into (and to choose a row from with the arrows), unless the
    // keyboard is already at work in it.
    const QWidget* focused = window()->focusWidget();
    // Focus resting on the window itself counts as nobody typing. When another child already has
    // it, it is left there.
    if (!focused || focused == window()) m_edit->setFocus(Qt::PopupFocusReason);
}

// MARK: empty state

PickerEmptyState::PickerEmptyState(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("picker.empty"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    // Equal stretches above and below keep the content vertically centred.
    column->addStretch(1);
    m_spinner = new BusyIndicator(16, this);
    m_spinner->setObjectName(QStringLiteral("picker.spinner"));
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_symbol = new SymbolView(QString(), 20, QFont::Normal, brandMuted(), this);
    m_symbol->setObjectName(QStringLiteral("picker.emptySymbol"));
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_text = makeLabel(QString(), systemFont(11), brandMuted(), this);
    m_text->setObjectName(QStringLiteral("picker.emptyText"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    column->addWidget(m_text);
    column->addStretch(1);
}

// The spinner wins over the symbol: while it runs, the symbol name is dropped and the symbol
// hidden. An empty symbol name without a spinner leaves the text alone.
void PickerEmptyState::show(const QString& symbol, const QString& text, bool spinner) {
    m_symbolName = spinner ? QString() : symbol;
    m_spinner->setVisible(spinner);
    m_symbol->setSymbolName(m_symbolName);
    m_symbol->setVisible(!m_symbolName.isEmpty());
    m_text->setText(text);
}

QString PickerEmptyState::text() const { return m_text->text(); }
bool PickerEmptyState::spinning() const { return !m_spinner->isHidden(); }

// MARK: Browse tile

BrowseTileButton::BrowseTileButton(const QString& symbol, QWidget* parent) : QAbstractButton(parent), m_symbol(symbol) {
    setFixedSize(tileSize);
    setToolTip(QStringLiteral("Browse\u2026"));
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab like the field beside it; Space or Return opens the picker.
    setFocusPolicy(Qt::TabFocus);
    KeyActivation::pressOnReturn(this);
}

void BrowseTileButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool active = isActive();
    // Inset by half of the 0.6 pen, so the outline lies wholly inside the widget and is not cut
    // off at its edges.
    const QRectF box = QRectF(rect()).adjusted(0.3, 0.3, -0.3, -0.3);
    const QPainterPath shape = roundedRectPath(box, 7);
    p.fillPath(shape, withOpacity(brandCyan(), active ? 0.10 : 0.05));
    p.strokePath(shape, QPen(withOpacity(brandCyan(), 0.25), 0.6));
    const qreal side = SymbolImage::sideFor(12);
    QRectF symbolBox(0, 0, side, side);
    symbolBox.moveCenter(box.center());
    QColor tint = active ? brandCyan() : brandMuted();
    if (isDown()) tint = tint.lighter(130);
    SymbolImage::paint(p, symbolBox, m_symbol, tint, QFont::DemiBold);
    // Painted last so that the ring lies over the fill and the outline.
    if (FocusRing::shows(*this)) FocusRing::paint(p, roundedRectPath(QRectF(rect()).adjusted(1, 1, -1, -1), 7), *this);
}

// MARK: row list

PickerRowList::PickerRowList(Layout layout, QWidget* parent) : QAbstractScrollArea(parent), m_layout(std::move(layout)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, move events arrive only while a button is held, and hovering would not
    // highlight rows.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    layoutRows();
    installPickerRowListAccessible(this);
}

// Recomputes the positions first, because the repaint and the accessibility notice both rely on
// the new rows.
void PickerRowList::reload() {
    layoutRows();
    viewport()->update();
    pickerRowsChanged(this);
}

// Fills m_tops with each row's top in content coordinates, plus one last entry for the bottom of
// the last row. Two rows of height 30 give 6, 38 and 68, and a content height of 74; in a viewport
// 50 high the scroll range is then 0 to 24.
void PickerRowList::layoutRows() {
    const int count = m_layout.count();
    m_tops.resize(count + 1);
    int y = kListPadding;
    for (int i = 0; i < count; ++i) {
        m_tops[i] = y;
        y += m_layout.height(i) + (i + 1 < count ? kRowSpacing : 0);
    }
    m_tops[count] = y;
    const int content = y + kListPadding;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    // Hover and press are kept by index and only dropped when that index no longer exists.
    if (m_hovered >= count) m_hovered = -1;
    if (m_pressed >= count) m_pressed = -1;
    // The choice stays on what it chose when that is still listed; otherwise there is none, so
    // that Return never picks a row the user did not choose.
    int chosen = -1;
    // Looks the choice up by key, since its index may have shifted: a row chosen at 3 and now
    // listed at 1 is chosen at 1. Without a key function the choice ends at each new layout, a
    // resize included.
    if (m_chosen >= 0 && m_layout.key) {
        for (int i = 0; i < count && chosen < 0; ++i)
            if (m_layout.clickable(i) && m_layout.key(i) == m_chosenKey) chosen = i;
    }
    m_chosen = chosen;
    if (chosen < 0) m_chosenKey.clear();
}

// Viewport coordinates, so the top is negative for a row scrolled off above. A row out of range
// gives a null rectangle, which callers test for. The top is cached but the height is asked for
// anew, so both agree only after reload().
QRect PickerRowList::rowRect(int row) const {
    if (row < 0 || row + 1 >= m_tops.size()) return {};
    const int top = m_tops[row] - verticalScrollBar()->value();
    return QRect(kListPadding, top, viewport()->width() - 2 * kListPadding, m_layout.height(row));
}

// Binary search over the tops, leaving out the extra last entry. With tops 6 and 38 and a first
// row 30 high, y = 37 finds row 0, but its rectangle ends before that, so the gap answers -1.
int PickerRowList::rowAt(QPoint point) const {
    const int y = point.y() + verticalScrollBar()->value();
    const int count = int(m_tops.size()) - 1;
    if (count <= 0) return -1;
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(m_tops.begin(), m_tops.begin() + count, y);
    if (it == m_tops.begin()) return -1;
    const int row = int(it - m_tops.begin()) - 1;
    return rowRect(row).contains(point) ? row : -1;
}

void PickerRowList::scrollToRow(int row) {
    const QRect r = rowRect(row);
    if (r.isNull()) return;
    QScrollBar* bar = verticalScrollBar();
    // Moves just far enough to show the row: with the bar at 50 and the row's top at -10, the new
    // value is 34 and the row sits 6 below the edge. A row already in view does not scroll.
    if (r.top() < 0) bar->setValue(bar->value() + r.top() - kListPadding);
    else if (r.bottom() > viewport()->height()) bar->setValue(bar->value() + r.bottom() - viewport()->height() + kListPadding);
}

void PickerRowList::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QRect dirty = event->rect();
    const int count = int(m_tops.size()) - 1;
    // A dirty area starting in a gap or the padding finds no row; painting then starts at row 0
    // and the loop skips those above the area.
    const int first = std::max(0, rowAt(QPoint(kListPadding, dirty.top())));
    for (int i = first; i < count; ++i) {
        const QRect r = rowRect(i);
        if (r.top() > dirty.bottom()) break;
        if (r.bottom() < dirty.top()) continue;
        m_layout.paint(p, QRectF(r), i, i == m_hovered || i == m_chosen);
    }
}

// Stores the key along with the index, so that layoutRows can find the row again. The old
// rectangle is taken before the index changes and before scrolling; -1 clears the choice.
void PickerRowList::setChosen(int row) {
    if (row == m_chosen) return;
    const QRect before = rowRect(m_chosen);
    m_chosen = row;
    m_chosenKey = row >= 0 && m_layout.key ? m_layout.key(row) : QString();
    if (!before.isNull()) viewport()->update(before);
    if (row >= 0) {
        scrollToRow(row);
        viewport()->update(rowRect(row));
    }
    pickerChoiceChanged(this);
}

// Counts clickable rows only: from row 1, a step of 2 with row 2 not clickable lands on row 4.
// With no choice, down starts at the first row and up at the last. It does not wrap; at an end it
// keeps the last clickable row reached.
void PickerRowList::moveChoice(int step) {
    const int count = int(m_tops.size()) - 1;
    if (count <= 0 || step == 0) return;
    const int direction = step > 0 ? 1 : -1;
    int row = m_chosen;
    int chosen = m_chosen;
    for (int moved = 0; moved < std::abs(step);) {
        row = row < 0 ? (direction > 0 ? 0 : count - 1) : row + direction;
        if (row < 0 || row >= count) break;
        if (!m_layout.clickable(row)) continue;
        chosen = row;
        ++moved;
    }
    setChosen(chosen);
}

// False means nothing was picked, and the caller then lets the key go on to its usual handling.
bool PickerRowList::pickChosen() {
    if (m_chosen < 0 || m_chosen >= int(m_tops.size()) - 1 || !m_layout.clickable(m_chosen)) return false;
    emit rowClicked(m_chosen);
    return true;
}

void PickerRowList::followKeysOf(QWidget* field) { field->installEventFilter(this); }

bool PickerRowList::followKey(const QKeyEvent& event) {
    // The keypad flag is tolerated because the keypad's Enter carries it, as arrow keys do on
    // macOS; with any other modifier the key is left to the widget that has the focus.
    if (event.modifiers() & ~Qt::KeypadModifier) return false;
    switch (event.key()) {
    // Up and Down count as handled even when the choice cannot move, so they do not also scroll
    // the list or reach the field.
    case Qt::Key_Down: moveChoice(1); return true;
    case Qt::Key_Up: moveChoice(-1); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: return pickChosen();
    default: return false;
    }
}

void PickerRowList::keyPressEvent(QKeyEvent* event) {
    if (followKey(*event)) return;
    QAbstractScrollArea::keyPressEvent(event);
}

bool PickerRowList::eventFilter(QObject* watched, QEvent* event) {
    // The picker may close on the pick, taking this list with it: nothing here is touched after.
    if (event->type() == QEvent::KeyPress && watched != viewport() && followKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return QAbstractScrollArea::eventFilter(watched, event);
}

void PickerRowList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The page step and the scroll range depend on the viewport's height.
    layoutRows();
}

// Repaints only the row left and the row entered, not the whole viewport.
void PickerRowList::setHovered(int row) {
    if (row == m_hovered) return;
    const QRect before = rowRect(m_hovered);
    m_hovered = row;
    if (!before.isNull()) viewport()->update(before);
    if (row >= 0) viewport()->update(rowRect(row));
}

void PickerRowList::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    setHovered(row >= 0 && m_layout.clickable(row) ? row : -1);
    viewport()->setCursor(m_hovered >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PickerRowList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int row = rowAt(event->position().toPoint());
    m_pressed = row >= 0 && m_layout.clickable(row) ? row : -1;
}

void PickerRowList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Copied and reset before the signal, whose receiver may close the picker and this list with
    // it. Pressing one row and releasing on another picks nothing.
    const int pressed = m_pressed;
    m_pressed = -1;
    if (pressed >= 0 && rowAt(event->position().toPoint()) == pressed) emit rowClicked(pressed);
}

void PickerRowList::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    setHovered(-1);
}

bool PickerRowList::viewportEvent(QEvent* event) {
    // The pointer moves over the viewport, a widget of its own, so its leaving has to be caught
    // here as well as in leaveEvent.
    if (event->type() == QEvent::Leave) setHovered(-1);
    return QAbstractScrollArea::viewportEvent(event);
}

// Rows are placed from the scroll bar's value when painted, so a repaint is all that a scroll
// needs.
void PickerRowList::scrollContentsBy(int, int) {
    viewport()->update();
}

} // namespace ostrel
