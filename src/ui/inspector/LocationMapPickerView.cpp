/*
 * Lets the user choose a coordinate by moving a map under a fixed pin. The map's region is the one
 * source of the selection: a drag, a search hit or a location fix changes it, regionChanged
 * rewrites the coordinate text, and the use button hands the region's centre to m_onPick. Searches
 * and fixes answer later; their requests are kept in m_search and m_locateRequest, which the
 * destructor disposes, and their handlers first check that the view still exists. Both report
 * through one status row, so starting either clears the last message.
 */
#include "ui/inspector/LocationMapPickerView.h"

#include "ui/inspector/TileMapView.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SheetButtons.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ScreenWidgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// The fixed pin over the map's centre. It takes no clicks, so a drag that starts on it moves
// the map.
class CenterPin final : public QWidget {
public:
    explicit CenterPin(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("map.pin"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The ring reaches 13 points from the centre, which leaves 4 on each side for its shadow.
        setFixedSize(34, 34);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        QPainterPath ring;
        // The shadow's shape is the ring's outer edge: a radius of 12 plus half of the 2-point
        // line.
        ring.addEllipse(c, 13, 13);
        paintShadow(p, ring, QColor(0, 0, 0, 64), 2, QPointF(0, 1));
        p.setPen(QPen(brandCyan(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 12, 12); // 26 across, the line's middle on the circle
        p.setPen(Qt::NoPen);
        p.setBrush(brandCyan());
        p.drawEllipse(c, 3.5, 3.5);
    }
};

// The round locate button in the map's top trailing corner: the location symbol, or a small
// spinner while a fix runs.
class LocateButton final : public QAbstractButton {
public:
    explicit LocateButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("map.locate"));
        setToolTip(QStringLiteral("Center on my current location"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(40, 40); // the 32-point circle and room for its shadow
        m_spinner = new BusyIndicator(13, this);
        m_spinner->setObjectName(QStringLiteral("map.locateSpinner"));
        // The circle painted below is centred on (20, 19). A 13-point square placed at (14, 13)
        // has its middle at (20.5, 19.5), as near as whole pixels allow.
        m_spinner->setGeometry(QRect(QPoint(20 - 6, 20 - 7), QSize(13, 13)));
        m_spinner->hide();
    }
    // The button is disabled while a fix runs, so a click cannot start a second one. The spinner's
    // visibility also tells paintEvent to leave the symbol out.
    void setLocating(bool locating) {
        m_spinner->setVisible(locating);
        setEnabled(!locating);
        update();
    }
    QString symbolName() const { return m_spinner->isVisible() ? QString() : QStringLiteral("location.fill"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(4, 3, 32, 32);
        QPainterPath shape;
        shape.addEllipse(circle);
        paintShadow(p, shape, QColor(0, 0, 0, 51), 3, QPointF(0, 1));
        p.fillPath(shape, textBackgroundColor(*this));
        p.setPen(QPen(withOpacity(brandBorder(), 0.5), 0.6));
        p.drawPath(shape);
        if (!m_spinner->isVisible()) {
            const qreal side = SymbolImage::sideFor(13);
            SymbolImage::paint(p, QRectF(circle.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                               QStringLiteral("location.fill"), brandCyan(), QFont::DemiBold);
        }
    }
    // Only the drawn circle takes clicks. The corner (0, 0) lies about 27.6 points from the
    // centre, beyond the radius of 16, so the square's corners do not press the button.
    bool hitButton(const QPoint& pos) const override {
        return QLineF(QPointF(pos), QPointF(20, 19)).length() <= 16;
    }

private:
    BusyIndicator* m_spinner = nullptr;
};

// The map with the pin over its centre and the locate button in its corner.
class MapArea final : public QWidget {
public:
    // The three widgets arrive without a parent, and setParent makes this widget their owner. The
    // pin and the button are raised so that the map, which fills the whole area, does not cover
    // them.
    MapArea(TileMapView* map, QWidget* pin, QWidget* locate, QWidget* parent)
        : QWidget(parent), m_map(map), m_pin(pin), m_locate(locate) {
        m_map->setParent(this);
        m_pin->setParent(this);
        m_locate->setParent(this);
        m_pin->raise();
        m_locate->raise();
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        m_map->setGeometry(rect());
        // The pin's middle must stay on the map's middle, since the region's centre is what gets
        // picked. At a width of 660 the pin starts at 330 - 17 = 313.
        m_pin->move(width() / 2 - m_pin->width() / 2, height() / 2 - m_pin->height() / 2);
        // The circle sits 10 points in from the top and the trailing edge.
        m_locate->move(width() - 10 - 36, 10 - 3);
    }

private:
    TileMapView* m_map;
    QWidget* m_pin;
    QWidget* m_locate;
};

} // namespace

// Builds the sheet from top to bottom, then connects the signals, and only then sets the first
// region.
LocationMapPickerView::LocationMapPickerView(GPSCoordinate initial, std::function<void()> onCancel,
                                             std::function<void(GPSCoordinate)> onPick, LocationMapServices services,
                                             QWidget* parent)
    : QWidget(parent), m_onCancel(std::move(onCancel)), m_onPick(std::move(onPick)), m_services(std::move(services)) {
    setObjectName(QStringLiteral("mapPicker"));
    setFixedSize(sheetSize);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header: title, search field, message.
    auto* header = new QWidget(this);
    auto* headerStack = new QVBoxLayout(header);
    headerStack->setContentsMargins(12, 12, 12, 12);
    headerStack->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new SymbolView(QStringLiteral("mappin.and.ellipse"), 14, QFont::Normal, brandCyan(), header));
    QLabel* title = makeLabel(QStringLiteral("Pick a Location"), systemFont(14, QFont::DemiBold), QColor(), header);
    title->setObjectName(QStringLiteral("map.title"));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    headerStack->addLayout(titleRow);

    auto* searchBox = new ShapeBackground(header);
    searchBox->setObjectName(QStringLiteral("map.searchBox"));
    searchBox->setShape(8, [](const QWidget&) { return withOpacity(brandMuted(), 0.1); }, withOpacity(brandBorder(), 0.4),
                        0.6);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(8, 8, 8, 8);
    searchRow->setSpacing(8);
    searchRow->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 12, QFont::Normal, brandMuted(), searchBox));
    m_searchField = new QLineEdit(searchBox);
    m_searchField->setObjectName(QStringLiteral("map.search"));
    m_searchField->setFrame(false);
    m_searchField->setPlaceholderText(QStringLiteral("Search for a place or address"));
    m_searchField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // The filter lets eventFilter see Return before the field and the sheet's own key handling do.
    m_searchField->installEventFilter(this);
    searchRow->addWidget(m_searchField, 1);
    // The three pages share one fixed 16-point place, so the field keeps its width as the spinner
    // and the clear button come and go. The blank page must be added first, because
    // updateSearchAccessory selects it by index 0.
    m_accessory = new QStackedWidget(searchBox);
    m_accessory->addWidget(new QWidget(m_accessory));
    m_searchSpinner = new BusyIndicator(13, m_accessory);
    m_searchSpinner->setObjectName(QStringLiteral("map.searchSpinner"));
    m_accessory->addWidget(m_searchSpinner);
    auto* clear = new SymbolButton(QStringLiteral("xmark.circle.fill"), 12, QFont::Normal, m_accessory);
    clear->setObjectName(QStringLiteral("map.clear"));
    clear->setColor(brandMuted());
    clear->setCursor(Qt::PointingHandCursor);
    m_clear = clear;
    m_accessory->addWidget(m_clear);
    m_accessory->setFixedSize(16, 16);
    searchRow->addWidget(m_accessory);
    headerStack->addWidget(searchBox);

    m_statusRow = new QWidget(header);
    auto* statusLine = new QHBoxLayout(m_statusRow);
    statusLine->setContentsMargins(0, 0, 0, 0);
    m_statusLabel = makeLabel(QString(), systemFont(10), systemOrange(), m_statusRow);
    m_statusLabel->setObjectName(QStringLiteral("map.status"));
    // The message can contain the user's own query, so markup typed there must appear as plain
    // characters.
    m_statusLabel->setTextFormat(Qt::PlainText);
    statusLine->addWidget(m_statusLabel);
    statusLine->addStretch(1);
    m_statusRow->hide();
    headerStack->addWidget(m_statusRow);
    stack->addWidget(header);
    stack->addWidget(makeDivider(Qt::Horizontal, this));

    // The map, its pin and the locate button.
    m_map = new TileMapView(m_services.tiles, m_services.attribution);
    auto* locate = new LocateButton(nullptr);
    m_locate = locate;
    stack->addWidget(new MapArea(m_map, new CenterPin(nullptr), locate, this), 1);
    stack->addWidget(makeDivider(Qt::Horizontal, this));

    // Bottom bar: the coordinate, Cancel, Use This Location.
    auto* bottom = new QWidget(this);
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(12, 12, 12, 12);
    bar->setSpacing(12);
    auto* selected = new QVBoxLayout;
    selected->setSpacing(2);
    selected->addWidget(makeLabel(QStringLiteral("Selected coordinate"), systemFont(10), brandMuted(), bottom));
    m_coordinate = makeLabel(QString(), systemFont(12, QFont::Normal, SystemFontDesign::monospaced), QColor(), bottom);
    m_coordinate->setObjectName(QStringLiteral("map.coordinate"));
    m_coordinate->setTextInteractionFlags(Qt::TextSelectableByMouse);
    selected->addWidget(m_coordinate);
    bar->addLayout(selected);
    bar->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), bottom);
    m_cancel->setObjectName(QStringLiteral("map.cancel"));
    // In a dialog this keeps Cancel from becoming the default button when it gets the focus.
    m_cancel->setAutoDefault(false);
    bar->addWidget(m_cancel);
    m_use = prominentSheetButton(QStringLiteral("Use This Location"), bottom);
    m_use->setObjectName(QStringLiteral("map.use"));
    bar->addWidget(m_use);
    stack->addWidget(bottom);

    // This signal covers typing as well as the clear() in clearSearch, so neither has to update
    // the accessory itself.
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { updateSearchAccessory(); });
    connect(m_clear, &QAbstractButton::clicked, this, &LocationMapPickerView::clearSearch);
    connect(m_locate, &QAbstractButton::clicked, this, &LocationMapPickerView::centerOnCurrentLocation);
    connect(m_cancel, &QPushButton::clicked, this, [this] { if (m_onCancel) m_onCancel(); });
    connect(m_use, &QPushButton::clicked, this, &LocationMapPickerView::useSelectedLocation);
    connect(m_map, &TileMapView::regionChanged, this, [this] { updateCoordinate(); });

    m_map->resize(sheetSize.width(), 400); // a first guess; the layout refits the region to the real size
    m_map->setRegion({MapMath::normalized(initial), initialSpan, initialSpan});
    // Both are called once by hand, so the first display does not depend on a signal.
    updateSearchAccessory();
    updateCoordinate();
}

