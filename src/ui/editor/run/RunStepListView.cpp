#include "ui/editor/run/RunStepListView.h"

#include "ui/canvas/CanvasPainting.h"
#include "ui/editor/run/RunMonitorPainting.h"
#include "ui/editor/run/RunMonitorTexts.h"
#include "ui/editor/run/RunStepBlocks.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/MiddleElidedLabel.h"
#include "ui/kit/SymbolImage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVariantAnimation>

#include <array>
#include <cmath>

namespace ostrel {

namespace {

// The list's scroll bar. A run appends rows on every frame, and each append sets the bar's range
// and value, which repaints a bar on every change; but once a list is long, appending moves its
// slider by less than a pixel. This bar repaints only when what it draws has changed from what it
// last drew: the places of its parts, and whether it stands at either end.
class SteadyScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange) override {
        // Looked at once the change is complete: an append sets the range, then the value, and
        // the bar between the two stands off the end it is back at after.
        if (m_checkPending) return;
        m_checkPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_checkPending = false;
                if (look() != m_painted) update();
            },
            Qt::QueuedConnection);
    }
    void paintEvent(QPaintEvent* event) override {
        m_painted = look();
        QScrollBar::paintEvent(event);
    }

private:
    struct Look {
        std::array<QRect, 6> parts;
        bool empty = false, atMinimum = false, atMaximum = false;
        int state = 0, active = 0;
        friend bool operator==(const Look&, const Look&) = default;
    };
    Look look() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        Look l;
        const QStyle::SubControl parts[] = {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine,
                                            QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage,
                                            QStyle::SC_ScrollBarSlider,  QStyle::SC_ScrollBarGroove};
        for (std::size_t i = 0; i < l.parts.size(); ++i)
            l.parts[i] = style()->subControlRect(QStyle::CC_ScrollBar, &option, parts[i], this);
        l.empty = option.minimum == option.maximum;
        l.atMinimum = option.sliderValue == option.minimum;
        l.atMaximum = option.sliderValue == option.maximum;
        l.state = int(option.state);
        l.active = int(option.activeSubControls);
        return l;
    }

    std::optional<Look> m_painted;
    bool m_checkPending = false;
};


using Item = RunStepRowItem;
using Kind = RunStepRowItem::Kind;

constexpr int listPadH = 14, firstRowTop = 8, contentBottom = 8, lineGap = 2, blockGap = 4;
constexpr int timelineWidth = 16, timelineGap = 10;
constexpr int contentLeft = listPadH + timelineWidth + timelineGap;
constexpr int waitingPad = 30;

QString resultLine(const QString& text) { return QStringLiteral("← ") + text; }

// Fonts and their metrics, made once: a row's height is computed for every entry added.
struct ListFonts {
    QFont label = systemFont(11, QFont::DemiBold);
    QFont badge = systemFont(9, QFont::Normal, SystemFontDesign::monospaced);
    QFont duration = badge;
    QFont mono = systemFont(10, QFont::Normal, SystemFontDesign::monospaced);
    QFont error = systemFont(10);
    QFont toggle = systemFont(10, QFont::Medium);
    QFont waiting = systemFont(11);
    QFontMetricsF labelFm{label}, badgeFm{badge}, monoFm{mono}, errorFm{error}, toggleFm{toggle};

    // Taken once: asking the metrics locks the font's engine each time.
    qreal headerHeight = std::ceil(std::max(labelFm.height(), badgeFm.height() + 2));
    qreal toggleHeight = std::ceil(std::max(toggleFm.height(), 10.0));
    qreal monoLineHeight = std::ceil(monoFm.height());
    qreal monoLineSpacing = monoFm.lineSpacing();
    qreal errorLineSpacing = errorFm.lineSpacing();

    // Whether a result line ("← " and the result) fits `width` in the mono font. A loop logs
    // thousands of short results a second, mostly plain ASCII: their width is summed from the
    // advances of the font's ASCII characters, taken once, and only a sum within a pixel of the
    // limit, or a text with other characters, is measured as drawing measures it.
    bool resultFits(const QString& result, qreal width) const {
        constexpr qreal margin = 1;
        qreal sum = resultPrefixAdvance;
        for (const QChar c : result) {
            const char16_t u = c.unicode();
            if (u < firstAscii || u > lastAscii) return monoFm.horizontalAdvance(resultLine(result)) <= width;
            sum += monoAdvances[u - firstAscii];
            if (sum > width + margin) return false;
        }
        if (sum < width - margin) return true;
        return monoFm.horizontalAdvance(resultLine(result)) <= width;
    }

