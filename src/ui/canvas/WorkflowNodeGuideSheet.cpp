#include "ui/canvas/WorkflowNodeGuideSheet.h"

#include "ui/canvas/CanvasPainting.h"
#include "ui/canvas/NodeFlowStrip.h"
#include "ui/canvas/PaletteDocsPopover.h"
#include "ui/canvas/StepDocsViews.h"
#include "ui/canvas/StepSearchField.h"
#include "ui/kit/ClearScrollArea.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "workflow/model/WorkflowStepDocs.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace ostrel {

namespace {

QColor guideCategoryColor(WorkflowStepCategory c) {
    const RgbColor rgb = tintColor(tint(c));
    return QColor(rgb.red, rgb.green, rgb.blue);
}

QString guideText(const char* text) { return QCoreApplication::translate("WorkflowNodeGuideSheet", text); }

// Secondary text: the palette's grey in the tone that reads on the sheet in the scheme in force.
void setMutedText(QWidget* widget) { setSchemeTextColor(widget, brandMuted(), {QPalette::WindowText}); }

QLabel* guideLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

// A thin line across, optionally indented on its leading side.
class GuideDivider : public QWidget {
public:
    GuideDivider(int indent, QWidget* parent) : QWidget(parent), m_indent(indent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(m_indent, 0, width() - m_indent, 1), withOpacity(brandBorder(), 0.5));
    }

private:
    int m_indent;
};

// The rounded card the rows of one section sit on.
class GuideRowsCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10);
        painter.fillPath(shape, brandSurface().resolve(palette()));
        painter.strokePath(shape, QPen(withOpacity(brandBorder(), 0.25), 0.5));
    }
};

