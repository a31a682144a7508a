#include "ui/editor/run/WorkflowDebugDrawer.h"

#include "ui/editor/WorkflowViewModel.h"
#include "ui/editor/run/RunMonitorPainting.h"
#include "ui/editor/run/RunMonitorTexts.h"
#include "ui/kit/BrandCheckbox.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/RecentHeights.h"
#include "ui/kit/SymbolImage.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ostrel {

namespace {

QFrame* drawerRule(Qt::Orientation orientation, qreal opacity, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    if (orientation == Qt::Horizontal) line->setFixedHeight(1);
    else line->setFixedWidth(1);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, withOpacity(brandBorder(), opacity));
    line->setPalette(p);
    return line;
}

QFont drawerMono(qreal size, QFont::Weight weight = QFont::Normal) {
    return systemFont(size, weight, SystemFontDesign::monospaced);
}

// The status pill, the column headers and the count of variables; the running node's title and id.
QFont headerFont() { return systemFont(10, QFont::DemiBold); }
QFont nodeTitleFont() { return systemFont(13, QFont::DemiBold); }
QFont nodeIdFont() { return drawerMono(10); }

// A variable row's name and value.
QFont rowNameFont() { return drawerMono(12, QFont::DemiBold); }
QFont rowValueFont() { return drawerMono(12); }
constexpr BrandButtonSize chipsSize = BrandButtonSize::small;

// A variable row: its line along the bottom edge.
class VariableRowWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), withOpacity(brandBorder(), 0.25));
    }
};

// What a value's label is measured from: its text, its font and the settings its lines are laid
// out by.
struct ValueLook {
    QString text;
    QFont font;
    QSize minimum;
    int maximumWidth = 0;
    QMargins contents;
    int margin = 0;
    int indent = 0;
    Qt::Alignment alignment;
    bool wordWrap = false;
    Qt::TextFormat format = Qt::AutoText;
    Qt::TextInteractionFlags interaction;
    bool operator==(const ValueLook&) const = default;
};

size_t qHash(const ValueLook& look, size_t seed = 0) {
    return qHashMulti(seed, look.text, look.font, look.minimum.width(), look.minimum.height(), look.maximumWidth, look.contents.left(), look.contents.top(),
                      look.contents.right(), look.contents.bottom(), look.margin, look.indent, int(look.alignment),
                      look.wordWrap, int(look.format), int(look.interaction));
}

// A value's size hints, and its heights at the last widths asked.
struct ValueMeasures {
    std::optional<std::pair<QSize, QSize>> hints;
    RecentHeights heights;
};

// A variable's value, wrapped to the row's width. Its size hints and its height are asked for
// every row whenever the list lays out again, which a value that changes every frame makes it
// do, and for each row as it is shown; laying wrapped text out is the costly part (three layouts
// for the hints alone), so a label answers from its last answers while its text and look stay
// the same. Labels alike share their answers: a run's rows often start at the same values, and
// the next run names the same variables with the same first values. The list asks at two widths
// in turn (for its minimum height and for its own), so more than the last height is kept.
class VariableValueLabel : public QLabel {
public:
    // A value is often a device's bytes as text: shown as its characters, whatever they look like.
    explicit VariableValueLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

    QSize sizeHint() const override { return hints().first; }
    QSize minimumSizeHint() const override { return hints().second; }

    int heightForWidth(int width) const override {
        return measures().heights.at(width, [this](int w) { return QLabel::heightForWidth(w); });
    }

private:
    const std::pair<QSize, QSize>& hints() const {
        ValueMeasures& shared = measures();
        if (!shared.hints) shared.hints = std::pair(QLabel::sizeHint(), QLabel::minimumSizeHint());
        return *shared.hints;
    }

