/*
 * Shows characteristics as entries of a keyboard-driven list and lets the user read, watch and
 * write one of them in an editor. The list works on widgets handed to it through setItems() and
 * remembers its current entry by key, because entries may be hidden or rebuilt under it. The
 * editor passes requests to callbacks and learns the outcome through setNotifying() and
 * setLastValue(), so a click alone changes neither the bell button nor the value. Typed hex must
 * pass hexInputProblem() before writePayload() turns it into bytes.
 */
#include "ui/main/CharacteristicViews.h"

#include "ble/BLEService.h"
#include "ble/BLEValueFormat.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/FocusRingOverlay.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/CopyButton.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/ScreenWidgets.h"
#include "ui/main/ValueDisplay.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace ostrel {

namespace {

// ASCII only: QChar's own digit test would also accept digits of other scripts.
bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Also appends the badges' texts to `texts`, so the caller can report them later without asking
// the pills. The layout comes back without a parent and must be added to one.
QHBoxLayout* badgeRow(unsigned properties, QWidget* parent, QStringList& texts) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    for (const PropertyBadge& badge : propertyBadges(properties)) {
        row->addWidget(new PillBadge(badge.text, badge.color, parent));
        texts.append(badge.text);
    }
    return row;
}

} // namespace

namespace {

// The text with every "0x" that opens a group of digits blanked out: the forms other tools copy
// ("0x01 0x02", "0x0102") and this application's own ("0x 01 02") all come to their digits.
QString withoutHexPrefixes(const QString& input) {
    QString text = input;
    // The look-ahead to i + 1 sets the bound; an empty text skips the loop.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        // In "0x01" the zero opens its group and the prefix goes blank. In "10x2" the 1 before the
        // zero keeps the x in place, and hexInputProblem() then reports it. Blanks instead of
        // removal keep neighbouring groups apart.
        const bool opensGroup = i == 0 || !isHexDigit(text.at(i - 1));
        if (opensGroup && text.at(i) == QLatin1Char('0') && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
            text[i] = QLatin1Char(' ');
            text[i + 1] = QLatin1Char(' ');
        }
    }
    return text;
}

bool isHexSeparator(QChar c) {
    return c.isSpace() || c == QLatin1Char(':') || c == QLatin1Char(',') || c == QLatin1Char('-');
}

const QString kHexForms = QStringLiteral("01 02, 0102, 01:02, 0x01 0x02 or 0x 01 02");

} // namespace

// Reports no problem of its own: in hex mode the caller checks the input with hexInputProblem()
// first, as sendWrite() does.
QByteArray writePayload(const QString& input, bool hexMode) {
    return hexMode ? parseHexString(withoutHexPrefixes(input)) : utf8Data(input);
}

// Splits the input into runs of digits and returns the first problem as a sentence for the user,
// or nullopt when the bytes are clear. Wrong characters are found first, then missing digits, then
// odd runs, so "1 G" is reported for the G and not for the lone 1.
std::optional<QString> hexInputProblem(const QString& input) {
    const QString text = withoutHexPrefixes(input);
    // Starts with one empty group, so last() is valid from the first character on.
    QStringList groups(QString{});
    for (const QChar c : text) {
        if (isHexDigit(c)) {
            groups.last().append(c);
            continue;
        }
        if (isHexSeparator(c)) {
            // A new group opens only after one that has digits, so the comma and the space in "01,
            // 02" make one break, not two.
            if (!groups.last().isEmpty()) groups.append(QString());
            continue;
        }
        return QStringLiteral("\u201C%1\u201D is not a hex digit: type bytes as ").arg(c) + kHexForms;
    }
    // A trailing separator leaves an empty group: "01 " ends as "01" and "". The same step turns a
    // text without digits, such as a bare "0x", into an empty list.
    if (groups.last().isEmpty()) groups.removeLast();
    if (groups.isEmpty()) return QStringLiteral("No bytes to write: type hex digits as ") + kHexForms;
    // One run of digits may be odd ("ABC" is 0A BC); among several, an odd one has no clear byte.
    if (groups.size() > 1)
        for (const QString& group : std::as_const(groups))
            if (group.size() % 2 != 0)
                return QStringLiteral("\u201C%1\u201D is not whole bytes: give each byte two digits, as ").arg(group) +
                       kHexForms;
    return std::nullopt;
}

