/*
 * Runs the introduction: a movie pane on the left and a sequence of text screens on a gradient at
 * the right. The pill button steps through the screens and, on the last one, finishes; Skip
 * finishes from any screen. Return and Escape click these same two buttons, so keyboard and mouse
 * share one path. `showScreen` keeps the index, the visible screen, the page indicator and the
 * pill's text in step, while `resizeEvent` places both panes and the Skip button by hand.
 */
#include "ui/settings/WelcomeView.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/CrossFade.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/KeyActivation.h"
#include "ui/settings/BrandPillButton.h"
#include "ui/settings/BundledResource.h"
#include "ui/settings/IntroScreenView.h"
#include "ui/settings/IntroVideoStage.h"
#include "ui/settings/PageIndicator.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtMath>

namespace ostrel {

namespace {

// Distance of Skip from both the top and the right edge of the gradient pane.
constexpr int kSkipInset = 24;

class BlackPane : public QWidget {
public:
    explicit BlackPane(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

class GradientPane : public QWidget {
public:
    explicit GradientPane(QWidget* parent) : QWidget(parent) {}

protected:
    // Veiled just enough for the white texts laid on it to read.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), onboardingGradient().over(QRectF(rect()))); }
};

// "Skip": white semibold text on a translucent white capsule.
class SkipCapsuleButton : public QAbstractButton {
public:
    explicit SkipCapsuleButton(QWidget* parent) : QAbstractButton(parent) {
        setText(QStringLiteral("Skip"));
        setCursor(Qt::PointingHandCursor);
        // Reached with Tab; Space or Return skips, as a click does.
        setFocusPolicy(Qt::TabFocus);
        KeyActivation::pressOnReturn(this);
        const QFontMetricsF fm(font13());
        setFixedSize(qCeil(fm.horizontalAdvance(text()) + 2 * 14), qCeil(fm.height() + 2 * 6));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(capsulePath(QRectF(rect())), QColor(255, 255, 255, qRound((isDown() ? 0.28 : 0.18) * 255)));
        p.setFont(font13());
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
        // The ring is inset by one pixel because painting beyond the widget's own rectangle would
        // be clipped.
        if (FocusRing::shows(*this)) FocusRing::paint(p, capsulePath(QRectF(rect()).adjusted(1, 1, -1, -1)), *this);
    }
    // Limits clicks to the painted capsule, so the transparent corners of the rectangle don't
    // press the button.
    bool hitButton(const QPoint& pos) const override { return capsulePath(QRectF(rect())).contains(QPointF(pos)); }

private:
    static QFont font13() { return systemFont(13, QFont::DemiBold); }
};

// List order is display order. The indicator's count, the pill's last label and the finishing step
// all follow the list's size, so a screen added here needs no change elsewhere in this view.
QList<WelcomeView::Screen> makeScreens() {
    return {
        {QUuid::createUuid(), QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("Discover BLE devices"),
         QStringLiteral("Scan and connect to multiple Bluetooth Low Energy peripherals at once \u2014 inspect every "
                        "service and characteristic right from your computer.")},
        {QUuid::createUuid(), QStringLiteral("rectangle.connected.to.line.below"),
         QStringLiteral("Build workflows visually"),
         QStringLiteral("Drag nodes onto a canvas to chain scans, connects, reads, writes, and notifications into "
                        "automated BLE workflows.")},
        {QUuid::createUuid(), QStringLiteral("ant.fill"), QStringLiteral("Debug like a pro"),
         QStringLiteral("Pause, step, inspect live variables, and export run replays as video for documentation or "
                        "bug reports.")},
    };
}

} // namespace

QString WelcomeView::introVideoPath() { return bundledResourcePath(QStringLiteral("intro-vertical"), QStringLiteral("mov")); }

// Delegates with the bundled movie's path; the other constructor takes any path.
WelcomeView::WelcomeView(std::function<void()> onComplete, QWidget* parent)
    : WelcomeView(std::move(onComplete), introVideoPath(), parent) {}

WelcomeView::WelcomeView(std::function<void()> onComplete, const QString& introVideoPath, QWidget* parent)
    : QWidget(parent), m_onComplete(std::move(onComplete)), m_screens(makeScreens()) {
    setMinimumSize(900, 480);

    // Left: the movie, once and silent, letterboxed on black. Its end changes nothing here.
    m_videoPane = new BlackPane(this);
    m_stage = new IntroVideoStage(introVideoPath, false, nullptr, m_videoPane);
    auto* videoLayout = new QVBoxLayout(m_videoPane);
    videoLayout->setContentsMargins(0, 0, 0, 0);
    videoLayout->addWidget(m_stage);

    // Right: the screens and the bottom bar on the brand gradient, "Skip" in the top trailing corner.
    m_gradientPane = new GradientPane(this);
    auto* column = new QVBoxLayout(m_gradientPane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_screenArea = new QWidget(m_gradientPane);
    auto* screenLayout = new QVBoxLayout(m_screenArea);
    screenLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the screens all the spare height and leaves the bar at its own height
    // along the bottom.
    column->addWidget(m_screenArea, 1);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(32, 0, 32, 28);
    bar->setSpacing(16);
    m_indicator = new PageIndicator(int(m_screens.size()), m_screenIndex, m_gradientPane);
    m_pill = new BrandPillButton(QStringLiteral("Next"), 32, 12, m_gradientPane);
    // Reached with Tab, first of the two: Return works it from anywhere on the screen anyway.
    m_pill->setFocusPolicy(Qt::TabFocus);
    bar->addWidget(m_indicator, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    bar->addWidget(m_pill, 0, Qt::AlignVCenter);
    column->addLayout(bar);

    // Skip is in no layout: it floats over the screen area, so `resizeEvent` must position it.
    m_skip = new SkipCapsuleButton(m_gradientPane);
    m_skip->setToolTip(QStringLiteral("Skip the intro (Esc)"));
    setTabOrder(m_pill, m_skip);

    connect(m_pill, &QAbstractButton::clicked, this, &WelcomeView::pillAction);
    connect(m_skip, &QAbstractButton::clicked, this, &WelcomeView::complete);
    // Window shortcuts: they work whatever has the focus, and only while this view is shown.
    auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    auto* escapeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    for (QShortcut* s : {returnKey, escapeKey}) s->setContext(Qt::WindowShortcut);
    connect(returnKey, &QShortcut::activated, m_pill, &QAbstractButton::click);
    connect(escapeKey, &QShortcut::activated, m_skip, &QAbstractButton::click);

    // Has to come last, because `showScreen` uses the screen area, indicator, pill and Skip button
    // made above. Nothing is shown yet, so there is no old screen to fade.
    showScreen(0, false);
}

// An empty callback is allowed and makes this do nothing. The view neither hides itself nor
// records that it finished; that is left to the callback.
void WelcomeView::complete() {
    if (m_onComplete) m_onComplete();
}

// With three screens, indexes 0 and 1 advance and index 2 completes.
void WelcomeView::pillAction() {
    if (m_screenIndex < m_screens.size() - 1) next();
    else complete();
}

void WelcomeView::next() {
    // Guards the end of the list for itself, so a call on the last screen changes nothing.
    if (m_screenIndex >= m_screens.size() - 1) return;
    showScreen(m_screenIndex + 1, true);
}

void WelcomeView::showScreen(int index, bool animated) {
    // The old screen fades out as the new one comes in.
    const QRect area = m_screenArea->geometry();
    // The picture must be taken before the old screen is replaced and deleted below. It stays null
    // for the first screen, an unanimated change or a hidden view, and a null picture means no
    // cross-fade at the end.
    const QPixmap before = animated && m_shown && isVisible() ? m_gradientPane->grab(area) : QPixmap();
    m_screenIndex = index;
    const Screen& screen = m_screens[qBound(0, index, int(m_screens.size()) - 1)];
    auto* view = new IntroScreenView(screen.icon, screen.title, screen.detail, m_screenArea);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (m_shown) {
        // The layout hands back the old screen's item, which is ours to delete.
        delete m_screenArea->layout()->replaceWidget(m_shown, view);
        // `replaceWidget` only takes the old screen out of the layout; the widget is still a child
        // of the screen area and would stay there, so it is deleted separately.
        delete m_shown;
    } else {
        m_screenArea->layout()->addWidget(view);
    }
    m_shown = view;
    // A child created under a parent that is already visible starts hidden, so later screens need
    // an explicit show.
    view->show();
    m_indicator->setCurrent(index);
    m_pill->setText(index < m_screens.size() - 1 ? QStringLiteral("Next") : QStringLiteral("Get Started"));
    // "Get Started" is wider than "Next", so the bar's layout is told to ask for the pill's size
    // again.
    m_pill->updateGeometry();
    m_skip->raise();
    // Started after the swap, so the old picture fades out over a new screen that is already in
    // place.
    if (!before.isNull()) CrossFadeCover::start(m_gradientPane, area, before, screenChangeMs);
}

void WelcomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The movie's pane is a 3:4 portrait as tall as the view, leaving the gradient at least half.
    const int paneWidth = qMin(qRound(height() * videoAspectRatio), width() / 2);
    // At 900 by 480 the movie pane is 360 wide, three quarters of the height; at 900 by 800 the
    // 600 it would want is cut to 450, half the width. The gradient pane takes exactly the
    // remainder, leaving no gap or overlap.
    m_videoPane->setGeometry(0, 0, paneWidth, height());
    m_gradientPane->setGeometry(paneWidth, 0, width() - paneWidth, height());
    // Reads the gradient pane's width, so it must follow the `setGeometry` above. With a pane 540
    // wide, Skip's right edge lands at 516.
    m_skip->move(m_gradientPane->width() - kSkipInset - m_skip->width(), kSkipInset);
    m_skip->raise();
}

} // namespace ostrel
