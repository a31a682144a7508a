/*
 * Builds the two first-run screens, each as one vertically centred column of symbol, texts and
 * pill buttons. The screens decide nothing themselves: a click only runs the callback given to the
 * constructor, and the owner chooses what follows. Both share the small helpers for text and
 * layout below.
 */
#include "app/OnboardingViews.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/SymbolImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Makes a wrapping, centred text owned by `parent`. Without a valid colour the palette is left
// alone, so the text follows the desktop's theme.
QLabel* label(const QString& text, const QFont& font, QWidget* parent, const QColor& color = QColor()) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter);
    if (color.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, color);
        l->setPalette(p);
    }
    return l;
}

// Adds only the upper stretch. The caller must end the column with a stretch of its own, as both
// screens do; without it the content would sink to the bottom.
QVBoxLayout* centredColumn(QWidget* host) {
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(48, 40, 48, 40);
    outer->addStretch(1);
    return outer;
}

} // namespace

WelcomeView::WelcomeView(std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent), m_onComplete(std::move(onComplete)) {
    setMinimumSize(900, 480);
    auto* column = centredColumn(this);
    auto* symbol = new SymbolView(QStringLiteral("dot.radiowaves.left.and.right"), 56, QFont::Medium,
                                  QBrush(brandPrimary()), this);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    // Added without an alignment, so the label takes the column's full width; its text is centred
    // and wrapped inside that. The symbol and the button keep their own size and are centred by
    // the layout instead.
    column->addWidget(label(QStringLiteral("Welcome to Ostrel"), barlow(32, QFont::Bold), this));
    column->addSpacing(8);
    column->addWidget(label(QStringLiteral("Scan, connect to and automate Bluetooth Low Energy devices — real ones, "
                                           "or the built-in simulator's."),
                            systemFont(15), this, brandMuted()));
    column->addSpacing(28);
    m_getStarted = new PillButton(QStringLiteral("Get Started"), GradientPillButtonStyle{}, this);
    column->addWidget(m_getStarted, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_getStarted, &QAbstractButton::clicked, this, [this] {
        // An empty function is allowed and makes the button do nothing; calling it unchecked would
        // throw.
        if (m_onComplete) m_onComplete();
    });
}

BluetoothPermissionView::BluetoothPermissionView(QList<Reason> reasons, std::function<void()> onEnable,
                                                 std::function<void()> onSkip, QWidget* parent)
    : QWidget(parent), m_reasons(std::move(reasons)) {
    setMinimumSize(900, 480);
    auto* column = centredColumn(this);
    column->addWidget(new SymbolView(QStringLiteral("dot.radiowaves.left.and.right"), 48, QFont::Medium,
                                     QBrush(brandPrimary()), this),
                      0, Qt::AlignHCenter);
    column->addSpacing(14);
    column->addWidget(label(QStringLiteral("Bluetooth Access"), barlow(28, QFont::Bold), this));
    column->addSpacing(18);
    // The reasons sit in a widget of their own, so that the list is centred as a block while its
    // rows stay aligned with each other.
    auto* list = new QWidget(this);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(12);
    // Reads the member, not the parameter: `reasons` was moved from in the initialiser list and
    // can no longer be relied on.
    for (const Reason& reason : m_reasons) {
        auto* row = new QWidget(list);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        auto* icon = new SymbolView(reason.icon, 16, QFont::DemiBold, QBrush(brandPrimary()), row);
        // The same frame for every icon makes the texts start at the same place, however wide each
        // symbol is.
        icon->setFrame(QSize(24, 24));
        rowLayout->addWidget(icon);
        auto* text = new QLabel(reason.text, row);
        text->setFont(systemFont(14));
        rowLayout->addWidget(text, 1);
        listLayout->addWidget(row);
    }
    column->addWidget(list, 0, Qt::AlignHCenter);
    column->addSpacing(28);
    // Created without a parent; addLayout() below hands it to the column. The stretches at both
    // ends keep the pair of buttons centred.
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_skip = new PillButton(QStringLiteral("Not Now"), TintedPillButtonStyle{brandMuted()}, this);
    m_enable = new PillButton(QStringLiteral("Enable Bluetooth"), GradientPillButtonStyle{}, this);
    buttons->addWidget(m_skip);
    buttons->addSpacing(12);
    buttons->addWidget(m_enable);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    // The callbacks are copied into the connections, unlike in the welcome screen, which keeps its
    // own as a member. They last as long as the buttons do.
    connect(m_enable, &QAbstractButton::clicked, this, [onEnable] {
        if (onEnable) onEnable();
    });
    connect(m_skip, &QAbstractButton::clicked, this, [onSkip] {
        if (onSkip) onSkip();
    });
}

} // namespace ostrel