LocationMapPickerView::~LocationMapPickerView() {
    // Answers that come later find nothing to touch; a waiting fix frees the location service.
    m_search.dispose();
    m_locateRequest.dispose();
}

std::function<QWidget*(GPSCoordinate, std::function<void()>, std::function<void(GPSCoordinate)>)>
LocationMapPickerView::factory(LocationMapServices services) {
    // The services are captured by value, so the factory keeps the shared ones alive and gives
    // each sheet its own copy of the struct. The sheet is made without a parent, which leaves its
    // ownership to the caller.
    return [services](GPSCoordinate initial, std::function<void()> onCancel, std::function<void(GPSCoordinate)> onPick) {
        return new LocationMapPickerView(initial, std::move(onCancel), std::move(onPick), services);
    };
}

MapRegion LocationMapPickerView::region() const { return m_map->region(); }

// Rounds to six decimals for display only: 52.12345678 reads 52.123457, while useSelectedLocation
// passes on the unrounded number.
QString LocationMapPickerView::selectedCoordinateText() const {
    const GPSCoordinate c = region().center;
    return QString::asprintf("%.6f, %.6f", c.latitude, c.longitude);
}

void LocationMapPickerView::updateCoordinate() { m_coordinate->setText(selectedCoordinateText()); }

// No message hides the whole row, so the header gets its height back. m_status and the label are
// set together and must stay in step.
void LocationMapPickerView::setStatus(std::optional<QString> message) {
    m_status = std::move(message);
    m_statusLabel->setText(m_status.value_or(QString()));
    m_statusRow->setVisible(m_status.has_value());
}

