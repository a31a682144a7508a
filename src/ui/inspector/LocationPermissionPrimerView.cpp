/*
 * Builds the location primer sheet once, in the constructor, as a vertical stack: icon, title and
 * explanation, a card with one row for each reason, then the two buttons. After that it only
 * passes a choice on. A button click runs the callback the host handed in, and the key handler
 * presses the same buttons, so mouse and keyboard share one path. Widgets and layouts belong to
 * their Qt parents, so nothing here is deleted by hand.
 */
#include "ui/inspector/LocationPermissionPrimerView.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SheetButtons.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ScreenWidgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// The location symbol on a pale circle, both in the brand gradient.
class PrimerIcon final : public QWidget {
public:
    explicit PrimerIcon(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("primer.icon"));
        // Records the symbol's name on the widget; paintEvent does not read it but repeats the
        // name, so the two have to be changed together.
        setProperty("symbol", QStringLiteral("location.circle.fill"));
        // The painting below uses fixed coordinates for a 72 by 72 square, so this size and the
        // circle there must stay equal.
        setFixedSize(72, 72);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(0, 0, 72, 72);
        // Opacity applies to whatever is painted next, so it is set for the circle alone and put
        // back to 1 before the symbol is drawn.
        p.setOpacity(0.15);
        p.setPen(Qt::NoPen);
        p.setBrush(brandGradient().over(circle));
        p.drawEllipse(circle);
        p.setOpacity(1.0);
        const qreal side = SymbolImage::sideFor(40);
        // Centres the symbol on the circle's middle at (36, 36): a side of 48, say, would start it
        // at 36 - 24 = 12 both ways. The gradient is then laid over this smaller square, so the
        // symbol shows its full range and not just the middle of the circle's.
        const QRectF symbol(circle.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        SymbolImage::paint(p, symbol, QStringLiteral("location.circle.fill"), brandGradient().over(symbol), QFont::Light);
    }
};

// Plain text is forced because QLabel otherwise guesses the format, and a text that looks like
// markup would lose its tags instead of showing them as typed.
QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* label = makeLabel(text, font, color, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The list is built on the first call and lives until the process ends, so the returned reference
// may be kept.
const QList<LocationPrimerReason>& LocationPermissionPrimerView::standardReasons() {
    static const QList<LocationPrimerReason> reasons{
        {QStringLiteral("location.fill"), QStringLiteral("Read your computer's current location when a GPS step runs")},
        {QStringLiteral("point.topleft.down.curvedto.point.bottomright.up"),
         QStringLiteral("Store it as a coordinate your workflow can send to a device")},
        {QStringLiteral("lock.shield"),
         QStringLiteral("Used only while a GPS step runs \u2014 nothing leaves your computer unless you add an HTTP / file "
                        "step")},
    };
    return reasons;
}

// Both callbacks may be empty; the button then does nothing. An empty list of reasons still gives
// the card, with nothing in it but its margins.
LocationPermissionPrimerView::LocationPermissionPrimerView(std::function<void()> onAllow, std::function<void()> onSkip,
                                                           QList<LocationPrimerReason> reasons, QWidget* parent)
    : QWidget(parent), m_onAllow(std::move(onAllow)), m_onSkip(std::move(onSkip)) {
    setObjectName(QStringLiteral("locationPrimer"));
    setFixedWidth(sheetWidth);
    auto* stack = new QVBoxLayout(this);
    // 22 on every side, and the icon 4 more below the top.
    stack->setContentsMargins(22, 26, 22, 22);
    stack->setSpacing(20);
    stack->setSizeConstraint(QLayout::SetMinAndMaxSize);

    auto* icon = new PrimerIcon(this);
    stack->addWidget(icon, 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    QLabel* title = makeLabel(QStringLiteral("Allow Location Access"), systemFont(18, QFont::Bold), QColor(), this);
    title->setObjectName(QStringLiteral("primer.title"));
    title->setAlignment(Qt::AlignHCenter);
    texts->addWidget(title);
    QLabel* explanation = wrappingLabel(
        QStringLiteral("The GPS node uses your computer's location to capture a coordinate for your workflow. Your system will "
                       "ask for permission next."),
        systemFont(12), brandMuted(), this);
    explanation->setObjectName(QStringLiteral("primer.explanation"));
    explanation->setAlignment(Qt::AlignHCenter);
    texts->addWidget(explanation);
    stack->addLayout(texts);

    auto* card = new ShapeBackground(this);
    card->setObjectName(QStringLiteral("primer.reasons"));
    card->setShape(10, [](const QWidget&) { return withOpacity(brandMuted(), 0.08); });
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(14, 14, 14, 14);
    rows->setSpacing(12);
    for (const LocationPrimerReason& reason : reasons) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* symbol = new SymbolView(reason.symbol, 14, QFont::DemiBold, brandCyan(), card);
        // The frame is 22 wide for each symbol, so the texts line up in one column, 14 + 22 + 12 =
        // 48 from the card's left edge.
        symbol->setFrame(QSize(22, int(SymbolImage::sideFor(14))));
        row->addWidget(symbol, 0, Qt::AlignTop);
        QLabel* text = wrappingLabel(reason.text, systemFont(12), QColor(), card);
        text->setObjectName(QStringLiteral("primer.reason"));
        // The stretch of 1 gives the text the width left over, where it wraps; aligning both parts
        // to the top keeps the symbol beside the first line.
        row->addWidget(text, 1, Qt::AlignTop);
        rows->addLayout(row);
    }
    m_card = card;
    stack->addWidget(card);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_skip = new QPushButton(QStringLiteral("Not Now"), this);
    m_skip->setObjectName(QStringLiteral("primer.skip"));
    // Inside a dialog a push button is auto-default and takes Return when it has the focus.
    // Switched off here, the key goes on to keyPressEvent, which presses "Allow Location".
    m_skip->setAutoDefault(false);
    m_allow = prominentSheetButton(QStringLiteral("Allow Location"), this);
    m_allow->setObjectName(QStringLiteral("primer.allow"));
    buttons->addWidget(m_skip);
    buttons->addStretch(1);
    buttons->addWidget(m_allow);
    stack->addLayout(buttons);

    // The callbacks are tested first because calling an empty std::function throws.
    connect(m_skip, &QPushButton::clicked, this, [this] { if (m_onSkip) m_onSkip(); });
    connect(m_allow, &QPushButton::clicked, this, [this] { if (m_onAllow) m_onAllow(); });
}

// Goes through click() and not the callbacks, so a disabled button stays silent for the keyboard
// too. Other keys go to QWidget, which ignores them and lets them travel on to the parent.
void LocationPermissionPrimerView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape: m_skip->click(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: m_allow->click(); return;
    default: QWidget::keyPressEvent(event);
    }
}

} // namespace ostrel