// CharacteristicRow

CharacteristicRow::CharacteristicRow(const CharacteristicRef& characteristic, bool isSelected, bool isNotifying,
                                     QWidget* parent)
    : QWidget(parent), m_characteristic(characteristic), m_selected(isSelected) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_name = makeLabel(characteristicDisplayName(characteristic.uuid), systemFont(12, QFont::Medium), QColor(), this);
    column->addWidget(m_name);
    auto* uuidLine = new QHBoxLayout;
    uuidLine->setSpacing(4);
    auto* uuid = new ElidedLabel(this, Qt::ElideMiddle);
    uuid->setFont(systemFont(10, QFont::Normal, SystemFontDesign::monospaced));
    setLabelColor(uuid, brandMuted());
    uuid->setFullText(characteristic.uuid);
    uuidLine->addWidget(uuid);
    // The button gets the whole UUID, since the label beside it may show it shortened.
    uuidLine->addWidget(new CopyButton(characteristic.uuid, QStringLiteral("Characteristic UUID copied"),
                                       QStringLiteral("Copy characteristic UUID"), this));
    uuidLine->addStretch();
    column->addLayout(uuidLine);
    auto* badges = badgeRow(characteristic.properties, this, m_badges);
    badges->addStretch();
    column->addLayout(badges);
    row->addLayout(column, 1);
    row->addSpacing(4);
    m_bell = new SymbolView(QStringLiteral("bell.fill"), 11, QFont::Normal, brandSuccess(), this);
    row->addWidget(m_bell, 0, Qt::AlignVCenter);
    setNotifying(isNotifying);
}

// The selection is only painted, so a change needs a repaint and no layout; setting the same value
// again does nothing.
void CharacteristicRow::setSelected(bool selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    update();
}

void CharacteristicRow::setNotifying(bool notifying) { m_bell->setVisible(notifying); }
// Asks about the bell within the row, so the answer does not depend on whether the row itself is
// on screen.
bool CharacteristicRow::showsBell() const { return m_bell->isVisibleTo(this); }
QString CharacteristicRow::nameText() const { return m_name->text(); }
QStringList CharacteristicRow::badgeTexts() const { return m_badges; }

void CharacteristicRow::paintEvent(QPaintEvent*) {
    if (!m_selected) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRectPath(QRectF(rect()), 6), withOpacity(brandPrimary(), 0.12));
}

// A release outside the row, or of a button other than the left, is no click.
void CharacteristicRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

// CharacteristicList

CharacteristicList::CharacteristicList(QWidget* parent) : QScrollArea(parent) {
    AccessibleItems::expose(this, QAccessible::List);
    setAccessibleName(QStringLiteral("Services"));
    // The list itself takes the focus, and its keys move among the entries.
    setFocusPolicy(Qt::StrongFocus);
    // The ring is a child of the viewport and does not scroll with the content, so it is placed
    // anew whenever the scroll bar moves.
    m_focusRing = new FocusRingOverlay(viewport(), 6);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CharacteristicList::placeFocusRing);
}

// Replaces the whole set. m_current is left as it is, because currentKey() checks it against the
// entries shown; a key that disappears and returns is current again.
void CharacteristicList::setItems(QList<Item> items) {
    m_items = std::move(items);
    // Entries move with their service's box as services open and close and as the pane's width
    // changes; a click chooses. (A filter is installed once however often it is asked.)
    for (const Item& item : std::as_const(m_items))
        for (QWidget* w = item.widget; w && w != widget() && w != viewport(); w = w->parentWidget())
            w->installEventFilter(this);
    placeFocusRing();
}