    ValueMeasures& measures() const {
        // Kept for the values of a few runs' rows; a label keeps its own while it shows it. Fonts
        // added or removed may give a font other faces: what was measured before goes.
        struct Alike {
            QHash<ValueLook, std::shared_ptr<ValueMeasures>> measures;
            int generation = 0;
        };
        static Alike& alike = *[] {
            static Alike kept;
            QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] {
                kept.measures.clear();
                ++kept.generation;
            });
            return &kept;
        }();
        ValueLook look{text(),   font(),      minimumSize(), maximumWidth(), contentsMargins(), margin(),
                       indent(), alignment(), wordWrap(),    textFormat(),   textInteractionFlags()};
        if (m_measures && m_generation == alike.generation && look == m_look) return *m_measures;
        if (alike.measures.size() >= 512) alike.measures.clear();
        std::shared_ptr<ValueMeasures>& found = alike.measures[look];
        if (!found) found = std::make_shared<ValueMeasures>();
        m_measures = found;
        m_generation = alike.generation;
        m_look = std::move(look);
        return *m_measures;
    }

    mutable ValueLook m_look;
    mutable std::shared_ptr<ValueMeasures> m_measures;
    mutable int m_generation = 0;
};

} // namespace

class WorkflowDebugDrawer::Pill : public QWidget {
public:
    explicit Pill(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    void set(const DebugStatusPill& pill) {
        if (pill == m_pill) return;
        m_pill = pill;
        updateGeometry();
        update();
    }
    const DebugStatusPill& pill() const { return m_pill; }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        return QSize(int(std::ceil(fm.horizontalAdvance(m_pill.label) + 16)), int(std::ceil(fm.height() + 4)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintTintedCapsule(p, QRectF(rect()), m_pill.tint, 0.15);
        p.setFont(font());
        // The pill's own colour, its hue kept, in the tone that reads on its wash in this scheme.
        p.setPen(textToneOnTint(m_pill.tint, m_pill.tint, 0.15, colorSchemeOf(palette())));
        p.drawText(QRectF(rect()), Qt::AlignCenter, m_pill.label);
    }

private:
    DebugStatusPill m_pill;
};

WorkflowDebugDrawer::WorkflowDebugDrawer(WorkflowViewModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setFixedHeight(drawerHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(drawerRule(Qt::Horizontal, 1.0, this));

    auto* header = new QHBoxLayout();
    header->setContentsMargins(14, 8, 14, 8);
    header->setSpacing(10);
    header->addWidget(new SymbolView(QStringLiteral("ant.fill"), 12, QFont::DemiBold, brandCyan(), this));
    header->addWidget(runMonitorLabel(QStringLiteral("Debug"), systemFont(12, QFont::DemiBold), QColor(), this));
    m_pill = new Pill(this);
    m_pill->setFont(headerFont());
    header->addWidget(m_pill);
    header->addStretch(1);
    m_stepMode = new BrandCheckbox(QStringLiteral("Pause at each node"), false, this);
    m_stepMode->setFont(systemFont(11));
    connect(m_stepMode, &QAbstractButton::clicked, this, [this](bool on) { m_model.setStepMode(on); });
    header->addWidget(m_stepMode);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(6);
    m_pauseResume = new SymbolButton(QStringLiteral("pause.circle"), 14, QFont::Normal, this);
    connect(m_pauseResume, &QAbstractButton::clicked, this, [this] {
        if (m_model.isPaused().value()) m_model.resume();
        else m_model.pause();
    });
    m_step = new SymbolButton(QStringLiteral("forward.frame"), 14, QFont::Normal, this);
    m_step->setToolTip(QStringLiteral("Step one node forward"));
    m_step->setAccessibleName(QStringLiteral("Step"));
    connect(m_step, &QAbstractButton::clicked, this, [this] { m_model.stepOnce(); });
    buttons->addWidget(m_pauseResume);
    buttons->addWidget(m_step);
    header->addLayout(buttons);
    m_close = new SymbolButton(QStringLiteral("xmark"), 10, QFont::DemiBold, this);
    m_close->setColor(brandMuted());
    m_close->setFixedSize(20, 20);
    m_close->setToolTip(QStringLiteral("Hide debug drawer"));
    m_close->setAccessibleName(QStringLiteral("Hide Debug Drawer"));
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_model.closeDebugDrawer(); });
    header->addWidget(m_close);
    column->addLayout(header);
    column->addWidget(drawerRule(Qt::Horizontal, 0.5, this));

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* nodeColumn = new QWidget(this);
    nodeColumn->setFixedWidth(nodeColumnWidth);
    auto* node = new QVBoxLayout(nodeColumn);
    node->setContentsMargins(14, 14, 14, 14);
    node->setSpacing(6);
    node->addWidget(runMonitorLabel(QStringLiteral("CURRENT NODE"), headerFont(), brandMuted(), nodeColumn));
    m_nodeTitle = runMonitorLabel(QString(), nodeTitleFont(), QColor(), nodeColumn);
    m_nodeTitle->setWordWrap(true);
    m_nodeId = runMonitorLabel(QString(), nodeIdFont(), brandMuted(), nodeColumn);
    m_nodeNone = runMonitorLabel(QStringLiteral("—"), systemFont(13), brandMuted(), nodeColumn);
    node->addWidget(m_nodeTitle);
    node->addWidget(m_nodeId);
    node->addWidget(m_nodeNone);
    node->addStretch(1);
    body->addWidget(nodeColumn);
    body->addWidget(drawerRule(Qt::Vertical, 1.0, this));

    auto* variables = new QWidget(this);
    auto* vars = new QVBoxLayout(variables);
    vars->setContentsMargins(14, 14, 14, 14);
    vars->setSpacing(6);
    auto* varsHeader = new QHBoxLayout();
    varsHeader->setSpacing(10);
    varsHeader->addWidget(runMonitorLabel(QStringLiteral("VARIABLES"), headerFont(), brandMuted(), variables));
    m_count = runMonitorLabel(QStringLiteral("0"), headerFont(), brandMuted(), variables);
    varsHeader->addWidget(m_count);
    varsHeader->addStretch(1);
    vars->addLayout(varsHeader);
    m_empty = runMonitorLabel(QStringLiteral("No variables set yet. Use Set Variable or a Read step with \"Store as\" to "
                                         "capture state."),
                          systemFont(11), brandMuted(), variables);
    m_empty->setWordWrap(true);
    vars->addWidget(m_empty);
    m_scroll = new QScrollArea(variables);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsHost = new QWidget(m_scroll);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rowsHost);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowsHost->setAutoFillBackground(false);
    vars->addWidget(m_scroll, 1);
    vars->addStretch(0);
    body->addWidget(variables, 1);
    column->addLayout(body, 1);

