#pragma once

// The cards of the settings screen. Every card is a rounded panel on the system control
// background with a hairline outline and a faint shadow, and starts with a header row: a
// `BrandIconChip`, the title and room for what the card puts after them. The card widget keeps a
// transparent margin of `shadowMargin` around its panel for the shadow, so screens space cards
// by what they want between panels minus twice that margin. Colours are resolved when painting,
// so an open card follows a change of appearance.

#include "ui/kit/BrandAnimation.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ostrel {

// A 28-point rounded square of pale brand cyan with the card's symbol in the brand gradient.
class BrandIconChip : public QWidget {
    Q_OBJECT
public:
    explicit BrandIconChip(const QString& symbol, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

// The chevron at the end of a header that opens its card: pointing right when closed, turned a
// quarter turn to point down when open.
class DisclosureChevron : public QWidget {
    Q_OBJECT
public:
    explicit DisclosureChevron(QWidget* parent = nullptr);
    // Turns over 0.2 seconds, or at once with animations off.
    void setOpen(bool open);
    // Radians drawn now: 0 closed, π/2 open.
    qreal angle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnimatedReal m_turn{0.0};
};

// The header row: chip, title and a trailing area (`trailing()`), after a flexible spacer. It is
// a button so that a card may make its whole header clickable; other cards leave it inert.
class SettingsCardHeader : public QAbstractButton {
    Q_OBJECT
public:
    SettingsCardHeader(const QString& symbol, const QString& title, QWidget* parent = nullptr);
    QString title() const;
    BrandIconChip* chip() const { return m_chip; }
    QHBoxLayout* row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BrandIconChip* m_chip;
    QLabel* m_title;
    QHBoxLayout* m_row;
};

class SettingsCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int shadowMargin = 8;
    static constexpr int padding = 18;

    // A card whose header sits above its body (spacing 14), or, with `singleRow`, a card that
    // is the header row alone and adds its content to the header's row.
    SettingsCard(const QString& symbol, const QString& title, bool singleRow = false, QWidget* parent = nullptr);

    SettingsCardHeader* header() const { return m_header; }
    // Where the body's widgets go, below the header; null for a single-row card.
    QVBoxLayout* body() const { return m_body; }
    // The rounded panel, inside the shadow margin.
    QRectF panelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsCardHeader* m_header;
    QVBoxLayout* m_body = nullptr;
};

} // namespace ostrel
