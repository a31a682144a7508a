#include "ui/main/ActivityPanel.h"

#include "ble/BLEValueFormat.h"
#include "ble/GattNames.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/CopyButton.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/ScreenWidgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPointer>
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
// The controls' symbols, at the size and weight the copy buttons have.
constexpr qreal activitySymbolSize = 10;
const QString activityCopySymbol = QStringLiteral("doc.on.doc");
const QString activityResendSymbol = QStringLiteral("paperplane.fill");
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

// A control's face as its button draws it at rest: the rows not under the pointer show their
// controls drawn, and the buttons laid over the row under the pointer look just the same.
void drawActivityControl(QPainter& p, const QRect& rect, const QString& symbol, const QColor& color) {
    const qreal side = SymbolImage::sideFor(activitySymbolSize);
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(rect).center());
    SymbolImage::paint(p, box, symbol, color, QFont::Medium);
}

} // namespace

// ActivityRowLook

ActivityRowLook::ActivityRowLook()
    : timeFont(systemFont(10, QFont::Normal, SystemFontDesign::monospaced)), nameFont(systemFont(11, QFont::Medium)),
      messageFont(systemFont(11)), bytesFont(systemFont(11, QFont::Normal, SystemFontDesign::monospaced)) {
    firstLineHeight =
        std::max({activityButtonSide, QFontMetrics(timeFont).height(), QFontMetrics(nameFont).height()});
    bytesLineHeight = std::max(activityButtonSide, QFontMetrics(bytesFont).height());
}

// ActivityRow

ActivityRow::ActivityRow(const ActivityEntry& entry, std::function<void()> onResend, rx::SchedulerPtr scheduler,
                         std::shared_ptr<const ActivityRowLook> look)
    : m_entry(entry), m_onResend(std::move(onResend)), m_scheduler(std::move(scheduler)), m_look(std::move(look)) {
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
    if (otherCharacteristic) m_name = activityCharacteristicName(m_entry.characteristicUuid);
    if (m_entry.data) m_bytesText = hexText(*m_entry.data);
    if (otherTime || otherCharacteristic || m_entry.message) m_placedWidth = -1;
}

void ActivityRow::remeasure() {
    m_placedName.clear();
    m_placedWidth = -1;
    m_measuredWidth = -1;
}

int ActivityRow::columnLeft() { return activityDotWidth + activityDotGap; }

int ActivityRow::messageHeight(int width) const {
    if (!m_entry.message) return 0;
    // As a word-wrapped label measures itself.
    return QFontMetrics(m_look->messageFont)
        .boundingRect(QRect(0, 0, width, 2000), Qt::AlignLeft | Qt::TextWordWrap, *m_entry.message)
        .height();
}

int ActivityRow::heightForWidth(int width) const {
    if (width == m_measuredWidth) return m_measuredHeight;
    int height = m_look->firstLineHeight;
    if (m_entry.data) height += activityLineGap + m_look->bytesLineHeight;
    if (m_entry.message) height += activityLineGap + messageHeight(std::max(0, width - columnLeft()));
    m_measuredWidth = width;
    m_measuredHeight = std::max(height, activityDotHeight);
    return m_measuredHeight;
}

