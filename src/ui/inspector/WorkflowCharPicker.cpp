/*
 * Shows a device's characteristics, grouped by service and filtered by a search text, and reports
 * the one clicked. The device's entry in the shared catalog drives it: a change there runs
 * `refresh`, which keeps a copy in `m_shownEntry` and calls `relist`. `relist` alone decides which
 * state is shown and rebuilds the flat `m_rows`, which the list's callbacks, `choose` and
 * `paintRow` read by index. `setFilter` also ends in `relist`, without touching the catalog.
 * Loading is asked for when the picker is shown, when its entry is missing, and on a reload.
 */
#include "ui/inspector/WorkflowCharPicker.h"

#include "ble/GattNames.h"
#include "ui/inspector/WorkflowPickerParts.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ScreenWidgets.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

constexpr qreal kCharPadX = 8;
constexpr qreal kCharPadY = 6;

QFont charNameFont() { return systemFont(11, QFont::Medium); }
QFont uuidFont() { return systemFont(9, QFont::Normal, SystemFontDesign::monospaced); }
QFont sectionFont() {
    QFont font = systemFont(10, QFont::DemiBold);
    font.setCapitalization(QFont::AllUppercase);
    return font;
}

// Tall enough for the name, a gap of 1 and the UUID, or for a badge if that is taller, with
// padding above and below. If the text comes to 27.5 and the badge to 14, that is 27.5 + 12 =
// 39.5, rounded up to 40. Worked out once, as the fonts do not change.
int characteristicRowHeight() {
    static const int height = [] {
        const qreal text = QFontMetricsF(charNameFont()).height() + 1 + QFontMetricsF(uuidFont()).height();
        const qreal badge = PillBadge::sizeFor(QStringLiteral("R")).height();
        return int(std::ceil(std::max(text, badge) + 2 * kCharPadY));
    }();
    return height;
}

// The 8 above and 2 below are the insets `paintRow` takes off a heading's rectangle; change them
// together or the text is squeezed.
int sectionRowHeight() {
    static const int height = int(std::ceil(8 + QFontMetricsF(sectionFont()).height() + 2));
    return height;
}

} // namespace

QString WorkflowCharPicker::characteristicTitle(const QString& uuid) {
    return characteristicName(uuid).value_or(unknownCharacteristicName);
}

QString WorkflowCharPicker::serviceTitle(const QString& uuid) { return serviceName(uuid).value_or(unknownServiceName); }

QList<WorkflowCharPicker::Section> WorkflowCharPicker::sectionsOf(const QList<BLEServicePtr>& services,
                                                                  const QString& filter) {
    // Both sides are lowered, so " 2A3 " becomes "2a3" and finds the UUID "2A37". An empty filter
    // keeps all characteristics. The service's own name is not searched, and a service left
    // without characteristics gets no section.
    const QString q = filter.trimmed().toLower();
    QList<Section> sections;
    for (const BLEServicePtr& service : services) {
        Section section{service, {}};
        for (const BLECharacteristicPtr& c : service->characteristics()) {
            // The search runs over the name shown, so "unknown" finds every unnamed one.
            if (q.isEmpty() || characteristicTitle(c->uuid()).toLower().contains(q) || c->uuid().toLower().contains(q))
                section.characteristics.append(c);
        }
        if (!section.characteristics.isEmpty()) sections.append(std::move(section));
    }
    return sections;
}

QList<WorkflowCharPicker::Badge> WorkflowCharPicker::badgesOf(unsigned properties) {
    QList<Badge> badges;
    if (properties & BLEProperty::read) badges.append({QStringLiteral("R"), systemBlue()});
    // Both kinds of write share one badge, as do notify and indicate below, so a characteristic
    // has at most three. Read with indicate gives R and N.
    if (properties & (BLEProperty::writeWithoutResponse | BLEProperty::write))
        badges.append({QStringLiteral("W"), systemOrange()});
    if (properties & (BLEProperty::notify | BLEProperty::indicate)) badges.append({QStringLiteral("N"), systemPurple()});
    return badges;
}