    static constexpr char16_t firstAscii = 0x20, lastAscii = 0x7e;
    qreal resultPrefixAdvance = monoFm.horizontalAdvance(resultLine(QString()));
    std::array<qreal, lastAscii - firstAscii + 1> monoAdvances = [this] {
        std::array<qreal, lastAscii - firstAscii + 1> advances{};
        for (char16_t c = firstAscii; c <= lastAscii; ++c) advances[c - firstAscii] = monoFm.horizontalAdvance(QChar(c));
        return advances;
    }();
};

const ListFonts& listFonts() {
    static const ListFonts fonts;
    return fonts;
}

} // namespace

// What a row's header measures, kept: a run repaints the rows in view on every frame, and
// measuring their texts anew (the badge's and the duration's widths, the label elided to the room
// left beside them and its width) took a third of painting them. The fonts are the list's own,
// made once, so a text's width, and a label's elision in a given room, are the same every time.
// Texts repeat (node labels, durations, iteration badges); once the kept ones grow past `limit`
// they are dropped and measured again as they come.
class RunStepHeaderMeasures {
public:
    struct Label {
        QString shown;
        qreal width = 0;
    };

    qreal badgeWidth(const QString& text) {
        if (m_badgeWidths.size() >= limit) m_badgeWidths.clear();
        auto it = m_badgeWidths.constFind(text);
        if (it == m_badgeWidths.constEnd()) it = m_badgeWidths.insert(text, listFonts().badgeFm.horizontalAdvance(text));
        return it.value();
    }
    // Valid until the next call.
    const Label& label(const QString& text, qreal room) {
        if (m_labels.size() >= limit) m_labels.clear();
        const std::pair<QString, qreal> key(text, room);
        auto it = m_labels.constFind(key);
        if (it == m_labels.constEnd()) {
            const QFontMetricsF& fm = listFonts().labelFm;
            Label fit;
            fit.shown = fm.elidedText(text, Qt::ElideRight, room);
            fit.width = fm.horizontalAdvance(fit.shown);
            it = m_labels.insert(key, fit);
        }
        return it.value();
    }

private:
    static constexpr qsizetype limit = 1024;
    QHash<QString, qreal> m_badgeWidths;
    QHash<std::pair<QString, qreal>, Label> m_labels;
};

namespace {

QString errorLine(const QString& message) { return QStringLiteral("⚠ ") + message; }

QString durationOf(const WorkflowRunLog::EntryView& e) {
    const std::optional<QDateTime> finished = e.finishedAt();
    if (!finished) return QStringLiteral("…");
    return durationText(double(e.startedAt().msecsTo(*finished)));
}

QString toggleTitle(RunStepBlock block, bool open) {
    if (open) return block == RunStepBlock::result ? QStringLiteral("Hide") : QStringLiteral("Hide details");
    switch (block) {
    case RunStepBlock::result: return QStringLiteral("Show full");
    case RunStepBlock::http: return QStringLiteral("Show request / response");
    case RunStepBlock::discovery: return QStringLiteral("Show services");
    }
    return {};
}

std::optional<RunStepBlock> blockOfToggle(Kind kind) {
    switch (kind) {
    case Kind::resultToggle: return RunStepBlock::result;
    case Kind::httpToggle: return RunStepBlock::http;
    case Kind::discoveryToggle: return RunStepBlock::discovery;
    default: return std::nullopt;
    }
}

} // namespace

void RunStepListView::prepareFonts() {
    const ListFonts& fonts = listFonts();
    for (const QFont* font : {&fonts.label, &fonts.badge, &fonts.mono, &fonts.error, &fonts.toggle, &fonts.waiting})
        prepareFont(*font);
}

const RunStepRowItem* RunStepRowLayout::find(RunStepRowItem::Kind kind) const {
    for (const RunStepRowItem& item : items)
        if (item.kind == kind) return &item;
    return nullptr;
}

