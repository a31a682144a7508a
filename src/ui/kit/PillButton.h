#pragma once

// The application's capsule buttons. A `PillButton` carries one of two looks: the gradient pill
// (white text on the brand gradient with a soft glow; the primary action) or the tinted pill
// (tinted text on a pale capsule of the same tint; a secondary action). Both come in the sizes of
// `BrandButtonSize`, which the segmented control shares. Only the capsule takes clicks.

#include "ui/kit/BrandAnimation.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <optional>
#include <variant>

namespace ostrel {

enum class BrandButtonSize { small, regular };

struct BrandButtonMetrics {
    qreal pillFontSize;
    qreal pillHorizontalPadding;
    qreal pillVerticalPadding;
    qreal segmentFontSize;
    qreal segmentVerticalPadding;
};
BrandButtonMetrics metricsFor(BrandButtonSize size);

struct GradientPillButtonStyle {
    BrandButtonSize size = BrandButtonSize::regular;
};

struct TintedPillButtonStyle {
    QColor tint;
    BrandButtonSize size = BrandButtonSize::regular;
};

using PillButtonStyle = std::variant<GradientPillButtonStyle, TintedPillButtonStyle>;

class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    PillButton(const QString& text, PillButtonStyle style, QWidget* parent = nullptr);
    // With a leading symbol (see SymbolImage).
    PillButton(const QString& symbol, const QString& text, PillButtonStyle style, QWidget* parent = nullptr);

    const PillButtonStyle& pillStyle() const { return m_style; }
    void setPillStyle(PillButtonStyle style);
    QString symbol() const { return m_symbol; }

    // The capsule: the whole button.
    QRectF capsuleRect() const;
    // What the press animation currently shows.
    qreal pressScale() const;
    qreal drawnOpacity() const;
    // Opacity of the glow: 0.3 enabled, 0 disabled; tinted pills have none.
    qreal glowOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;

private:
    bool isGradient() const { return std::holds_alternative<GradientPillButtonStyle>(m_style); }
    BrandButtonMetrics metrics() const;
    QFont labelFont() const;
    QSizeF capsuleSize() const;
    void updateGlow();

    QString m_symbol;
    PillButtonStyle m_style;
    // The capsule's size, for the text, font and padding it was measured with: a layout asks for
    // the size hint many times per pass.
    struct Measured {
        QString text;
        QFont font;
        QSizeF padding;
        QSizeF size;
    };
    mutable std::optional<Measured> m_measured;
    AnimatedReal m_press{0.0};
};

} // namespace ostrel
