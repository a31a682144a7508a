#include "ui/main/ActivityPanel.h"

#include "ble/BLEValueFormat.h"
#include "ble/GattNames.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/CopyButton.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/ScreenWidgets.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>

#include <limits>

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

ActivityRow::ActivityRow(const ActivityEntry& entry, std::function<void()> onResend, rx::SchedulerPtr scheduler,
                         QWidget* parent)
    : QWidget(parent), m_entry(entry), m_onResend(std::move(onResend)), m_scheduler(std::move(scheduler)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new ColorDot(activityDotColor(entry.kind), this, 6, 11), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);

    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    m_time = makeLabel(QString(), systemFont(10, QFont::Normal, SystemFontDesign::monospaced), brandMuted(), this);
    // A name that is a whole UUID gives way in its middle when the log is narrow.
    m_name = new ElidedLabel(this, Qt::ElideMiddle);
    m_name->setFont(systemFont(11, QFont::Medium));
    m_uuidCopy = new CopyButton(QString(), QStringLiteral("Characteristic UUID copied"),
                                QStringLiteral("Copy characteristic UUID"), this);
    first->addWidget(m_time);
    first->addWidget(m_name);
    first->addWidget(m_uuidCopy);
    first->addStretch();
    if (entry.kind == ActivityEntry::Kind::write && entry.data) {
        m_resend = new SymbolButton(QStringLiteral("paperplane.fill"), 10, QFont::Medium, this);
        m_resend->setColor(brandSuccess());
        m_resend->setFixedSize(18, 18);
        m_resend->setToolTip(QStringLiteral("Resend this write"));
        m_resend->setCursor(Qt::PointingHandCursor);
        connect(m_resend, &QAbstractButton::clicked, this, &ActivityRow::resendTapped);
        first->addWidget(m_resend);
    }
    column->addLayout(first);

    if (entry.data) {
        auto* second = new QHBoxLayout;
        second->setSpacing(6);
        m_bytes = makeValueLabel(systemFont(11, QFont::Normal, SystemFontDesign::monospaced), QColor(), this);
        m_bytes->setMinimumWidth(1);
        m_bytesCopy = new CopyButton(QString(), activityCopyToast(entry.kind), QStringLiteral("Copy hex value"), this);
        second->addWidget(m_bytes, 1);
        second->addWidget(m_bytesCopy);
        column->addLayout(second);
    }
    if (entry.message) {
        m_message = makeLabel(QString(), systemFont(11), brandMuted(), this);
        m_message->setWordWrap(true);
        column->addWidget(m_message);
    }
    row->addLayout(column, 1);
    showTexts(true);
}

bool ActivityRow::hasShapeOf(const ActivityEntry& entry) const {
    return entry.kind == m_entry.kind && entry.data.has_value() == m_entry.data.has_value() &&
           entry.message.has_value() == m_entry.message.has_value();
}

void ActivityRow::setEntry(const ActivityEntry& entry) {
    // Rows mostly go on showing the same characteristic: its name is not looked up and elided again.
    const bool otherCharacteristic = entry.characteristicUuid != m_entry.characteristicUuid;
    m_entry = entry;
    // A re-arming still on its way belongs to the entry shown before.
    m_life = std::make_shared<int>(0);
    m_armed = true;
    showTexts(otherCharacteristic);
}

void ActivityRow::showTexts(bool otherCharacteristic) {
    m_time->setText(activityClockText(m_entry.timestamp));
    if (otherCharacteristic) {
        m_name->setFullText(activityCharacteristicName(m_entry.characteristicUuid));
        m_uuidCopy->setCopiedText(m_entry.characteristicUuid);
    }
    if (m_bytes) {
        const QString hex = hexText(*m_entry.data);
        m_bytes->setText(hex);
        m_bytesCopy->setCopiedText(hex);
    }
    if (m_message) m_message->setText(*m_entry.message);
}

void ActivityRow::paintEvent(QPaintEvent* event) { fillWithSurface(*this, event); }

QString ActivityRow::timeText() const { return m_time->text(); }
QString ActivityRow::nameText() const { return m_name->fullText(); }
QString ActivityRow::bytesText() const { return m_bytes ? m_bytes->text() : QString(); }
QString ActivityRow::messageText() const { return m_message ? m_message->text() : QString(); }

void ActivityRow::resendTapped() {
    if (!m_armed) return;
    m_armed = false;
    if (m_onResend) m_onResend();
    std::weak_ptr<int> life = m_life;
    m_scheduler->schedule(rearmDelay, [this, life] {
        if (!life.expired()) m_armed = true;
    });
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
    pill->addWidget(m_count);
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
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(16, 10, 16, 10);
    m_listLayout->setSpacing(rowSpacing);
    // Stands in for the rows not built yet, so the scroll bar tells the length of the whole log.
    m_unbuilt = new QWidget(m_list);
    m_unbuilt->setFixedHeight(0);
    m_listLayout->addWidget(m_unbuilt);
    m_listLayout->addStretch();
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

int ActivityPanel::rowPitch() const {
    if (m_order.isEmpty()) return estimatedRowHeight + rowSpacing;
    int heights = 0;
    for (const ActivityRow* row : m_order) heights += row->sizeHint().height();
    return heights / int(m_order.size()) + rowSpacing;
}

int ActivityPanel::wantedRows() const {
    // What is in view and as much again below it, and never fewer than a short log holds.
    const int reach = m_scroll->verticalScrollBar()->value() + 2 * std::max(m_scroll->viewport()->height(), 200);
    const int rows = std::max(minimumBuiltRows, reach / rowPitch() + 1);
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
    // that only the new rows are drawn; the layout, run next, finds the others in place.
    const qsizetype freshAtTop = std::find(fresh.cbegin(), fresh.cend(), false) - fresh.cbegin();
    const bool freshBelow = std::find(fresh.cbegin() + freshAtTop, fresh.cend(), true) != fresh.cend();
    if (!freshBelow && freshAtTop > 0 && freshAtTop < order.size()) {
        const int width = order[freshAtTop]->width();
        int shift = 0;
        for (qsizetype i = 0; i < freshAtTop; ++i) {
            const ActivityRow* row = order[i];
            shift += (row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height()) + rowSpacing;
        }
        m_list->scroll(0, shift);
    }
    for (ActivityRow* gone : std::as_const(spare)) {
        m_listLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    // Only rows out of place move: the new ones to the top, the others stay where they are.
    for (int i = 0; i < order.size(); ++i) {
        QLayoutItem* at = m_listLayout->itemAt(i);
        if (at && at->widget() == order[i]) continue;
        m_listLayout->removeWidget(order[i]);
        m_listLayout->insertWidget(i, order[i]);
    }
    m_rows = std::move(next);
    m_order = std::move(order);
    const int unbuilt = int(m_entries.size()) - int(m_order.size());
    const int unbuiltHeight = unbuilt > 0 ? unbuilt * rowPitch() - rowSpacing : 0;
    if (m_unbuilt->height() != unbuiltHeight || m_unbuilt->minimumHeight() != unbuiltHeight)
        m_unbuilt->setFixedHeight(unbuiltHeight);
    m_unbuilt->setVisible(unbuilt > 0);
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