void ActivityRow::placeParts(int width) {
    const int left = columnLeft();
    const int column = std::max(0, width - left);
    const int line = m_look->firstLineHeight;
    const int buttonTop = (line - activityButtonSide) / 2;

    // First line: time, name, the UUID's copy button; the resend button at the end. Only the name
    // gives way when the line is short of room.
    const int timeWidth = activityClockWidth(m_look->timeFont, m_time);
    const int fixed = timeWidth + activityPartGap + activityPartGap + activityButtonSide +
                      (hasResend() ? activityPartGap + activityButtonSide : 0);
    const int room = column - fixed;
    if (m_name != m_placedName || room != m_nameRoom) {
        const QFontMetrics nameMetrics(m_look->nameFont);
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
    m_uuidCopyRect = QRect(m_nameRect.right() + 1 + activityPartGap, buttonTop, activityButtonSide, activityButtonSide);
    m_resendRect = hasResend() ? QRect(left + column - activityButtonSide, buttonTop, activityButtonSide, activityButtonSide)
                               : QRect();

    int top = line;
    m_bytesRect = m_bytesCopyRect = QRect();
    if (m_entry.data) {
        top += activityLineGap;
        const int bytesLine = m_look->bytesLineHeight;
        m_bytesRect = QRect(left, top, std::max(0, column - activityPartGap - activityButtonSide), bytesLine);
        m_bytesCopyRect = QRect(left + column - activityButtonSide, top + (bytesLine - activityButtonSide) / 2,
                                activityButtonSide, activityButtonSide);
        top += bytesLine;
    }
    m_messageRect = m_entry.message ? QRect(left, top + activityLineGap, column, messageHeight(column)) : QRect();
    m_placedWidth = width;
}

void ActivityRow::paint(QPainter& p, const QPalette& palette, bool drawControls, bool drawBytes) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor());
    p.drawEllipse(QRectF(0, activityDotHeight - activityDotWidth, activityDotWidth, activityDotWidth));
    if (drawControls) {
        drawActivityControl(p, m_uuidCopyRect, activityCopySymbol, brandMuted());
        if (hasResend()) drawActivityControl(p, m_resendRect, activityResendSymbol, brandSuccess());
        if (m_entry.data) drawActivityControl(p, m_bytesCopyRect, activityCopySymbol, brandMuted());
    }
    p.setRenderHint(QPainter::Antialiasing, false);

    const ActivityRowLook& look = *m_look;
    const QColor muted = activityMutedTone();
    p.setPen(muted);
    drawActivityLine(p, m_timeRect, look.timeFont, sharedActivityLine(m_time, look.timeFont));
    p.setPen(palette.color(QPalette::WindowText));
    drawActivityLine(p, m_nameRect, look.nameFont, sharedActivityLine(m_shownName, look.nameFont));
    // The bytes as their label draws them, where it is not laid over them.
    if (m_entry.data && drawBytes) {
        if (m_bytesLine.text() != m_bytesText) m_bytesLine = activityLine(m_bytesText, look.bytesFont);
        drawActivityLine(p, m_bytesRect, look.bytesFont, m_bytesLine);
    }
    if (m_entry.message) {
        p.setFont(look.messageFont);
        p.setPen(muted);
        p.drawText(m_messageRect, activityTextFlags | Qt::TextWordWrap, *m_entry.message);
    }
}

void ActivityRow::resendTapped() {
    if (!m_armed) return;
    m_armed = false;
    std::weak_ptr<int> life = m_life;
    m_scheduler->schedule(rearmDelay, [this, life] {
        if (!life.expired()) m_armed = true;
    });
    // Last: what the resend sets going may end the row.
    if (m_onResend) m_onResend();
}

// ActivityList

