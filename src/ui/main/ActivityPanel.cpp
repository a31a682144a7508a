#include "ui/main/ActivityPanel.h"

#include "ble/BLEValueFormat.h"
#include "ble/GattNames.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/CopyButton.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/ScreenWidgets.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStaticText>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace ostrel {

QColor activityDotColor(ActivityEntry::Kind kind) {
    switch (kind) {
    case ActivityEntry::Kind::read: return brandPrimary();
    case ActivityEntry::Kind::write: return systemBlue();
    case ActivityEntry::Kind::notify: return brandSuccess();
    case ActivityEntry::Kind::info: return brandMuted();
    case ActivityEntry::Kind::error: return brandDanger();
    }
    return brandMuted();
}

QString activityCopyToast(ActivityEntry::Kind kind) {
    switch (kind) {
    case ActivityEntry::Kind::read: return QStringLiteral("Read value copied");
    case ActivityEntry::Kind::write: return QStringLiteral("Write payload copied");
    case ActivityEntry::Kind::notify: return QStringLiteral("Notification value copied");
    default: return QStringLiteral("Value copied");
    }
}

QString activityCharacteristicName(const QString& uuid) {
    return knownCharacteristicNames().value(shortUuid(uuid), uuid);
}

namespace {

// The log lies on the session's surface (the device screen's lower pane). The list and each row
// fill it themselves and say so, so that a row redrawn or moved as new entries push it down is not
// painted over everything behind it: a moved row is copied where it goes instead of drawn again.
void fillWithSurface(QWidget& widget, QPaintEvent* event) {
    QPainter p(&widget);
    p.fillRect(event->rect(), brandSurface().resolve(widget.palette()));
}

class ActivityList : public QWidget {
public:
    ActivityList() {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Rows are placed from the top: a longer list only needs its new part drawn.
        setAttribute(Qt::WA_StaticContents);
    }

protected:
    void paintEvent(QPaintEvent* event) override { fillWithSurface(*this, event); }
};

// The local time of day an entry was logged at. Converting to local time looks the zone's rules
// up each time, and a device notifying fast logs many entries within one second: the text is kept
// for the second last shown.
QString activityClockText(const QDateTime& at) {
    if (!at.isValid()) return {};
    static qint64 shownSecond = std::numeric_limits<qint64>::min();
    static QString shown;
    const qint64 second = at.toSecsSinceEpoch();
    if (second != shownSecond) {
        shown = at.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
        shownSecond = second;
    }
    return shown;
}

} // namespace

// ActivityRow

namespace {

// The row's stacks: the dot beside a column of lines; the first line's texts and buttons, the
// bytes beside their copy button, all apart by these spaces.
constexpr int activityDotWidth = 6;
constexpr int activityDotHeight = 11;
constexpr int activityDotGap = 8;
constexpr int activityLineGap = 1;
constexpr int activityPartGap = 6;
constexpr int activityButtonSide = 18;
// The labels of the log's design: text at the start, centred on its line.
constexpr int activityTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextForceLeftToRight;

// A one-line text's width as a label asks for it.
int activityTextWidth(const QFont& font, const QString& text) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, text).width();
}

// The time's width, which rows showing entries of the same second share.
int activityClockWidth(const QFont& font, const QString& time) {
    static QFont measuredFont;
    static QString measured;
    static int width = 0;
    if (time != measured || font != measuredFont) {
        width = activityTextWidth(font, time);
        measured = time;
        measuredFont = font;
    }
    return width;
}

// The muted tone of the time and the message in the scheme in force: finding a readable tone is
// costly, and a device notifying fast has rows drawn every frame.
QColor activityMutedTone() {
    static std::optional<QColor> tones[2];
    const ColorScheme scheme = colorSchemeOf(QGuiApplication::palette());
    std::optional<QColor>& tone = tones[scheme == ColorScheme::dark ? 1 : 0];
    if (!tone) tone = textTone(brandMuted(), scheme);
    return *tone;
}

