/*
 * Builds one reusable list row and keeps it in step with a device, its session and the selected,
 * favourite and hovered flags. The child widgets are made once; setContent stores new inputs and
 * then updates the session part, the banner and the device's own data. refresh compares the device
 * with the values kept in m_shown and touches just the parts whose source differs. The background
 * and outline are painted by hand from the selection, and clicks leave through the two stored
 * callbacks.
 */
#include "ui/main/DeviceRow.h"

#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/ScreenWidgets.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace ostrel {

namespace {

// Shared by the tooltips of both marks and by broadcastOnlyHelp, so that they can't drift apart.
const QString broadcastOnlyText =
    QStringLiteral("This peripheral is broadcasting only \u2014 it doesn't accept incoming connections.");

SymbolView* broadcastOnlyMark(QWidget* parent) {
    auto* mark = new SymbolView(QStringLiteral("antenna.radiowaves.left.and.right.slash"), 11, QFont::DemiBold,
                                brandMuted(), parent);
    mark->setToolTip(broadcastOnlyText);
    return mark;
}

} // namespace

DeviceRow::DeviceRow(QWidget* parent) : QWidget(parent) {
    setFixedHeight(rowHeight);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(14);

    m_tile = new KindTile(44, 18, this);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    m_name = makeElidedLabel(systemFont(13, QFont::DemiBold), QColor(), this);
    m_kindBadge = new PillBadge(QString(), brandPrimary(), this);
    nameLine->addWidget(m_name);
    nameLine->addWidget(m_kindBadge);
    nameLine->addStretch();
    m_address = makeLabel(QString(), systemFont(10.5, QFont::Normal, SystemFontDesign::monospaced), brandMuted(), this);
    text->addLayout(nameLine);
    text->addWidget(m_address);
    row->addLayout(text, 1);

    auto* status = new QVBoxLayout;
    status->setSpacing(4);
    status->setAlignment(Qt::AlignVCenter);
    // The status column holds alternatives: the session badge or the connecting line, and the
    // signal line with its unit or the lone broadcast mark. Which of them are visible is decided
    // in updateSession and refresh.
    m_sessionBadge = new PillBadge(QString(), brandMuted(), this);
    m_connecting = new QWidget(this);
    auto* connecting = new QHBoxLayout(m_connecting);
    connecting->setContentsMargins(0, 0, 0, 0);
    connecting->setSpacing(4);
    connecting->addWidget(new BusyIndicator(12, m_connecting));
    connecting->addWidget(makeLabel(QStringLiteral("Connecting…"), systemFont(10), brandMuted(), m_connecting));
    m_signalLine = new QWidget(this);
    auto* signal = new QHBoxLayout(m_signalLine);
    signal->setContentsMargins(0, 0, 0, 0);
    signal->setSpacing(6);
    m_broadcastOnly = broadcastOnlyMark(m_signalLine);
    m_bars = new RssiBars(std::nullopt, m_signalLine);
    m_signalValue = makeLabel(QString(), systemFont(11, QFont::Normal, SystemFontDesign::monospaced), QColor(),
                              m_signalLine);
    signal->addWidget(m_broadcastOnly);
    signal->addWidget(m_bars);
    signal->addWidget(m_signalValue);
    m_dbm = makeLabel(QStringLiteral("dBm"), systemFont(9), brandMuted(), this);
    // A second mark is needed because the first sits inside m_signalLine and disappears with it
    // when the device has no sample.
    m_broadcastOnlyAlone = broadcastOnlyMark(this);
    status->addWidget(m_sessionBadge, 0, Qt::AlignRight);
    status->addWidget(m_connecting, 0, Qt::AlignRight);
    status->addWidget(m_signalLine, 0, Qt::AlignRight);
    status->addWidget(m_dbm, 0, Qt::AlignRight);
    status->addWidget(m_broadcastOnlyAlone, 0, Qt::AlignRight);
    row->addLayout(status);

    // The banner stays out of the layout and is pinned to the top left corner, over the other
    // parts. The mask set in resizeEvent relies on this position.
    m_banner = new FavoriteCornerBanner(false, this);
    m_banner->move(0, 0);
    m_banner->hide();
    // The callback is read at the time of the click, so it may be set or replaced after
    // construction; with none set the click does nothing.
    connect(m_banner, &QAbstractButton::clicked, this, [this] {
        if (m_onToggleFavorite) m_onToggleFavorite();
    });
    m_sessionBadge->hide();
    m_connecting->hide();
}