// The log's rows, newest first, drawn by one widget in the scroll area: a device notifying fast
// adds rows at the top every frame, and a widget per row had Qt walk and repaint every row widget
// for each of them. The list is as tall as the whole log: the rows built are placed one under the
// other at the heights they give for the list's width, and under them the room the rows not built
// yet will take, so that the scroll bar tells the length of the log.
//
// New entries push the rows shown down by their height: the list's pixels are scrolled by that
// much, and only what is not already shown where it now lies is drawn again.
//
// The controls (the copy buttons, the resend button, the selectable bytes) are widgets only for
// the row under the pointer, laid over where the row would draw them; they follow the pointer from
// row to row and, while a press on one of them runs, stay with the row they were pressed on.
class ActivityList : public QWidget {
public:
    ActivityList() : m_look(std::make_shared<ActivityRowLook>()) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Rows are placed from the top: a longer list only needs its new part drawn.
        setAttribute(Qt::WA_StaticContents);
        setMouseTracking(true);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);

        m_uuidCopy = new CopyButton(QString(), QStringLiteral("Characteristic UUID copied"),
                                    QStringLiteral("Copy characteristic UUID"), this);
        m_resend = new SymbolButton(activityResendSymbol, activitySymbolSize, QFont::Medium, this);
        m_resend->setColor(brandSuccess());
        m_resend->setFixedSize(activityButtonSide, activityButtonSide);
        m_resend->setToolTip(QStringLiteral("Resend this write"));
        m_resend->setCursor(Qt::PointingHandCursor);
        connect(m_resend, &QAbstractButton::clicked, this, [this] {
            if (m_hovered && m_hovered->hasResend()) m_hovered->resendTapped();
        });
        m_bytesCopy = new CopyButton(QString(), QString(), QStringLiteral("Copy hex value"), this);
        for (QWidget* control : {static_cast<QWidget*>(m_uuidCopy), static_cast<QWidget*>(m_resend),
                                 static_cast<QWidget*>(m_bytesCopy)}) {
            control->hide();
            control->installEventFilter(this);
        }
    }

    std::shared_ptr<const ActivityRowLook> look() const { return m_look; }

    // `rows` top to bottom; `unbuilt` the entries below them that have no row yet. Rows left out
    // are no longer looked at.
    void showRows(const QList<ActivityRow*>& rows, int unbuilt) {
        m_rows = rows;
        m_unbuilt = unbuilt;
        const int width = rowWidth();
        QList<QRect> placed;
        placed.reserve(rows.size());
        int y = topMargin;
        for (ActivityRow* row : rows) {
            const int height = row->heightForWidth(width);
            placed.append(QRect(sideMargin, y, width, height));
            y += height + ActivityPanel::rowSpacing;
        }
        // How far the rows already shown went down: the first of them tells.
        int shift = 0;
        for (int i = 0; i < rows.size(); ++i) {
            const auto was = m_drawn.constFind(rows[i]->entry().id);
            if (was == m_drawn.cend()) continue;
            shift = placed[i].top() - was->top();
            break;
        }
        // Copies what the list shows, and the controls with it; what the copy leaves uncovered is
        // drawn anew, as is every row that did not come where it was copied to.
        if (shift != 0 && isVisible()) scroll(0, shift);
        QRegion stale;
        QHash<QUuid, QRect> drawn;
        drawn.reserve(rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            ActivityRow* row = rows[i];
            row->m_geometry = placed[i];
            if (row->m_placedWidth != width) row->placeParts(width);
            const QUuid& id = row->entry().id;
            const auto was = m_drawn.constFind(id);
            if (was == m_drawn.cend() || was->translated(0, shift) != placed[i]) stale += placed[i];
            drawn.insert(id, placed[i]);
        }
        for (auto was = m_drawn.cbegin(); was != m_drawn.cend(); ++was) {
            const QRect copied = was->translated(0, shift);
            if (drawn.value(was.key()) != copied) stale += copied;
        }
        m_drawn = std::move(drawn);
        if (!stale.isEmpty()) update(stale);
        measureRows();
        placeControls();
        forgetAccessibleRowsBut(rows);
    }

    const QList<ActivityRow*>& shownRows() const { return m_rows; }
    // What assistive technology is told of `row`, made once for as long as the row is shown.
    QAccessibleInterface* accessibleRow(ActivityRow* row);

    // Lets go of every row, drawing nothing: they are about to go.
    void forgetRows() {
        for (QAccessible::Id id : std::as_const(m_accessibleRows)) QAccessible::deleteAccessibleInterface(id);
        m_accessibleRows.clear();
        m_rows.clear();
        m_drawn.clear();
        m_hovered = nullptr;
        m_bytesRow = nullptr;
    }

    // The height a row takes in the list, spacing included, on average over the rows placed.
    int rowPitch() const {
        if (m_rows.isEmpty()) return estimatedRowHeight + ActivityPanel::rowSpacing;
        return m_rowsHeight / int(m_rows.size()) + ActivityPanel::rowSpacing;
    }

    ActivityRow* hoveredRow() const { return m_hovered; }
    CopyButton* uuidCopyButton() const { return m_uuidCopy; }
    CopyButton* bytesCopyButton() const { return m_bytesCopy; }
    SymbolButton* resendButton() const { return m_resend; }
    ValueLabel* selectableBytes() const { return m_bytes; }

    // Lays the controls over the row under the pointer, or over the row a press on them started
    // on while it runs.
    void placeControls() {
        ActivityRow* row = nullptr;
        if (m_held) {
            row = m_rows.contains(m_hovered) ? m_hovered : nullptr;
        } else if (m_pointerIn) {
            row = rowAt(mapFromGlobal(m_pointer));
        }
        m_hovered = row;
        if (row) {
            const QPoint at = row->m_geometry.topLeft();
            m_uuidCopy->setCopiedText(row->entry().characteristicUuid);
            m_uuidCopy->setGeometry(row->m_uuidCopyRect.translated(at));
            m_uuidCopy->show();
            if (row->hasResend()) {
                m_resend->setGeometry(row->m_resendRect.translated(at));
                m_resend->show();
            } else {
                m_resend->hide();
            }
            if (row->entry().data) {
                m_bytesCopy->setCopiedText(row->bytesText());
                m_bytesCopy->setToast(activityCopyToast(row->entry().kind));
                m_bytesCopy->setGeometry(row->m_bytesCopyRect.translated(at));
                m_bytesCopy->show();
            } else {
                m_bytesCopy->hide();
            }
        } else {
            m_uuidCopy->hide();
            m_resend->hide();
            m_bytesCopy->hide();
        }
        placeBytes();
    }

    QSize sizeHint() const override { return {2 * sideMargin, heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int inside = std::max(0, width - 2 * sideMargin);
        int rows = 0;
        for (const ActivityRow* row : m_rows) rows += row->heightForWidth(inside);
        return heightFor(rows);
    }

protected:
    bool event(QEvent* event) override {
        // A name shortened to fit tells itself whole under the pointer, as a shortened label does.
        if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            const ActivityRow* row = rowAt(help->pos());
            const QRect name = row ? row->m_nameRect.translated(row->m_geometry.topLeft()) : QRect();
            if (row && name.contains(help->pos()) && row->m_shownName != row->m_name)
                QToolTip::showText(help->globalPos(), row->m_name, this, name);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            m_held = true;
            m_pointer = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            break;
        case QEvent::MouseMove:
            m_pointer = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            break;
        case QEvent::MouseButtonRelease:
            m_pointer = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
                m_held = false;
                // Once the control has taken its release: rows may have come under the pointer.
                QMetaObject::invokeMethod(this, [this] { placeControls(); }, Qt::QueuedConnection);
            }
            break;
        default: break;
        }
        return QWidget::eventFilter(watched, event);
    }

    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            *m_look = ActivityRowLook();
            for (ActivityRow* row : std::as_const(m_rows)) row->remeasure();
            relayOut();
        } else if (event->type() == QEvent::PaletteChange) {
            update();
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (event->size().width() != event->oldSize().width()) relayOut();
    }

    void enterEvent(QEnterEvent* event) override {
        QWidget::enterEvent(event);
        m_pointerIn = true;
        m_pointer = event->globalPosition().toPoint();
        placeControls();
    }

    void leaveEvent(QEvent* event) override {
        QWidget::leaveEvent(event);
        m_pointerIn = false;
        placeControls();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        // A drag started on the list goes on reaching it outside.
        m_pointerIn = rect().contains(event->position().toPoint());
        m_pointer = event->globalPosition().toPoint();
        if (m_pressForwarded) return forwardToBytes(event);
        placeControls();
        QWidget::mouseMoveEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        // A row scrolled under a pointer at rest has no label over its bytes, nor has a row whose
        // neighbour's bytes hold a selection: a press on its bytes starts a selection all the same,
        // the label taking the drag that follows. The selection standing elsewhere gives way.
        const QPoint at = event->position().toPoint();
        ActivityRow* row = rowAt(at);
        if (row && row->entry().data && row->m_bytesRect.translated(row->m_geometry.topLeft()).contains(at) &&
            !(m_bytesRow == row && m_bytes && !m_bytes->isHidden())) {
            if (m_bytes) m_bytes->setSelection(0, 0);
            layBytesOver(row);
            m_pressForwarded = true;
            return forwardToBytes(event);
        }
        QWidget::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_pressForwarded) {
            m_pressForwarded = false;
            forwardToBytes(event);
            placeControls();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        // The log lies on the session's surface (the device screen's lower pane); the list fills
        // it itself, so that what it draws again is not painted over everything behind it.
        p.fillRect(event->rect(), brandSurface().resolve(palette()));
        const QRect dirty = event->rect();
        const bool bytesLaid = m_bytes && !m_bytes->isHidden();
        for (ActivityRow* row : std::as_const(m_rows)) {
            const QRect& at = row->m_geometry;
            if (at.top() > dirty.bottom()) break;
            if (!at.intersects(dirty)) continue;
            p.save();
            p.translate(at.topLeft());
            row->paint(p, palette(), row != m_hovered, !(bytesLaid && row == m_bytesRow));
            p.restore();
        }
    }

