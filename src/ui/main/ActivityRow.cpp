#include "ui/main/ActivityRow.h"

#include "ble/BLEValueFormat.h"
#include "ble/GattNames.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/DevicePresentation.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QStaticText>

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

// The row's stacks: the dot beside a column of lines; the first line's texts and buttons, the
// bytes beside their copy button, all apart by these spaces.
constexpr int activityDotWidth = 6;
constexpr int activityDotHeight = 11;
constexpr int activityDotGap = 8;
constexpr int activityLineGap = 1;
constexpr int activityPartGap = 6;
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

// A line of plain text in `font`, laid out once and drawn for every row that shows it: laying text
// out is most of what drawing a row costs, and a device notifying fast has new rows drawn every
// frame.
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
    // The bytes as their label draws them, where it is not laid over them. Laid out as they are
    // drawn: a row's bytes are drawn about once, as the row comes in, and keeping their layout
    // added its recording to that (9.5 against 8.5 us a line, drawn alike to the pixel).
    if (m_entry.data && drawBytes) {
        p.setFont(look.bytesFont);
        p.drawText(m_bytesRect, activityTextFlags, m_bytesText);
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

} // namespace ostrel
