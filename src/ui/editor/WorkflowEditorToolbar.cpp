#include "ui/editor/WorkflowEditorToolbar.h"

#include "ui/canvas/WorkflowShareMenu.h"
#include "ui/editor/WorkflowViewModel.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRingOverlay.h"
#include "ui/kit/KeyActivation.h"
#include "ui/kit/SymbolImage.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace ostrel {

void WorkflowStepButton::setBadge(std::optional<QString> badge) {
    if (badge == m_badge) return;
    m_badge = std::move(badge);
    update();
}

void WorkflowStepButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    if (!m_badge) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = systemFont(8, QFont::Bold);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal width = std::max(metrics.height(), metrics.horizontalAdvance(*m_badge) + 6);
    // Over the icon's top-trailing corner, pushed 6 right and 4 up.
    const QRect icon = QRect(QPoint(0, 0), iconSize()).translated((this->width() - iconSize().width()) / 2,
                                                                     (height() - iconSize().height()) / 2);
    QRectF capsule(0, 0, width, metrics.height());
    capsule.moveCenter(QPointF(icon.right() + 6, icon.top() - 4 + metrics.height() / 2));
    capsule.moveRight(std::min(capsule.right(), qreal(this->width())));
    capsule.moveTop(std::max(capsule.top(), 0.0));
    p.setPen(Qt::NoPen);
    // The accent deepened until the white count reads on it.
    p.setBrush(whiteTextFill());
    p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    p.setPen(Qt::white);
    p.drawText(capsule, Qt::AlignCenter, *m_badge);
}

namespace {

QColor toolbarTint(WorkflowToolbarItem item) {
    return item == WorkflowToolbarItem::simulator ? brandGreen() : brandCyan();
}

// Stop and Delete: red titles, greyed like every other item while they are off.
QString destructiveStyle(const QColor& title) {
    return QStringLiteral("QToolButton { color: %1; } QToolButton:disabled { color: %2; }")
        .arg(title.name(), brandMuted().name());
}

} // namespace

void WorkflowEditorToolbar::toneDestructiveTitles() {
    // The red is toned until it reads on the face the style draws for the button in the scheme in
    // force (a grey face in the dark scheme, on which the plain red reads at under 2:1): the face
    // is taken beside the icon, inside the button's border.
    for (const WorkflowToolbarItem item : {WorkflowToolbarItem::stop, WorkflowToolbarItem::deleteSelection}) {
        QToolButton* b = button(item);
        const QImage drawn = b->grab().toImage();
        if (drawn.width() < 4 || drawn.height() < 4) continue;
        QColor tone = textTone(brandDanger(), colorSchemeOf(palette()));
        // And on the raised face the style shades from the button colour under the pointer.
        const QColor raised = palette().color(QPalette::Button).lighter(135);
        for (int pass = 0; pass < 2; ++pass) {
            tone = readableOn(tone, raised);
            for (int y = drawn.height() / 4; y < drawn.height() * 3 / 4; ++y)
                tone = readableOn(tone, drawn.pixelColor(3, y));
        }
        const QString style = destructiveStyle(tone);
        if (b->styleSheet() != style) b->setStyleSheet(style);
    }
}

void WorkflowEditorToolbar::changeEvent(QEvent* event) {
    QToolBar::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) toneDestructiveTitles();
}

void WorkflowEditorToolbar::showEvent(QShowEvent* event) {
    QToolBar::showEvent(event);
    toneDestructiveTitles();
}

WorkflowEditorToolbar::WorkflowEditorToolbar(WorkflowViewModel& model, QWidget* parent)
    : QToolBar(parent), m_model(model) {
    using I = WorkflowToolbarItem;
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(18, 18));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_focusRing = new FocusRingOverlay(this, 5);

    connect(add(I::simulator), &QToolButton::clicked, this, [this] { m_model.toggleSimulator(); });
    QToolButton* stop = add(I::stop);
    stop->setText(QStringLiteral("Stop"));
    stop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    stop->setStyleSheet(destructiveStyle(brandDanger()));
    connect(stop, &QToolButton::clicked, this, [this] { m_model.stop(); });
    QToolButton* run = add(I::run);
    run->setText(QStringLiteral("Run"));
    run->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The bordered, prominent look: the brand's accent, deepened until the white title reads on it.
    run->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: white; border-radius: 5px; padding: 2px 8px; }"
                                      "QToolButton:disabled { background: %2; color: %3; }")
                           .arg(whiteTextFill().name(), withOpacity(brandBorder(), 0.35).name(QColor::HexArgb),
                                brandMuted().name()));
    connect(run, &QToolButton::clicked, this, [this] { m_model.runWorkflow(); });
    connect(add(I::pause), &QToolButton::clicked, this, [this] { m_model.togglePause(); });
    connect(add(I::step, new WorkflowStepButton), &QToolButton::clicked, this, [this] { m_model.stepOnce(); });
    connect(add(I::debug), &QToolButton::clicked, this, [this] { m_model.toggleDebugDrawer(); });
    addSeparator();
    connect(add(I::capture), &QToolButton::clicked, this, [this] { m_model.capturePNG(); });
    connect(add(I::replay), &QToolButton::clicked, this, [this] { m_model.openReplayExport(); });
    addSeparator();
    connect(add(I::save), &QToolButton::clicked, this, [this] { m_model.saveToWorkspace(); });
    QToolButton* share = add(I::share);
    share->setPopupMode(QToolButton::InstantPopup);
    share->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    addSeparator();
    QToolButton* zoom = add(I::zoom);
    zoom->setToolButtonStyle(Qt::ToolButtonTextOnly);
    zoom->setFont(systemFont(12, QFont::Normal, SystemFontDesign::monospaced));
    zoom->setMinimumWidth(42);
    connect(zoom, &QToolButton::clicked, this, [this] { m_model.resetZoom(); });
    QToolButton* remove = add(I::deleteSelection);
    remove->setText(QStringLiteral("Delete"));
    remove->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    remove->setStyleSheet(destructiveStyle(brandDanger()));
    connect(remove, &QToolButton::clicked, this, [this] { m_model.deleteSelection(); });
    connect(add(I::inspector), &QToolButton::clicked, this, [this] { m_model.toggleInspector(); });
    refresh(m_model.state());
}