    m_prepareRows.setSingleShot(true);
    connect(&m_prepareRows, &QTimer::timeout, this, &WorkflowDebugDrawer::prepareSpareRow);

    connect(&model, &WorkflowViewModel::changed, this, &WorkflowDebugDrawer::refresh);
    refresh();
}

QSize WorkflowDebugDrawer::sizeHint() const { return {800, drawerHeight}; }

void WorkflowDebugDrawer::prepareFonts() {
    prepareFont(rowNameFont());
    prepareFont(rowValueFont());
    // The running node's title and id, and the count of variables, shown as a run starts.
    prepareFont(nodeTitleFont());
    prepareFont(nodeIdFont());
    prepareFont(headerFont());
    BrandSegmentedControl::prepareFonts(chipsSize);
    // A run's first rows show their chips at the format a variable starts with.
    BrandSegmentedControl::prepareLook(chipOptions(), QVariant::fromValue(int(VariableFormat::auto_)), chipsSize,
                                       chipsWidth);
}

void WorkflowDebugDrawer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
}

void WorkflowDebugDrawer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    prepareSpareRowsLater(spareRowsAfterShowMs);
}

void WorkflowDebugDrawer::refresh() {
    ++m_updates;
    const WorkflowExecutionState& state = m_model.execState().value();
    const bool running = state.is(WorkflowExecutionState::Case::running);
    const bool paused = m_model.isPaused().value();
    const bool stepMode = m_model.stepMode().value();
    m_pill->set(debugStatusPill(state, m_model.errorCount().value(),
                                RunActivity{paused, stepMode, m_model.pendingStepCount().value(), {}}));
    if (m_stepMode->isChecked() != stepMode) m_stepMode->setChecked(stepMode);
    m_pauseResume->setSymbolName(paused ? QStringLiteral("play.circle") : QStringLiteral("pause.circle"));
    m_pauseResume->setToolTip(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    m_pauseResume->setAccessibleName(m_pauseResume->toolTip());
    m_pauseResume->setEnabled(running);
    m_step->setEnabled(running);
    // A run that ended leaves the rows it took to be made again while the window waits.
    if (!running) prepareSpareRowsLater(0);

    // The step at work (with how many others), while the document still holds its node: not
    // the node last entered, which may have finished while another still waits.
    std::optional<QString> title;
    QUuid nodeId;
    if (const std::optional<DebugCurrentNode> current =
            debugCurrentNode(state, m_model.activeNodeIds().value(), m_model.doc().value())) {
        title = current->title;
        nodeId = current->nodeId;
    }
    m_nodeTitle->setVisible(title.has_value());
    m_nodeId->setVisible(title.has_value());
    m_nodeNone->setVisible(!title);
    if (title) {
        const QFontMetricsF fm(m_nodeTitle->font());
        QStringList lines = endElidedLines(*title, m_nodeTitle->font(), nodeColumnWidth - 28, 2);
        m_nodeTitle->setText(lines.join(QLatin1Char('\n')));
        m_nodeId->setText(nodeId.toString(QUuid::WithoutBraces).toUpper().left(8) + QStringLiteral("…"));
    }

    const WorkflowExecutor::Variables& variables = m_model.variables().value();
    if (m_variablesShown && variables.isSharedWith(m_variables)) return;
    m_variablesShown = true;
    const bool sameNames = variables.size() == m_variables.size() &&
                           std::equal(variables.keyBegin(), variables.keyEnd(), m_variables.keyBegin());
    m_variables = variables;
    m_count->setText(QString::number(variables.size()));
    m_empty->setVisible(variables.isEmpty());
    m_scroll->setVisible(!variables.isEmpty());
    if (!sameNames) rebuildRows(sortedVariableNames(variables.keys()));
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
        if (it->raw != variables.value(it.key())) showValue(*it, it.key());
}

void WorkflowDebugDrawer::rebuildRows(const QStringList& names) {
    // A run adds names as it goes: the rows of names still there stay as they are (already laid
    // out and shown), rows of names gone go, and only new names get new rows. Rows are built for a
    // first run of names, top down: the new set's first names, through the last row kept, but no
    // more new rows in this turn than `rowsPerTurn`; the rest follow in later turns as before.
    const QSet<QString> shown(names.cbegin(), names.cend());
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (shown.contains(it.key())) {
            ++it;
        } else {
            delete it->widget;
            it = m_rows.erase(it);
        }
    }
    m_names = names;
    ++m_rowsGeneration;
    qsizetype lastKept = -1;
    for (qsizetype index = 0; index < m_names.size(); ++index)
        if (m_rows.contains(m_names[index])) lastKept = index;
    qsizetype fresh = 0;
    qsizetype until = 0;
    for (; until < m_names.size(); ++until) {
        if (until > lastKept && until >= rowsPerTurn) break;
        if (m_rows.contains(m_names[until])) continue;
        if (fresh == rowsPerTurn) break;
        ++fresh;
    }
    // Kept rows past that run wait for their turn again, built afresh.
    for (qsizetype index = until; index <= lastKept; ++index) {
        const auto it = m_rows.find(m_names[index]);
        if (it == m_rows.end()) continue;
        delete it->widget;
        m_rows.erase(it);
    }
    std::vector<BrandSegmentedControl::Option> options = chipOptions();
    for (qsizetype index = 0; index < until; ++index)
        if (!m_rows.contains(m_names[index])) buildRow(index, options);
    endBatch();
    scheduleMoreRows();
}