private:
    static constexpr int sideMargin = 16;
    static constexpr int topMargin = 10;
    static constexpr int bottomMargin = 10;
    // Until a row has been built to measure.
    static constexpr int estimatedRowHeight = 34;

    int rowWidth() const { return std::max(0, width() - 2 * sideMargin); }

    // The list's height for rows whose own heights sum to `rows`.
    int heightFor(int rows) const {
        const int n = int(m_rows.size());
        int height = topMargin + rows + std::max(0, n - 1) * ActivityPanel::rowSpacing;
        if (m_unbuilt > 0) {
            const int pitch = n > 0 ? rows / n + ActivityPanel::rowSpacing : estimatedRowHeight + ActivityPanel::rowSpacing;
            height += (n > 0 ? ActivityPanel::rowSpacing : 0) + m_unbuilt * pitch - ActivityPanel::rowSpacing;
        }
        return height + bottomMargin;
    }

    // Sums the rows' heights; a longer or shorter list has the scroll area size it anew, one as
    // long as before keeps its size and everything around it stays as it is.
    void measureRows() {
        int rows = 0;
        for (const ActivityRow* row : std::as_const(m_rows)) rows += row->m_geometry.height();
        m_rowsHeight = rows;
        const int height = heightFor(rows);
        if (height != m_height) {
            m_height = height;
            updateGeometry();
        }
    }

    // Places every row again at the list's width, all drawn anew.
    void relayOut() {
        const int width = rowWidth();
        int y = topMargin;
        m_drawn.clear();
        for (ActivityRow* row : std::as_const(m_rows)) {
            const int height = row->heightForWidth(width);
            row->m_geometry = QRect(sideMargin, y, width, height);
            if (row->m_placedWidth != width) row->placeParts(width);
            m_drawn.insert(row->entry().id, row->m_geometry);
            y += height + ActivityPanel::rowSpacing;
        }
        update();
        measureRows();
        placeControls();
    }

    ActivityRow* rowAt(const QPoint& at) const {
        for (ActivityRow* row : m_rows)
            if (row->m_geometry.contains(at)) return row;
        return nullptr;
    }

    // The label over the bytes of the row the pointer is over, or of the row whose bytes hold a
    // selection or a drag: a selection stays until the user makes another.
    void placeBytes() {
        const bool keep = m_bytes && !m_bytes->isHidden() && m_bytesRow && m_rows.contains(m_bytesRow) &&
                          m_bytesRow->entry().id == m_bytesId && (m_pressForwarded || m_bytes->hasSelectedText());
        if (keep) return layBytesOver(m_bytesRow);
        if (m_hovered && m_hovered->entry().data) return layBytesOver(m_hovered);
        if (m_bytes && !m_bytes->isHidden()) {
            m_bytes->setSelection(0, 0);
            m_bytes->hide();
        }
        m_bytesRow = nullptr;
    }

    void layBytesOver(ActivityRow* row) {
        if (!m_bytes) {
            m_bytes = makeValueLabel(m_look->bytesFont, QColor(), this);
            m_bytes->setMinimumWidth(1);
            m_bytes->installEventFilter(this);
        }
        if (row != m_bytesRow || row->entry().id != m_bytesId) {
            m_bytes->setSelection(0, 0);
            m_bytes->setText(row->bytesText());
        }
        m_bytesRow = row;
        m_bytesId = row->entry().id;
        const QRect at = row->m_bytesRect.translated(row->m_geometry.topLeft());
        if (m_bytes->geometry() != at) m_bytes->setGeometry(at);
        m_bytes->show();
    }

    void forwardToBytes(QMouseEvent* event) {
        if (!m_bytes) return;
        const QPointF at = event->position() - QPointF(m_bytes->pos());
        QMouseEvent forwarded(event->type(), at, event->scenePosition(), event->globalPosition(), event->button(),
                              event->buttons(), event->modifiers());
        QCoreApplication::sendEvent(m_bytes, &forwarded);
    }

    void forgetAccessibleRowsBut(const QList<ActivityRow*>& rows) {
        for (auto it = m_accessibleRows.begin(); it != m_accessibleRows.end();) {
            if (rows.contains(it.key())) {
                ++it;
            } else {
                QAccessible::deleteAccessibleInterface(it.value());
                it = m_accessibleRows.erase(it);
            }
        }
    }

    std::shared_ptr<ActivityRowLook> m_look;
    QList<ActivityRow*> m_rows;
    // The rows assistive technology has asked for.
    QHash<ActivityRow*, QAccessible::Id> m_accessibleRows;
    int m_unbuilt = 0;
    int m_rowsHeight = 0;
    int m_height = -1;
    // Where each entry's row was drawn last, by entry id.
    QHash<QUuid, QRect> m_drawn;
    // The pointer, in global coordinates, while it is over the list or its controls.
    bool m_pointerIn = false;
    QPoint m_pointer;
    // A press on a control runs.
    bool m_held = false;
    ActivityRow* m_hovered = nullptr;
    CopyButton* m_uuidCopy;
    SymbolButton* m_resend;
    CopyButton* m_bytesCopy;
    ValueLabel* m_bytes = nullptr;
    // The row the bytes label lies over, and the entry it showed then.
    ActivityRow* m_bytesRow = nullptr;
    QUuid m_bytesId;
    // A press on drawn bytes went to their label, and the drag that follows goes after it.
    bool m_pressForwarded = false;
};

