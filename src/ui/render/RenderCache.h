#pragma once

// The process's one cache of painted looks, within the one budget of every kept picture
// (RenderBudget), the least recently shown out first, forgotten whole with every other member of
// the budget when the fonts, the appearance (the application's palette) or a screen's pixel ratio
// change, since each may paint every look anew.
//
// Its entry is paint-or-blit: a widget runs its paint through `paintOrBlit` with a look key it
// declares (see LookKey.h), and a look painted before over the same pixels is copied instead of
// painted. Qt's raster engine hands an antialiased fill or outline of more than about a hundred
// spans (a capsule a few dozen rows tall) from the painting thread to the global thread pool and
// waits for it, and a control repainted with its window waits every time. The pixels a paint
// leaves are kept with the pixels it was painted over, compared exactly, so what is shown is what
// painting there shows, blending and rounding included. Looks alike share their pixels, whichever
// widget painted them. Kept only where the whole rect is painted on an image at a whole number of
// device pixels a point, at full opacity, over what is there; elsewhere the paint runs as it is.
//
// It also keeps pictures by key alone (`picture`), for a picture that is the same wherever it is
// shown, over pixels that change under it (a frame drawn over a view's moving content).
//
// The GUI thread and painting threads may use it at once (one lock). `setEnabled(false)` turns
// it off for the benchmarks: every paint then runs.

#include "ui/render/LookKey.h"
#include "ui/render/RenderBudget.h"

#include <QImage>
#include <QMutex>
#include <QRect>

#include <deque>
#include <functional>
#include <memory>
#include <typeinfo>

class QPainter;

namespace ostrel {

// A look key of any type, compared and hashed as its type does.
class RenderLook {
public:
    template <LookKey Key>
    static RenderLook of(const Key& key) {
        RenderLook look;
        look.m_type = &typeid(Key);
        look.m_hash = lookHash(key);
        look.m_key = std::make_shared<const Key>(key);
        look.m_equal = [](const void* a, const void* b) {
            return lookKeysEqual(*static_cast<const Key*>(a), *static_cast<const Key*>(b));
        };
        return look;
    }
    bool operator==(const RenderLook& other) const {
        return *m_type == *other.m_type && m_hash == other.m_hash && m_equal(m_key.get(), other.m_key.get());
    }
    std::size_t hash() const { return m_hash; }

private:
    const std::type_info* m_type = nullptr;
    std::size_t m_hash = 0;
    std::shared_ptr<const void> m_key;
    bool (*m_equal)(const void*, const void*) = nullptr;
};

class RenderCache : public RenderBudget::Member {
public:
    static RenderCache& shared();

    // Runs `paint`, which draws the look `key` names within `rect` (the painter's points, on whole
    // device pixels), or shows the pixels it left the last time it ran over the same pixels there.
    template <LookKey Key>
    void paintOrBlit(QPainter& painter, const QRect& rect, const Key& key, const std::function<void()>& paint) {
        if (!enabled()) {
            paint();
            return;
        }
        paintOrBlitLook(painter, rect, RenderLook::of(key), paint);
    }

    // The picture `key` names, as `make` draws it (an image at its own pixel ratio): made when
    // none is kept, then kept with the looks, within the same budget and forgotten with them.
    // `key` names everything the picture depends on, its pixel ratio included. Kept whether
    // the kit's looks are or not: each caller has a switch of its own.
    template <LookKey Key>
    QImage picture(const Key& key, const std::function<QImage()>& make) {
        return pictureOf(RenderLook::of(key), make);
    }

    // Forgets every picture here and in the other members of the budget, as a change of fonts,
    // appearance or pixel ratio does.
    void forgetAll();
    qsizetype bytes() const;
    qsizetype count() const;

    qint64 keptBytes() const override { return bytes(); }
    void release(qint64 bytes) override;
    void forget() override;

    // Whether pictures are kept at all (on unless a benchmark turns it off).
    static bool enabled();
    static void setEnabled(bool on);

private:
    struct Kept {
        RenderLook look;
        QSize size; // device pixels; invalid for a picture kept by key alone (no pixels under it)
        int format;
        int scale;
        QImage under;
        QImage painted;
    };
    static qsizetype bytesOf(const Kept& kept);
    void paintOrBlitLook(QPainter& painter, const QRect& rect, const RenderLook& look,
                         const std::function<void()>& paint);
    QImage pictureOf(const RenderLook& look, const std::function<QImage()>& make);
    void keep(Kept kept);
    // Lets the least recently shown looks go until no more than `bytes` are kept.
    void keepWithin(qint64 bytes);

    mutable QMutex m_mutex;
    std::deque<Kept> m_kept; // the most recently shown first
    qsizetype m_bytes = 0;
};

} // namespace ostrel
