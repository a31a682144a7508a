/*
 * Lays out the main view: a sidebar with a header card and a row for each section, and beside it
 * the one screen that m_services.makeScreen builds. A click, a key or an accessibility action on a
 * row runs the same stored action, which ends in setSelection(); this marks the rows and has
 * rebuildScreen() replace the screen when the shown section changes. An event filter on the
 * current screen turns changes of its title or subtitle into navigationTitleChanged. Settings take
 * a separate path, through m_settingsObs to applyAppearance(). Showing the view sets its minimum
 * height and then opens pending files in the workflow section.
 */
#include "ui/main/RootView.h"

#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/KeyActivation.h"
#include "ui/kit/SymbolImage.h"
#include "ui/kit/ToastCenter.h"
#include "ui/kit/ToastOverlay.h"

#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QEvent>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QSvgRenderer>
#include <QVBoxLayout>

// The header card's artwork lives in this library's own resource file.
static void initMainWindowResources() { Q_INIT_RESOURCE(main_window); }

namespace ostrel {

namespace {

// Shared by the row's sizeHint() and paintEvent(): the width asked for matches what is drawn only
// while both add up the same parts.
constexpr int kRowPaddingH = 12;
constexpr int kRowPaddingV = 9;
constexpr int kRowSpacing = 11;
constexpr qreal kRowSymbolSize = 14;
constexpr int kRowSymbolFrame = 20;
constexpr qreal kRowRadius = 10;

// The outer values are the margins between the header widget and its painted card, the padding
// lies inside the card; sizeHint(), cardRect() and paintEvent() all build on them.
constexpr int kCardOuterLeft = 10, kCardOuterRight = 10, kCardOuterTop = 12, kCardOuterBottom = 8;
constexpr int kCardPaddingH = 14, kCardPaddingV = 15;
constexpr int kLogoSide = 44;

// The artwork shown on the header card's white tile.
const QString kLogoResource = QStringLiteral(":/images/logo-transparent.svg");

// Assistive technology reads the sidebar as a list of the sections, the one shown selected; an
// item's action goes to its section, as a click does.
class SidebarNavRowAccessible : public QAccessibleWidget {
public:
    explicit SidebarNavRowAccessible(SidebarNavRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // Read from the row at the moment of asking, so the interface holds no copy that could
        // fall behind setSelected().
        state.selected = static_cast<SidebarNavRow*>(widget())->isSelected();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction()) static_cast<SidebarNavRow*>(widget())->activate();
    }
};

// Links the rows' host widget to sidebarAccessible(), which knows the list by this object name
// alone; the constructor of RootView sets it.
const char* const kSectionListName = "sidebarSections";

// Qt asks the installed factories about any object that needs an interface. Null leaves the object
// to the others, so widgets outside the sidebar keep their usual interfaces.
QAccessibleInterface* sidebarAccessible(const QString&, QObject* object) {
    if (auto* row = qobject_cast<SidebarNavRow*>(object)) return new SidebarNavRowAccessible(row);
    if (auto* w = qobject_cast<QWidget*>(object); w && w->objectName() == QLatin1String(kSectionListName))
        return new QAccessibleWidget(w, QAccessible::List);
    return nullptr;
}

} // namespace

// MARK: - SidebarNavRow

