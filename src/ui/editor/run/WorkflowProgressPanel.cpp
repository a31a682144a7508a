/*
 * Keeps the run pane in step with the model's observed values: badge, figures, step list, an
 * optional summary and the export button. Change signals go to scheduleUpdate, which queues one
 * updateNow for the turn; updateNow reads the values afresh, feeds the list model and the
 * trackers, and decides whether the summary exists. m_updateDue ties the queued call, direct calls
 * and showEvent together, so whichever comes first uses up the pending refresh. The list's scroll
 * outlives the panel in the services' view memory, written by hideEvent and read back by the
 * constructor.
 */
#include "ui/editor/run/WorkflowProgressPanel.h"

#include "ui/editor/WorkflowViewModel.h"
#include "ui/editor/run/RunLogExport.h"
#include "ui/editor/run/RunMonitorPainting.h"
#include "ui/editor/run/RunStepListModel.h"
#include "ui/editor/run/RunStepListView.h"
#include "ui/editor/run/WorkflowRunStatusBanner.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/MiddleElidedLabel.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/SymbolImage.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ostrel {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, withOpacity(brandBorder(), 0.5));
    line->setPalette(p);
    return line;
}

QFont panelMono(qreal size, QFont::Weight weight) { return systemFont(size, weight, SystemFontDesign::monospaced); }

QFont badgeFont() { return systemFont(10, QFont::Medium); }
// The figures' captions and values, which change as a run goes.
QFont figureCaptionFont() { return systemFont(9, QFont::Medium); }
QFont figureValueFont() { return panelMono(13, QFont::DemiBold); }
// The summary's: its chips' labels and values, its captions, the slowest step and the durations.
QFont chipLabelFont() { return systemFont(9, QFont::DemiBold); }
QFont chipValueFont() { return panelMono(16, QFont::Bold); }
QFont captionFont() { return systemFont(10, QFont::DemiBold); }
QFont slowestStepFont() { return systemFont(11, QFont::DemiBold); }
QFont durationFont() { return panelMono(11, QFont::Normal); }

// One tile of the summary: label over value, on a pale rounded box of its colour.
class RunSummaryChipView : public QWidget {
public:
    // The object name keeps the label as given while the screen shows capitals, so a lookup must
    // use the unchanged form. The value is set once: a new one takes a new tile, which
    // rebuildSummary makes.
    RunSummaryChipView(const RunSummaryChip& chip, QWidget* parent) : QWidget(parent), m_color(chip.color) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 6, 8, 6);
        column->setSpacing(1);
        column->addWidget(runMonitorLabel(chip.label.toUpper(), chipLabelFont(), brandMuted(), this));
        column->addWidget(runMonitorLabel(QString::number(chip.value), chipValueFont(), chip.color, this));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setObjectName(chip.label);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 0.5 pen is centred on the path, so 0.25 of it would fall outside the widget and be
        // clipped. The inset prevents that: a tile 100 wide gets a path from 0.25 to 99.75.
        const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 7);
        p.fillPath(shape, withOpacity(m_color, 0.08));
        p.setPen(QPen(withOpacity(m_color, 0.22), 0.5));
        p.drawPath(shape);
    }

private:
    QColor m_color;
};

} // namespace