// A row's header: icon tile, title, the summary on one line while closed, and the chevron.
class GuideRowHeader : public QAbstractButton {
public:
    GuideRowHeader(WorkflowStepKind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind) {
        setText(displayName(kind));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setOpen(bool open) {
        if (open == m_open) return;
        m_open = open;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override { return {300, heightFor(m_open)}; }
    static int heightFor(bool open) {
        const double title = QFontMetricsF(systemFont(13, QFont::DemiBold)).height();
        const double summary = open ? 0 : 2 + QFontMetricsF(systemFont(11)).height();
        return int(std::ceil(10 + std::max(30.0, title + summary) + 10));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double h = height();
        const QRectF tile(12, (h - 30) / 2, 30, 30);
        paintKindTile(painter, tile, m_kind, 7, 0.18, 13);

        const double chevron = SymbolImage::sideFor(10);
        const QRectF chevronBox(width() - 12 - chevron, (h - chevron) / 2, chevron, chevron);
        painter.save();
        painter.translate(chevronBox.center());
        if (m_open) painter.rotate(90);
        SymbolImage::paint(painter, QRectF(-chevron / 2, -chevron / 2, chevron, chevron), QStringLiteral("chevron.right"),
                           brandMuted(), QFont::DemiBold);
        painter.restore();

        const double left = tile.right() + 10;
        const double textWidth = std::max(0.0, chevronBox.left() - 8 - left);
        const QFont titleFont = systemFont(13, QFont::DemiBold);
        const QFontMetricsF titleMetrics(titleFont);
        const QFont summaryFont = systemFont(11);
        const QFontMetricsF summaryMetrics(summaryFont);
        const double block = titleMetrics.height() + (m_open ? 0 : 2 + summaryMetrics.height());
        double y = (h - block) / 2;
        painter.setFont(titleFont);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(left, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(text(), Qt::ElideRight, textWidth));
        if (!m_open) {
            y += titleMetrics.height() + 2;
            QString summary = WorkflowStepDocs::docs(m_kind).summary;
            summary.replace(QLatin1Char('\n'), QLatin1Char(' '));
            painter.setFont(summaryFont);
            painter.setPen(textTone(brandMuted(), colorSchemeOf(palette())));
            painter.drawText(QRectF(left, y, textWidth, summaryMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             summaryMetrics.elidedText(summary, Qt::ElideRight, textWidth));
        }
    }

private:
    WorkflowStepKind m_kind;
    bool m_open = false;
};

// The open row's details: the summary, the common flow, the attributes and the examples.
QWidget* guideDetails(WorkflowStepKind kind, QWidget* parent) {
    const auto& docs = WorkflowStepDocs::docs(kind);
    auto* details = new QWidget(parent);
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(52, 0, 12, 12);
    column->setSpacing(12);
    column->addWidget(new DocsTextBlock({{docs.summary, systemFont(12), DocsTextBlock::Tone::primary, 0}}, details));

    auto section = [&](const char* title) {
        auto* box = new QWidget(details);
        auto* stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        stack->addWidget(stepDocsCaption(QString::fromLatin1(title), 10, box));
        column->addWidget(box);
        return std::make_pair(box, stack);
    };
    {
        auto [box, stack] = section("Common flow");
        stack->addWidget(NodeFlowStrip::inScrollArea(kind, box));
    }
    if (!docs.attributes.isEmpty()) {
        auto [box, stack] = section("Attributes");
        for (const auto& attribute : docs.attributes) stack->addWidget(stepDocsAttributeRow(attribute, box));
    }
    if (!docs.examples.isEmpty()) {
        auto [box, stack] = section("Examples");
        for (const auto& example : docs.examples) stack->addWidget(stepDocsExampleRow(example, box));
    }
    return details;
}

} // namespace

// ---- Row -----------------------------------------------------------------------------------------

NodeGuideRow::NodeGuideRow(WorkflowStepKind kind, bool forceExpanded, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_force(forceExpanded) {
    setObjectName(toRaw(kind));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_header = new GuideRowHeader(kind, this);
    m_layout->addWidget(m_header);
    // The header flips the row's own state, also while a search holds it open. The row is in view
    // when clicked, so its details are built there and then.
    connect(m_header, &QAbstractButton::clicked, this, [this] {
        setExpanded(!m_expanded);
        ensureDetails();
    });
    refreshOpenState();
}

void NodeGuideRow::setForceExpanded(bool force) {
    if (force == m_force) return;
    m_force = force;
    refreshOpenState();
}

void NodeGuideRow::setExpanded(bool expanded) {
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    refreshOpenState();
}

void NodeGuideRow::refreshOpenState() {
    const bool open = isOpen();
    static_cast<GuideRowHeader*>(m_header)->setOpen(open);
    if (m_details) m_details->setVisible(open);
}

bool NodeGuideRow::ensureDetails() {
    if (m_details || !isOpen()) return false;
    m_details = guideDetails(m_kind, this);
    m_layout->addWidget(m_details);
    return true;
}

// ---- Sheet ---------------------------------------------------------------------------------------

WorkflowNodeGuideSheet::WorkflowNodeGuideSheet(std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), m_onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("WorkflowNodeGuideSheet"));
    setWindowTitle(guideText("Node Guide"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Top block: the header and the search field.
    auto* top = new QVBoxLayout;
    top->setContentsMargins(16, 16, 16, 16);
    top->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    const BrandGradient& gradient = brandGradient();
    QLinearGradient fill(0, 0.5, 1, 0.5);
    fill.setCoordinateMode(QGradient::ObjectMode);
    fill.setColorAt(0, gradient.start);
    fill.setColorAt(1, gradient.end);
    header->addWidget(new SymbolView(QStringLiteral("book.closed.fill"), 14, QFont::DemiBold, QBrush(fill), this),
                      0, Qt::AlignVCenter);
    header->addWidget(guideLabel(guideText("Node Guide"), systemFont(18, QFont::Bold), this), 0, Qt::AlignBottom);
    auto* dot = guideLabel(guideText("\u00B7"), systemFont(13), this);
    setMutedText(dot);
    header->addWidget(dot, 0, Qt::AlignBottom);
    m_count = guideLabel(guideText("%1 nodes").arg(totalCount()), systemFont(12), this);
    setMutedText(m_count);
    header->addWidget(m_count, 0, Qt::AlignBottom);
    header->addStretch(1);
    m_done = new QPushButton(guideText("Done"), this);
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_onClose) m_onClose();
    });
    header->addWidget(m_done, 0, Qt::AlignVCenter);
    top->addLayout(header);
    m_search = new StepSearchField(
        {QMargins(10, 7, 10, 7), 8, [](const QWidget& w) { return brandSurface().resolve(w.palette()); }, 12}, this);
    top->addWidget(m_search);
    column->addLayout(top);
    column->addWidget(new GuideDivider(0, this));