WorkflowCharPicker::WorkflowCharPicker(std::optional<QString> mac, std::shared_ptr<WorkflowDeviceCatalog> catalog,
                                       QString selectedUuid, std::function<void(const BLECharacteristic&)> onSelect,
                                       QWidget* parent)
    : QWidget(parent), m_mac(std::move(mac)), m_catalog(std::move(catalog)), m_selectedUuid(std::move(selectedUuid)),
      m_onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("WorkflowCharPicker"));
    setFixedSize(pickerSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    std::function<void()> reloadAction;
    // Without an address the action stays empty, as there is nothing to reload.
    if (m_mac) reloadAction = [this] { reload(*m_mac); };
    m_header = new PickerHeader(QStringLiteral("Pick a Characteristic"), reloadAction, QStringLiteral("arrow.clockwise"),
                                this);
    // The last 8 characters of an address written with colons are its last three byte pairs.
    m_header->setTrailing(m_mac ? std::optional<QString>(m_mac->right(8)) : std::nullopt);
    column->addWidget(m_header);

    m_searchBlock = new QWidget(this);
    auto* searchColumn = new QVBoxLayout(m_searchBlock);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->setSpacing(0);
    m_search = new PickerSearchField(QStringLiteral("Search characteristic or UUID"), m_searchBlock);
    searchColumn->addWidget(m_search);
    searchColumn->addWidget(makeDivider(Qt::Horizontal, m_searchBlock));
    column->addWidget(m_searchBlock);

    auto* body = new QWidget(this);
    auto* stack = new QStackedLayout(body);
    m_emptyBlock = new QWidget(body);
    auto* emptyColumn = new QVBoxLayout(m_emptyBlock);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(10);
    m_empty = new PickerEmptyState(m_emptyBlock);
    emptyColumn->addWidget(m_empty, 1);
    auto* retry = new QPushButton(QStringLiteral("Retry"), m_emptyBlock);
    retry->setObjectName(QStringLiteral("picker.retry"));
    retry->setFont(systemFont(11));
    retry->setCursor(Qt::PointingHandCursor);
    m_retry = retry;
    emptyColumn->addWidget(retry, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(2); // with the spacing above: 12 below Retry
    stack->addWidget(m_emptyBlock);
    PickerRowList::Layout layout;
    // These callbacks look rows up in `m_rows` when called, so the list must be told to reload
    // whenever `m_rows` changes; `relist` does that as its last step.
    layout.count = [this] { return int(m_rows.size()); };
    layout.height = [this](int row) {
        return m_rows.at(row).characteristic ? characteristicRowHeight() : sectionRowHeight();
    };
    layout.clickable = [this](int row) { return m_rows.at(row).characteristic != nullptr; };
    layout.paint = [this](QPainter& p, const QRectF& r, int row, bool hovered) { paintRow(p, r, row, hovered); };
    // Names a row by its content, not its position, which shifts with the filter. A heading's key
    // ends in the slash, so "180D/" differs from "180D/2A37".
    layout.key = [this](int row) {
        const ListRow& shown = m_rows.at(row);
        return shown.service->uuid() + QLatin1Char('/') + (shown.characteristic ? shown.characteristic->uuid() : QString());
    };
    layout.text = [this](int row) {
        const ListRow& shown = m_rows.at(row);
        if (!shown.characteristic) return PickerRowList::Layout::RowText{serviceTitle(shown.service->uuid()), {}, false};
        const BLECharacteristic& c = *shown.characteristic;
        QStringList rest{c.uuid()};
        // The badge letters follow the UUID, giving a text such as "2A37, R, N".
        for (const Badge& badge : badgesOf(c.properties())) rest << badge.text;
        return PickerRowList::Layout::RowText{characteristicTitle(c.uuid()), rest.join(QStringLiteral(", ")), isSelected(c)};
    };
    m_list = new PickerRowList(std::move(layout), body);
    m_list->setObjectName(QStringLiteral("picker.list"));
    m_list->setAccessibleName(QStringLiteral("Characteristics"));
    stack->addWidget(m_list);
    column->addWidget(body, 1);

    connect(retry, &QAbstractButton::clicked, this, [this] {
        if (m_mac) reload(*m_mac);
    });
    connect(m_search, &PickerSearchField::textChanged, this, &WorkflowCharPicker::setFilter);
    connect(m_list, &PickerRowList::rowClicked, this, &WorkflowCharPicker::choose);
    m_list->followKeysOf(m_search->edit());
    if (m_catalog) {
        m_entries = new RxObservedValue<QMap<QString, WorkflowDeviceCatalog::Entry>>(m_catalog->entries, this);
        connect(m_entries, &RxObservedValueBase::changed, this, &WorkflowCharPicker::refresh);
    }
    // Has to come last: it fills the widgets made above, and it gives the picker its first content
    // even without a catalog.
    refresh();
}

void WorkflowCharPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A cached or running fetch makes this return at once.
    if (m_mac && m_catalog) m_catalog->load(*m_mac);
}