namespace {

// What a screen reader hears of one row: the step's label (and its pass of a loop), how long it
// took or that it still runs, and its error as the row shows it.
QString runStepRowName(const WorkflowRunLog::EntryView& e) {
    QStringList parts{e.label()};
    if (e.iteration() > 0) parts << QStringLiteral("iteration %1").arg(e.iteration());
    if (!e.isClosed() || !e.finishedAt()) {
        parts << QStringLiteral("running");
    } else {
        parts << durationText(double(e.startedAt().msecsTo(*e.finishedAt())));
        if (e.outcome().is(WorkflowRunStep::Outcome::Case::error)) parts << errorLine(e.outcome().message());
    }
    return parts.join(QStringLiteral(", "));
}

// One row of the step list: a list item named as above, whose action is the click that selects
// its step's node.
class RunStepRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RunStepRowAccessible(RunStepListView* list, int row) : m_list(list), m_row(row) {}

    bool isValid() const override { return m_list && m_list->model() && m_row < m_list->model()->rowCount(); }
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
        state.selectable = true;
        state.invisible = !m_list->viewport()->rect().intersects(m_list->rowRect(m_row));
        state.offscreen = state.invisible;
        return state;
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = m_list->rowRect(m_row);
        return QRect(m_list->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        return runStepRowName(m_list->model()->log().entryAt(m_row));
    }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return isValid() ? QStringList{pressAction()} : QStringList(); }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) m_list->activateRow(m_row);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<RunStepListView> m_list;
    int m_row;
};