    // The list.
    m_scroll = makeVerticalScrollArea(this);
    m_listContent = new QWidget;
    auto* list = new QVBoxLayout(m_listContent);
    list->setContentsMargins(16, 16, 16, 16);
    list->setSpacing(18);
    // A section's widget stands empty, as tall as it will be, until the section scrolls into view.
    for (const Section& s : sections(QString())) {
        SectionView view;
        view.category = s.category;
        view.box = new QWidget(m_listContent);
        for (const WorkflowStepKind kind : s.kinds) view.rows.append(RowEntry{kind});
        list->addWidget(view.box);
        m_sections.append(view);
    }
    list->addStretch(1);
    m_scroll->setWidget(m_listContent);
    // The scroll area fills what it holds; the list lies on the sheet's backdrop.
    m_listContent->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    // The empty state fills the rest and sits in its middle.
    m_empty = new QWidget(this);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(8);
    empty->addStretch(1);
    empty->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 26, QFont::Normal, withOpacity(brandMuted(), 0.6),
                                    m_empty),
                     0, Qt::AlignHCenter);
    m_emptyLabel = guideLabel(QString(), systemFont(13), m_empty);
    setMutedText(m_emptyLabel);
    m_emptyLabel->setAlignment(Qt::AlignHCenter);
    m_emptyLabel->setWordWrap(true);
    empty->addWidget(m_emptyLabel);
    empty->addStretch(1);
    m_empty->setVisible(false);
    column->addWidget(m_empty, 1);

    // Open rows get their details once they are in view: after a search, a scroll or a resize.
    m_inViewTimer = new QTimer(this);
    m_inViewTimer->setSingleShot(true);
    m_inViewTimer->setInterval(0);
    connect(m_inViewTimer, &QTimer::timeout, this, &WorkflowNodeGuideSheet::buildRowsInView);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Sections at once, so a scroll never shows an empty one; the open rows' details after.
        buildSectionsInView();
        m_inViewTimer->start();
    });
    m_scroll->viewport()->installEventFilter(this);
    m_listContent->installEventFilter(this);

    connect(m_search, &StepSearchField::textChanged, this, &WorkflowNodeGuideSheet::apply);
    apply();
    m_search->lineEdit()->setFocus();
}

void WorkflowNodeGuideSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(rect(), withOpacity(brandBackground().resolve(palette()), 0.4));
}

bool WorkflowNodeGuideSheet::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_listContent || watched == m_scroll->viewport()) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        m_inViewTimer->start();
    return QDialog::eventFilter(watched, event);
}