void WorkflowCharPicker::reload(const QString& mac) {
    if (!m_catalog) return;
    // Removed first, because `load` returns at once while an entry is cached. The removal may
    // already lead `refresh` to start the load; the call below then finds it running.
    m_catalog->removeEntry(mac);
    m_catalog->load(mac);
}

void WorkflowCharPicker::setFilter(const QString& filter) {
    // When the filter is set from code, the field's change signal runs this method again, which
    // stores the filter and relists, and the outer call then finds nothing left to do. A keystroke
    // arrives with the texts already equal and skips this step.
    if (m_search->edit()->text() != filter) m_search->edit()->setText(filter); // comes back here
    if (filter == m_filter) return;
    m_filter = filter;
    relist();
}

void WorkflowCharPicker::refresh() {
    std::optional<WorkflowDeviceCatalog::Entry> entry;
    if (m_mac && m_catalog) entry = m_catalog->entry(*m_mac);
    // Changes of other addresses' entries leave this picker as it is.
    if (m_shownEntry && *m_shownEntry == entry) return;
    // `m_shownEntry` is an optional within an optional: the outer one is empty until the first
    // refresh, the inner one when the catalog has no entry. This lets the first call through even
    // with no entry, while later calls with nothing new stop above.
    m_shownEntry = entry;
    relist();
    // Comes after the entry is stored, so a change announced during the load is compared with the
    // state now shown.
    if (m_mac && m_catalog && !entry) m_catalog->load(*m_mac);
}

void WorkflowCharPicker::relist() {
    const std::optional<WorkflowDeviceCatalog::Entry> entry = m_shownEntry.value_or(std::nullopt);
    m_sections.clear();
    m_rows.clear();
    bool anyCharacteristic = false;
    // The order of the checks decides which state wins: a missing address comes first, and loading
    // comes before an error. The last branch reads `services` unchecked, so an entry that is
    // neither loading nor failed must carry them.
    if (!m_mac) {
        m_content = Content::noDevice;
    } else if (!entry || entry->loading) {
        m_content = Content::loading;
    } else if (entry->error) {
        m_content = Content::failed;
    } else {
        const QList<BLEServicePtr>& services = *entry->services;
        // Asked of the unfiltered services, to tell a device without characteristics from a filter
        // that matches none.
        anyCharacteristic = std::any_of(services.begin(), services.end(),
                                        [](const BLEServicePtr& s) { return !s->characteristics().isEmpty(); });
        if (!anyCharacteristic) {
            m_content = Content::noCharacteristics;
        } else {
            m_sections = sectionsOf(services, m_filter);
            m_content = m_sections.isEmpty() ? Content::noMatch : Content::list;
            // Each section becomes a heading row, marked by a null characteristic, followed by its
            // characteristics. Sections of 2 and 1 give five rows, with headings at 0 and 3.
            for (const Section& section : std::as_const(m_sections)) {
                m_rows.append({section.service, nullptr});
                for (const BLECharacteristicPtr& c : section.characteristics) m_rows.append({section.service, c});
            }
        }
    }

    // The field stays for an empty match, or the user could not change the filter that caused it.
    // While it is hidden `m_filter` is kept, so it applies again after a reload.
    m_searchBlock->setVisible(m_content == Content::noMatch || m_content == Content::list);
    m_retry->setVisible(m_content == Content::failed);
    switch (m_content) {
    case Content::noDevice:
        m_empty->show(QStringLiteral("antenna.radiowaves.left.and.right.slash"),
                      QStringLiteral("Wire this node to a Connect node so its device's characteristics can load."), false);
        break;
    case Content::loading: m_empty->show(QString(), QStringLiteral("Loading services\u2026"), true); break;
    case Content::failed: m_empty->show(QStringLiteral("exclamationmark.triangle"), *entry->error, false); break;
    case Content::noCharacteristics:
        m_empty->show(QStringLiteral("questionmark.app.dashed"), QStringLiteral("This device exposes no characteristics."),
                      false);
        break;
    case Content::noMatch:
        m_empty->show(QStringLiteral("questionmark.app.dashed"),
                      QStringLiteral("No characteristics match \u201C") + m_filter + QStringLiteral("\u201D"), false);
        break;
    case Content::list: break;
    }
    // The cast relies on the list's parent being the body widget that the constructor gave a
    // QStackedLayout.
    auto* stack = static_cast<QStackedLayout*>(m_list->parentWidget()->layout());
    stack->setCurrentWidget(m_content == Content::list ? static_cast<QWidget*>(m_list) : m_emptyBlock);
    m_list->reload();
}