RunStatusBadgeView::RunStatusBadgeView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Makes the animation when the badge wants a spinner and animations are enabled, and removes it
// otherwise. An equal badge returns early, so a refresh that changed nothing does not restart the
// turning.
void RunStatusBadgeView::setBadge(std::optional<RunStatusBadge> badge) {
    if (badge == m_badge) return;
    m_badge = std::move(badge);
    const bool spins = m_badge && m_badge->spinner && BrandAnimation::enabled();
    if (spins && !m_spin) {
        // The platform's spinner turns by itself; this one turns a spoke at a time, once a second.
        m_spin = new QVariantAnimation(this);
        // Integer ends give an integer value, and valueChanged comes only when that value differs,
        // so the badge repaints about eight times a second and not at each tick. Halfway, at 500
        // ms, the phase is 4.
        m_spin->setStartValue(0);
        m_spin->setEndValue(8);
        m_spin->setDuration(1000);
        m_spin->setLoopCount(-1);
        connect(m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        m_spin->start();
    } else if (!spins && m_spin) {
        delete m_spin;
        m_spin = nullptr;
    }
    // Text and spinner both enter sizeHint, so a repaint alone would leave the old width.
    updateGeometry();
    update();
}

// The 14 is the 7 that paintEvent leaves at either end, and the spinner's share must match what is
// drawn there. With a font height of 15 the spinner takes 12 + 4 = 16, so a text 40 wide gives 40
// + 16 + 14 = 70 by 19.
QSize RunStatusBadgeView::sizeHint() const {
    if (!m_badge) return {0, 0};
    const QFontMetricsF fm(badgeFont());
    const qreal spinner = m_badge->spinner ? fm.height() * 0.8 + 4 : 0;
    return QSize(int(std::ceil(fm.horizontalAdvance(m_badge->text) + spinner + 14)), int(std::ceil(fm.height() + 4)));
}

void RunStatusBadgeView::paintEvent(QPaintEvent*) {
    if (!m_badge) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintTintedCapsule(p, QRectF(rect()), m_badge->color, 0.15);
    // The badge's own colour, its hue kept, in the tone that reads on its wash in this scheme.
    const QColor tone = textToneOnTint(m_badge->color, m_badge->color, 0.15, colorSchemeOf(palette()));
    const QFont font = badgeFont();
    const QFontMetricsF fm(font);
    qreal x = 7;
    if (m_badge->spinner) {
        const qreal side = fm.height() * 0.8;
        // With animations disabled there is no m_spin, and the spinner is drawn standing still at
        // phase 0.
        const int phase = m_spin ? m_spin->currentValue().toInt() : 0;
        paintRunSpinner(p, QRectF(x, (height() - side) / 2, side, side), tone, phase);
        x += side + 4;
    }
    p.setFont(font);
    p.setPen(tone);
    p.drawText(QPointF(x, (height() - fm.height()) / 2 + fm.ascent()), m_badge->text);
}

// The order matters: updateNow writes to the badge, the figures, the list and the download button,
// so they must exist before it is called, and the scroll can be restored only once the list has
// its rows. The model is kept by reference and must outlive the panel.
WorkflowProgressPanel::WorkflowProgressPanel(WorkflowViewModel& model, QWidget* parent, Clock now)
    : QWidget(parent), m_model(model), m_now(std::move(now)) {
    // Calling an empty std::function throws, so the default goes in here and the other methods
    // call m_now unchecked.
    if (!m_now) m_now = [] { return QDateTime::currentDateTimeUtc(); };

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(14, 12, 14, 12);
    header->addWidget(runMonitorLabel(QStringLiteral("PROGRESS"), systemFont(11, QFont::DemiBold), brandMuted(), this));
    header->addStretch(1);
    m_badge = new RunStatusBadgeView(this);
    header->addWidget(m_badge);
    m_column->addLayout(header);
    m_column->addWidget(divider(this));

    auto* stats = new QHBoxLayout();
    stats->setContentsMargins(14, 10, 14, 10);
    stats->setSpacing(14);
    for (auto [figure, title] : {std::pair{&m_stepsFigure, "Steps"}, std::pair{&m_errorsFigure, "Errors"},
                                 std::pair{&m_iterationFigure, "Iteration"}, std::pair{&m_elapsedFigure, "Elapsed"}}) {
        figure->box = new QWidget(this);
        auto* column = new QVBoxLayout(figure->box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        figure->label = runMonitorLabel(QString::fromLatin1(title), figureCaptionFont(), brandMuted(), figure->box);
        figure->label->setText(figure->label->text().toUpper());
        // shownFigures reports this name, "Steps", and not the capitals on screen, "STEPS".
        figure->label->setObjectName(QString::fromLatin1(title));
        figure->value = runMonitorLabel(QString(), figureValueFont(), QColor(), figure->box);
        column->addWidget(figure->label);
        column->addWidget(figure->value);
        stats->addWidget(figure->box);
    }
    stats->addStretch(1);
    m_column->addLayout(stats);
    m_column->addWidget(divider(this));

    m_listModel = new RunStepListModel(this);
    m_list = new RunStepListView(this);
    m_list->setModel(m_listModel);
    // Held weakly, so the list's callback does not keep the bloc alive; once the bloc is gone the
    // callback does nothing.
    std::weak_ptr<WorkflowBloc> bloc = model.services().bloc;
    m_list->setSelectNode([bloc](const QUuid& nodeId) {
        if (auto b = bloc.lock()) b->selectNode(nodeId);
    });
    m_column->addWidget(m_list, 1);

    m_column->addWidget(divider(this));
    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(14, 10, 14, 10);
    m_download = new PillButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Download log…"),
                                TintedPillButtonStyle{brandCyan(), BrandButtonSize::small}, this);
    connect(m_download, &QAbstractButton::clicked, this, &WorkflowProgressPanel::exportLog);
    footer->addWidget(m_download);
    footer->addStretch(1);
    m_column->addLayout(footer);

    connect(&model.stepRuns(), &RxObservedValueBase::changed, this, &WorkflowProgressPanel::scheduleUpdate);
    connect(&model.execState(), &RxObservedValueBase::changed, this, &WorkflowProgressPanel::scheduleUpdate);
    connect(&model.errorCount(), &RxObservedValueBase::changed, this, &WorkflowProgressPanel::scheduleUpdate);
    connect(&model.isPaused(), &RxObservedValueBase::changed, this, &WorkflowProgressPanel::scheduleUpdate);
    connect(&model.stepMode(), &RxObservedValueBase::changed, this, &WorkflowProgressPanel::scheduleUpdate);
    updateNow();
    // Built again for a run the tab showed before (the user switched tabs and came back): the
    // steps are where the user left them.
    const WorkflowRunLog& log = m_model.stepRuns().value();
    // The first step's id stands for the run. The remembered scroll is used only when the log
    // begins with the step that hideEvent stored, so one run's position is not applied to another.
    if (const auto& memory = m_model.services().viewMemory; memory && !log.isEmpty() && log.entryAt(0).id() == memory->runLogFirstStep)
        m_list->restoreScroll(memory->runLogScroll);
}

WorkflowProgressPanel::~WorkflowProgressPanel() = default;

void WorkflowProgressPanel::prepareFonts() {
    for (const QFont& font : {badgeFont(), chipLabelFont(), chipValueFont(), captionFont(), slowestStepFont(), durationFont(),
                              figureCaptionFont(), figureValueFont()})
        prepareFont(font);
    RunStepListView::prepareFonts();
}

void WorkflowProgressPanel::scheduleUpdate() {
    if (m_updateDue) return;
    m_updateDue = true;
    // With the panel as its context the posted call is dropped if the panel is destroyed first.
    // The flag is tested again inside because showEvent or a direct updateNow may have done the
    // work meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_updateDue) updateNow();
        },
        Qt::QueuedConnection);
}

