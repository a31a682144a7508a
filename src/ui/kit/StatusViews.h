#pragma once

// Small stateless views that give the screens one vocabulary for headings, empty panels, tags,
// signal strength and favourites. Each draws only from what it is given.

#include "ui/kit/BrandPalette.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QPainterPath>
#include <QWidget>

#include <optional>

class QPainter;

namespace ostrel {

// The small upper-case caption above a group of controls. `title()` keeps the given case.
class SectionHeader : public QLabel {
    Q_OBJECT
public:
    explicit SectionHeader(const QString& title, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    void setTitle(const QString& title);

private:
    QString m_title;
};

// The centred panel that says a list or a selection is empty: a large symbol on a pale circle, a
// title and, when given, an explanation wrapped within 320 points.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& symbol, const QString& title, const std::optional<QString>& subtitle,
                   QWidget* parent = nullptr);
    QLabel* titleLabel() const { return m_title; }
    // Null when there is no subtitle.
    QLabel* subtitleLabel() const { return m_subtitle; }

    // Narrower than the subtitle's 320 points when a pane is: the subtitle then wraps within
    // what the pane leaves.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitSubtitle();

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    int m_subtitleWidth = 0;
};

// A small capsule tag of coloured text.
class PillBadge : public QWidget {
    Q_OBJECT
public:
    PillBadge(const QString& text, const QColor& color, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The badge's size and drawing, for lists that paint their rows themselves.
    static QSize sizeFor(const QString& text);
    // The fill lies at `fillOpacity` of `color`; the text is `color` toned to read on it in `scheme`
    // (absent: the application's scheme).
    static constexpr qreal fillOpacity = 0.12;
    static void paint(QPainter& painter, const QRectF& rect, const QString& text, const QColor& color,
                      std::optional<ColorScheme> scheme = std::nullopt);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
};

// Four bars of rising height showing a signal strength in dBm; no value means unknown.
class RssiBars : public QWidget {
    Q_OBJECT
public:
    explicit RssiBars(std::optional<int> rssi, QWidget* parent = nullptr);
    std::optional<int> rssi() const { return m_rssi; }
    void setRssi(std::optional<int> rssi);

    static int filledCount(std::optional<int> rssi);
    // Colour of the filled bars (meaningless when none is filled).
    static QColor filledColor(std::optional<int> rssi);
    static QColor unfilledColor();

    QSize sizeHint() const override { return {18, 13}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> m_rssi;
};

// The right triangle filling the top-left half of `rect` (right angle at the top-left corner).
QPainterPath cornerTrianglePath(const QRectF& rect);

// A clickable triangular banner for the top-left corner of a card or row that marks and toggles a
// favourite. Only the triangle takes clicks; `clicked` asks the owner to flip the favourite.
class FavoriteCornerBanner : public QAbstractButton {
    Q_OBJECT
public:
    explicit FavoriteCornerBanner(bool isFavorite, QWidget* parent = nullptr);
    bool isFavorite() const { return m_isFavorite; }
    void setFavorite(bool isFavorite);
    // The symbol drawn: "star.fill" or "star".
    QString symbolName() const;
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool m_isFavorite;
};

// A small filled circle in one colour, sitting at the bottom of its box: `height` above the
// diameter lines the dot up with the baseline of the text beside it.
class ColorDot : public QWidget {
public:
    ColorDot(const QColor& color, QWidget* parent, int diameter = 6, int height = 6);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_color;
    int m_diameter;
};

} // namespace ostrel
