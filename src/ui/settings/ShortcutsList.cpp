/*
 * Lays out the shortcut reference as one row per entry, with the action's label on the left and a
 * painted chip of its keys on the right. Entries go from the editor's key reference through
 * `fixedTable` to the constructor, which keeps the list and builds the child widgets once. The
 * chip measures and paints itself with the same font and paddings, so the two must change
 * together.
 */
#include "ui/settings/ShortcutsList.h"

#include "ui/editor/WorkflowKeyCommands.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace ostrel {

namespace {
constexpr qreal kChipPadH = 8;
constexpr qreal kChipPadV = 3;
QFont chipFont() { return systemFont(11, QFont::DemiBold, SystemFontDesign::monospaced); }
} // namespace

// Identifiers are made anew on each call, so rows from two calls can't be matched by `id`.
QList<ShortcutsList::Shortcut> ShortcutsList::fixedTable() {
    // The editor's own key table, so the reference never drifts from what the keys do.
    QList<Shortcut> table;
    for (const WorkflowKeyBinding& row : workflowShortcutReference())
        table.append({QUuid::createUuid(), row.printedKeys, row.settingsName});
    return table;
}

ShortcutsList::ShortcutsList(QList<Shortcut> shortcuts, QWidget* parent)
    : QWidget(parent), m_shortcuts(std::move(shortcuts)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(8);
    for (const Shortcut& s : m_shortcuts) {
        auto* row = new QWidget(this);
        // The row carries its entry's identifier as object name, so the widget can be found from
        // the `Shortcut`.
        row->setObjectName(s.id.toString(QUuid::WithoutBraces));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* action = new QLabel(s.action, row);
        action->setFont(systemFont(12));
        line->addWidget(action);
        line->addStretch(1);
        line->addWidget(new ShortcutKeysChip(s.keys, row));
        stack->addWidget(row);
    }
}

ShortcutKeysChip::ShortcutKeysChip(const QString& keys, QWidget* parent) : QWidget(parent), m_keys(keys) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(keys);
}

// Text size plus 8 on each side and 3 above and below, rounded up so a fraction can't clip: text
// 20.3 wide gives 36.3, so 37.
QSize ShortcutKeysChip::sizeHint() const {
    const QFontMetricsF fm(chipFont());
    return {qCeil(fm.horizontalAdvance(m_keys) + 2 * kChipPadH), qCeil(fm.height() + 2 * kChipPadV)};
}

void ShortcutKeysChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half of the 0.5 pen, which keeps the outline's outer edge inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const QPainterPath shape = roundedRectPath(box, 6);
    p.fillPath(shape, withOpacity(brandCyan(), 0.1));
    p.setPen(QPen(withOpacity(brandCyan(), 0.25), 0.5));
    p.drawPath(shape);
    p.setFont(chipFont());
    // The brand's cyan toned to read on its own wash, in the scheme in force (as it stands the
    // cyan is too light for the light scheme's card).
    p.setPen(textToneOnTint(brandCyan(), brandCyan(), 0.1, colorSchemeOf(palette())));
    p.drawText(QRectF(rect()), Qt::AlignCenter, m_keys);
}

} // namespace ostrel