// The flag is cleared before the values are read, so a change that arrives while this runs
// schedules another refresh instead of being lost.
void WorkflowProgressPanel::updateNow() {
    m_updateDue = false;
    ++m_updates;
    const WorkflowRunLog& log = m_model.stepRuns().value();
    const WorkflowExecutionState& state = m_model.execState().value();
    const qint64 errors = m_model.errorCount().value();

    m_badge->setBadge(runStatusBadge(state, errors, runActivity(m_model)));
    m_listModel->setLog(log);
    m_list->setEmptyText(emptyRunLogText(state));
    // Both trackers must follow the new log before the figures below ask them, or iteration and
    // elapsed time would come from the previous one.
    m_iteration.follow(log);
    m_elapsed.follow(log);

    RunStats stats;
    stats.steps = log.size();
    stats.errors = errors;
    stats.iteration = m_iteration.currentIteration();
    stats.elapsedMs = m_elapsed.elapsedMs(m_now());
    // Labels are touched only when a figure differs from what was last shown. The first refresh
    // goes through regardless, since the figures of an empty log can equal a default RunStats
    // while the value labels still hold no text.
    if (!(stats == m_stats) || m_updates == 1) {
        m_stepsFigure.value->setText(QString::number(stats.steps));
        m_errorsFigure.value->setText(QString::number(stats.errors));
        setRunMonitorLabelColor(m_errorsFigure.value, stats.errors > 0 ? brandDanger() : palette().color(QPalette::WindowText));
        // A figure without a value is hidden together with its caption and keeps its old text,
        // which shownFigures leaves out.
        m_iterationFigure.box->setVisible(stats.iteration.has_value());
        if (stats.iteration) m_iterationFigure.value->setText(QString::number(*stats.iteration));
        m_elapsedFigure.box->setVisible(stats.elapsedMs.has_value());
        if (stats.elapsedMs) m_elapsedFigure.value->setText(durationText(*stats.elapsedMs));
        m_stats = stats;
    }

    if (showsRunSummary(state, log.size())) {
        const ReplaySummary summary(log);
        // An equal summary keeps its widgets, so later refreshes of an ended run do not build the
        // section again.
        if (!m_summary || !(m_summaryValue == summary)) rebuildSummary(summary);
    } else if (m_summary) {
        // Deleting the widgets also takes them out of the column. The pointers are cleared because
        // this method and rebuildSummary test them.
        delete m_summary;
        delete m_summaryDivider;
        m_summary = nullptr;
        m_summaryDivider = nullptr;
        m_summaryValue.reset();
    }
    m_download->setEnabled(!log.isEmpty());
}