std::vector<BrandSegmentedControl::Option> WorkflowDebugDrawer::chipOptions() {
    std::vector<BrandSegmentedControl::Option> options;
    for (VariableFormat f : allCases<VariableFormat>()) options.push_back({QVariant::fromValue(int(f)), chipLabel(f)});
    return options;
}

void WorkflowDebugDrawer::buildRows(qsizetype count) {
    // The first rows fill the drawer at once; the others follow a few at a time, in later turns
    // of the event loop, since a run can set dozens of variables at its start and building all
    // their rows in one turn holds up everything else the window does. Rows exist for the first
    // names only, so the next one to build is the one after them.
    const qsizetype until = std::min(m_names.size(), m_rows.size() + count);
    if (m_rows.size() >= until) return;
    const std::vector<BrandSegmentedControl::Option> options = chipOptions();
    for (qsizetype index = m_rows.size(); index < until; ++index) buildRow(index, options);
    endBatch();
    scheduleMoreRows();
}

void WorkflowDebugDrawer::scheduleMoreRows() {
    if (m_rows.size() >= m_names.size()) return;
    const int generation = m_rowsGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_rowsGeneration) buildRows(rowsPerTurn);
    });
}

WorkflowDebugDrawer::Row WorkflowDebugDrawer::makeRow(const std::vector<BrandSegmentedControl::Option>& options,
                                                      QWidget* parent) {
    Row row;
    row.widget = new VariableRowWidget(parent);
    auto* lines = new QVBoxLayout(row.widget);
    lines->setContentsMargins(0, 6, 0, 6);
    lines->setSpacing(4);
    auto* top = new QHBoxLayout();
    top->setSpacing(10);
    row.name = runMonitorLabel(QString(), rowNameFont(), brandCyan(), row.widget);
    row.name->setFixedWidth(nameWidth);
    row.name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    top->addWidget(row.name, 0, Qt::AlignTop);
    row.value = new VariableValueLabel(row.widget);
    row.value->setFont(rowValueFont());
    row.value->setWordWrap(true);
    row.value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row.value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row.value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(row.value, 1, Qt::AlignTop);
    lines->addLayout(top);
    row.chips = new BrandSegmentedControl(options, QVariant::fromValue(int(VariableFormat::auto_)), chipsSize, row.widget);
    row.chips->setFixedWidth(chipsWidth);
    auto* chipsLine = new QHBoxLayout();
    chipsLine->setContentsMargins(nameWidth + 10, 0, 0, 0);
    chipsLine->addWidget(row.chips);
    chipsLine->addStretch(1);
    lines->addLayout(chipsLine);
    return row;
}