// What assistive technology reads of the log. Each row is an item of the list, named by what it
// shows, whose actions are its controls: copying the characteristic's UUID and the bytes, and the
// resend of a write. The controls as widgets are there only for the row under the pointer.

namespace {

const QString copyUuidAction = QStringLiteral("Copy characteristic UUID");
const QString copyBytesAction = QStringLiteral("Copy hex value");
const QString resendAction = QStringLiteral("Resend this write");

class ActivityRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ActivityRowAccessible(ActivityList* list, ActivityRow* row) : m_list(list), m_row(row) {}

    bool isValid() const override { return m_list && m_list->shownRows().contains(m_row); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) return state;
        const QRegion shown = m_list->visibleRegion();
        state.invisible = !shown.intersects(m_row->geometry());
        state.offscreen = state.invisible;
        return state;
    }
    QRect rect() const override {
        if (!isValid()) return {};
        return QRect(m_list->mapToGlobal(m_row->geometry().topLeft()), m_row->geometry().size());
    }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        QStringList parts{m_row->timeText(), m_row->nameText()};
        if (m_row->entry().data) parts << m_row->bytesText();
        if (m_row->entry().message) parts << m_row->messageText();
        return parts.join(QStringLiteral(", "));
    }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid()) return {};
        QStringList names{copyUuidAction};
        if (m_row->entry().data) names << copyBytesAction;
        if (m_row->hasResend()) names << resendAction;
        return names;
    }
    void doAction(const QString& name) override {
        if (!actionNames().contains(name)) return;
        if (name == resendAction) return m_row->resendTapped();
        // As the row's copy button copies.
        const bool bytes = name == copyBytesAction;
        CopyButton copy(bytes ? m_row->bytesText() : m_row->entry().characteristicUuid,
                        bytes ? activityCopyToast(m_row->entry().kind) : QStringLiteral("Characteristic UUID copied"),
                        QString());
        copy.copy();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<ActivityList> m_list;
    ActivityRow* m_row;
};