SidebarNavRow::SidebarNavRow(SidebarSection section, bool isSelected, std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_section(section), m_selected(isSelected), m_action(std::move(action)),
      m_hoverFade(new AnimatedReal(0, this)), m_selectFade(new AnimatedReal(isSelected ? 1 : 0, this)) {
    // Before anything asks for the row's interface.
    static const bool accessible = (QAccessible::installFactory(sidebarAccessible), true);
    // The static above is initialised once in the process, so the factory is installed by the
    // first row and not again by the later ones.
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab; Space or Return goes to the section; ringed while it has the focus.
    KeyActivation::attach(this, [this] {
        if (m_action) m_action();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title(section));
    // Each step of either fade asks for a repaint, and paintEvent() reads the values the fades
    // have reached by then.
    connect(m_hoverFade, &AnimatedReal::changed, this, qOverload<>(&QWidget::update));
    connect(m_selectFade, &AnimatedReal::changed, this, qOverload<>(&QWidget::update));
}

QFont SidebarNavRow::titleFont(bool selected) { return barlow(13, selected ? QFont::DemiBold : QFont::Medium); }

// Returns early when nothing changes, which lets RootView::setSelection() call it on every row:
// only the row losing the selection and the one gaining it animate and notify.
void SidebarNavRow::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    m_selectFade->animateTo(selected ? 1 : 0, 150, QEasingCurve::OutCubic);
    // The symbol's colour and the title's weight and colour follow m_selected at once while the
    // gradient fades, so a repaint is due without waiting for the animation.
    update();
    QAccessible::State changed;
    // This names the flag that changed, not its new value, so it is true for a row being
    // deselected as well. The new value is read from state(), which is why m_selected is set
    // first.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QSize SidebarNavRow::sizeHint() const {
    // Measured in the selected weight whatever the row's state, so that selecting a row doesn't
    // change the size it asks for.
    const QFontMetrics fm(titleFont(true));
    const int content = qMax(fm.height(), int(std::ceil(SymbolImage::sideFor(kRowSymbolSize))));
    // The fixed parts of the width come to 12 * 2 + 20 + 11 = 55, to which the title's width is
    // added; the height is the taller of text and symbol plus 18.
    return {kRowPaddingH * 2 + kRowSymbolFrame + kRowSpacing + fm.horizontalAdvance(title(m_section)),
            content + kRowPaddingV * 2};
}

void SidebarNavRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const QPainterPath shape = roundedRectPath(r, kRowRadius);
    const qreal selected = m_selectFade->value();
    if (selected > 0) {
        paintShadow(p, shape, withOpacity(brandPrimary(), 0.3 * selected), 5, QPointF(0, 2));
        p.setOpacity(selected);
        p.fillPath(shape, brandGradient().over(r));
        p.setOpacity(1);
    }
    // The hover tint gives way as the gradient comes in: with the pointer on the row and the
    // selection a quarter faded in, it is 0.75, which paints the tint at an opacity of 0.075.
    const qreal hovered = m_hoverFade->value() * (1 - selected);
    if (hovered > 0) p.fillPath(shape, withOpacity(brandPrimary(), 0.1 * hovered));

    // The symbol is centred in a column of fixed width, so the titles start at the same x, 12 + 20
    // + 11 = 43, however wide each symbol is.
    const QRectF symbolRect(kRowPaddingH, 0, kRowSymbolFrame, height());
    const QRectF symbolSquare = QRectF(0, 0, SymbolImage::sideFor(kRowSymbolSize), SymbolImage::sideFor(kRowSymbolSize));
    QRectF symbolBox = symbolSquare;
    symbolBox.moveCenter(symbolRect.center());
    // On the gradient, the tone that reads on both of its ends.
    const QBrush symbolBrush = m_selected ? QBrush(gradientTextColor()) : QBrush(brandGradient().over(symbolBox));
    SymbolImage::paint(p, symbolBox, symbolName(m_section), symbolBrush, QFont::DemiBold);

    p.setFont(titleFont(m_selected));
    p.setPen(m_selected ? gradientTextColor() : palette().color(QPalette::WindowText));
    const qreal textLeft = kRowPaddingH + kRowSymbolFrame + kRowSpacing;
    p.drawText(QRectF(textLeft, 0, width() - textLeft - kRowPaddingH, height()), Qt::AlignVCenter | Qt::AlignLeft,
               title(m_section));
    // By the kit's one rule: ringed only once the keys have moved the focus in the window (the
    // window's start hands the first row the focus unasked), in a ring that reads on the selected
    // row's gradient too.
    if (FocusRing::shows(*this)) FocusRing::paint(p, roundedRectPath(r.adjusted(1, 1, -1, -1), kRowRadius - 1), *this);
}

void SidebarNavRow::enterEvent(QEnterEvent*) {
    m_hovered = true;
    m_hoverFade->animateTo(1, 120, QEasingCurve::OutCubic);
}

void SidebarNavRow::leaveEvent(QEvent*) {
    m_hovered = false;
    m_hoverFade->animateTo(0, 120, QEasingCurve::OutCubic);
}

// Does what a click does, without a mouse event; the accessibility interface calls it. A row made
// with an empty action does nothing.
void SidebarNavRow::activate() {
    if (m_action) m_action();
}

void SidebarNavRow::mouseReleaseEvent(QMouseEvent* event) {
    // The release decides, and it must fall within the row: pressing, dragging off and letting go
    // elsewhere leaves the selection alone.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action) m_action();
}

