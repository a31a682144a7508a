/*
 * Lays out a full-window screen that explains why Bluetooth access is wanted and offers to enable
 * it or skip. The constructor does nearly all the work: emblem, heading and sentence, a card with
 * one row per reason, then the two buttons. Clicks, and Return through a window-wide shortcut, end
 * in the two callbacks given by the caller; the view itself asks the system for nothing. The
 * gradient behind it all is painted by the view, and the child widgets draw on top.
 */
#include "ui/settings/BluetoothPermissionView.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRingOverlay.h"
#include "ui/kit/KeyActivation.h"
#include "ui/kit/SymbolImage.h"
#include "ui/settings/BrandPillButton.h"
#include "ui/settings/IntroScreenView.h"
#include "ui/settings/SymbolEmblem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtMath>

namespace ostrel {

namespace {

// The translucent card behind the reasons.
class ReasonsCard : public QWidget {
public:
    explicit ReasonsCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // White at 12 percent, an alpha of 31 out of 255, so the gradient behind the card shows
        // through.
        p.fillPath(roundedRectPath(QRectF(rect()), 16), QColor(255, 255, 255, qRound(0.12 * 255)));
    }
};

} // namespace

// Either callback may be empty; its button then does nothing. The reasons are fixed at
// construction, and an empty list leaves a card without rows.
BluetoothPermissionView::BluetoothPermissionView(std::function<void()> onEnable, std::function<void()> onSkip,
                                                 QList<Reason> reasons, QWidget* parent)
    : QWidget(parent), m_reasons(std::move(reasons)) {
    setMinimumSize(900, 480);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 0, 40, 0);
    column->setSpacing(28);
    // This stretch and the equal one after the card share the spare height, which centres the
    // content between the top edge and the buttons. The buttons stay at the bottom, above their
    // 36-pixel margin.
    column->addStretch(1);
    column->addWidget(new SymbolEmblem(QStringLiteral("wave.3.right.circle.fill"), 150, 84, this), 0, Qt::AlignHCenter);

    auto* heading = new QVBoxLayout();
    heading->setSpacing(12);
    m_heading = onboardingLabel(QStringLiteral("Allow Bluetooth Access"), systemFont(30, QFont::Bold), 1.0, this);
    m_sentence = onboardingLabel(QStringLiteral("Ostrel") + QStringLiteral(" talks to your Bluetooth devices directly. "
                                                                           "We'll ask your system for permission once you're ready."),
                                 systemFont(16), 0.9, this);
    heading->addWidget(m_heading);
    heading->addLayout(centredRow(m_sentence, 520));
    column->addLayout(heading);

    auto* card = m_card = new ReasonsCard(this);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(22, 18, 22, 18);
    rows->setSpacing(14);
    for (const Reason& reason : m_reasons) {
        auto* row = new QHBoxLayout();
        row->setSpacing(14);
        auto* icon = new SymbolView(reason.icon, 17, QFont::DemiBold, QBrush(Qt::white), card);
        // The same 26-pixel width for each icon lets the texts line up in one column, however wide
        // the symbols are.
        icon->setFrame(QSize(26, qCeil(SymbolImage::sideFor(17))));
        auto* text = new QLabel(reason.text, card);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(systemFont(14, QFont::Medium));
        // A palette is changed as a copy and set back, so the label's other colours stay as they
        // were.
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.95f));
        text->setPalette(palette);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        row->addWidget(text, 1, Qt::AlignVCenter);
        rows->addLayout(row);
        // Kept in row order, so shownReasonTexts returns the reasons as they appear from top to
        // bottom.
        m_reasonLabels.append(text);
    }
    column->addLayout(centredRow(card, 460));
    column->addStretch(1);

    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(14);
    buttons->setContentsMargins(0, 0, 0, 36);
    m_enable = new BrandPillButton(QStringLiteral("Enable Bluetooth"), 36, 13, this);
    // Both reached with Tab; Return or Space works the focused one (Return elsewhere enables).
    m_enable->setFocusPolicy(Qt::TabFocus);
    auto* skip = new QPushButton(QStringLiteral("Not Now"), this);
    skip->setFlat(true);
    skip->setFont(systemFont(13, QFont::DemiBold));
    skip->setCursor(Qt::PointingHandCursor);
    skip->setFocusPolicy(Qt::TabFocus);
    KeyActivation::pressOnReturn(skip);
    FocusRingOverlay::follow(skip, 6);
    // The alpha of 217 out of 255 is about 85 percent white, which makes this button quieter than
    // the main one.
    skip->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: rgba(255, 255, 255, 217); }"));
    skip->setToolTip(QStringLiteral("Open the app without enabling Bluetooth yet"));
    m_skip = skip;
    buttons->addWidget(m_enable, 0, Qt::AlignHCenter);
    buttons->addWidget(m_skip, 0, Qt::AlignHCenter);
    column->addLayout(buttons);

    // The callback is copied into the connection, so it stays valid after the constructor returns.
    connect(m_enable, &QAbstractButton::clicked, this, [onEnable] {
        if (onEnable) onEnable();
    });
    connect(m_skip, &QAbstractButton::clicked, this, [onSkip] {
        if (onSkip) onSkip();
    });
    auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // Works wherever the focus is in the window, so the user need not reach the button first.
    returnKey->setContext(Qt::WindowShortcut);
    // Goes through click(), so the key takes the same path as the mouse and has no effect while
    // the button is disabled.
    connect(returnKey, &QShortcut::activated, m_enable, &QAbstractButton::click);
}

// Reads the labels rather than m_reasons, so the result is what the screen holds.
QStringList BluetoothPermissionView::shownReasonTexts() const {
    QStringList texts;
    for (const QLabel* label : m_reasonLabels) texts << label->text();
    return texts;
}

void BluetoothPermissionView::paintEvent(QPaintEvent*) {
    // Veiled just enough for the white texts laid on it to read.
    QPainter(this).fillRect(rect(), onboardingGradient().over(QRectF(rect())));
}

} // namespace ostrel