// The list: its rows are its children, one interface kept per row for as long as the list.
class RunStepListAccessible : public QAccessibleWidget {
public:
    explicit RunStepListAccessible(RunStepListView* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~RunStepListAccessible() override {
        for (const QAccessible::Id id : std::as_const(m_rows)) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return list()->model() ? list()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        if (!m_rows.contains(index))
            m_rows.insert(index, QAccessible::registerAccessibleInterface(new RunStepRowAccessible(list(), index)));
        return QAccessible::accessibleInterface(m_rows.value(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int row = list()->rowAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return row >= 0 ? child(row) : nullptr;
    }

private:
    RunStepListView* list() const { return static_cast<RunStepListView*>(widget()); }
    mutable QHash<int, QAccessible::Id> m_rows;
};

QAccessibleInterface* runStepListAccessible(const QString&, QObject* object) {
    if (auto* list = qobject_cast<RunStepListView*>(object)) return new RunStepListAccessible(list);
    return nullptr;
}

} // namespace

RunStepListView::RunStepListView(QWidget* parent)
    : QAbstractScrollArea(parent), m_headerMeasures(std::make_unique<RunStepHeaderMeasures>()) {
    static const bool accessible = (QAccessible::installFactory(runStepListAccessible), true);
    (void)accessible;
    setAccessibleName(QStringLiteral("Steps"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
    verticalScrollBar()->setSingleStep(20);
}

RunStepListView::~RunStepListView() = default;

void RunStepListView::setModel(RunStepListModel* model) {
    if (m_model) disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        connect(m_model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { rowsInserted(first, last); });
        connect(m_model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& a, const QModelIndex& b) { rowsChanged(a.row(), b.row()); });
        connect(m_model, &QAbstractItemModel::modelReset, this, &RunStepListView::modelReset);
    }
    modelReset();
}

void RunStepListView::setEmptyText(const QString& text) {
    if (text == m_emptyText) return;
    m_emptyText = text;
    if (!m_model || m_model->rowCount() == 0) viewport()->update();
}

const QSet<QUuid>& RunStepListView::expanded(RunStepBlock block) const {
    switch (block) {
    case RunStepBlock::result: return m_expandedResults;
    case RunStepBlock::http: return m_expandedHttp;
    case RunStepBlock::discovery: return m_expandedDiscovery;
    }
    return m_expandedResults;
}

int RunStepListView::contentWidth() const { return std::max(60, viewport()->width() - contentLeft - listPadH); }

int RunStepListView::blockHeight(const QUuid& id, RunStepBlock block) const {
    const auto it = m_blocks.constFind(id);
    if (it == m_blocks.cend()) return 0;
    const QPointer<QWidget>& w =
        block == RunStepBlock::result ? it->result : block == RunStepBlock::http ? it->http : it->discovery;
    if (!w) return 0;
    // A block of one-line texts has no height for width of its own: its natural height then.
    const int forWidth = w->heightForWidth(contentWidth());
    return forWidth >= 0 ? forWidth : w->sizeHint().height();
}

RunStepRowLayout RunStepListView::rowLayout(int row) const { return layoutRow(row, true); }

RunStepRowLayout RunStepListView::layoutRow(int row, bool withItems) const {
    RunStepRowLayout layout;
    if (!m_model || row < 0 || row >= m_model->rowCount()) return layout;
    const ListFonts& f = listFonts();
    const WorkflowRunLog::EntryView e = m_model->entry(row);
    const bool first = row == 0, last = row == m_model->rowCount() - 1;
    const qreal width = contentWidth();
    qreal y = first ? firstRowTop : 0;
    bool placedAny = false;
    const auto add = [&](Kind kind, qreal height, QStringList lines, qreal gap = lineGap) {
        if (placedAny) y += gap;
        placedAny = true;
        if (withItems) layout.items.append({kind, QRectF(contentLeft, y, width, height), std::move(lines)});
        y += height;
    };

    // The header and the subtitle are one line whatever they say.
    add(Kind::header, f.headerHeight,
        withItems ? QStringList{e.label(), e.iteration() > 0 ? QStringLiteral("#") + QString::number(e.iteration()) : QString(),
                                durationOf(e)}
                  : QStringList());
    if (e.subtitle() && !e.subtitle()->isEmpty())
        add(Kind::subtitle, f.monoLineHeight,
            !withItems ? QStringList()
            : f.monoFm.horizontalAdvance(*e.subtitle()) <= width
                ? QStringList{*e.subtitle()}
                : MiddleElidedLabel::layoutLines(*e.subtitle(), f.mono, width, 1));

    const WorkflowRunStep::Outcome& outcome = e.outcome();
    if (outcome.is(WorkflowRunStep::Outcome::Case::success)) {
        const std::optional<QString>& result = e.resultText();
        switch (runStepResultForm(result)) {
        case RunStepResultForm::none: break;
        case RunStepResultForm::shortForm: {
            // Most results fit one line; only longer ones are laid out.
            if (f.resultFits(*result, width)) {
                add(Kind::result, std::ceil(f.monoLineSpacing), withItems ? QStringList{resultLine(*result)} : QStringList());
                break;
            }
            const QStringList lines = MiddleElidedLabel::layoutLines(resultLine(*result), f.mono, width, 2);
            add(Kind::result, std::ceil(lines.size() * f.monoLineSpacing), lines);
            break;
        }
        case RunStepResultForm::longForm: {
            const bool open = m_expandedResults.contains(e.id());
            if (!open) {
                add(Kind::preview, f.monoLineHeight,
                    withItems ? QStringList{f.monoFm.elidedText(
                                    resultLine(QString(*result).replace(QLatin1Char('\n'), QLatin1Char(' '))),
                                    Qt::ElideRight, width)}
                              : QStringList());
                add(Kind::resultToggle, f.toggleHeight, {toggleTitle(RunStepBlock::result, false)}, blockGap);
            } else {
                add(Kind::resultToggle, f.toggleHeight, {toggleTitle(RunStepBlock::result, true)});
                add(Kind::resultBox, blockHeight(e.id(), RunStepBlock::result), {}, blockGap);
            }
            break;
        }
        }
    }
    if (outcome.is(WorkflowRunStep::Outcome::Case::error)) {
        const QString text = errorLine(outcome.message());
        QStringList lines = f.errorFm.horizontalAdvance(text) <= width && !text.contains(QLatin1Char('\n'))
                                ? QStringList{text}
                                : endElidedLines(text, f.error, width, 3);
        add(Kind::error, std::ceil(lines.size() * f.errorLineSpacing), lines);
    }
    if (e.httpDetails()) {
        const bool open = m_expandedHttp.contains(e.id());
        add(Kind::httpToggle, f.toggleHeight, {toggleTitle(RunStepBlock::http, open)});
        if (open) add(Kind::httpBox, blockHeight(e.id(), RunStepBlock::http), {}, blockGap);
    }
    if (e.discoveryDetails()) {
        const bool open = m_expandedDiscovery.contains(e.id());
        add(Kind::discoveryToggle, f.toggleHeight, {toggleTitle(RunStepBlock::discovery, open)});
        if (open) add(Kind::discoveryBox, blockHeight(e.id(), RunStepBlock::discovery), {}, blockGap);
    }
    layout.height = int(std::ceil(y)) + (last ? 0 : contentBottom);
    return layout;
}

int RunStepListView::computeHeight(int row) const { return layoutRow(row, false).height; }

QRect RunStepListView::rowRect(int row) const {
    const int top = int(m_heights.top(row) - verticalScrollBar()->value());
    return QRect(0, top, viewport()->width(), m_heights.height(row));
}

int RunStepListView::rowAt(const QPoint& point) const {
    return m_heights.rowAt(point.y() + qint64(verticalScrollBar()->value()));
}

bool RunStepListView::hasItsWidth() const {
    // A list that no layout has placed yet (a panel made as a run starts fills it before it is
    // laid out) would measure every row at a width it never shows and then again at its own.
    return testAttribute(Qt::WA_Resized);
}

void RunStepListView::rowsInserted(int first, int last) {
    if (!hasItsWidth()) return;
    // The row that was last gains the padding below it and its connector downwards.
    if (first > 0 && first - 1 < m_heights.count()) m_heights.set(first - 1, computeHeight(first - 1));
    for (int row = std::max(first, m_heights.count()); row <= last; ++row) m_heights.append(computeHeight(row));
    updateRange();
    m_pendingScroll.reset();
    scrollToEnd();
    viewport()->update();
}

void RunStepListView::rowsChanged(int first, int last) {
    if (!hasItsWidth()) return;
    // A row that closes usually grows (its result or error line): every row below it then moves
    // down, and what the viewport showed there is stale. Drawing only the changed row again left
    // the next row's old picture shifted under it, its header covered, until something else
    // repainted the list (in a running log the next insertion does; in a paused one nothing
    // does).
    int firstMoved = -1;
    for (int row = first; row <= last && row < m_heights.count(); ++row) {
        const int height = computeHeight(row);
        if (height != m_heights.height(row) && firstMoved < 0) firstMoved = row;
        m_heights.set(row, height);
    }
    updateRange();
    placeBlocks();
    // Only the rows in view need drawing again, and everything below a row whose height changed.
    const QRect visible = viewport()->rect();
    for (int row = first; row <= last && row < m_heights.count(); ++row) {
        const QRect r = rowRect(row);
        if (r.intersects(visible)) viewport()->update(r);
    }
    if (firstMoved >= 0) {
        const QRect moved = rowRect(firstMoved);
        if (moved.top() < visible.bottom())
            viewport()->update(QRect(0, std::max(0, moved.top()), visible.width(), visible.bottom() + 1 - std::max(0, moved.top())));
    }
}

void RunStepListView::modelReset() {
    for (const Blocks& b : std::as_const(m_blocks)) {
        delete b.result.data();
        delete b.http.data();
        delete b.discovery.data();
    }
    m_blocks.clear();
    m_laidOutWidth = viewport()->width();
    relayoutAll();
    // A list that comes on screen over a run that has logged entries starts at the top; once
    // shown, a new run's entries are followed like any others.
    if (isVisible()) {
        scrollToEnd();
    } else {
        verticalScrollBar()->setValue(0);
        m_scrollTarget = 0;
    }
}

void RunStepListView::relayoutAll() {
    m_heights.clear();
    if (!hasItsWidth()) {
        // Measured when the list is given its place.
        m_laidOutWidth = -1;
        return;
    }
    const int rows = m_model ? m_model->rowCount() : 0;
    for (int row = 0; row < rows; ++row) m_heights.append(computeHeight(row));
    updateRange();
    applyPendingScroll();
    placeBlocks();
    viewport()->update();
}

void RunStepListView::restoreScroll(int position) {
    m_pendingScroll = position;
    applyPendingScroll();
}

void RunStepListView::applyPendingScroll() {
    if (!m_pendingScroll || !hasItsWidth() || viewport()->height() <= 0) return;
    QScrollBar* bar = verticalScrollBar();
    if (m_scroll) m_scroll->stop();
    bar->setValue(*m_pendingScroll);
    m_scrollTarget = bar->value();
    // Held until the range can take it whole: the pane is given its height in turns.
    if (bar->value() == *m_pendingScroll) m_pendingScroll.reset();
}

void RunStepListView::updateRange() {
    const long long total = m_heights.total();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, int(std::max<long long>(0, total - viewport()->height())));
    // A position to come back to is taken as soon as the range holds it.
    applyPendingScroll();
}

int RunStepListView::scrollTarget() const {
    return m_scroll && m_scroll->state() == QAbstractAnimation::Running ? m_scrollTarget : verticalScrollBar()->value();
}

void RunStepListView::scrollToEnd() {
    if (!m_model || m_model->rowCount() == 0) return;
    QScrollBar* bar = verticalScrollBar();
    m_scrollTarget = bar->maximum();
    if (!BrandAnimation::enabled() || !isVisible()) {
        if (m_scroll) m_scroll->stop();
        bar->setValue(m_scrollTarget);
        return;
    }
    if (!m_scroll) {
        m_scroll = new QVariantAnimation(this);
        m_scroll->setDuration(scrollMs);
        m_scroll->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_scroll, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { verticalScrollBar()->setValue(v.toInt()); });
    }
    m_scroll->stop();
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(m_scrollTarget);
    m_scroll->start();
}

void RunStepListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (viewport()->width() != m_laidOutWidth) {
        // Wrapped lines depend on the width: every row is measured again.
        m_laidOutWidth = viewport()->width();
        relayoutAll();
    } else {
        updateRange();
        applyPendingScroll();
        placeBlocks();
    }
}

void RunStepListView::scrollContentsBy(int, int) {
    placeBlocks();
    viewport()->update();
}

void RunStepListView::toggle(const QUuid& stepId, RunStepBlock block) {
    QSet<QUuid>& set = block == RunStepBlock::result ? m_expandedResults
                       : block == RunStepBlock::http ? m_expandedHttp
                                                     : m_expandedDiscovery;
    int row = m_blocks.value(stepId).row;
    if (row < 0 && m_model) {
        // Rows in view are searched first: a toggle is clicked where it is seen.
        const int firstVisible = std::max(0, rowAt(QPoint(0, 0)));
        for (int r = firstVisible; r < m_model->rowCount(); ++r)
            if (m_model->entry(r).id() == stepId) {
                row = r;
                break;
            }
        for (int r = 0; row < 0 && r < firstVisible; ++r)
            if (m_model->entry(r).id() == stepId) row = r;
    }
    Blocks& blocks = m_blocks[stepId];
    blocks.row = row;
    QPointer<QWidget>& widget = block == RunStepBlock::result ? blocks.result
                                : block == RunStepBlock::http ? blocks.http
                                                              : blocks.discovery;
    if (set.remove(stepId)) {
        delete widget.data();
    } else {
        set.insert(stepId);
        if (row >= 0) widget = makeBlock(row, block);
    }
    if (!blocks.result && !blocks.http && !blocks.discovery) m_blocks.remove(stepId);
    if (row >= 0 && row < m_heights.count()) m_heights.set(row, computeHeight(row));
    updateRange();
    placeBlocks();
    viewport()->update();
}

