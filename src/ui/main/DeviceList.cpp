#include "ui/main/DeviceList.h"

#include "ui/main/DeviceRow.h"

#include <QPointer>
#include <QScrollBar>

namespace ostrel {

DeviceList::DeviceList(QWidget* parent) : QScrollArea(parent), m_content(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    m_content->setAutoFillBackground(false);
    setWidget(m_content);
    m_content->setAutoFillBackground(false); // setWidget turned it on
    viewport()->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });
}

DeviceList::~DeviceList() {
    for (auto& shown : m_rows) shown.watch.dispose();
}

void DeviceList::setEntries(std::vector<Entry> entries) {
    m_entries = std::move(entries);
    const int n = int(m_entries.size());
    const int height = n == 0 ? 0 : 2 * verticalPadding + n * DeviceRow::rowHeight + (n - 1) * spacing;
    m_content->resize(viewport()->width(), height);
    placeRows();
}

QStringList DeviceList::macs() const {
    QStringList list;
    list.reserve(int(m_entries.size()));
    for (const Entry& e : m_entries) list.append(e.device->mac());
    return list;
}

DeviceRow* DeviceList::rowFor(const QString& mac) const {
    auto it = m_rows.constFind(mac);
    return it == m_rows.cend() ? nullptr : it->row;
}

void DeviceList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    m_content->resize(viewport()->width(), m_content->height());
    placeRows();
}

DeviceRow* DeviceList::takeRow() {
    if (!m_spare.empty()) {
        DeviceRow* row = m_spare.back();
        m_spare.pop_back();
        return row;
    }
    auto* row = new DeviceRow(m_content);
    return row;
}

void DeviceList::placeRows() {
    const int stride = DeviceRow::rowHeight + spacing;
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    const int n = int(m_entries.size());
    // One row of slack either side keeps rows ready as scrolling starts.
    const int first = qBound(0, (top - verticalPadding) / stride - 1, n);
    const int last = qBound(0, (bottom - verticalPadding) / stride + 2, n);

    QHash<QString, Shown> next;
    next.reserve(last - first);
    for (int i = first; i < last; ++i) {
        const Entry& entry = m_entries[std::size_t(i)];
        const QString mac = entry.device->mac();
        auto it = m_rows.find(mac);
        Shown shown{nullptr, rx::Disposable()};
        if (it != m_rows.end() && it->row->device() == entry.device) {
            shown = *it;
            m_rows.erase(it);
        } else {
            if (it != m_rows.end()) {
                it->watch.dispose();
                m_spare.push_back(it->row);
                m_rows.erase(it);
            }
            shown.row = takeRow();
            QPointer<DeviceRow> row(shown.row);
            // Samples appended outside the scanner (the signal poller) reach the row directly.
            shown.watch = entry.device->changes().subscribe([row](const rx::Unit&) {
                if (row) row->refresh();
            });
        }
        DeviceRow* row = shown.row;
        row->setOnClick([this, mac] {
            if (m_onClick) m_onClick(mac);
        });
        row->setOnToggleFavorite([this, mac] {
            if (m_onToggle) m_onToggle(mac);
        });
        row->setContent(entry.device, entry.session, entry.isSelected, entry.isFavorite);
        row->setGeometry(horizontalPadding, verticalPadding + i * stride, m_content->width() - 2 * horizontalPadding,
                         DeviceRow::rowHeight);
        row->show();
        next.insert(mac, shown);
    }
    for (auto& shown : m_rows) {
        shown.watch.dispose();
        shown.row->hide();
        shown.row->setContent(nullptr, std::nullopt, false, false);
        m_spare.push_back(shown.row);
    }
    m_rows = std::move(next);
}

} // namespace ostrel