// Null when no entry has the key. The result points into m_items and must not be used once
// setItems() has replaced them.
const CharacteristicList::Item* CharacteristicList::itemFor(const QString& key) const {
    for (const Item& item : m_items)
        if (item.key == key) return &item;
    return nullptr;
}

// The keys of entries that are not hidden, in list order; one merely scrolled out of sight still
// counts. The indexes used for key moves, announcements and accessible items are places in this
// list, so they shift when entries are hidden or shown.
QStringList CharacteristicList::shownKeys() const {
    QStringList keys;
    for (const Item& item : m_items)
        if (item.widget && widget() && item.widget->isVisibleTo(widget())) keys << item.key;
    return keys;
}

// Takes the remembered key if its entry is shown, else the selected characteristic, else the first
// entry shown. With nothing shown the result is an empty string, as value(0) gives a default for a
// missing place.
QString CharacteristicList::currentKey() const {
    const QStringList shown = shownKeys();
    if (shown.contains(m_current)) return m_current;
    for (const Item& item : m_items) {
        const auto* row = qobject_cast<CharacteristicRow*>(item.widget.data());
        if (row && row->isSelected() && shown.contains(item.key)) return item.key;
    }
    return shown.value(0);
}

void CharacteristicList::moveCurrent(int index) {
    const QStringList shown = shownKeys();
    if (shown.isEmpty()) return;
    // Clamped, so a step past an end stays there: with 5 entries shown, 7 becomes 4 and -1 becomes
    // 0.
    m_current = shown.at(qBound(0, index, int(shown.size()) - 1));
    // The keys moved the focus: ringed from here on, as after Tab.
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    if (const Item* item = itemFor(m_current)) ensureWidgetVisible(item->widget, 0, 4);
    placeFocusRing();
    announceFocusedItem(this, int(shownKeys().indexOf(m_current)));
}

void CharacteristicList::activate(const QString& key) {
    const Item* item = itemFor(key);
    if (!item || !item->activate) return;
    // Set before the action runs, so a rebuild inside it already finds this entry current. Once
    // the action has run, `item` may point into a list that is gone, and only `key` is used.
    m_current = key;
    // A copy: choosing may rebuild the entries.
    const std::function<void()> action = item->activate;
    action();
    placeFocusRing();
    // A characteristic chosen, a service opened or closed: what the entry's look now tells.
    QAccessible::State changed;
    // The flags mark which states to announce as changed, not their new values: selected concerns
    // a characteristic, expanded and collapsed a service.
    changed.selected = changed.expanded = changed.collapsed = true;
    // The action may have removed or hidden the entry; its index is then -1 and nothing is
    // announced. isActive() spares the work when no assistive tool is in use.
    if (const int index = int(shownKeys().indexOf(key)); index >= 0 && QAccessible::isActive())
        AccessibleItems::itemStateChanged(this, index, changed);
}

// listKey() judges the key by the current place and the number of entries shown, which are -1 and
// 0 for an empty list. A key that neither moves nor activates goes on to the scroll area.
void CharacteristicList::keyPressEvent(QKeyEvent* event) {
    const QString current = currentKey();
    const QStringList shown = shownKeys();
    const ListKey key = listKey(*event, int(shown.indexOf(current)), int(shown.size()));
    if (key.moveTo) return moveCurrent(*key.moveTo);
    if (key.activates) return activate(current);
    QScrollArea::keyPressEvent(event);
}

void CharacteristicList::focusInEvent(QFocusEvent* event) {
    QScrollArea::focusInEvent(event);
    placeFocusRing();
    // The focus lands on the list, so the entry it stands for is announced separately.
    announceFocusedItem(this, int(shownKeys().indexOf(currentKey())));
}