void WorkflowDebugDrawer::buildRow(qsizetype index, const std::vector<BrandSegmentedControl::Option>& options) {
    const QString& name = m_names[index];
    // Rows built at the end of the list in one pass go into one new block of the list, shown as
    // one once the pass is done: a widget shown on its own in a window the pointer is in asks the
    // display server where the pointer is, and waits for the answer. A row among rows already
    // there goes in its place alone, shown at once.
    QWidget* next = nullptr;
    for (qsizetype later = index + 1; !next && later < m_names.size(); ++later) next = m_rows.value(m_names[later]).widget;
    QWidget* parent = nullptr;
    QVBoxLayout* into = nullptr;
    int at = 0;
    if (next) {
        parent = next->parentWidget();
        into = static_cast<QVBoxLayout*>(parent->layout());
        at = into->indexOf(next);
    } else {
        if (!m_batch) {
            m_batch = new QWidget(m_rowsHost);
            auto* column = new QVBoxLayout(m_batch);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            m_batch->resize(m_rowsHost->width(), 0);
            m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, m_batch);
            m_batches.push_back(m_batch);
        }
        parent = m_batch;
        into = static_cast<QVBoxLayout*>(m_batch->layout());
        at = into->count();
    }
    // A row, made ahead or now, shows with its block, or is shown by the list it joins.
    Row row;
    if (!m_spare.empty()) {
        row = m_spare.back();
        m_spare.pop_back();
        row.widget->setParent(parent);
    } else {
        row = makeRow(options, parent);
    }
    row.name->setText(QFontMetricsF(row.name->font()).elidedText(name, Qt::ElideRight, nameWidth));
    row.name->setToolTip(plainToolTip(name));
    const QVariant chosen = QVariant::fromValue(int(format(name)));
    if (row.chips->selection() != chosen) row.chips->setSelection(chosen);
    connect(row.chips, &BrandSegmentedControl::selectionChanged, this,
            [this, name](const QVariant& v) { setFormat(name, VariableFormat(v.toInt())); });
    // At the list's width from the start: the row lays itself out once, as it is shown, at the
    // width the list then gives it, not first at a widget's default width.
    row.widget->resize(m_rowsHost->width(), row.widget->height());
    into->insertWidget(at, row.widget);
    // A row among rows already shown shows now, so the list can make room for it at once.
    if (next && parent->isVisible()) row.widget->show();
    showValue(row, name);
    m_rows.insert(name, row);
}