void LocationMapPickerView::setSearching(bool searching) {
    m_searching = searching;
    updateSearchAccessory();
}

// A running search comes first, so the clear button is not offered until it ends. With "Oslo" in
// the field, the spinner shows during the search, the clear button after it, and the blank page
// once the field is empty.
void LocationMapPickerView::updateSearchAccessory() {
    if (m_searching) m_accessory->setCurrentWidget(m_searchSpinner);
    else if (!m_searchField->text().isEmpty()) m_accessory->setCurrentWidget(m_clear);
    else m_accessory->setCurrentIndex(0);
}

void LocationMapPickerView::setLocating(bool locating) {
    m_locating = locating;
    // The cast holds because the constructor puts nothing but a LocateButton in m_locate.
    static_cast<LocateButton*>(m_locate)->setLocating(locating);
}

void LocationMapPickerView::runSearch() {
    const QString query = m_searchField->text().trimmed();
    // A blank query changes nothing: a running search goes on and the last message stays.
    if (query.isEmpty()) return;
    // Set before the request starts, so that an answer arriving at once can still turn the spinner
    // off.
    setSearching(true);
    setStatus(std::nullopt);
    // Only the latest search counts: the one still running is abandoned with its request.
    m_search.dispose();
    if (!m_services.search) {
        // Without a search service the query takes the same path as a failed one, which also ends
        // the spinner.
        applySearchResult(std::nullopt, query);
        return;
    }
    QPointer<LocationMapPickerView> self(this);
    // The visible region goes along with the query. The handler keeps its own copy of the query,
    // so a later message names what was searched for, even if the field has been edited since. An
    // error is passed on as no list at all.
    m_search = m_services.search->search(query, region()).subscribe([self, query](rx::Result<QList<PlaceSearchResult>> r) {
        if (!self) return;
        self->applySearchResult(r.hasValue() ? std::optional(r.value()) : std::nullopt, query);
    });
}