void WorkflowCharPicker::choose(int row) {
    if (row < 0 || row >= m_rows.size() || !m_rows.at(row).characteristic) return;
    // A copy, not a reference into `m_rows`, since the callback may lead to a relist that clears
    // the rows while it still uses the characteristic.
    const BLECharacteristicPtr characteristic = m_rows.at(row).characteristic;
    if (m_onSelect) m_onSelect(*characteristic);
}

void WorkflowCharPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), brandCard().resolve(palette()));
}

void WorkflowCharPicker::paintRow(QPainter& p, const QRectF& r, int row, bool hovered) const {
    const ListRow& item = m_rows.at(row);
    // Secondary texts in the tone that reads on the card and on a row's wash.
    const ColorScheme scheme = colorSchemeOf(palette());
    // Worked out against the stronger wash, the 0.12 of a selected row; hovering uses 0.07.
    const QColor muted = textToneOnTint(textTone(brandMuted(), scheme), brandCyan(), 0.12, scheme);
    if (!item.characteristic) {
        p.setFont(sectionFont());
        p.setPen(muted);
        const QRectF text = r.adjusted(10 - 0, 8, -10, -2);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(sectionFont()).elidedText(serviceTitle(item.service->uuid()), Qt::ElideRight, text.width()));
        return;
    }
    const BLECharacteristic& c = *item.characteristic;
    const bool selected = isSelected(c);
    if (selected || hovered) p.fillPath(roundedRectPath(r, 8), withOpacity(brandCyan(), selected ? 0.12 : 0.07));

    // `right` moves leftwards as the check mark and the badges are placed, and what remains goes
    // to the texts.
    qreal right = r.right() - kCharPadX;
    bool trailing = false;
    if (selected) {
        const qreal side = SymbolImage::sideFor(11);
        QRectF check(right - side, r.center().y() - side / 2, side, side);
        SymbolImage::paint(p, check, QStringLiteral("checkmark.circle.fill"), brandCyan());
        right = check.left() - 8;
        trailing = true;
    }
    const QList<Badge> badges = badgesOf(c.properties());
    if (!badges.isEmpty()) {
        // Placed from the last to the first, so they read R, W, N from left to right. The gap is 3
        // between badges and 8 before the first.
        for (qsizetype i = badges.size() - 1; i >= 0; --i) {
            const QSize size = PillBadge::sizeFor(badges[i].text);
            QRectF pill(right - size.width(), r.center().y() - size.height() / 2.0, size.width(), size.height());
            PillBadge::paint(p, pill, badges[i].text, badges[i].color);
            right = pill.left() - (i > 0 ? 3 : 8);
        }
        trailing = true;
    }
    // Texts stop 22 pixels short of what lies to their right: 8 were already taken off, either
    // after the last piece or as row padding, and 14 more go here.
    right = (trailing ? right : r.right() - kCharPadX) - 6 - 8;

    const qreal left = r.left() + kCharPadX;
    const qreal width = std::max<qreal>(0, right - left);
    const QFontMetricsF nameMetrics(charNameFont());
    const QFontMetricsF uuidMetrics(uuidFont());
    // Centres the same stack of name, gap of 1 and UUID that `characteristicRowHeight` measures.
    const qreal top = r.center().y() - (nameMetrics.height() + 1 + uuidMetrics.height()) / 2;
    p.setFont(charNameFont());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(characteristicTitle(c.uuid()), Qt::ElideRight, width));
    p.setFont(uuidFont());
    p.setPen(muted);
    // Shortened in the middle, so that both the start and the end of a long UUID stay visible.
    p.drawText(QRectF(left, top + nameMetrics.height() + 1, width, uuidMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               uuidMetrics.elidedText(c.uuid(), Qt::ElideMiddle, width));
}

} // namespace ostrel