void CharacteristicList::focusOutEvent(QFocusEvent* event) {
    QScrollArea::focusOutEvent(event);
    placeFocusRing();
}

bool CharacteristicList::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        // The filter sees the release before the widget does, so the clicked entry is current by
        // the time the row emits clicked(), and the arrow keys go on from there. A watched box
        // that is no entry leaves the current key alone.
        for (const Item& item : std::as_const(m_items))
            if (item.widget == watched) m_current = item.key;
        placeFocusRing();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: placeFocusRing(); break;
    default: break;
    }
    return QScrollArea::eventFilter(watched, event);
}

bool CharacteristicList::showsFocusRing() const { return m_focusRing->isVisible(); }

// Maps the ring from the viewport's coordinates to the list's own.
QRect CharacteristicList::focusRingRect() const {
    return QRect(m_focusRing->mapTo(this, QPoint(0, 0)), m_focusRing->size());
}

void CharacteristicList::placeFocusRing() {
    // By the kit's one rule: only once the keys have moved the focus in the window.
    const Item* item = itemFor(currentKey());
    if (!item || !item->widget || !FocusRing::shows(*this)) {
        m_focusRing->hide();
        return;
    }
    const QRect at(item->widget->mapTo(viewport(), QPoint(0, 0)), item->widget->size());
    // Leaves a little room around the entry: one at (10, 20) of 200 by 40 gets a ring at (8, 19)
    // of 204 by 42.
    m_focusRing->setGeometry(at.adjusted(-2, -1, 2, 1));
    m_focusRing->show();
    // The content widget shares the viewport with the ring and may have been added after it, which
    // would put it on top.
    m_focusRing->raise();
}

// Describes the entry at a place in shownKeys(); a place without an entry gives a default item. A
// characteristic reports whether it is selected, and an entry with an isOpen function whether it
// is open.
AccessibleItem CharacteristicList::accessibleItem(int index) const {
    AccessibleItem entry;
    const Item* item = itemFor(shownKeys().value(index));
    if (!item || !item->widget) return entry;
    QStringList parts{item->name};
    entry.state.focusable = true;
    entry.state.focused = hasFocus() && item->key == currentKey();
    if (const auto* row = qobject_cast<CharacteristicRow*>(item->widget.data())) {
        parts << row->badgeTexts();
        if (row->showsBell()) parts << QStringLiteral("Notifying");
        entry.state.selectable = true;
        entry.state.selected = row->isSelected();
    } else if (item->isOpen) {
        entry.state.expandable = true;
        entry.state.expanded = item->isOpen();
        entry.state.collapsed = !entry.state.expanded;
    }
    entry.name = parts.join(QStringLiteral(", "));
    entry.rect = QRect(item->widget->mapTo(this, QPoint(0, 0)), item->widget->size());
    // Both rectangles are in the list's coordinates. An entry is marked out of view only when no
    // part of it lies in the viewport.
    entry.state.invisible = !viewport()->geometry().intersects(entry.rect);
    entry.state.offscreen = entry.state.invisible;
    entry.actions = {QAccessibleActionInterface::pressAction()};
    entry.widget = item->widget;
    // The entry's copy button, by the help it shows.
    if (const auto* copy = item->widget->findChild<CopyButton*>()) entry.actions << copy->toolTip();
    return entry;
}

// The copy action is recognised by the button's tooltip, the text accessibleItem() offered as its
// name, so both methods must go on taking it from the same place. The index is resolved against
// the entries shown now, and one that no longer fits does nothing.
void CharacteristicList::doAccessibleItemAction(int index, const QString& action) {
    const QString key = shownKeys().value(index);
    const Item* item = itemFor(key);
    if (!item || !item->widget) return;
    if (action == QAccessibleActionInterface::pressAction()) return activate(key);
    if (auto* copy = item->widget->findChild<CopyButton*>(); copy && copy->toolTip() == action) copy->copy();
}