WorkflowEditorToolbar::~WorkflowEditorToolbar() {
    // The buttons go first, each deleted where it is. Left to the tool bar, each would be handed
    // back out of the window first, and taking a widget out of a window walks the window's whole
    // focus chain: thirteen walks of a main window for an editor closed or switched away from.
    for (auto& [item, entry] : m_buttons) delete entry.button;
}

QToolButton* WorkflowEditorToolbar::add(WorkflowToolbarItem item, QToolButton* button) {
    // Buttons come without a parent: the tool bar takes each one out of its parent before placing
    // it, and taking a widget out of a window walks that window's whole focus chain.
    if (!button) button = new QToolButton;
    button->setAutoRaise(true);
    // Tab reaches every button and Space or Return presses it (the share button opens its menu);
    // a click takes no focus, so the field being typed in keeps it.
    KeyActivation::attach(button, [button] {
        if (button->menu() && button->popupMode() == QToolButton::InstantPopup) button->showMenu();
        else button->click();
    });
    button->installEventFilter(this);
    // Connected before the caller connects the command, so it comes first.
    connect(button, &QToolButton::clicked, this, &WorkflowEditorToolbar::commandStarting);
    Item entry;
    entry.button = button;
    entry.action = addWidget(button);
    m_buttons[item] = entry;
    return button;
}

bool WorkflowEditorToolbar::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QToolButton*>(watched);
    if (button && m_focusRing) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::Move:
        case QEvent::Resize:
            // Only once the keyboard has moved the focus in this window, as the style's own focus
            // frames do: a tab opened with the pointer hands its first button the focus unasked.
            if (!button->hasFocus() || !button->window()->testAttribute(Qt::WA_KeyboardFocusChange)) break;
            m_focusRing->setGeometry(button->geometry());
            m_focusRing->show();
            m_focusRing->raise();
            break;
        case QEvent::FocusOut: m_focusRing->hide(); break;
        case QEvent::Hide:
            if (button->hasFocus()) m_focusRing->hide();
            break;
        default: break;
        }
    }
    return QToolBar::eventFilter(watched, event);
}

bool WorkflowEditorToolbar::isShown(WorkflowToolbarItem item) const {
    const auto it = m_buttons.find(item);
    return it != m_buttons.end() && it->second.action && it->second.action->isVisible();
}

void WorkflowEditorToolbar::refresh(const WorkflowEditorState& state) {
    using I = WorkflowToolbarItem;
    for (I item : {I::simulator, I::stop, I::run, I::pause, I::step, I::debug, I::capture, I::replay, I::save, I::share,
                   I::zoom, I::deleteSelection, I::inspector}) {
        apply(item, workflowToolbarLook(state, item));
        QToolButton* b = button(item);
        const QString name = workflowToolbarName(state, item);
        if (b->accessibleName() != name) b->setAccessibleName(name);
    }
    button(I::zoom)->setText(workflowZoomText(state.zoom));
    static_cast<WorkflowStepButton*>(button(I::step))->setBadge(workflowStepBadge(state.pendingStepCount));
    offerShare(state.currentFile);
    // Buttons that came or went are placed now rather than on the next turn: that turn paints the
    // frame (a run's first, when Run and Stop swap), and what it does first delays the paint.
    if (isVisible() && layout()) layout()->activate();
}

void WorkflowEditorToolbar::offerShare(const std::optional<QString>& currentFile) {
    // The share control offers the saved file; without one the placeholder does nothing.
    QToolButton* share = button(WorkflowToolbarItem::share);
    const QString path = currentFile.value_or(QString());
    if (path == m_sharedPath && (path.isEmpty() || m_shareMenu)) return;
    m_sharedPath = path;
    share->setMenu(nullptr);
    // Deleted later: a refresh may run while the old menu is still closing.
    if (m_shareMenu) m_shareMenu->deleteLater();
    m_shareMenu = nullptr;
    if (path.isEmpty()) return;
    m_shareMenu = makeWorkflowShareMenu(path, this);
    share->setMenu(m_shareMenu);
}

void WorkflowEditorToolbar::apply(WorkflowToolbarItem item, const WorkflowToolbarLook& look) {
    Item& entry = m_buttons[item];
    if (entry.drawn && entry.look == look) return;
    const bool iconChanged = !entry.drawn || entry.look.symbol != look.symbol || entry.look.tinted != look.tinted;
    entry.look = look;
    entry.drawn = true;
    QToolButton* button = entry.button;
    if (iconChanged && !look.symbol.isEmpty()) {
        QColor colour = look.tinted ? toolbarTint(item) : palette().color(QPalette::ButtonText);
        if (item == WorkflowToolbarItem::stop || item == WorkflowToolbarItem::deleteSelection) colour = brandDanger();
        if (item == WorkflowToolbarItem::run) colour = Qt::white;
        button->setIcon(QIcon(SymbolImage::pixmap(look.symbol, iconSize().width(), colour, QFont::Normal,
                                                  devicePixelRatioF())));
    }
    button->setToolTip(look.help);
    // The toolbar's action hands its enabled state to the button whenever it changes.
    entry.action->setEnabled(look.enabled);
    button->setEnabled(look.enabled);
    entry.action->setVisible(look.visible);
}

} // namespace ostrel