// Replaces the whole section, because the summary decides which rows there are, but keeps the
// divider as the mark for its place. The column holds header 0, divider 1, figures 2, divider 3
// and list 4, so the summary's divider goes in at 5 and the section at 6, pushing the footer and
// its divider down.
void WorkflowProgressPanel::rebuildSummary(const ReplaySummary& summary) {
    delete m_summary;
    if (!m_summaryDivider) {
        m_summaryDivider = divider(this);
        m_column->insertWidget(m_column->indexOf(m_list) + 1, m_summaryDivider);
    }
    m_summaryValue = summary;
    m_summary = new QWidget(this);
    m_summary->setObjectName(QStringLiteral("runSummary"));
    auto* column = new QVBoxLayout(m_summary);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);

    auto* title = new QHBoxLayout();
    title->setSpacing(6);
    const bool warns = runSummaryWarns(summary);
    auto* icon = new SymbolView(warns ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.seal.fill"),
                                11, QFont::DemiBold, warns ? brandDanger() : brandGreen(), m_summary);
    icon->setObjectName(QStringLiteral("summaryIcon"));
    title->addWidget(icon);
    title->addWidget(runMonitorLabel(QStringLiteral("RUN SUMMARY"), captionFont(), brandMuted(), m_summary));
    title->addStretch(1);
    column->addLayout(title);

    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    for (const RunSummaryChip& chip : runSummaryChips(summary)) chips->addWidget(new RunSummaryChipView(chip, m_summary), 1);
    column->addLayout(chips);

    // With a trailing widget the value takes the stretch and pushes that widget to the right edge.
    // Without one the stretch comes last and holds the value next to its caption.
    const auto row = [&](const QString& symbol, const QString& caption, QWidget* value, QWidget* trailing) {
        auto* line = new QHBoxLayout();
        line->setSpacing(6);
        line->addWidget(new SymbolView(symbol, 10, QFont::Normal, brandCyan(), m_summary));
        line->addWidget(runMonitorLabel(caption, captionFont(), brandMuted(), m_summary));
        line->addWidget(value, trailing ? 1 : 0);
        if (trailing) line->addWidget(trailing);
        line->addStretch(trailing ? 0 : 1);
        column->addLayout(line);
    };
    if (summary.slowestStep) {
        // One line, its middle cut when the pane is narrow.
        auto* label = new MiddleElidedLabel(1, m_summary);
        label->setObjectName(QStringLiteral("slowestLabel"));
        label->setFont(slowestStepFont());
        label->setFullText(summary.slowestStep->label);
        auto* duration = runMonitorLabel(summaryDurationText(summary.slowestStep->duration), durationFont(),
                                    brandMuted(), m_summary);
        duration->setObjectName(QStringLiteral("slowestDuration"));
        row(QStringLiteral("tortoise.fill"), QStringLiteral("SLOWEST"), label, duration);
    }
    if (summary.duration > 0) {
        auto* value = runMonitorLabel(summaryDurationText(summary.duration), durationFont(), QColor(), m_summary);
        value->setObjectName(QStringLiteral("duration"));
        row(QStringLiteral("clock.fill"), QStringLiteral("DURATION"), value, nullptr);
    }
    m_column->insertWidget(m_column->indexOf(m_summaryDivider) + 1, m_summary);
}

// Asks isHidden, which tells what updateNow set on the box itself; isVisible would be false for
// each figure whenever the panel is not on screen.
QList<std::pair<QString, QString>> WorkflowProgressPanel::shownFigures() const {
    QList<std::pair<QString, QString>> figures;
    for (const Figure* f : {&m_stepsFigure, &m_errorsFigure, &m_iterationFigure, &m_elapsedFigure})
        if (!f->box->isHidden()) figures.append({f->label->objectName(), f->value->text()});
    return figures;
}

// The exporter gets functions instead of a snapshot, so a call reads the model as it is at that
// moment. The first three use the panel and are valid only while it lives; the clock is a copy,
// turned from the default UTC into local time.
void WorkflowProgressPanel::exportLog() {
    RunLogExportSource source;
    source.steps = [this] { return m_model.stepRuns().value(); };
    source.state = [this] { return m_model.execState().value(); };
    source.errorCount = [this] { return m_model.errorCount().value(); };
    Clock now = m_now;
    source.now = [now] { return now().toLocalTime(); };
    exportRunLog(m_model.prompts(), source);
}

void WorkflowProgressPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Values that came while it was hidden are shown with its first frame, not a turn later.
    if (m_updateDue) updateNow();
}

// Stores the scroll together with the first step's id, the pair the constructor compares. An empty
// log writes nothing, so what was remembered before stays.
void WorkflowProgressPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    const WorkflowRunLog& log = m_model.stepRuns().value();
    const auto& memory = m_model.services().viewMemory;
    if (!memory || log.isEmpty()) return;
    memory->runLogFirstStep = log.entryAt(0).id();
    memory->runLogScroll = m_list->scrollTarget();
}

void WorkflowProgressPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    fillRectInBands(p, rect(), withOpacity(palette().color(QPalette::Button), 0.5));
}

} // namespace ostrel