class ActivityListAccessible : public QAccessibleWidget {
public:
    explicit ActivityListAccessible(ActivityList* list) : QAccessibleWidget(list, QAccessible::List) {}

    int childCount() const override { return int(list()->shownRows().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<ActivityRow*>& rows = list()->shownRows();
        return index >= 0 && index < rows.size() ? list()->accessibleRow(rows.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = list()->mapFromGlobal(QPoint(x, y));
        const QList<ActivityRow*>& rows = list()->shownRows();
        for (ActivityRow* row : rows)
            if (row->geometry().contains(at)) return list()->accessibleRow(row);
        return nullptr;
    }

private:
    ActivityList* list() const { return static_cast<ActivityList*>(widget()); }
};

QAccessibleInterface* activityListAccessible(const QString&, QObject* object) {
    if (auto* list = dynamic_cast<ActivityList*>(object)) return new ActivityListAccessible(list);
    return nullptr;
}

} // namespace

QAccessibleInterface* ActivityList::accessibleRow(ActivityRow* row) {
    const auto known = m_accessibleRows.constFind(row);
    if (known != m_accessibleRows.cend()) return QAccessible::accessibleInterface(*known);
    auto* made = new ActivityRowAccessible(this, row);
    m_accessibleRows.insert(row, QAccessible::registerAccessibleInterface(made));
    return made;
}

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