void WorkflowNodeGuideSheet::buildSection(SectionView& s) {
    if (s.built) return;
    s.built = true;
    s.box->setMinimumHeight(0);
    s.box->setMaximumHeight(QWIDGETSIZE_MAX);
    auto* stack = new QVBoxLayout(s.box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(7);
    auto* dot = new ColorDot(guideCategoryColor(s.category), s.box, 7, 7);
    head->addWidget(dot, 0, Qt::AlignVCenter);
    auto* title = guideLabel(toRaw(s.category).toUpper(), systemFont(12, QFont::DemiBold), s.box);
    setMutedText(title);
    head->addWidget(title, 0, Qt::AlignVCenter);
    s.badge = new PillBadge(QString::number(s.shown), brandMuted(), s.box);
    head->addWidget(s.badge, 0, Qt::AlignVCenter);
    head->addStretch(1);
    stack->addLayout(head);

    auto* card = new GuideRowsCard(s.box);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    int shown = 0;
    for (RowEntry& entry : s.rows) {
        entry.divider = new GuideDivider(44, card);
        entry.divider->setVisible(entry.listed && shown > 0);
        rows->addWidget(entry.divider);
        entry.row = new NodeGuideRow(entry.kind, m_searching && entry.listed, card);
        entry.row->setVisible(entry.listed);
        rows->addWidget(entry.row);
        if (entry.listed) ++shown;
    }
    stack->addWidget(card);
    // Shown now rather than on the layout's deferred show, so a frame never finds them missing.
    for (QWidget* part : {static_cast<QWidget*>(dot), static_cast<QWidget*>(title), static_cast<QWidget*>(s.badge),
                          static_cast<QWidget*>(card)})
        part->show();
    if (m_headHeight < 0) m_headHeight = head->sizeHint().height();
}

int WorkflowNodeGuideSheet::sectionHeight(SectionView& s) {
    if (s.built) return s.box->sizeHint().height();
    // What the section's widgets will measure once built: its head, then the listed rows' headers
    // (their details come only after the row is built) with a divider before all but the first.
    if (m_headHeight < 0) buildSection(s);
    if (s.built) return s.box->sizeHint().height();
    int rows = 0;
    for (const RowEntry& entry : s.rows)
        if (entry.listed) rows += (rows > 0 ? 1 : 0) + GuideRowHeader::heightFor(m_searching);
    return m_headHeight + 8 + rows;
}

bool WorkflowNodeGuideSheet::buildSectionsInView() {
    // Once the list is laid out the sections' own places count (built rows' wrapped texts take the
    // height of the list's width). Before that, as while a search changes the rows, the places
    // follow from the heights, from the list's top margin one spacing apart, and until the list
    // has been shown the whole sheet stands for its viewport.
    const bool laidOut = m_listContent->isVisible();
    const int top = m_scroll->verticalScrollBar()->value();
    const int height = m_scroll->isVisible() ? m_scroll->viewport()->height() : sheetHeight;
    const int reach = height / 2;
    const int from = top - reach, to = top + height + reach;
    bool built = false;
    int y = 16;
    for (SectionView& s : m_sections) {
        if (s.shown == 0) continue;
        const int h = laidOut ? s.box->height() : sectionHeight(s);
        const int at = laidOut ? s.box->y() : y;
        if (!s.built && at < to && at + h > from) {
            buildSection(s);
            built = true;
        }
        y += h + 18;
    }
    return built;
}

void WorkflowNodeGuideSheet::buildRowsInView() {
    buildSectionsInView();
    if (m_scroll->isHidden() || !m_listContent->isVisible()) return;
    QWidget* viewport = m_scroll->viewport();
    // Half a page beyond each edge, so a short scroll finds its rows ready.
    const int reach = viewport->height() / 2;
    const QRect inView = viewport->rect().adjusted(0, -reach, 0, reach);
    // Built rows grow and push the rows below them down, so look again until nothing new is built.
    for (bool built = true; built;) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Sections built now are laid out before their rows are measured.
        if (buildSectionsInView()) continue;
        built = false;
        for (SectionView& s : m_sections) {
            if (s.box->isHidden() || !s.built) continue;
            for (RowEntry& entry : s.rows) {
                NodeGuideRow* row = entry.row;
                if (row->isHidden() || !row->isOpen() || row->details()) continue;
                const QRect at(row->mapTo(viewport, QPoint(0, 0)), row->size());
                if (at.intersects(inView) && row->ensureDetails()) built = true;
            }
        }
    }
}

QString WorkflowNodeGuideSheet::query() const { return m_search->text(); }
void WorkflowNodeGuideSheet::setQuery(const QString& query) { m_search->setText(query); }

QString WorkflowNodeGuideSheet::normalizedQuery(const QString& query) { return query.trimmed().toLower(); }

QString WorkflowNodeGuideSheet::searchText(WorkflowStepKind kind) {
    const auto& docs = WorkflowStepDocs::docs(kind);
    QStringList attributes;
    for (const auto& a : docs.attributes) attributes.append(a.name + QLatin1Char(' ') + a.detail);
    QStringList examples;
    for (const auto& e : docs.examples) examples.append(e.title + QLatin1Char(' ') + e.body);
    return QStringList{displayName(kind), toRaw(category(kind)), docs.summary, attributes.join(QLatin1Char(' ')),
                       examples.join(QLatin1Char(' '))}
        .join(QLatin1Char(' '));
}