// CharacteristicEditor

CharacteristicEditor::CharacteristicEditor(const CharacteristicRef& characteristic, bool isNotifying,
                                           std::function<void()> onRead, std::function<void(const QByteArray&)> onWrite,
                                           std::function<void()> onToggleNotify, std::optional<QByteArray> lastValue,
                                           QWidget* parent)
    : QWidget(parent), m_characteristic(characteristic), m_onRead(std::move(onRead)), m_onWrite(std::move(onWrite)),
      m_onToggleNotify(std::move(onToggleNotify)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    // A Tab stop that scrolls the characteristic's page: named by the characteristic it shows.
    scroll->setAccessibleName(characteristicDisplayName(characteristic.uuid));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* body = new QWidget;
    m_body = body;
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    body->setAutoFillBackground(false); // setWidget turned it on
    // eventFilter() compares against m_body and m_scroll, so both are set before the filters go
    // in.
    body->installEventFilter(this);
    scroll->viewport()->installEventFilter(this);
    // Spaced to fit the smallest window's pane in most states (a write form with no value shown,
    // or a write-only characteristic's form); what does not fit scrolls.
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);

    const unsigned props = characteristic.properties;
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    m_name = makeLabel(characteristicDisplayName(characteristic.uuid), systemFont(15, QFont::Bold), QColor(), body);
    header->addWidget(m_name);
    auto* uuidLine = new QHBoxLayout;
    uuidLine->setSpacing(6);
    // A 128-bit UUID gives way in its middle when the editor is narrow; the copy button beside it
    // copies it whole.
    auto* uuid = new ElidedLabel(body, Qt::ElideMiddle);
    uuid->setFont(systemFont(11, QFont::Normal, SystemFontDesign::monospaced));
    setLabelColor(uuid, brandMuted());
    uuid->setFullText(characteristic.uuid);
    uuid->setTextInteractionFlags(Qt::TextSelectableByMouse);
    uuidLine->addWidget(uuid);
    uuidLine->addWidget(new CopyButton(characteristic.uuid, QStringLiteral("Characteristic UUID copied"),
                                       QStringLiteral("Copy characteristic UUID"), body));
    uuidLine->addLayout(badgeRow(props, body, m_badges));
    uuidLine->addStretch();
    header->addLayout(uuidLine);
    column->addLayout(header);

    // The host keeps the value's place above the actions; setLastValue() fills it, or hides it
    // when there is no value.
    m_valueHost = new QWidget(body);
    auto* valueLayout = new QVBoxLayout(m_valueHost);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_valueHost);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    // Controls are built only for what the properties allow. The pointers of the others stay null,
    // which is why the methods below test them before use.
    if (props & BLEProperty::read) {
        m_read = new PillButton(QStringLiteral("arrow.down.circle.fill"), QStringLiteral("Read"),
                                TintedPillButtonStyle{brandPrimary()}, body);
        connect(m_read, &QAbstractButton::clicked, this, [this] {
            // Marked before the request goes out: a value that arrives is shown above the buttons
            // and may push them down.
            keepInView(m_read);
            m_onRead();
        });
        actions->addWidget(m_read);
    }
    if (props & (BLEProperty::notify | BLEProperty::indicate)) {
        // Two faces of one button; the session's notifying set decides which one shows.
        m_notifyStart = new PillButton(QStringLiteral("bell.fill"), QStringLiteral("Notify"),
                                       TintedPillButtonStyle{brandSuccess()}, body);
        m_notifyStop = new PillButton(QStringLiteral("bell.slash.fill"), QStringLiteral("Stop Notify"),
                                      TintedPillButtonStyle{brandDanger()}, body);
        for (auto* button : {m_notifyStart, m_notifyStop}) {
            connect(button, &QAbstractButton::clicked, this, [this, button] {
                keepInView(button);
                m_onToggleNotify();
            });
            actions->addWidget(button);
        }
    }
    actions->addStretch();
    // A characteristic that can only be written has no row of actions, nor its spacing.
    if (m_read || m_notifyStart) column->addLayout(actions);
    else delete actions;

    if (props & (BLEProperty::write | BLEProperty::writeWithoutResponse)) {
        column->addWidget(makeDivider(Qt::Horizontal, body));
        m_writeForm = new QWidget(body);
        auto* form = new QVBoxLayout(m_writeForm);
        form->setContentsMargins(0, 0, 0, 0);
        form->setSpacing(6);
        auto* formHeader = new QHBoxLayout;
        auto* writeHeader = new SectionHeader(QStringLiteral("Write"), m_writeForm);
        formHeader->addWidget(writeHeader);
        formHeader->addStretch();
        // The segments' values are booleans, true for hex, so a selection goes straight to
        // setHexMode().
        m_mode = new BrandSegmentedControl({{true, QStringLiteral("Hex")}, {false, QStringLiteral("Text")}}, true,
                                           BrandButtonSize::small, m_writeForm);
        m_mode->setFixedWidth(130);
        m_mode->setAccessibleName(QStringLiteral("Write format"));
        formHeader->addWidget(m_mode);
        form->addLayout(formHeader);
        auto* inputRow = new QHBoxLayout;
        m_input = new QLineEdit;
        // Named by the header over it, the field's visible label.
        m_input->setAccessibleName(writeHeader->title());
        writeHeader->setBuddy(m_input);
        inputRow->addWidget(new BrandFieldStyle(m_input, adaptiveTextBackground(), true, m_writeForm), 1);
        m_write = new PillButton(QStringLiteral("paperplane.fill"), QStringLiteral("Write"), GradientPillButtonStyle{},
                                 m_writeForm);
        inputRow->addWidget(m_write);
        form->addLayout(inputRow);
        m_problem = makeLabel(QString(), systemFont(11), brandDanger(), m_writeForm);
        m_problem->setWordWrap(true);
        m_problem->hide();
        form->addWidget(m_problem);
        column->addWidget(m_writeForm);
        connect(m_mode, &BrandSegmentedControl::selectionChanged, this,
                [this](const QVariant& value) { setHexMode(value.toBool()); });
        connect(m_input, &QLineEdit::textChanged, this, [this] {
            keepInView(m_writeForm);
            updateWriteForm();
        });
        connect(m_write, &QAbstractButton::clicked, this, &CharacteristicEditor::sendWrite);
        // Return in the field sends, as the form's default button would.
        connect(m_input, &QLineEdit::returnPressed, this, &CharacteristicEditor::sendWrite);
        // Run once by hand, so the placeholder, the font and the disabled button are right before
        // anything is typed.
        updateWriteForm();
    }
    column->addStretch();

    // These two come last, because they work on the buttons and the host built above.
    setNotifying(isNotifying);
    setLastValue(lastValue);
}