    static const bool accessible = (QAccessible::installFactory(activityListAccessible), true);
    Q_UNUSED(accessible);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_list = new ActivityList;
    scroll->setWidget(m_list);
    m_list->setAutoFillBackground(false); // setWidget turned it on; the list fills itself
    m_pages->addWidget(scroll);
    m_scroll = scroll;
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (wantedRows() > m_order.size()) buildRows();
        // The list moved under the pointer.
        m_list->placeControls();
    });
    column->addWidget(pagesHost, 1);
    setEntries({});
}

ActivityPanel::~ActivityPanel() {
    // The list goes after the panel, and may hear of the pointer leaving on its way.
    m_list->forgetRows();
    qDeleteAll(m_order);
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
    const int rows = std::max(minimumBuiltRows, reach / m_list->rowPitch() + 1);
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
    for (int i = 0; i < order.size(); ++i) {
        if (order[i]) continue;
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
    // New entries come at the top and push the rows already shown down by their height: the list
    // copies its pixels down by that much and draws only the new rows. A widget per row cost
    // 0.13 ms drawing a new row, mostly glyphs and fill, with Qt's repaint bookkeeping walking the
    // row widgets on top. As measured by the notify-rate benchmark (main window shown, Xvfb, load
    // 1.1-1.9), three rounds each alternated with the row widgets: at 100 values a second the
    // application spent 6.9-8.4 % of a core against 8.3-8.9 %, at 1 000 a second 10.9-12.4 %
    // against 14.9-15.8 % (84-95 us of the main thread a value against 122-129 us).
    m_list->showRows(order, int(m_entries.size()) - int(order.size()));
    qDeleteAll(spare);
    m_rows = std::move(next);
    m_order = std::move(order);
}

ActivityRow* ActivityPanel::makeRow(const ActivityEntry& entry) {
    // A click resends the entry the row shows then: a row may show another entry later.
    auto shown = std::make_shared<ActivityRow*>(nullptr);
    auto* row = new ActivityRow(entry, [this, shown] { resendRequested((*shown)->entry()); }, m_scheduler, m_list->look());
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
QWidget* ActivityPanel::list() const { return m_list; }
ActivityRow* ActivityPanel::hoveredRow() const { return m_list->hoveredRow(); }
CopyButton* ActivityPanel::uuidCopyButton() const { return m_list->uuidCopyButton(); }
CopyButton* ActivityPanel::bytesCopyButton() const { return m_list->bytesCopyButton(); }
SymbolButton* ActivityPanel::resendButton() const { return m_list->resendButton(); }
ValueLabel* ActivityPanel::selectableBytes() const { return m_list->selectableBytes(); }

} // namespace ostrel