// A line of plain text in `font`, laid out once and drawn as often as its row is: laying text out
// is most of what drawing a row costs, and a device notifying fast has new rows drawn every frame.
QStaticText activityLine(const QString& text, const QFont& font) {
    QStaticText line(text);
    line.setTextFormat(Qt::PlainText);
    QTextOption option(Qt::AlignLeft);
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    line.setTextOption(option);
    line.prepare(QTransform(), font);
    return line;
}

// The texts that many rows show alike, the second their entries came in and their
// characteristic's name, laid out once for all of them.
const QStaticText& sharedActivityLine(const QString& text, const QFont& font) {
    struct Laid {
        QString text;
        QFont font;
        QStaticText line;
    };
    static std::array<Laid, 8> recent;
    static std::size_t next = 0;
    for (const Laid& laid : recent)
        if (laid.text == text && laid.font == font) return laid.line;
    Laid& laid = recent[next];
    next = (next + 1) % recent.size();
    laid = Laid{text, font, activityLine(text, font)};
    return laid.line;
}

// Draws `line`, laid out in `font`, where drawText(rect, activityTextFlags, ...) draws it in that
// font: from the start of `rect`, centred on its height, cut at its edges should it run over them.
void drawActivityLine(QPainter& p, const QRect& rect, const QFont& font, const QStaticText& line) {
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal height = metrics.ascent() + metrics.descent();
    const QPointF at(rect.left(), rect.top() + (rect.height() - height) / 2);
    if (QRectF(rect).contains(QRectF(at, QSizeF(line.size().width(), height)))) {
        p.drawStaticText(at, line);
        return;
    }
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    p.drawStaticText(at, line);
    p.restore();
}

SymbolButton* makeActivityResendButton(QWidget* parent) {
    auto* button = new SymbolButton(QStringLiteral("paperplane.fill"), 10, QFont::Medium, parent);
    button->setColor(brandSuccess());
    button->setFixedSize(activityButtonSide, activityButtonSide);
    button->setToolTip(QStringLiteral("Resend this write"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ActivityRow::ActivityRow(const ActivityEntry& entry, std::function<void()> onResend, rx::SchedulerPtr scheduler,
                         QWidget* parent)
    : QWidget(parent), m_entry(entry), m_onResend(std::move(onResend)), m_scheduler(std::move(scheduler)),
      m_timeFont(systemFont(10, QFont::Normal, SystemFontDesign::monospaced)), m_nameFont(systemFont(11, QFont::Medium)),
      m_messageFont(systemFont(11)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_uuidCopy = new CopyButton(QString(), QStringLiteral("Characteristic UUID copied"),
                                QStringLiteral("Copy characteristic UUID"), this);
    if (entry.kind == ActivityEntry::Kind::write && entry.data) {
        m_resend = makeActivityResendButton(this);
        connect(m_resend, &QAbstractButton::clicked, this, &ActivityRow::resendTapped);
    }
    if (entry.data) {
        m_bytesFont = systemFont(11, QFont::Normal, SystemFontDesign::monospaced);
        m_bytesCopy = new CopyButton(QString(), activityCopyToast(entry.kind), QStringLiteral("Copy hex value"), this);
    }
    measureLines();
    showTexts(true);
}

bool ActivityRow::hasShapeOf(const ActivityEntry& entry) const {
    return entry.kind == m_entry.kind && entry.data.has_value() == m_entry.data.has_value() &&
           entry.message.has_value() == m_entry.message.has_value();
}

void ActivityRow::setEntry(const ActivityEntry& entry) {
    // Rows mostly go on showing the same characteristic: its name is not looked up and elided again.
    const bool otherCharacteristic = entry.characteristicUuid != m_entry.characteristicUuid;
    const bool otherMessage = entry.message != m_entry.message;
    m_entry = entry;
    // A re-arming still on its way belongs to the entry shown before.
    m_life = std::make_shared<int>(0);
    m_armed = true;
    if (otherMessage) m_measuredWidth = -1;
    showTexts(otherCharacteristic);
}

void ActivityRow::showTexts(bool otherCharacteristic) {
    const QString time = activityClockText(m_entry.timestamp);
    const bool otherTime = time != m_time;
    m_time = time;
    if (otherCharacteristic) {
        m_name = activityCharacteristicName(m_entry.characteristicUuid);
        m_uuidCopy->setCopiedText(m_entry.characteristicUuid);
    }
    if (m_entry.data) {
        m_bytesText = hexText(*m_entry.data);
        if (m_bytes) m_bytes->setText(m_bytesText);
        m_bytesCopy->setCopiedText(m_bytesText);
    }
    if (otherTime || otherCharacteristic || m_entry.message) placeParts();
    update();
}

QString ActivityRow::bytesText() const { return m_bytesText; }

ValueLabel* ActivityRow::selectableBytes() {
    if (!m_entry.data) return nullptr;
    if (!m_bytes) {
        m_bytes = makeValueLabel(m_bytesFont, QColor(), this);
        m_bytes->setMinimumWidth(1);
        m_bytes->setText(m_bytesText);
        m_bytes->setGeometry(m_bytesRect);
    }
    if (m_bytes->isHidden()) {
        m_bytes->show();
        update(m_bytesRect);
    }
    return m_bytes;
}

void ActivityRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    selectableBytes();
}

void ActivityRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // A selection stays until the user makes another; with none the row draws its bytes again.
    if (m_bytes && !m_bytes->isHidden() && !m_bytes->hasSelectedText()) {
        m_bytes->hide();
        update(m_bytesRect);
    }
}

void ActivityRow::mousePressEvent(QMouseEvent* event) {
    // A row scrolled under a pointer at rest hears no enter: a press on its bytes starts a selection
    // all the same, the label taking the drag that follows.
    if (m_entry.data && m_bytesRect.contains(event->position().toPoint()) && (!m_bytes || m_bytes->isHidden())) {
        m_pressForwarded = true;
        forwardToBytes(event);
        return;
    }
    QWidget::mousePressEvent(event);
}

void ActivityRow::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressForwarded) return forwardToBytes(event);
    QWidget::mouseMoveEvent(event);
}