QString CharacteristicEditor::nameText() const { return m_name->text(); }

void CharacteristicEditor::setNotifying(bool notifying) {
    if (!m_notifyStart) return;
    m_notifying = notifying;
    PillButton* shown = notifying ? m_notifyStop : m_notifyStart;
    PillButton* gone = notifying ? m_notifyStart : m_notifyStop;
    // Shown before the other is hidden, since a hidden button could not take over the focus.
    shown->setVisible(true);
    // The face that was clicked has the focus; hidden with it, it would pass the focus on down the
    // chain to the write field, and the scroll view would scroll down to that field.
    if (gone->hasFocus()) shown->setFocus(Qt::OtherFocusReason);
    gone->setVisible(false);
}

// The face now showing, or null when the characteristic can neither notify nor indicate.
PillButton* CharacteristicEditor::notifyButton() const {
    if (!m_notifyStart) return nullptr;
    return m_notifying ? m_notifyStop : m_notifyStart;
}

// Builds the display for the first value, updates it in place for later ones and removes it when
// there is none. The user's choice of format and byte order outlives the display in m_valueFormat
// and m_valueEndian.
void CharacteristicEditor::setLastValue(const std::optional<QByteArray>& value) {
    if (!value) {
        if (m_valueDisplay) {
            delete m_valueDisplay;
            m_valueDisplay = nullptr;
        }
        m_valueHost->hide();
        return;
    }
    if (!m_valueDisplay) {
        m_valueDisplay = new ValueDisplay(*value, m_valueHost);
        // The kept look is applied before lookChosen is connected, so restoring it cannot be taken
        // for a choice of the user.
        m_valueDisplay->setFormat(m_valueFormat);
        m_valueDisplay->setEndian(m_valueEndian);
        connect(m_valueDisplay, &ValueDisplay::lookChosen, this, [this] {
            m_valueFormat = m_valueDisplay->format();
            m_valueEndian = m_valueDisplay->endian();
            // The callback is optional, and calling an empty std::function would throw.
            if (onValueLookChosen) onValueLookChosen(m_valueFormat, m_valueEndian);
        });
        m_valueHost->layout()->addWidget(m_valueDisplay);
    } else {
        m_valueDisplay->setValue(*value);
    }
    // Asked for at every frame of a device notifying: showing a shown widget still asks the
    // platform for the window state it would take.
    if (m_valueHost->isHidden()) m_valueHost->show();
}