// The new state is stored first because the update methods read it from the members.
void DeviceRow::setContent(const DevicePtr& device, const std::optional<SessionStatus>& session, bool isSelected,
                           bool isFavorite) {
    const bool changedLook = isSelected != m_selected;
    m_device = device;
    m_session = session;
    m_selected = isSelected;
    m_favorite = isFavorite;
    updateSession();
    updateBanner();
    refresh();
    // The row's own painting depends on the selection alone; the child widgets repaint themselves,
    // so other changes need no repaint of the background here.
    if (changedLook) update();
}

void DeviceRow::refresh() {
    if (!m_device) return;
    // A crowded room refreshes the rows in view on every frame and every report: each part is
    // worked out again only when what it shows from changed.
    const QString name = m_device->name();
    // kindKnown forces the first pass. Without it a device with an empty name and no services
    // would equal the empty initial values, and the tile and "Unknown" would not be set.
    if (!m_shown.kindKnown || name != m_shown.name || m_device->advertisedServiceUuids() != m_shown.services) {
        m_shown.name = name;
        m_shown.services = m_device->advertisedServiceUuids();
        m_shown.kindKnown = true;
        const auto kind = presentationFor(inferDeviceKind(name, m_shown.services));
        m_tile->setKind(kind.symbol, kind.color);
        m_name->setFullText(shownDeviceName(name));
        m_kindBadge->setText(kind.label);
        m_kindBadge->setColor(kind.color);
    }
    // Room left of the status column; the address gives way in its middle.
    if (m_device->mac() != m_shown.mac || width() != m_shown.width) {
        m_shown.mac = m_device->mac();
        m_shown.width = width();
        // 170 pixels are set aside for everything beside the address: a row 400 wide leaves it
        // 230. Below a width of 250 the floor of 80 applies. The tooltip keeps the whole address.
        const QString elided = m_address->fontMetrics().elidedText(m_shown.mac, Qt::ElideMiddle, qMax(80, width() - 170));
        if (m_address->text() != elided) m_address->setText(elided);
        m_address->setToolTip(m_shown.mac);
    }

    const std::optional<int> last = m_device->lastSignalStrength();
    const bool connectable = m_device->isConnectable();
    // This return ends the method, so a part that doesn't depend on the signal has to be handled
    // above it. signalKnown makes the first pass run even when there is no sample and the device
    // isn't connectable, which equals the initial values.
    if (m_shown.signalKnown && last == m_shown.rssi && connectable == m_shown.connectable) return;
    m_shown.signalKnown = true;
    m_shown.rssi = last;
    m_shown.connectable = connectable;
    m_signalLine->setVisible(last.has_value());
    m_dbm->setVisible(last.has_value());
    // With a sample the mark inside the signal line is used instead, so the two marks are not
    // shown together.
    m_broadcastOnlyAlone->setVisible(!last && !connectable);
    if (last) {
        m_broadcastOnly->setVisible(!connectable);
        m_bars->setRssi(last);
        const QString value = QString::number(*last);
        if (m_signalValue->text() != value) m_signalValue->setText(value);
        // The label keeps its tone through changes of scheme; a new one is worked out only for
        // another colour.
        const QColor color = signalColor(*last);
        // The remembered colour starts as an invalid QColor, which differs from any valid one, so
        // the first sample sets the tone. A move from -60 to -65 stays in one band and leaves the
        // label's colour alone; -60 to -75 changes it.
        if (color != m_shown.signalColor) {
            m_shown.signalColor = color;
            setLabelColor(m_signalValue, color);
        }
    }
}

// The connecting line and the badge exclude each other: a connecting session shows the line, any
// other session the badge, and no session neither.
void DeviceRow::updateSession() {
    m_connecting->setVisible(m_session && m_session->kind == SessionStatus::Kind::connecting);
    if (!m_session || m_session->kind == SessionStatus::Kind::connecting) {
        m_sessionBadge->hide();
        return;
    }
    m_sessionBadge->setText(sessionText(*m_session));
    switch (m_session->kind) {
    case SessionStatus::Kind::ready: m_sessionBadge->setColor(brandSuccess()); break;
    case SessionStatus::Kind::disconnected:
        m_sessionBadge->setColor(m_session->isReconnecting ? brandWarning() : brandMuted());
        break;
    case SessionStatus::Kind::error: m_sessionBadge->setColor(brandDanger()); break;
    // Already returned above; listed so that the switch names this kind too.
    case SessionStatus::Kind::connecting: break;
    }
    m_sessionBadge->show();
}

