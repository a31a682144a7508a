/*
 * Lets the user settle approve, skip or delete for each item and reports the result to the host
 * through callbacks. The choices live in m_choices, keyed by node id: the items seed it, the
 * controls change it through setChoice, the row fills are painted from it, and accept turns it
 * into the answer. Neither accept nor reject calls the QDialog version, so the dialog stays open
 * until the host closes it. Separately, fitList keeps the list as tall as its rows up to a cap and
 * the window as tall as its layout, and runs again on each resize.
 */
#include "ui/editor/permissions/WorkflowPermissionSheet.h"

#include "ui/editor/permissions/GatedNodeSummary.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/SheetButtons.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ScreenWidgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// The values are the enum's integers, which the selection handler casts back to a Choice.
std::vector<BrandSegmentedControl::Option> reviewChoiceOptions() {
    using C = WorkflowPermissionChoice;
    return {{int(C::approve), QStringLiteral("Approve")},
            {int(C::skip), QStringLiteral("Skip")},
            {int(C::delete_), QStringLiteral("Delete")}};
}

// Plain text is forced because the count line contains the workflow's file name; with Qt's
// automatic detection, a name that looks like markup would be rendered as rich text.
QLabel* wrappedGreyLabel(const QString& text, qreal size, QWidget* parent) {
    QLabel* label = makeLabel(text, systemFont(size), brandMuted(), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The choices are seeded before any row is made, because the row controls read their starting
// value from m_choices. The items parameter is moved from, so everything below works on m_items.
WorkflowPermissionSheet::WorkflowPermissionSheet(QList<Item> items, std::optional<QString> fileName,
                                                 std::function<void()> onCancel, ApplyCallback onApply,
                                                 QWidget* parent)
    : QDialog(parent), m_items(std::move(items)), m_onCancel(std::move(onCancel)), m_onApply(std::move(onApply)) {
    setObjectName(QStringLiteral("permissionSheet"));
    setWindowTitle(title);
    setMinimumWidth(sheetMinimumWidth);
    for (const Item& item : std::as_const(m_items)) {
        // Two items of one id keep one choice, the first one's.
        if (!m_choices.contains(item.node.id)) m_choices.insert(item.node.id, item.initial);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    auto* icon = new SymbolView(QStringLiteral("exclamationmark.shield.fill"), 22, QFont::Normal, systemOrange(), this);
    icon->setObjectName(QStringLiteral("permissionSheet.icon"));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    QLabel* titleLabel = makeLabel(title, systemFont(14, QFont::DemiBold), QColor(), this);
    titleLabel->setObjectName(QStringLiteral("permissionSheet.title"));
    titles->addWidget(titleLabel);
    m_count = wrappedGreyLabel(WorkflowPermissionReview::countLine(fileName, m_items.size()), 12, this);
    m_count->setObjectName(QStringLiteral("permissionSheet.count"));
    titles->addWidget(m_count);
    header->addLayout(titles, 1);
    column->addLayout(header);

    QLabel* explain = wrappedGreyLabel(explanation, 12, this);
    explain->setObjectName(QStringLiteral("permissionSheet.explanation"));
    column->addWidget(explain);

    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("permissionSheet.list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->viewport()->setAutoFillBackground(false);
    m_listContent = new QWidget(m_list);
    m_listContent->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(m_listContent);
    rows->setContentsMargins(0, 2, 0, 2);
    rows->setSpacing(10);
    for (int i = 0; i < m_items.size(); ++i) {
        const QUuid id = m_items[i].node.id;
        auto* row = new ShapeBackground(m_listContent);
        row->setObjectName(QStringLiteral("permissionSheet.row"));
        // The fill is worked out from m_choices when asked for, not stored in the row, so a
        // changed choice needs no more than a repaint. Index 1 is the wash of a row marked for
        // deletion, index 0 that of the other two choices.
        row->setShape(6, [this, id](const QWidget&) {
            const auto& [wash, opacity] = reviewRowWashes().at(m_choices.value(id, Choice::approve) == Choice::delete_ ? 1 : 0);
            return withOpacity(wash, opacity);
        });
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(10);
        line->addWidget(new GatedNodeSummary(m_items[i].node, row), 1, Qt::AlignTop);
        // Starts from m_choices and not from the item's own initial value. If two items share an
        // id, the first on skip and the second on approve, both rows show Skip, which is also the
        // choice the answer uses.
        auto* control = new BrandSegmentedControl(reviewChoiceOptions(), int(m_choices.value(id, Choice::approve)),
                                                  BrandButtonSize::small, row);
        control->setFixedWidth(choiceWidth);
        control->setUnderlays(reviewRowWashes());
        connect(control, &BrandSegmentedControl::selectionChanged, this,
                [this, id](const QVariant& value) { setChoice(id, Choice(value.toInt())); });
        line->addWidget(control, 0, Qt::AlignTop);
        rows->addWidget(row);
        // m_rows and m_controls run parallel to m_items; setChoice relies on the same index
        // meaning the same node in all three.
        m_rows.append(row);
        m_controls.append(control);
    }
    rows->addStretch(1);
    m_list->setWidget(m_listContent);
    column->addWidget(m_list, 1);

    auto* footer = new QHBoxLayout();
    footer->setSpacing(8);
    m_footer = makeLabel(WorkflowPermissionReview::footerNote(fileName), systemFont(10), brandMuted(), this);
    m_footer->setObjectName(QStringLiteral("permissionSheet.footer"));
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setWordWrap(true);
    footer->addWidget(m_footer, 1);
    m_dontRun = new QPushButton(QStringLiteral("Don't Run"), this);
    m_dontRun->setObjectName(QStringLiteral("permissionSheet.dontRun"));
    // Push buttons in a dialog are auto-default, so with the focus here Return would press this
    // one. Turning that off leaves Return with Apply, the default button.
    m_dontRun->setAutoDefault(false);
    footer->addWidget(m_dontRun);
    m_apply = prominentSheetButton(QStringLiteral("Apply"), this);
    m_apply->setObjectName(QStringLiteral("permissionSheet.apply"));
    footer->addWidget(m_apply);
    column->addLayout(footer);

    connect(m_dontRun, &QPushButton::clicked, this, &WorkflowPermissionSheet::reject);
    connect(m_apply, &QPushButton::clicked, this, &WorkflowPermissionSheet::accept);
    m_apply->setDefault(true);
    // The rows' heights depend on the width the list is finally given, known only once laid out.
    m_list->viewport()->installEventFilter(this);
    // The sheet is not visible yet, so this sets just the list's height, from a provisional width.
    // The resizes that come with layout and showing correct it.
    fitList();
}

// An id that is not among the items is ignored, so the keys of m_choices stay exactly the items'
// ids. The loop does not stop at the first match, because items sharing an id share the choice and
// all their rows must follow. The control is set only if it differs, as the call may have come
// from that control.
void WorkflowPermissionSheet::setChoice(const QUuid& nodeId, Choice choice) {
    if (!m_choices.contains(nodeId)) return;
    m_choices.insert(nodeId, choice);
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i].node.id != nodeId) continue;
        if (m_controls[i]->selection().toInt() != int(choice)) m_controls[i]->setSelection(int(choice));
        m_rows[i]->update();
    }
}

// An index out of range, negative ones included, gives a null row and so an invalid colour.
QColor WorkflowPermissionSheet::rowFill(int index) const {
    auto* row = qobject_cast<ShapeBackground*>(m_rows.value(index));
    return row ? row->fillColor() : QColor();
}

// Escape and the title bar's close arrive here through QDialog, which ignores the close event if
// the dialog is still visible afterwards. An empty callback means nothing happens and the sheet
// stays.
void WorkflowPermissionSheet::reject() {
    if (m_onCancel) m_onCancel();
}

// The callback gets references into this local answer, so a host that needs the decisions or the
// deleted set after the call must copy them.
void WorkflowPermissionSheet::accept() {
    const WorkflowPermissionReview::Answer answer = WorkflowPermissionReview::answer(m_items, m_choices);
    if (m_onApply) m_onApply(answer.decisions, answer.deleted);
}

void WorkflowPermissionSheet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    fitList();
}