// Remembers the look even while no value is shown; setLastValue() applies it when it builds the
// display.
void CharacteristicEditor::setValueLook(BLEValueFormat format, BLEEndian endian) {
    m_valueFormat = format;
    m_valueEndian = endian;
    if (!m_valueDisplay) return;
    m_valueDisplay->setFormat(format);
    m_valueDisplay->setEndian(endian);
}

void CharacteristicEditor::setHexMode(bool hex) {
    m_hexMode = hex;
    // Called by the mode control and also usable directly, so the control is set only when it
    // differs. If that makes it signal, the second call finds the values equal and the round ends.
    // Without a write form there is no control to set.
    if (m_mode && m_mode->selection().toBool() != hex) m_mode->setSelection(hex);
    updateWriteForm();
}

void CharacteristicEditor::updateWriteForm() {
    if (!m_input) return;
    m_input->setPlaceholderText(m_hexMode ? QStringLiteral("DE AD BE EF") : QStringLiteral("hello"));
    m_input->setFont(m_hexMode ? systemFont(12, QFont::Normal, SystemFontDesign::monospaced) : systemFont(12));
    const QString text = m_input->text();
    // hexInputProblem() calls an empty text a problem too, but an untouched field should show no
    // complaint, so empty input only disables the button. Text mode accepts whatever is not empty.
    const std::optional<QString> problem =
        m_hexMode && !text.isEmpty() ? hexInputProblem(text) : std::nullopt;
    m_problem->setText(problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());
    m_write->setEnabled(!text.isEmpty() && !problem);
}

// Empty as well when the characteristic has no write form.
QString CharacteristicEditor::writeProblemText() const {
    return m_problem && m_problem->isVisibleTo(this) ? m_problem->text() : QString();
}

// The control stays the kept one for later resizes too, until another call names a different one.
void CharacteristicEditor::keepInView(QWidget* control) {
    m_kept = control;
    scrollToKept();
}

void CharacteristicEditor::scrollToKept() {
    // After the layout has placed what changed: the control's place is known only then.
    if (m_scrollPending) return;
    // Requests made before the event loop comes round share one pass: typing a character that also
    // makes the problem line appear settles the scroll once.
    m_scrollPending = true;
    QMetaObject::invokeMethod(this, [self = QPointer<CharacteristicEditor>(this)] {
        if (!self) return;
        // Cleared before settling, so a request made while it runs queues a new pass and is not
        // lost.
        self->m_scrollPending = false;
        self->settleScroll();
    }, Qt::QueuedConnection);
}