void ActivityRow::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressForwarded) {
        m_pressForwarded = false;
        return forwardToBytes(event);
    }
    QWidget::mouseReleaseEvent(event);
}

void ActivityRow::forwardToBytes(QMouseEvent* event) {
    ValueLabel* bytes = selectableBytes();
    const QPointF at = event->position() - QPointF(bytes->pos());
    QMouseEvent forwarded(event->type(), at, event->scenePosition(), event->globalPosition(), event->button(),
                          event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(bytes, &forwarded);
}
QString ActivityRow::messageText() const { return m_entry.message.value_or(QString()); }

int ActivityRow::columnLeft() const { return activityDotWidth + activityDotGap; }

void ActivityRow::measureLines() {
    m_firstLineHeight =
        std::max({activityButtonSide, QFontMetrics(m_timeFont).height(), QFontMetrics(m_nameFont).height()});
    m_bytesLineHeight = m_entry.data ? std::max(activityButtonSide, QFontMetrics(m_bytesFont).height()) : 0;
    m_placedName.clear();
    m_measuredWidth = -1;
}

int ActivityRow::messageHeight(int width) const {
    if (!m_entry.message) return 0;
    // As a word-wrapped label measures itself.
    return QFontMetrics(m_messageFont)
        .boundingRect(QRect(0, 0, width, 2000), Qt::AlignLeft | Qt::TextWordWrap, *m_entry.message)
        .height();
}

QSize ActivityRow::sizeHint() const {
    const int nameWidth = QFontMetrics(m_nameFont).horizontalAdvance(m_name) + 1;
    const int first = activityTextWidth(m_timeFont, m_time) + activityPartGap + nameWidth + activityPartGap +
                      activityButtonSide + (m_resend ? activityPartGap + activityButtonSide : 0);
    const int width = columnLeft() + first;
    return {width, heightForWidth(width)};
}

int ActivityRow::heightForWidth(int width) const {
    if (width == m_measuredWidth) return m_measuredHeight;
    int height = firstLineHeight();
    if (m_entry.data) height += activityLineGap + bytesLineHeight();
    if (m_entry.message) height += activityLineGap + messageHeight(std::max(0, width - columnLeft()));
    m_measuredWidth = width;
    m_measuredHeight = std::max(height, activityDotHeight);
    return m_measuredHeight;
}

void ActivityRow::placeParts() {
    const int left = columnLeft();
    const int column = std::max(0, width() - left);
    const int line = firstLineHeight();
    const int buttonTop = (line - activityButtonSide) / 2;

    // First line: time, name, the UUID's copy button; the resend button at the end. Only the name
    // gives way when the line is short of room.
    const int timeWidth = activityClockWidth(m_timeFont, m_time);
    const int fixed = timeWidth + activityPartGap + activityPartGap + activityButtonSide +
                      (m_resend ? activityPartGap + activityButtonSide : 0);
    const int room = column - fixed;
    if (m_name != m_placedName || room != m_nameRoom) {
        const QFontMetrics nameMetrics(m_nameFont);
        const int nameWidth = nameMetrics.horizontalAdvance(m_name) + 1;
        const int shortest =
            std::min(nameMetrics.horizontalAdvance(m_name.left(1) + QChar(0x2026) + m_name.right(1)), nameWidth);
        m_shownNameWidth = std::clamp(room, shortest, nameWidth);
        m_shownName = nameMetrics.elidedText(m_name, Qt::ElideMiddle, m_shownNameWidth);
        m_placedName = m_name;
        m_nameRoom = room;
    }
    m_timeRect = QRect(left, 0, timeWidth, line);
    m_nameRect = QRect(m_timeRect.right() + 1 + activityPartGap, 0, m_shownNameWidth, line);
    m_uuidCopy->move(m_nameRect.right() + 1 + activityPartGap, buttonTop);
    if (m_resend) m_resend->move(left + column - activityButtonSide, buttonTop);

    int top = line;
    if (m_entry.data) {
        top += activityLineGap;
        const int bytesLine = bytesLineHeight();
        m_bytesRect = QRect(left, top, std::max(0, column - activityPartGap - activityButtonSide), bytesLine);
        if (m_bytes && m_bytes->geometry() != m_bytesRect) m_bytes->setGeometry(m_bytesRect);
        m_bytesCopy->move(left + column - activityButtonSide, top + (bytesLine - activityButtonSide) / 2);
        top += bytesLine;
    }
    m_messageRect = m_entry.message ? QRect(left, top + activityLineGap, column, messageHeight(column)) : QRect();
}

void ActivityRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeParts();
}

void ActivityRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        measureLines();
        placeParts();
    }
}

bool ActivityRow::event(QEvent* event) {
    // A name shortened to fit tells itself whole under the pointer, as a shortened label does.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (m_nameRect.contains(help->pos()) && m_shownName != m_name)
            QToolTip::showText(help->globalPos(), m_name, this, m_nameRect);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void ActivityRow::paintEvent(QPaintEvent* event) {
    fillWithSurface(*this, event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor());
    p.drawEllipse(QRectF(0, activityDotHeight - activityDotWidth, activityDotWidth, activityDotWidth));
    p.setRenderHint(QPainter::Antialiasing, false);

    const QColor muted = activityMutedTone();
    p.setPen(muted);
    drawActivityLine(p, m_timeRect, m_timeFont, sharedActivityLine(m_time, m_timeFont));
    p.setPen(palette().color(QPalette::WindowText));
    drawActivityLine(p, m_nameRect, m_nameFont, sharedActivityLine(m_shownName, m_nameFont));
    // The bytes as their label draws them, while it is not shown.
    if (m_entry.data && (!m_bytes || m_bytes->isHidden())) {
        if (m_bytesLine.text() != m_bytesText) m_bytesLine = activityLine(m_bytesText, m_bytesFont);
        drawActivityLine(p, m_bytesRect, m_bytesFont, m_bytesLine);
    }
    if (m_entry.message) {
        p.setFont(m_messageFont);
        p.setPen(muted);
        p.drawText(m_messageRect, activityTextFlags | Qt::TextWordWrap, *m_entry.message);
    }
}

void ActivityRow::resendTapped() {
    if (!m_armed) return;
    m_armed = false;
    if (m_onResend) m_onResend();
    std::weak_ptr<int> life = m_life;
    m_scheduler->schedule(rearmDelay, [this, life] {
        if (!life.expired()) m_armed = true;
    });
}

// ActivityListLayout

// Places the log's rows one under the other, newest first, at the heights they give for the
// list's width, and under them the room the rows not built yet will take, so that the scroll bar
// tells the length of the whole log. The panel hands it the rows in order once a frame and it
// moves only the rows out of place; the list is laid out again only when its height changes,
// not for every entry that comes.
class ActivityListLayout : public QLayout {
public:
    explicit ActivityListLayout(QWidget* list) : QLayout(list) {}
    ~ActivityListLayout() override {
        for (QWidgetItem* item : std::as_const(m_items)) delete item;
    }

    // `rows` top to bottom; `unbuilt` the entries below them that have no row yet.
    void setRows(const QList<ActivityRow*>& rows, int unbuilt) {
        QHash<QWidget*, QWidgetItem*> kept;
        for (QWidgetItem* item : std::as_const(m_items)) kept.insert(item->widget(), item);
        QList<QWidgetItem*> items;
        items.reserve(rows.size());
        for (ActivityRow* row : rows) {
            QWidgetItem* item = kept.take(row);
            if (!item) {
                addChildWidget(row);
                item = new QWidgetItem(row);
            }
            items.append(item);
        }
        for (QWidgetItem* item : std::as_const(kept)) delete item;
        m_items = std::move(items);
        m_unbuilt = unbuilt;
        const int before = m_height;
        place(geometry());
        // A longer or shorter list has the scroll area size it anew; one as long as before keeps
        // its size and everything around it stays as it is.
        if (m_height != before) invalidate();
    }

    // The height a row takes in the list, spacing included, on average over the rows placed.
    int rowPitch() const { return pitchOf(m_rowsHeight); }

    void addItem(QLayoutItem* item) override {
        // Rows come through setRows; anything else is not the log's.
        delete item;
    }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override {
        return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
    }
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= m_items.size()) return nullptr;
        return m_items.takeAt(index);
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return measure(width).height; }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override {
        const QMargins margins = contentsMargins();
        const int width = geometry().width() > 0 ? geometry().width() : margins.left() + margins.right();
        return {margins.left() + margins.right(), measure(width).height};
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        place(rect);
    }
    void invalidate() override {
        m_measured.reset();
        QLayout::invalidate();
    }