// MARK: - SidebarHeaderCard

SidebarHeaderCard::SidebarHeaderCard(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SidebarHeaderCard::sizeHint() const {
    // The height is 12 + 15 * 2 + 44 + 8 = 94. With the fixed vertical policy the layout keeps to
    // it, and cardRect() then leaves a card 74 high, in which the 44 high tile has 15 above and
    // below.
    return {RootView::sidebarIdealWidth, kCardOuterTop + kCardPaddingV * 2 + kLogoSide + kCardOuterBottom};
}

QRectF SidebarHeaderCard::cardRect() const {
    return QRectF(rect()).adjusted(kCardOuterLeft, kCardOuterTop, -kCardOuterRight, -kCardOuterBottom);
}

namespace {
// The faint mark that hangs over the card lightens it; each stop of the card's gradient is
// deepened (its hue kept) until white still reads where the mark lies over it.
constexpr qreal kCardMarkOpacity = 0.1;
// Worked out on the first call and kept, since the search below is too much to repeat at each
// paint.
const BrandGradient& headerCardGradient() {
    static const BrandGradient gradient = [] {
        const auto deepened = [](const QColor& stop) {
            QColor fill = stop;
            // Asks for a little more contrast at each turn until white still reaches the minimum
            // on the fill with the mark laid over it. A contrast ratio can't exceed 21, that of
            // white on black, so the search ends there at the latest with the last fill tried.
            for (double ratio = kMinimumTextContrast; ratio < 21; ratio += 0.1) {
                fill = readableOn(stop, Qt::white, ratio);
                if (contrastRatio(Qt::white, compositedOver(withOpacity(Qt::white, kCardMarkOpacity), fill)) >=
                    kMinimumTextContrast)
                    break;
            }
            return fill;
        };
        return BrandGradient{deepened(brandGradient().start), deepened(brandGradient().end)};
    }();
    return gradient;
}
} // namespace

void SidebarHeaderCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = cardRect();
    const QPainterPath shape = roundedRectPath(card, 16);

    // The shadow falls outside the card and has to be painted before the clip is set.
    paintShadow(p, shape, withOpacity(brandPrimary(), 0.35), 10, QPointF(0, 4));
    p.save();
    p.setClipPath(shape);
    // The brand's gradient deepened so that the white name and tagline read on it.
    p.fillPath(shape, headerCardGradient().over(card));
    // The large faint mark hangs over the top-trailing corner and is cut by the card's edge.
    const qreal markSide = SymbolImage::sideFor(88);
    // The mark's right edge lies 20 beyond the card's and its top 4 above it; the clip cuts off
    // both.
    const QRectF mark(card.right() - markSide + 20, card.top() - 4, markSide, markSide);
    SymbolImage::paint(p, mark, QStringLiteral("dot.radiowaves.left.and.right"), withOpacity(Qt::white, kCardMarkOpacity),
                       QFont::Light);
    // Drops the clip, so that the border, half of whose width lies outside the shape, is drawn
    // whole.
    p.restore();
    p.setPen(QPen(withOpacity(Qt::white, 0.15), 0.6));
    p.drawPath(shape);

    // Logo tile.
    const QRectF tile(card.left() + kCardPaddingH, card.top() + kCardPaddingV, kLogoSide, kLogoSide);
    const QPainterPath tileShape = roundedRectPath(tile, 12);
    paintShadow(p, tileShape, withOpacity(Qt::black, 0.18), 4, QPointF(0, 2));
    p.fillPath(tileShape, Qt::white);
    const QRectF logo = tile.adjusted(6, 6, -6, -6);
    // Without the artwork in the resources, the tile shows the brand's symbol in its gradient, so
    // it is never blank.
    if (QFile::exists(kLogoResource)) {
        QSvgRenderer renderer(kLogoResource);
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        renderer.render(&p, logo);
    } else {
        SymbolImage::paint(p, logo, QStringLiteral("dot.radiowaves.left.and.right"), QBrush(brandGradient().over(logo)),
                           QFont::DemiBold);
    }

    // Name and tagline, vertically centred beside the tile.
    const QFont nameFont = barlow(18, QFont::Bold);
    QFont tagFont = barlow(10, QFont::DemiBold);
    tagFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    const QFontMetricsF nameMetrics(nameFont), tagMetrics(tagFont);
    // Both lines and the gap of 2 are centred as one block: with line heights of 22 and 12 it is
    // 36 high and starts 18 above the tile's centre.
    const qreal textHeight = nameMetrics.height() + 2 + tagMetrics.height();
    const qreal textLeft = tile.right() + 12;
    qreal y = tile.center().y() - textHeight / 2;
    const QRectF nameRect(textLeft, y, card.right() - kCardPaddingH - textLeft, nameMetrics.height());
    const QString name = QStringLiteral("Ostrel");
    p.setFont(nameFont);
    p.setPen(withOpacity(Qt::black, 0.18));
    // A faint dark copy one pixel lower serves as the name's shadow, so it has to be drawn before
    // the white one.
    p.drawText(nameRect.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, name);
    p.setPen(Qt::white);
    p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
    y += nameMetrics.height() + 2;
    p.setFont(tagFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(textLeft, y, nameRect.width(), tagMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tr("BLE Assistant").toUpper());
}

// MARK: - RootView

RootView::RootView(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_settingsObs(makeSettingsObs(*m_services.settings)) {
    // Needed before the header card first paints and looks for its logo. The function stands
    // outside the namespace because Q_INIT_RESOURCE can't be used inside one.
    initMainWindowResources();
    setFont(barlow(13, QFont::Normal));
    // The window is at least minimumHeight high with its menu bar in it: the content's own
    // height follows from the window once it is in one (see holdToTheSmallestWindow).
    setMinimumWidth(minimumWidth);

    m_appearance = m_services.appearance;
    // An appearance handed in with the services is used as it is; otherwise the view makes its
    // own, which goes with it as its child.
    if (!m_appearance) m_appearance = new BrandAppearance(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    outer->addWidget(m_splitter);

    m_sidebar = new QWidget(m_splitter);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setMaximumWidth(sidebarMaximumWidth);
    auto* sideLayout = new QVBoxLayout(m_sidebar);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->setSpacing(0);
    m_header = new SidebarHeaderCard(m_sidebar);
    sideLayout->addWidget(m_header);

    auto* scroll = new QScrollArea(m_sidebar);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its rows take Tab themselves; the area would be a stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* rowsHost = new QWidget(scroll);
    rowsHost->setObjectName(QLatin1String(kSectionListName));
    auto* rowsLayout = new QVBoxLayout(rowsHost);
    rowsLayout->setContentsMargins(10, 4, 10, 0);
    rowsLayout->setSpacing(4);
    for (SidebarSection s : sidebarSections()) {
        auto* row = new SidebarNavRow(s, shownSection() == s, [this, s] { setSelection(s); }, rowsHost);
        m_rows.append(row);
        rowsLayout->addWidget(row);
    }
    // Takes up the spare height below the rows, which would otherwise be spread out over the
    // sidebar.
    rowsLayout->addStretch(1);
    scroll->setWidget(rowsHost);
    sideLayout->addWidget(scroll, 1);

    m_detail = new QWidget(m_splitter);
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    // The order of these two calls makes the sidebar index 0 and the detail index 1, on which the
    // stretch factors and sizes below rely. A wider window gives its extra width to the detail.
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({sidebarIdealWidth, minimumWidth - sidebarIdealWidth});

    m_overlay = new ToastOverlay(ToastCenter::shared(), this);

    connect(m_settingsObs.get(), &RxObservedValueBase::changed, this, &RootView::applyAppearance);
    // Called once by hand so that the stored preference holds from the start, before the first
    // screen is built.
    applyAppearance();
    // Comes after the overlay is made, which rebuildScreen() raises. Nobody outside can be
    // connected to navigationTitleChanged yet, so the first title has to be read from
    // navigationTitle().
    rebuildScreen();
}

RootView::~RootView() = default;

const std::vector<SidebarSection>& RootView::sidebarSections() {
    // The advertising screen is reached the way every other section is: by its own row.
    static const std::vector<SidebarSection> sections(kSidebarSectionAllCases.begin(), kSidebarSectionAllCases.end());
    return sections;
}

// Starts with the relay's current value and follows its later ones, so value() can be read at
// once.
std::unique_ptr<RxObservedValue<SettingsStore::State>> RootView::makeSettingsObs(const SettingsStore& settings) {
    return std::make_unique<RxObservedValue<SettingsStore::State>>(settings.relay.value(),
                                                                   settings.relay.asObservable());
}

// Compares the section shown before and after rather than the optional itself: a new selection
// that leads to the same section keeps the screen and its state. With no screen at hand, it asks
// for one again even if the section is the same.
void RootView::setSelection(std::optional<SidebarSection> section) {
    const SidebarSection before = shownSection();
    m_selection = section;
    for (SidebarNavRow* row : m_rows) row->setSelected(row->section() == shownSection());
    if (shownSection() != before || !m_screen) rebuildScreen();
}

// A screen titled "Devices" with the subtitle "3 found" gives "Devices — 3 found". With no screen,
// or one without a title, the application's name takes the title's place.
QString RootView::navigationTitle() const {
    const QString title =
        m_screen && !m_screen->windowTitle().isEmpty() ? m_screen->windowTitle() : QStringLiteral("Ostrel");
    const QString subtitle = m_screen ? m_screen->property(subtitleProperty).toString() : QString();
    return subtitle.isEmpty() ? title : title + QStringLiteral(" \u2014 ") + subtitle;
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
    // Changes a screen makes while it is being built come before the filter is installed;
    // rebuildScreen() covers them by emitting the title itself.
    if (watched == m_screen.data()) {
        const bool titleChanged = event->type() == QEvent::WindowTitleChange;
        const bool subtitleChanged =
            event->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == subtitleProperty;
        if (titleChanged || subtitleChanged) emit navigationTitleChanged(navigationTitle());
    }
    return QWidget::eventFilter(watched, event);
}

// The old screen is deleted at once and not later, so two screens never stand in the detail side
// by side. Pointers to it taken elsewhere are invalid after this call.
void RootView::rebuildScreen() {
    if (m_screen) {
        m_detailLayout->removeWidget(m_screen);
        delete m_screen.data();
    }
    m_screen = m_services.makeScreen ? m_services.makeScreen(shownSection(), m_detail) : nullptr;
    if (m_screen) {
        m_detailLayout->addWidget(m_screen);
        m_screen->installEventFilter(this);
    }
    // Keeps the toasts on top of the new screen.
    m_overlay->raise();
    emit navigationTitleChanged(navigationTitle());
}

void RootView::applyAppearance() {
    if (!m_appearance) return;
    switch (m_settingsObs->value().appearance) {
    // No preference at all stands for the automatic setting; the other two name their scheme.
    case AppAppearance::automatic: m_appearance->setPreference(std::nullopt); break;
    case AppAppearance::light: m_appearance->setPreference(ColorScheme::light); break;
    case AppAppearance::dark: m_appearance->setPreference(ColorScheme::dark); break;
    }
}

void RootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Before this the view may not have been in its window, whose minimum height the calculation
    // needs. The pending files come after it, since they may replace the screen.
    holdToTheSmallestWindow();
    openPendingURLs();
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    holdToTheSmallestWindow();
}

void RootView::holdToTheSmallestWindow() {
    // The height the view has in the smallest window: the window's minimum less what the window
    // shows beside the view (its menu bar). Held as the view's own minimum, so that the screens
    // are laid out to fit it, and a screen that asks for more never pushes the window around.
    QWidget* frame = window();
    if (frame == this) return;
    // With a window at least 600 high, now 800, and the view 776 of that, 24 go to the rest of the
    // window and the view's minimum is 576. The result doesn't depend on the current height as
    // long as that rest stays the same, and is never below 1.
    const int room = qMax(1, frame->minimumHeight() - (frame->height() - height()));
    // Setting a minimum can cause another layout and so another resizeEvent(), which leads back
    // here; writing only a changed value ends that round.
    if (QWidget::minimumHeight() != room) setMinimumHeight(room);
}

void RootView::openPendingURLs() {
    // Checked before the URLs are taken, so that a hidden view leaves them where they are until
    // showEvent() calls again.
    if (!isVisible() || !m_services.takePendingOpenURLs) return;
    const QList<QUrl> urls = m_services.takePendingOpenURLs();
    for (const QUrl& url : urls) {
        if (!url.isValid() || !url.isLocalFile()) continue;
        // The section comes first, so that its screen exists when openWorkflow is called. For
        // several files the screen is built at most once, as the later calls find the section
        // already shown. URLs that are invalid or not local files are skipped without changing the
        // section.
        setSelection(SidebarSection::workflow);
        if (m_services.openWorkflow) m_services.openWorkflow(url);
    }
}

} // namespace ostrel