void WorkflowDebugDrawer::fitList() {
    // The scroll area gives the list the height its rows ask for only after each layout between
    // them has taken a later turn of the event loop, and until then new rows are painted squeezed
    // over each other. The list takes its height in the turn its rows came, before it is painted.
    if (!m_rowsHost->isVisible()) return;
    for (QWidget* batch : m_batches) batch->layout()->activate();
    m_rowsLayout->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_scroll, &request);
}

void WorkflowDebugDrawer::endBatch() {
    // The rows built in this pass show now rather than on the next turn: that turn paints them (a
    // run's first frame, when the pass is the frame taking the model's changes), and what it did
    // first would delay the paint.
    if (m_batch && isVisible()) m_batch->show();
    m_batch = nullptr;
    // Blocks whose rows have all gone go too.
    std::erase_if(m_batches, [](QWidget* batch) {
        if (batch->layout()->count() > 0) return false;
        delete batch;
        return true;
    });
    fitList();
}

void WorkflowDebugDrawer::prepareSpareRowsLater(int delayMs) {
    if (qsizetype(m_spare.size()) < spareRowsKept && isVisible() && !m_prepareRows.isActive())
        m_prepareRows.start(delayMs);
}

void WorkflowDebugDrawer::prepareSpareRow() {
    // A row a turn, and none while a run goes (its turns are its own) or the drawer is out of sight.
    if (qsizetype(m_spare.size()) >= spareRowsKept || !isVisible() ||
        m_model.executor().state.value().is(WorkflowExecutionState::Case::running))
        return;
    // Kept in a hidden holder, not hidden themselves: named, they show as rows made then do.
    if (!m_spareHolder) {
        m_spareHolder = new QWidget(m_rowsHost);
        m_spareHolder->hide();
    }
    Row row = makeRow(chipOptions(), m_spareHolder);
    // What naming it costs otherwise: its value's text document, its style, its layout at the
    // list's width.
    row.value->setText(QStringLiteral("—"));
    row.widget->ensurePolished();
    row.widget->resize(m_rowsHost->width(), row.widget->sizeHint().height());
    row.widget->layout()->activate();
    m_spare.push_back(row);
    prepareSpareRowsLater(0);
}

void WorkflowDebugDrawer::buildRowsThrough(const QString& name) {
    const qsizetype index = m_names.indexOf(name);
    if (index >= m_rows.size()) buildRows(index + 1 - m_rows.size());
}

void WorkflowDebugDrawer::showValue(Row& row, const QString& name) {
    row.raw = m_variables.value(name);
    row.value->setText(row.raw.isEmpty() ? QStringLiteral("—") : formatVariableValue(row.raw, format(name)));
}

void WorkflowDebugDrawer::setFormat(const QString& name, VariableFormat format) {
    m_formats.insert(name, format);
    const auto it = m_rows.find(name);
    if (it == m_rows.end()) return;
    if (it->chips->selection().toInt() != int(format)) it->chips->setSelection(QVariant::fromValue(int(format)));
    showValue(*it, name);
}

QString WorkflowDebugDrawer::pillText() const { return m_pill->pill().label; }
QColor WorkflowDebugDrawer::pillTint() const { return m_pill->pill().tint; }

QString WorkflowDebugDrawer::currentNodeTitle() const {
    return m_nodeTitle->isHidden() ? m_nodeNone->text() : m_nodeTitle->text();
}

QString WorkflowDebugDrawer::currentNodeId() const { return m_nodeId->isHidden() ? QString() : m_nodeId->text(); }

QString WorkflowDebugDrawer::variableCount() const { return m_count->text(); }

bool WorkflowDebugDrawer::showsEmptyMessage() const { return !m_empty->isHidden(); }

QStringList WorkflowDebugDrawer::rowNames() const { return m_names; }

QString WorkflowDebugDrawer::rowValue(const QString& name) {
    buildRowsThrough(name);
    const auto it = m_rows.constFind(name);
    return it == m_rows.cend() ? QString() : it->value->text();
}

BrandSegmentedControl* WorkflowDebugDrawer::formatChips(const QString& name) {
    buildRowsThrough(name);
    const auto it = m_rows.constFind(name);
    return it == m_rows.cend() ? nullptr : it->chips;
}

} // namespace ostrel
