#pragma once

// Pictures of scroll bars, kept per look and copied onto the screen instead of drawn again.
//
// A whole-window repaint draws every scroll bar anew, and a tall bar is costly to fill: the raster
// engine hands fills taller than a few dozen rows to its thread pool and waits for it. A bar
// whose look has not changed since it was last drawn is the same picture, so it is drawn once
// into an image and copied from then on.
//
// A look is everything the bar is drawn from: the option's size, state, range, position, steps,
// sub-controls and palette, the painter's device pixel ratio and render hints, and the style
// drawing it. It is a look key (ui/render/LookKey.h), compared and hashed over all its members. Only pictures with no transparent pixel are kept, so copying one paints exactly
// what drawing would; a style whose bar lets the background through is drawn every time, as are
// painters the copy could not match (not the raster engine, another composition mode, some
// opacity) and bars that do not fill the device they are painted on, as a scroll bar widget
// fills itself.
//
// Pictures are drawn in strips of rows, each on an image of its own: the raster engine fills a
// tall area on its thread pool, and a bar drawn at once waits for the pool's threads. A look seen
// for the first time is drawn that way too, and copied if opaque, but not kept.
//
// A picture is made when a look comes back: a bar whose range moves on with every frame (a list
// that grows during a run) is drawn as before and does not push out the pictures of bars that
// hold still. Pictures, and looks seen once, are kept for the latest looks only, the least
// recently drawn going first. The pictures count against the process's one budget of kept
// pictures (RenderBudget), which may ask for them from a painting thread.
//
// Drawn on the GUI thread only, like the widgets it draws for.

#include "ui/render/LookKey.h"
#include "ui/render/RenderBudget.h"

#include <QImage>
#include <QPalette>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cstddef>
#include <list>
#include <mutex>

class QWidget;

namespace ostrel {

class ScrollBarPictures : public RenderBudget::Member {
public:
    explicit ScrollBarPictures(std::size_t capacity = 48);
    ~ScrollBarPictures() override;
    ScrollBarPictures(const ScrollBarPictures&) = delete;
    ScrollBarPictures& operator=(const ScrollBarPictures&) = delete;

    qint64 keptBytes() const override;
    void release(qint64 bytes) override;
    void forget() override;

    // Paints `option`'s bar as `style` draws it with CC_ScrollBar, from a kept picture where it can.
    void draw(const QStyle* style, const QStyleOptionSlider* option, QPainter* painter, const QWidget* widget);

    // How many looks have a picture kept (or are known to need drawing every time).
    std::size_t size() const {
        const std::lock_guard lock(m_mutex);
        return m_pictures.size();
    }

    // Everything a bar is drawn from, compared and hashed over every member (a look key): an input
    // added here is in the comparison.
    struct Look {
        quintptr style; // the style object drawing it, by address
        QSize size;
        qreal dpr;
        QPainter::RenderHints hints;
        QStyle::State state;
        QStyle::SubControls subControls;
        QStyle::SubControls activeSubControls;
        Qt::LayoutDirection direction;
        Qt::Orientation orientation;
        int minimum, maximum, sliderPosition, sliderValue, singleStep, pageStep;
        bool upsideDown;
        QPalette palette;
        QPalette::ColorGroup colorGroup;
    };
    // The look of `option`'s bar as `style` draws it with `painter`.
    static Look lookOf(const QStyle* style, const QStyleOptionSlider* option, const QPainter* painter);

private:
    struct Entry {
        Look look;
        std::size_t hash;
        QImage picture; // null: the bar is not opaque, drawn every time
    };
    struct Seen {
        Look look;
        std::size_t hash;
    };

    // Copies `picture` (null: draws the bar).
    static void show(const QStyle* style, const QStyleOptionSlider* option, QPainter* painter, const QWidget* widget,
                     const QImage& picture);
    static QImage render(const QStyle* style, const QStyleOptionSlider* option, const QWidget* widget,
                         qreal dpr, QPainter::RenderHints hints);

    // The lists, against the budget's calls from other threads.
    mutable std::mutex m_mutex;
    std::size_t m_capacity;
    std::list<Entry> m_pictures; // most recently drawn first
    std::list<Seen> m_seenOnce;  // most recently drawn first
};

} // namespace ostrel