// The spinner ends on every path. A missing list and an empty one give the same message and leave
// the map alone; otherwise the first place becomes the centre and the remaining ones are ignored.
void LocationMapPickerView::applySearchResult(const std::optional<QList<PlaceSearchResult>>& places, const QString& query) {
    setSearching(false);
    if (!places || places->isEmpty()) {
        setStatus(QStringLiteral("No results for \u201C") + query + QStringLiteral("\u201D."));
        return;
    }
    m_map->setRegion({places->first().coordinate, searchHitSpan, searchHitSpan}, true);
}

// Emptying the field updates the accessory through textChanged. The map stays where the last
// search left it.
void LocationMapPickerView::clearSearch() {
    m_searchField->clear();
    setStatus(std::nullopt);
}

void LocationMapPickerView::centerOnCurrentLocation() {
    const std::shared_ptr<LocationService>& location = m_services.location;
    // A missing service counts as restricted and returns below, so the later uses of the pointer
    // are reached only when there is one.
    const LocationAuthorizationStatus status =
        location ? location->authorizationStatus.value() : LocationAuthorizationStatus::restricted;
    switch (status) {
    case LocationAuthorizationStatus::restricted:
    case LocationAuthorizationStatus::denied:
        setStatus(QStringLiteral("Location access is off. Enable it in system settings \u203A Privacy & Security \u203A "
                                 "Location Services."));
        return;
    case LocationAuthorizationStatus::notDetermined:
        // This click only asks for permission. A fix starts on a later click, once the status is
        // no longer undetermined.
        location->requestAuthorization();
        setStatus(QStringLiteral("Grant location access, then tap the button again."));
        return;
    default:
        break;
    }
    // As in runSearch, the busy state comes before the request, so an immediate answer is able to
    // end it.
    setLocating(true);
    setStatus(std::nullopt);
    QPointer<LocationMapPickerView> self(this);
    m_locateRequest = location->requestOneShotLocation(10).subscribe([self](rx::Result<GPSCoordinate> r) {
        if (!self) return;
        // Runs for a position and for an error alike; otherwise the button would stay disabled
        // after a failed fix.
        self->setLocating(false);
        if (r.hasValue()) self->m_map->setRegion({r.value(), locatedSpan, locatedSpan}, true);
        else self->setStatus(r.error().message);
    });
}

void LocationMapPickerView::useSelectedLocation() {
    // The centre is read at the moment of the click, so it includes the latest movement of the
    // map.
    if (m_onPick) m_onPick(region().center);
}

bool LocationMapPickerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_searchField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return in the search field searches and stops here: it never reaches the default button.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            runSearch();
            // Returning true consumes the key; the others pass through to the field.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The keys go through click(), so they take the same path as the mouse and do nothing while the
// button is disabled. Handled keys return without calling the base class and go no further up.
void LocationMapPickerView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape: m_cancel->click(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: m_use->click(); return;
    default: QWidget::keyPressEvent(event);
    }
}

} // namespace ostrel
