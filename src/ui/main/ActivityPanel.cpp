#include "ui/main/ActivityPanel.h"

#include "ui/kit/BrandPalette.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ActivityList.h"
#include "ui/main/ActivityListAccessible.h"
#include "ui/main/ScreenWidgets.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>

#include <algorithm>

namespace ostrel {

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
        if (row) {
            // The log changes an entry in place when a write fails: its row says so from then on.
            if (row->entry().failed != entry.failed || row->entry().message != entry.message) row->setEntry(entry);
            next.insert(entry.id, row);
        }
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
