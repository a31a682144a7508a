/*
 * Shows the run's state as a strip with a symbol, up to two lines of text and a button, and tells
 * a screen reader of failed steps and of the run's end. The model's changed signal drives refresh,
 * which works out the new look, speaks what is due and then touches the children only if the look
 * differs. The height depends on the width through the wrapped text, so sizing and painting both
 * take their lines from linesAt and its cache.
 */
#include "ui/editor/run/WorkflowRunStatusBanner.h"

#include "ui/editor/WorkflowViewModel.h"
#include "ui/editor/run/RunMonitorPainting.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/SymbolImage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace ostrel {

namespace {
// textWidth, resizeEvent and paintEvent must agree on these: the text starts at 14 + 15 + 10 = 39
// from the left.
constexpr int bannerPadH = 14, bannerPadV = 8, bannerSpacing = 10;
constexpr qreal bannerSymbolSize = 15;
} // namespace

namespace {

// Qt 6.4 has no announcement event and its AT-SPI bridge drops an alert event; what it forwards,
// and what a screen reader speaks unasked, is an object of the notification role being shown.
class RunBannerAccessible : public QAccessibleWidget {
public:
    explicit RunBannerAccessible(WorkflowRunStatusBanner* banner) : QAccessibleWidget(banner, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        // Read from the banner at each query, which is why speak sets m_spoken before it sends its
        // events.
        if (t == QAccessible::Name) return static_cast<WorkflowRunStatusBanner*>(widget())->spokenText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* runBannerAccessible(const QString&, QObject* object) {
    if (auto* banner = qobject_cast<WorkflowRunStatusBanner*>(object)) return new RunBannerAccessible(banner);
    return nullptr;
}

} // namespace

RunActivity runActivity(const WorkflowViewModel& model) {
    return RunActivity{model.isPaused().value(), model.stepMode().value(), model.pendingStepCount().value(),
                       model.activeNodeIds().value()};
}

WorkflowRunStatusBanner::WorkflowRunStatusBanner(WorkflowViewModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    // A static initialiser runs once per process, so further banners do not install the factory
    // again.
    static const bool accessible = (QAccessible::installFactory(runBannerAccessible), true);
    (void)accessible;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_symbol = new SymbolView(QStringLiteral("play.circle.fill"), 13, QFont::Normal, QBrush(brandWarning()), this);
    m_symbol->setFrame(QSize(int(bannerSymbolSize), int(bannerSymbolSize)));
    m_button = new PillButton(QStringLiteral("Stop"), TintedPillButtonStyle{brandDanger(), BrandButtonSize::small}, this);
    connect(m_button, &QAbstractButton::clicked, this, &WorkflowRunStatusBanner::act);
    connect(&model, &WorkflowViewModel::changed, this, &WorkflowRunStatusBanner::refresh);
    // Needed ahead of refresh: with no look to show, refresh finds it equal to the empty m_look
    // and returns before its own setVisible.
    setVisible(false);
    refresh();
}

// Speaking comes before the equality test, because a failed step can leave the look unchanged and
// must still be told.
void WorkflowRunStatusBanner::refresh() {
    std::optional<RunStatusBannerLook> look =
        runStatusBannerLook(m_model.execState().value(), m_model.errorCount().value(), m_model.doc().value(),
                            runActivity(m_model));
    // A step that failed since the last turn is told, while its run goes on; the run's end is told
    // with the result the strip shows.
    const std::optional<QString> stepError = unheardStepError();
    const bool ends = look && look->action == RunStatusBannerLook::Action::dismiss && (!m_look || m_look->text != look->text);
    // A failure and the end of the run seen in the same turn are spoken as one text, result first,
    // since a second speak would replace the first one's name.
    if (ends) speak(stepError ? look->text + QLatin1Char(' ') + *stepError : look->text);
    else if (stepError) speak(*stepError);
    if (look == m_look) return;
    // Compares the old look with the new one, so it has to come before the move below.
    const bool heightMayChange = !look || !m_look || look->text != m_look->text;
    // Between the two, the strip's name is what it shows.
    if (!ends && !stepError) m_spoken = look ? look->text : QString();
    m_look = std::move(look);
    if (m_look) {
        m_symbol->setSymbolName(m_look->symbol);
        m_symbol->setBrush(m_look->color);
        m_button->setText(m_look->buttonLabel);
        m_button->setPillStyle(TintedPillButtonStyle{m_look->buttonTint, BrandButtonSize::small});
    }
    setVisible(bool(m_look));
    if (heightMayChange) updateGeometry();
    // Called by hand because a new label changes the button's width even when the strip keeps its
    // size. The handler does not use its event, so null will do.
    resizeEvent(nullptr);
    update();
}

QString WorkflowRunStatusBanner::spokenText() const { return m_spoken; }

// Marks the errors as heard while collecting them, so a second call with the same count returns
// none. With 2 heard and a count of 4, the two newest failed entries are told; with 3 heard and a
// count of 1, the heard number drops to 0 and one is told.
std::optional<QString> WorkflowRunStatusBanner::unheardStepError() {
    const qint64 errors = m_model.errorCount().value();
    if (errors < m_heardErrors) m_heardErrors = 0; // a new run
    if (errors == m_heardErrors) return std::nullopt;
    qint64 unheard = errors - m_heardErrors;
    m_heardErrors = errors;
    // The newest entries that failed, as many as the count has gone up by, oldest first.
    const WorkflowRunLog& log = m_model.stepRuns().value();
    QStringList told;
    for (qsizetype i = log.size() - 1; i >= 0 && unheard > 0; --i) {
        const WorkflowRunLog::EntryView e = log.entryAt(i);
        if (!e.isClosed() || !e.outcome().is(WorkflowRunStep::Outcome::Case::error)) continue;
        told.prepend(QStringLiteral("%1: %2").arg(e.label(), e.outcome().message()));
        --unheard;
    }
    if (told.isEmpty()) return std::nullopt;
    return told.join(QLatin1Char(' '));
}

void WorkflowRunStatusBanner::speak(const QString& text) {
    m_spoken = text;
    if (!QAccessible::isActive()) return;
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    // Shown again, whether or not the strip was on screen: what the screen reader speaks.
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

// Follows the look on screen and not the state at the moment, so the button does what its label
// says.
void WorkflowRunStatusBanner::act() {
    if (!m_look) return;
    // Straight to the executor, as the toolbar's Stop does: the banner shows what it then publishes.
    if (m_look->action == RunStatusBannerLook::Action::stop) m_model.executor().stop();
    else m_model.executor().reset();
}

QFont WorkflowRunStatusBanner::textFont() { return systemFont(12, QFont::Medium); }

void WorkflowRunStatusBanner::prepareFonts() { prepareFont(textFont()); }

// With a button 60 wide, a strip of 400 leaves 400 - 28 - 15 - 20 - 60 = 277.
qreal WorkflowRunStatusBanner::textWidth(int width) const {
    return width - 2 * bannerPadH - bannerSymbolSize - 2 * bannerSpacing - m_button->sizeHint().width();
}

// Callers must check m_look first, as it is dereferenced here. The reference points into a cache
// of one entry, which a call with another width overwrites.
const QStringList& WorkflowRunStatusBanner::linesAt(qreal width) const {
    const QFont font = textFont();
    if (width != m_laidOut.width || m_look->text != m_laidOut.text || font != m_laidOut.font) {
        m_laidOut.lines = endElidedLines(m_look->text, font, width, maxLines);
        m_laidOut.text = m_look->text;
        m_laidOut.font = font;
        m_laidOut.width = width;
    }
    return m_laidOut.lines;
}

QStringList WorkflowRunStatusBanner::shownLines() const {
    if (!m_look) return {};
    return linesAt(textWidth(width()));
}

// The tallest of text, button and symbol decides. Two lines spaced 16.5 make 33, so with a button
// 24 high the strip needs 33 + 16 = 49.
int WorkflowRunStatusBanner::heightForWidth(int width) const {
    const QFontMetricsF fm(textFont());
    const int lines = m_look ? std::max<int>(1, linesAt(textWidth(width)).size()) : 1;
    const int content = std::max({int(std::ceil(lines * fm.lineSpacing())), m_button->sizeHint().height(),
                                  int(bannerSymbolSize)});
    return content + 2 * bannerPadV;
}

// Before the strip has a width, 400 stands in so that the text can be wrapped.
QSize WorkflowRunStatusBanner::sizeHint() const { return {400, heightForWidth(width() > 0 ? width() : 400)}; }

QSize WorkflowRunStatusBanner::minimumSizeHint() const { return {0, heightForWidth(width() > 0 ? width() : 400)}; }

void WorkflowRunStatusBanner::resizeEvent(QResizeEvent*) {
    const QSize b = m_button->sizeHint();
    m_button->setGeometry(width() - bannerPadH - b.width(), (height() - b.height()) / 2, b.width(), b.height());
    m_symbol->setGeometry(bannerPadH, (height() - int(bannerSymbolSize)) / 2, int(bannerSymbolSize),
                          int(bannerSymbolSize));
    // Narrowing can turn one line into two, so the layout is asked again when the given height
    // does not fit this width; once they agree the requests stop.
    if (m_look && heightForWidth(width()) != height()) updateGeometry();
}

void WorkflowRunStatusBanner::paintEvent(QPaintEvent*) {
    if (!m_look) return;
    QPainter p(this);
    p.fillRect(rect(), withOpacity(m_look->color, 0.1));
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), withOpacity(m_look->color, 0.4));
    const QFont font = textFont();
    const QFontMetricsF fm(font);
    const QStringList lines = shownLines();
    p.setFont(font);
    p.setPen(palette().color(QPalette::WindowText));
    const qreal x = bannerPadH + bannerSymbolSize + bannerSpacing;
    // Centres the block of lines: two lines of 16 in a height of 48 start at 8.
    qreal y = (height() - lines.size() * fm.lineSpacing()) / 2;
    for (const QString& line : lines) {
        p.drawText(QPointF(x, y + fm.ascent()), line);
        y += fm.lineSpacing();
    }
}

} // namespace ostrel