// Chooses the scroll position that shows the kept control whole and cuts the fewest controls at
// the edges; among equals it takes the one nearest to the present position. When everything fits,
// or the view has no height, it leaves the bar alone.
void CharacteristicEditor::settleScroll() {
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int height = m_scroll->viewport()->height();
    if (bar->maximum() <= bar->minimum() || height <= 0) return;
    // The controls as spans of the content's height.
    QList<std::pair<int, int>> spans;
    for (QWidget* w : m_body->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<BrandSegmentedControl*>(w);
        if (!control || !w->isVisibleTo(m_body) || w->height() <= 0) continue;
        const int top = w->mapTo(m_body, QPoint(0, 0)).y();
        spans.append({top, top + w->height()});
    }
    // Measured apart from the spans, because the kept widget may be the whole write form, which is
    // not itself one of the controls listed there.
    std::optional<std::pair<int, int>> kept;
    if (m_kept && m_kept->isVisibleTo(m_body)) {
        const int top = m_kept->mapTo(m_body, QPoint(0, 0)).y();
        kept = std::pair(top, top + m_kept->height());
    }
    const int now = bar->value();
    QList<int> candidates{now, bar->minimum(), bar->maximum()};
    // Worth trying are the positions that align a control with an edge, its top with the view's
    // top or its bottom with the view's bottom. In a view 200 high, a control from 300 to 330 adds
    // 300 and 130.
    for (const auto& [top, bottom] : std::as_const(spans)) candidates << top << bottom - height;
    // A cut control counts against a position; a kept control out of view counts more.
    const auto cost = [&](int at) {
        int cuts = 0;
        // The comparisons are strict, so a control that just touches an edge is not cut. In a view
        // 200 high at 0, a control from 190 to 220 costs 1, or 1001 if it is also the kept one; at
        // 20 it costs 0.
        for (const auto& [top, bottom] : std::as_const(spans))
            cuts += (top < at && bottom > at) || (top < at + height && bottom > at + height);
        // With nothing kept, the cuts alone decide. The same happens when the kept widget is
        // taller than the view: it fits nowhere, and each position pays the same 1000.
        const bool keeps = !kept || (kept->first >= at && kept->second <= at + height);
        return (keeps ? 0 : 1000) + cuts;
    };
    int best = now;
    for (int candidate : std::as_const(candidates)) {
        // An aligned position can fall outside the bar's range: in a view 200 high, a control
        // ending at 50 suggests -150, which becomes the minimum.
        const int at = std::clamp(candidate, bar->minimum(), bar->maximum());
        const int c = cost(at), b = cost(best);
        // The search starts from the present position, and another must cost less, or the same and
        // lie nearer, to replace the best so far. The view therefore stays put when moving gains
        // nothing.
        if (c < b || (c == b && std::abs(at - now) < std::abs(best - now))) best = at;
    }
    bar->setValue(best);
}

bool CharacteristicEditor::eventFilter(QObject* watched, QEvent* event) {
    // The content grew or the pane changed height: what the user works with stays whole, and no
    // control is left cut at an edge.
    if ((watched == m_body || watched == m_scroll->viewport()) && event->type() == QEvent::Resize) scrollToKept();
    return QWidget::eventFilter(watched, event);
}

// Return in the field leads here without regard to whether the button is enabled, so the checks
// behind that state are made again. The text stays in the field after sending, ready to be sent
// once more.
void CharacteristicEditor::sendWrite() {
    keepInView(m_writeForm);
    if (!m_input || m_input->text().isEmpty()) return;
    if (m_hexMode && hexInputProblem(m_input->text())) return;
    const QByteArray payload = writePayload(m_input->text(), m_hexMode);
    // Input that comes to no bytes is not passed to the callback.
    if (payload.isEmpty()) return;
    m_onWrite(payload);
}

} // namespace ostrel