private:
    // Until a row has been built to measure.
    static constexpr int estimatedRowHeight = 34;

    struct Measure {
        int width;
        int rows;   // the rows' own heights, summed
        int height; // the whole list's
    };

    // The pitch of rows whose own heights sum to `rows`.
    int pitchOf(int rows) const {
        if (m_items.isEmpty()) return estimatedRowHeight + spacing();
        return rows / int(m_items.size()) + spacing();
    }

    Measure measure(int width) const {
        if (m_measured && m_measured->width == width) return *m_measured;
        const QMargins margins = contentsMargins();
        const int rowWidth = width - margins.left() - margins.right();
        int rows = 0;
        for (QWidgetItem* item : m_items) rows += item->widget()->heightForWidth(rowWidth);
        const int n = int(m_items.size());
        int height = margins.top() + rows + std::max(0, n - 1) * spacing();
        if (m_unbuilt > 0) {
            height += (n > 0 ? spacing() : 0) + m_unbuilt * pitchOf(rows) - spacing();
        }
        height += margins.bottom();
        m_measured = Measure{width, rows, height};
        return *m_measured;
    }

    void place(const QRect& rect) {
        const QRect inside = rect.marginsRemoved(contentsMargins());
        int y = inside.top();
        for (QWidgetItem* item : std::as_const(m_items)) {
            QWidget* row = item->widget();
            const int height = row->heightForWidth(inside.width());
            const QRect at(inside.left(), y, inside.width(), height);
            if (row->geometry() != at) row->setGeometry(at);
            y += height + spacing();
        }
        m_measured.reset();
        const Measure placed = measure(rect.width());
        m_rowsHeight = placed.rows;
        m_height = placed.height;
    }

    QList<QWidgetItem*> m_items;
    int m_unbuilt = 0;
    int m_rowsHeight = 0;
    int m_height = 0;
    mutable std::optional<Measure> m_measured;
};