QWidget* RunStepListView::makeBlock(int row, RunStepBlock block) {
    const WorkflowRunLog::EntryView e = m_model->entry(row);
    QWidget* widget = nullptr;
    switch (block) {
    case RunStepBlock::result: widget = makeRunResultBlock(e.resultText().value_or(QString()), viewport()); break;
    case RunStepBlock::http:
        widget = e.httpDetails() ? makeRunHttpBlock(*e.httpDetails(), viewport()) : nullptr;
        break;
    case RunStepBlock::discovery:
        widget = e.discoveryDetails() ? makeRunDiscoveryBlock(*e.discoveryDetails(), viewport()) : nullptr;
        break;
    }
    if (widget) {
        // A click in a block's margin selects the step's node like a click on its row.
        widget->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        widget->show();
    }
    return widget;
}

QWidget* RunStepListView::blockWidget(const QUuid& stepId, RunStepBlock block) const {
    const auto it = m_blocks.constFind(stepId);
    if (it == m_blocks.cend()) return nullptr;
    return block == RunStepBlock::result ? it->result.data()
           : block == RunStepBlock::http ? it->http.data()
                                         : it->discovery.data();
}

void RunStepListView::placeBlocks() {
    for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
        const int row = it->row;
        if (row < 0 || row >= m_heights.count()) continue;
        const QRect rowBox = rowRect(row);
        const bool inView = rowBox.intersects(viewport()->rect());
        const RunStepRowLayout layout = inView ? rowLayout(row) : RunStepRowLayout();
        const std::pair<Kind, QPointer<QWidget>*> boxes[] = {
            {Kind::resultBox, &it->result}, {Kind::httpBox, &it->http}, {Kind::discoveryBox, &it->discovery}};
        for (const auto& [kind, widget] : boxes) {
            if (!*widget) continue;
            const RunStepRowItem* item = layout.find(kind);
            if (!item) {
                (*widget)->hide();
                continue;
            }
            (*widget)->setGeometry(item->rect.translated(rowBox.topLeft()).toRect());
            (*widget)->show();
        }
    }
}