bool WorkflowNodeGuideSheet::matches(WorkflowStepKind kind, const QString& query) {
    const QString needle = normalizedQuery(query);
    return needle.isEmpty() || searchText(kind).toLower().contains(needle);
}

QList<WorkflowNodeGuideSheet::Section> WorkflowNodeGuideSheet::sections(const QString& query) {
    QList<Section> out;
    for (const WorkflowStepCategory c : allCases<WorkflowStepCategory>()) {
        Section section{c, {}};
        for (const WorkflowStepKind kind : allCases<WorkflowStepKind>())
            if (category(kind) == c && matches(kind, query)) section.kinds.append(kind);
        if (!section.kinds.isEmpty()) out.append(section);
    }
    return out;
}

int WorkflowNodeGuideSheet::totalCount() {
    int n = 0;
    const auto categories = allCases<WorkflowStepCategory>();
    for (const WorkflowStepKind kind : allCases<WorkflowStepKind>())
        if (std::find(categories.begin(), categories.end(), category(kind)) != categories.end()) ++n;
    return n;
}

void WorkflowNodeGuideSheet::apply() {
    const QString q = query();
    m_searching = !normalizedQuery(q).isEmpty();
    bool any = false;
    // Rows shown one by one each ask their parents for a new layout; with the list hidden while
    // they change, it is laid out once when it shows again.
    const bool listShown = m_listContent->isVisible();
    if (listShown) m_listContent->hide();
    for (SectionView& s : m_sections) {
        s.shown = 0;
        for (RowEntry& entry : s.rows) {
            const bool listed = matches(entry.kind, q);
            entry.listed = listed;
            if (entry.row) {
                if (!listed && !entry.row->isHidden()) entry.row->setExpanded(false); // comes back closed
                entry.divider->setVisible(listed && s.shown > 0);
                entry.row->setForceExpanded(m_searching && listed);
                entry.row->setVisible(listed);
            }
            if (listed) ++s.shown;
        }
        s.box->setVisible(s.shown > 0);
        if (s.shown > 0) {
            any = true;
            if (s.badge) s.badge->setText(QString::number(s.shown));
        }
    }
    for (SectionView& s : m_sections)
        if (s.shown > 0 && !s.built) {
            const int h = sectionHeight(s); // may build the first section, to measure its head
            if (!s.built) s.box->setFixedHeight(h);
        }
    // Sections in view are built before the list shows again, then the rows in view get their
    // details, so the list never shows an empty section or an open row without its details.
    buildSectionsInView();
    if (listShown) m_listContent->show();
    buildRowsInView();
    m_scroll->setVisible(any);
    m_empty->setVisible(!any);
    if (!any) m_emptyLabel->setText(guideText("No nodes match \"%1\"").arg(q));
}

bool WorkflowNodeGuideSheet::isEmptyStateShown() const { return !m_empty->isHidden(); }

QList<WorkflowStepCategory> WorkflowNodeGuideSheet::shownCategories() const {
    QList<WorkflowStepCategory> out;
    if (m_scroll->isHidden()) return out;
    for (const SectionView& s : m_sections)
        if (!s.box->isHidden()) out.append(s.category);
    return out;
}

QString WorkflowNodeGuideSheet::badgeText(WorkflowStepCategory category) const {
    for (const SectionView& s : m_sections)
        if (s.category == category && !s.box->isHidden())
            return s.badge ? s.badge->text() : QString::number(s.shown);
    return {};
}

NodeGuideRow* WorkflowNodeGuideSheet::row(WorkflowStepKind kind) {
    for (SectionView& s : m_sections)
        for (const RowEntry& entry : s.rows)
            if (entry.kind == kind && entry.listed && !s.box->isHidden()) {
                buildSection(s);
                return entry.row;
            }
    return nullptr;
}

bool WorkflowNodeGuideSheet::isSectionBuilt(WorkflowStepCategory category) const {
    for (const SectionView& s : m_sections)
        if (s.category == category) return s.built;
    return false;
}

QWidget* WorkflowNodeGuideSheet::sectionView(WorkflowStepCategory category) const {
    for (const SectionView& s : m_sections)
        if (s.category == category) return s.box;
    return nullptr;
}

} // namespace ostrel