// ActivityPanel

ActivityPanel::ActivityPanel(std::function<void()> onClear, std::function<void(const ActivityEntry&)> onResend,
                             rx::SchedulerPtr scheduler, QWidget* parent)
    : QWidget(parent), m_onClear(std::move(onClear)), m_onResend(std::move(onResend)), m_scheduler(std::move(scheduler)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 6);
    header->addWidget(new SectionHeader(QStringLiteral("Activity"), this));
    m_countPill = new ShapeBackground(this);
    static_cast<ShapeBackground*>(m_countPill)->setShape(-1, [](const QWidget&) { return withOpacity(brandBorder(), 0.3); });
    auto* pill = new QHBoxLayout(m_countPill);
    pill->setContentsMargins(6, 1, 6, 1);
    m_count = makeLabel(QString(), systemFont(10, QFont::Normal, SystemFontDesign::monospaced), QColor(), m_countPill);
    toneCount();
    // The count changes with every entry while a device notifies, mostly keeping its width.
    pill->addWidget(new LiveValueSlot(m_count, m_countPill));
    header->addWidget(m_countPill);
    header->addStretch();
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    m_clear->setFlat(true);
    m_clear->setFont(systemFont(11));
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_onClear) m_onClear();
    });
    header->addWidget(m_clear);
    column->addLayout(header);
    column->addWidget(makeDivider(Qt::Horizontal, this));

    auto* pagesHost = new QWidget(this);
    m_pages = new QStackedLayout(pagesHost);
    auto* empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(6);
    emptyColumn->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(new SymbolView(QStringLiteral("tray"), 22, QFont::Normal, withOpacity(brandMuted(), 0.5), empty),
                           0, Qt::AlignHCenter);
    emptyColumn->addWidget(makeLabel(QStringLiteral("No activity yet"), systemFont(12), brandMuted(), empty), 0,
                           Qt::AlignHCenter);
    m_pages->addWidget(empty);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_list = new ActivityList;
    m_listLayout = new ActivityListLayout(m_list);
    m_listLayout->setContentsMargins(16, 10, 16, 10);
    m_listLayout->setSpacing(rowSpacing);
    scroll->setWidget(m_list);
    m_list->setAutoFillBackground(false); // setWidget turned it on; the list fills itself
    m_pages->addWidget(scroll);
    m_scroll = scroll;
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (wantedRows() > m_order.size()) buildRows();
    });
    column->addWidget(pagesHost, 1);
    setEntries({});
}

void ActivityPanel::setEntries(const QList<ActivityEntry>& entries) {
    m_countPill->setVisible(!entries.isEmpty());
    m_count->setText(QString::number(entries.size()));
    m_clear->setEnabled(!entries.isEmpty());
    m_pages->setCurrentIndex(entries.isEmpty() ? 0 : 1);
    m_entries = entries;
    buildRows();
}

void ActivityPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (wantedRows() > m_order.size()) buildRows();
}

int ActivityPanel::wantedRows() const {
    // What is in view and as much again below it, and never fewer than a short log holds.
    const int reach = m_scroll->verticalScrollBar()->value() + 2 * std::max(m_scroll->viewport()->height(), 200);
    const int rows = std::max(minimumBuiltRows, reach / m_listLayout->rowPitch() + 1);
    return std::min(rows, int(m_entries.size()));
}