// Also covers the connecting kind, which has no badge, so that callers get the same words the
// row's busy line shows.
QString DeviceRow::sessionText(const SessionStatus& session) {
    switch (session.kind) {
    case SessionStatus::Kind::ready: return QStringLiteral("Connected");
    case SessionStatus::Kind::disconnected:
        return session.isReconnecting ? QStringLiteral("Reconnecting") : QStringLiteral("Disconnected");
    case SessionStatus::Kind::error: return QStringLiteral("Error");
    case SessionStatus::Kind::connecting: return QStringLiteral("Connecting…");
    }
    return {};
}

// Returning early on an unchanged flag spares the banner needless updates when enter or leave
// events repeat.
void DeviceRow::setHovered(bool hovered) {
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    updateBanner();
}

void DeviceRow::updateBanner() {
    m_banner->setFavorite(m_favorite);
    // The accessible name is taken from the tooltip after setFavorite has run, and written only
    // when the two differ.
    if (m_banner->accessibleName() != m_banner->toolTip()) m_banner->setAccessibleName(m_banner->toolTip());
    // A favourite keeps its banner at all times; other rows offer it while hovered, as the way to
    // mark them.
    m_banner->setVisible(m_favorite || m_hovered);
    m_banner->raise();
}

QString DeviceRow::nameText() const { return m_name->fullText(); }
// Gives the full address from the device, not the label's text, which may be elided.
QString DeviceRow::addressText() const { return m_device ? m_device->mac() : QString(); }
QString DeviceRow::kindLabel() const { return m_kindBadge->text(); }
QColor DeviceRow::kindColor() const { return m_tile->color(); }
QString DeviceRow::kindSymbol() const { return m_tile->symbol(); }

QString DeviceRow::sessionText() const {
    return m_session ? sessionText(*m_session) : QString();
}

QColor DeviceRow::sessionColor() const {
    if (!m_session) return {};
    // The hidden badge may still hold the colour of an earlier session, so the connecting line's
    // own muted tone is returned instead.
    if (m_session->kind == SessionStatus::Kind::connecting) return brandMuted();
    return m_sessionBadge->color();
}

// When the sample is lost, refresh hides the label but leaves its old number in it, so the device
// is asked first.
QString DeviceRow::signalText() const {
    return m_device && m_device->lastSignalStrength() ? m_signalValue->text() : QString();
}

QColor DeviceRow::signalTextColor() const { return m_signalValue->palette().color(QPalette::WindowText); }
bool DeviceRow::showsSignalBars() const { return m_device && m_device->lastSignalStrength().has_value(); }

// True with or without a sample, since one of the two marks is shown in either case.
bool DeviceRow::showsBroadcastOnlyMark() const { return m_device && !m_device->isConnectable(); }
QString DeviceRow::broadcastOnlyHelp() { return broadcastOnlyText; }

QColor DeviceRow::fillColor() const {
    return m_selected ? withOpacity(brandPrimary(), 0.1) : textBackgroundColor(*this);
}
QColor DeviceRow::outlineColor() const {
    return m_selected ? withOpacity(brandPrimary(), 0.4) : withOpacity(brandBorder(), 0.3);
}
qreal DeviceRow::outlineWidth() const { return m_selected ? 1.2 : 0.5; }

void DeviceRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = outlineWidth();
    // The outline is centred on its path, so the path is moved in by half the pen's width, 0.6 for
    // a selected row, to keep the stroke from being cut off at the widget's edge.
    const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 10);
    p.fillPath(shape, fillColor());
    p.setPen(QPen(outlineColor(), w));
    p.drawPath(shape);
}

void DeviceRow::resizeEvent(QResizeEvent*) {
    // The address is elided to the row's width, so it has to be worked out again here.
    refresh();
    // The banner follows the row's rounded corner.
    const QPainterPath shape = roundedRectPath(QRectF(rect()), 10);
    // The row's shape is used as the banner's mask without any shift, which holds because the
    // banner sits at the row's origin. Moving the banner would need the shape translated to match.
    m_banner->setMask(QRegion(shape.toFillPolygon().toPolygon()).intersected(QRect(QPoint(), m_banner->size())));
}

void DeviceRow::enterEvent(QEnterEvent*) { setHovered(true); }
void DeviceRow::leaveEvent(QEvent*) { setHovered(false); }

void DeviceRow::mouseReleaseEvent(QMouseEvent* event) {
    // A click counts on release of the left button within the row, so dragging off the row before
    // letting go cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick) m_onClick();
}

} // namespace ostrel