// Catches width changes of the list that leave the sheet's own size alone, such as a vertical
// scroll bar appearing and narrowing the viewport. The event is still passed on to the base class.
bool WorkflowPermissionSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() && event->type() == QEvent::Resize) fitList();
    return QDialog::eventFilter(watched, event);
}

// Wrapped texts make the height depend on the width, so both heights are asked for at the current
// width. Rows needing 190 give a list of 190, rows needing 420 give 280 and scroll. Setting a
// height can trigger another resize and bring control back here; skipping sizes that already match
// is what lets this settle.
void WorkflowPermissionSheet::fitList() {
    // As tall as its rows at the list's width, up to the cap; beyond it the rows scroll.
    QLayout* layout = m_listContent->layout();
    // Brings pending layout changes up to date first, so the height is not computed from stale
    // sizes.
    layout->activate();
    const int width = m_list->viewport()->width();
    const int wanted = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                   : m_listContent->sizeHint().height();
    const int height = std::min(wanted, listMaximumHeight);
    if (m_list->minimumHeight() != height || m_list->maximumHeight() != height) m_list->setFixedHeight(height);
    // A window grows with its layout but never shrinks by itself: a list that came out shorter
    // would leave a blank band above the footer.
    if (!isVisible()) return;
    QLayout* column = this->layout();
    column->activate();
    const int fit = column->hasHeightForWidth() ? column->totalHeightForWidth(this->width())
                                                : column->totalSizeHint().height();
    // Just the height is corrected and the width is kept. As this also runs on the user's own
    // resizing, a dragged height returns to the fitted one.
    if (fit > 0 && fit != this->height()) resize(this->width(), fit);
}

} // namespace ostrel