void ActivityPanel::buildRows() {
    const int wanted = wantedRows();
    // Newest first; null where an entry has no row yet.
    QHash<QUuid, ActivityRow*> next;
    next.reserve(wanted);
    QList<ActivityRow*> order;
    order.reserve(wanted);
    for (int i = 0; i < wanted; ++i) {
        // Read with at(): the list is shared with the session's log, and indexing would copy it whole.
        const ActivityEntry& entry = m_entries.at(m_entries.size() - 1 - i);
        ActivityRow* row = m_rows.take(entry.id);
        if (row) next.insert(entry.id, row);
        order.append(row);
    }
    // The rows no longer wanted, oldest first as they were shown at the bottom.
    QList<ActivityRow*> spare;
    for (auto it = m_order.crbegin(); it != m_order.crend(); ++it)
        if (m_rows.contains((*it)->entry().id)) spare.append(*it);
    QList<bool> fresh(order.size(), false);
    for (int i = 0; i < order.size(); ++i) {
        if (order[i]) continue;
        fresh[i] = true;
        const ActivityEntry& entry = m_entries.at(m_entries.size() - 1 - i);
        auto reusable = std::find_if(spare.begin(), spare.end(), [&](ActivityRow* r) { return r->hasShapeOf(entry); });
        if (reusable != spare.end()) {
            order[i] = *reusable;
            spare.erase(reusable);
            order[i]->setEntry(entry);
        } else {
            order[i] = makeRow(entry);
        }
        next.insert(entry.id, order[i]);
    }
    // New entries come at the top and push the rows already shown down by their height. The list
    // is scrolled by that much first, which copies what it shows and moves its rows at once, so
    // that only the new rows are drawn; the layout, placing them next, finds the others in place.
    // As measured with a device notifying 100 times a second (main window shown, load 2-4), a new
    // entry costs 0.13 ms drawing its row, mostly glyphs and fill, against 0.013 ms moving the
    // built rows and 0.015 ms copying the pixels: a log drawing plain rows itself, copying its
    // pixels down and drawing only the new strip, spent 0.15-0.19 ms a value less in all.
    const qsizetype freshAtTop = std::find(fresh.cbegin(), fresh.cend(), false) - fresh.cbegin();
    const bool freshBelow = std::find(fresh.cbegin() + freshAtTop, fresh.cend(), true) != fresh.cend();
    if (!freshBelow && freshAtTop > 0 && freshAtTop < order.size()) {
        const int width = order[freshAtTop]->width();
        int shift = 0;
        for (qsizetype i = 0; i < freshAtTop; ++i) shift += order[i]->heightForWidth(width) + rowSpacing;
        m_list->scroll(0, shift);
    }
    for (ActivityRow* gone : std::as_const(spare)) {
        gone->hide();
        gone->deleteLater();
    }
    // Only rows out of place move: the new ones to the top, the others stay where they are.
    m_listLayout->setRows(order, int(m_entries.size()) - int(order.size()));
    m_rows = std::move(next);
    m_order = std::move(order);
}

ActivityRow* ActivityPanel::makeRow(const ActivityEntry& entry) {
    // A click resends the entry the row shows then: a row may show another entry later.
    auto shown = std::make_shared<ActivityRow*>(nullptr);
    auto* row = new ActivityRow(entry, [this, shown] { resendRequested((*shown)->entry()); }, m_scheduler, m_list);
    *shown = row;
    return row;
}

void ActivityPanel::resendRequested(const ActivityEntry& entry) {
    if (!m_onResend) return;
    const QString uuid = entry.characteristicUuid.toUpper();
    const QByteArray data = entry.data.value_or(QByteArray());
    const rx::Duration now = m_scheduler->now();
    if (m_lastResend && m_lastResend->characteristicUuid == uuid && m_lastResend->data == data &&
        now - m_lastResend->at < ActivityRow::rearmDelay)
        return;
    m_lastResend = SentResend{uuid, data, now};
    m_onResend(entry);
}

void ActivityPanel::toneCount() {
    // brandMuted on its own capsule of brandBorder, toned to read on that capsule in the scheme.
    const QColor tone =
        textToneOnTint(brandMuted(), brandBorder(), 0.3, colorSchemeOf(QGuiApplication::palette()));
    QPalette palette = m_count->palette();
    if (palette.color(QPalette::WindowText) == tone) return;
    palette.setColor(QPalette::WindowText, tone);
    m_count->setPalette(palette);
}

void ActivityPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) toneCount();
}

QList<ActivityRow*> ActivityPanel::rows() const { return m_order; }
QString ActivityPanel::countText() const { return m_countPill->isVisibleTo(this) ? m_count->text() : QString(); }
bool ActivityPanel::showsEmptyState() const { return m_pages->currentIndex() == 0; }

} // namespace ostrel