std::optional<std::pair<int, RunStepBlock>> RunStepListView::toggleAt(const QPoint& point) const {
    const int row = rowAt(point);
    if (row < 0) return std::nullopt;
    const QRect rowBox = rowRect(row);
    const RunStepRowLayout layout = rowLayout(row);
    const ListFonts& f = listFonts();
    for (const RunStepRowItem& item : layout.items) {
        const std::optional<RunStepBlock> block = blockOfToggle(item.kind);
        if (!block) continue;
        // The toggle is as wide as its chevron and title.
        const qreal w = 11 + f.toggleFm.horizontalAdvance(item.lines.value(0));
        const QRectF hit(item.rect.left() + rowBox.left(), item.rect.top() + rowBox.top(), w, item.rect.height());
        if (hit.contains(point)) return std::make_pair(row, *block);
    }
    return std::nullopt;
}

void RunStepListView::mousePressEvent(QMouseEvent* event) {
    m_pressedRow = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    QAbstractScrollArea::mousePressEvent(event);
}

void RunStepListView::activateRow(int row) {
    if (m_model && row >= 0 && row < m_model->rowCount() && m_selectNode) m_selectNode(m_model->entry(row).nodeId());
}

void RunStepListView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const int row = rowAt(point);
    if (event->button() == Qt::LeftButton && row >= 0 && row == m_pressedRow && m_model) {
        if (const auto hit = toggleAt(point)) toggle(m_model->entry(hit->first).id(), hit->second);
        else if (m_selectNode) m_selectNode(m_model->entry(row).nodeId());
    }
    m_pressedRow = -1;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void RunStepListView::mouseMoveEvent(QMouseEvent* event) {
    const bool pointing = toggleAt(event->position().toPoint()).has_value();
    if (pointing != m_pointing) {
        m_pointing = pointing;
        if (pointing) viewport()->setCursor(Qt::PointingHandCursor);
        else viewport()->unsetCursor();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

namespace {
// The list's text colours in a scheme: the palette's grey, green and red moved (their hues kept)
// until they read on the panel's surfaces, and the grey on the iteration badge's own wash. Worked
// out once a scheme: the list paints a row at a time, a frame at a time.
struct RunStepTextTones {
    QColor muted, result, error, badge;
};
// The row texts' tones, also on the panel's fill under the list.
RunStepTextTones runStepTextTones(const QWidget& list) {
    const ColorScheme s = colorSchemeOf(list.palette());
    return RunStepTextTones{runMonitorTextTone(brandMuted(), list), runMonitorTextTone(brandGreen(), list),
                            runMonitorTextTone(brandDanger(), list), textToneOnTint(brandMuted(), brandMuted(), 0.15, s)};
}
} // namespace

void RunStepListView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const ListFonts& f = listFonts();
    if (!m_model || m_model->rowCount() == 0) {
        p.setFont(f.waiting);
        p.setPen(runStepTextTones(*this).muted);
        const QRectF box(0, waitingPad, viewport()->width(), QFontMetricsF(f.waiting).height());
        p.drawText(box, Qt::AlignHCenter | Qt::AlignTop, m_emptyText);
        return;
    }
    const QRect area = event->rect();
    const int scroll = verticalScrollBar()->value();
    int row = m_heights.rowAt(area.top() + qint64(scroll));
    if (row < 0) return;
    for (; row < m_heights.count(); ++row) {
        const QRect box = rowRect(row);
        if (box.top() > area.bottom()) break;
        paintRow(p, row, rowLayout(row), box.topLeft());
    }
}

void RunStepListView::paintRow(QPainter& p, int row, const RunStepRowLayout& layout, const QPoint& origin) const {
    const ListFonts& f = listFonts();
    const WorkflowRunLog::EntryView e = m_model->entry(row);
    const bool first = row == 0, last = row == m_model->rowCount() - 1;
    const QColor primary = palette().color(QPalette::WindowText);
    const RunStepTextTones tones = runStepTextTones(*this);
    p.save();
    p.translate(origin);
    p.setRenderHint(QPainter::Antialiasing);

    // Timeline: the icon centred in the row's content, connectors above and below it.
    const qreal top = first ? firstRowTop : 0;
    const qreal cx = listPadH + timelineWidth / 2.0;
    const QRectF icon(listPadH, top + (layout.height - top - 16) / 2.0, 16, 16);
    const QColor line = withOpacity(brandBorder(), 0.7);
    if (!first) fillRectInRowBands(p, QRectF(cx - 0.75, top, 1.5, icon.top() - top), line);
    if (!last) fillRectInRowBands(p, QRectF(cx - 0.75, icon.bottom(), 1.5, layout.height - icon.bottom()), line);
    switch (e.outcome().kind()) {
    case WorkflowRunStep::Outcome::Case::pending:
        paintRunSpinner(p, icon.adjusted(3, 3, -3, -3), primary);
        break;
    case WorkflowRunStep::Outcome::Case::success:
        SymbolImage::paint(p, icon.adjusted(1.5, 1.5, -1.5, -1.5), QStringLiteral("checkmark.circle.fill"), brandGreen());
        break;
    case WorkflowRunStep::Outcome::Case::error:
        SymbolImage::paint(p, icon.adjusted(1.5, 1.5, -1.5, -1.5), QStringLiteral("xmark.octagon.fill"), brandDanger());
        break;
    }

    for (const RunStepRowItem& item : layout.items) {
        const QRectF r = item.rect;
        switch (item.kind) {
        case Kind::header: {
            const qreal mid = r.center().y();
            const qreal iconSide = SymbolImage::sideFor(9);
            SymbolImage::paint(p, QRectF(r.left(), mid - iconSide / 2, iconSide, iconSide), symbolName(e.kind()),
                               kindTint(e.kind()));
            qreal x = r.left() + iconSide + 4;
            RunStepHeaderMeasures& measures = *m_headerMeasures;
            const QString& duration = item.lines[2];
            const qreal durationWidth = measures.badgeWidth(duration);
            const QString& badge = item.lines[1];
            const qreal badgeWidth = badge.isEmpty() ? 0 : measures.badgeWidth(badge) + 8;
            const qreal labelRoom = std::max<qreal>(0, r.right() - durationWidth - 4 - x - (badge.isEmpty() ? 0 : badgeWidth + 4));
            const RunStepHeaderMeasures::Label& label = measures.label(e.label(), labelRoom);
            p.setFont(f.label);
            p.setPen(primary);
            p.drawText(QPointF(x, mid - f.labelFm.height() / 2 + f.labelFm.ascent()), label.shown);
            x += label.width + 4;
            if (!badge.isEmpty()) {
                const QRectF pill(x, mid - (f.badgeFm.height() + 2) / 2, badgeWidth, f.badgeFm.height() + 2);
                paintTintedCapsule(p, pill, brandMuted(), 0.15);
                p.setFont(f.badge);
                p.setPen(tones.badge);
                p.drawText(pill, Qt::AlignCenter, badge);
            }
            p.setFont(f.duration);
            p.setPen(tones.muted);
            p.drawText(QPointF(r.right() - durationWidth, mid - f.badgeFm.height() / 2 + f.badgeFm.ascent()), duration);
            break;
        }
        case Kind::subtitle:
        case Kind::result:
        case Kind::preview:
        case Kind::error: {
            const bool isError = item.kind == Kind::error;
            const QFont& font = isError ? f.error : f.mono;
            const QFontMetricsF& fm = isError ? f.errorFm : f.monoFm;
            p.setFont(font);
            p.setPen(isError ? tones.error : item.kind == Kind::subtitle ? tones.muted : tones.result);
            qreal y = r.top();
            for (const QString& text : item.lines) {
                p.drawText(QPointF(r.left(), y + fm.ascent()), text);
                y += fm.lineSpacing();
            }
            break;
        }
        case Kind::resultToggle:
        case Kind::httpToggle:
        case Kind::discoveryToggle: {
            const QString title = item.lines.value(0);
            const bool open = title.startsWith(QStringLiteral("Hide"));
            const QRectF chevron(r.left(), r.center().y() - 4, 8, 8);
            SymbolImage::paint(p, chevron, open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                               brandMuted(), QFont::DemiBold);
            p.setFont(f.toggle);
            p.setPen(tones.muted);
            p.drawText(QPointF(r.left() + 11, r.center().y() - f.toggleFm.height() / 2 + f.toggleFm.ascent()), title);
            break;
        }
        case Kind::resultBox:
        case Kind::httpBox:
        case Kind::discoveryBox: break; // widgets
        }
    }
    p.restore();
}

} // namespace ostrel
