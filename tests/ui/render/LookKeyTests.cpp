// Look keys compare and hash over every member, so a member added to a key is in it; the render
// cache shows a kept look only for an equal key over the same pixels, forgets everything when
// the fonts or the appearance change, stays within its one budget, and serves painting threads at
// once.

#include "ui/render/LookKey.h"
#include "ui/render/RenderCache.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ostrel;

namespace {

struct LabelProbe {
    QString text;
    bool laidOut;
};

// One member of each kind a look key may hold.
struct ProbeLook {
    qreal opacity;
    bool down;
    int dpi;
    Qt::LayoutDirection direction;
    QString text;
    QByteArray bytes;
    QColor colour;
    std::optional<QColor> tint;
    QRectF mark;
    QList<LabelProbe> labels;
    Qt::Alignment alignment;
    QRect box;
    QPalette palette;
};

// A key as it was, and the same key with a member added.
struct KeyBefore {
    int state;
    QString text;
};
struct KeyWithAMemberAdded {
    int state;
    QString text;
    QColor added;
};

template <typename Key>
QByteArray lookBytes(const Key& key) {
    QByteArray bytes;
    appendLookBytes(bytes, key);
    return bytes;
}

ProbeLook probe() {
    return {1.0, false, 96, Qt::LeftToRight, QStringLiteral("Run"), QByteArrayLiteral("b"), QColor(10, 20, 30),
            std::nullopt, QRectF(1, 2, 3, 4), {{QStringLiteral("One"), true}}, Qt::AlignLeft, QRect(1, 2, 3, 4),
            QPalette(QColor(40, 50, 60))};
}

} // namespace

// Every member counts: a key changed in any one member alone is another key, with another hash.
TEST(LookKeys, EveryMemberTellsKeysApart) {
    static_assert(lookMemberCount<ProbeLook>() == 13);
    const std::vector<std::pair<const char*, std::function<void(ProbeLook&)>>> changes{
        {"opacity", [](ProbeLook& k) { k.opacity = 0.5; }},
        {"down", [](ProbeLook& k) { k.down = true; }},
        {"dpi", [](ProbeLook& k) { k.dpi = 192; }},
        {"direction", [](ProbeLook& k) { k.direction = Qt::RightToLeft; }},
        {"text", [](ProbeLook& k) { k.text = QStringLiteral("Stop"); }},
        {"bytes", [](ProbeLook& k) { k.bytes = QByteArrayLiteral("c"); }},
        {"colour", [](ProbeLook& k) { k.colour = QColor(10, 20, 31); }},
        {"colour's alpha", [](ProbeLook& k) { k.colour.setAlpha(254); }},
        {"tint given", [](ProbeLook& k) { k.tint = QColor(); }},
        {"mark", [](ProbeLook& k) { k.mark.setWidth(3.5); }},
        {"a label's text", [](ProbeLook& k) { k.labels[0].text = QStringLiteral("Two"); }},
        {"a label laid out", [](ProbeLook& k) { k.labels[0].laidOut = false; }},
        {"a label more", [](ProbeLook& k) { k.labels.append({QStringLiteral("One"), true}); }},
        {"alignment", [](ProbeLook& k) { k.alignment |= Qt::AlignTop; }},
        {"box", [](ProbeLook& k) { k.box.setHeight(5); }},
        {"a palette's colour", [](ProbeLook& k) { k.palette.setColor(QPalette::Disabled, QPalette::Text, Qt::red); }},
        {"a palette's brush", [](ProbeLook& k) {
             k.palette.setBrush(QPalette::Base, QBrush(k.palette.color(QPalette::Base), Qt::Dense4Pattern));
         }},
    };
    const ProbeLook base = probe();
    EXPECT_TRUE(lookKeysEqual(base, probe()));
    EXPECT_EQ(lookHash(base), lookHash(probe()));
    EXPECT_EQ(lookBytes(base), lookBytes(probe()));
    for (const auto& [name, change] : changes) {
        ProbeLook changed = probe();
        change(changed);
        EXPECT_FALSE(lookKeysEqual(base, changed)) << name;
        EXPECT_NE(lookHash(base), lookHash(changed)) << name;
        EXPECT_NE(lookBytes(base), lookBytes(changed)) << name;
    }
}

// A cache finds pictures by the bytes keys write: keys that differ only in where one text, byte
// string or list ends and the next begins write bytes of their own.
TEST(LookKeys, KeysWriteBytesOnlyAnEqualKeyWrites) {
    struct SideBySide {
        QString text, nextText;
        QByteArray bytes, nextBytes;
        QList<int> list, nextList;
    };
    const SideBySide base{QStringLiteral("ab"), QStringLiteral("c"), "ab", "c", {1}, {}};
    const std::vector<std::pair<const char*, SideBySide>> others{
        {"a text's end", {QStringLiteral("a"), QStringLiteral("bc"), "ab", "c", {1}, {}}},
        {"a byte string's end", {QStringLiteral("ab"), QStringLiteral("c"), "a", "bc", {1}, {}}},
        {"a list's end", {QStringLiteral("ab"), QStringLiteral("c"), "ab", "c", {}, {1}}},
    };
    for (const auto& [name, other] : others) EXPECT_NE(lookBytes(base), lookBytes(other)) << name;
    EXPECT_EQ(lookBytes(base), lookBytes(SideBySide{QStringLiteral("ab"), QStringLiteral("c"), "ab", "c", {1}, {}}));
}

// A member added to a key is compared and hashed with no other change: keys equal before it was
// added tell apart pictures that differ only in it.
TEST(LookKeys, AMemberAddedIsInTheKey) {
    static_assert(lookMemberCount<KeyBefore>() == 2);
    static_assert(lookMemberCount<KeyWithAMemberAdded>() == 3);
    const KeyWithAMemberAdded red{1, QStringLiteral("a"), Qt::red}, blue{1, QStringLiteral("a"), Qt::blue};
    EXPECT_FALSE(lookKeysEqual(red, blue));
    EXPECT_NE(lookHash(red), lookHash(blue));
    EXPECT_FALSE(RenderLook::of(red) == RenderLook::of(blue));
    // Keys of two types never meet, even with equal members.
    EXPECT_FALSE(RenderLook::of(KeyBefore{1, QStringLiteral("a")}) ==
                 RenderLook::of(KeyWithAMemberAdded{1, QStringLiteral("a"), QColor()}));
}

namespace {

struct RenderCacheFixture : ::testing::Test {
    void SetUp() override {
        RenderCache::shared().forgetAll();
        image.fill(Qt::white);
    }
    // Paints `key` filling the image with `colour`; whether the paint ran.
    bool paint(const KeyWithAMemberAdded& key, const QColor& colour) {
        bool ran = false;
        QPainter p(&image);
        RenderCache::shared().paintOrBlit(p, image.rect(), key, [&] {
            ran = true;
            p.fillRect(image.rect(), colour);
        });
        return ran;
    }
    QImage image{40, 20, QImage::Format_ARGB32_Premultiplied};
};

// The application's font and its palette each changed away from `font` and `palette`, by name.
std::vector<std::pair<const char*, std::function<void()>>> appearanceChanges(const QFont& font,
                                                                              const QPalette& palette) {
    return {
        {"font", [font] {
             QFont other = font;
             other.setPointSizeF(font.pointSizeF() + 1);
             QGuiApplication::setFont(other);
         }},
        {"palette", [palette] {
             QPalette other = palette;
             other.setColor(QPalette::Window, QColor(1, 2, 3));
             QGuiApplication::setPalette(other);
         }},
    };
}

} // namespace

// A painter below full opacity paints the look afresh: a look kept at full opacity is not shown
// in its place, and what it leaves is not kept for a painter at full opacity.
TEST_F(RenderCacheFixture, APainterBelowFullOpacityPaintsTheLookAfresh) {
    const KeyWithAMemberAdded look{1, QStringLiteral("a"), QColor(200, 30, 60)};
    const auto paintAt = [&](qreal opacity, bool throughTheCache) {
        image.fill(Qt::white);
        QPainter p(&image);
        p.setOpacity(opacity);
        const auto paint = [&] {
            p.fillRect(image.rect(), look.added);
            p.setPen(Qt::black);
            p.drawEllipse(image.rect().adjusted(4, 2, -4, -2));
        };
        if (throughTheCache) RenderCache::shared().paintOrBlit(p, image.rect(), look, paint);
        else paint();
        p.end();
        return image.copy();
    };
    for (const qreal opacity : {1.0, 0.5, 0.5, 1.0, 0.999, 1.0}) {
        SCOPED_TRACE(opacity);
        EXPECT_EQ(paintAt(opacity, true), paintAt(opacity, false));
    }
}

// The same look over the same pixels is copied; a key other in any member is painted.
TEST_F(RenderCacheFixture, AKeptLookShowsOnlyForAnEqualKeyOverTheSamePixels) {
    const KeyWithAMemberAdded red{1, QStringLiteral("a"), Qt::red}, blue{1, QStringLiteral("a"), Qt::blue};
    EXPECT_TRUE(paint(red, Qt::red));
    image.fill(Qt::white);
    EXPECT_FALSE(paint(red, Qt::green)); // kept: the red pixels come back
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));
    image.fill(Qt::white);
    EXPECT_TRUE(paint(blue, Qt::blue));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::blue));
    // Over other pixels, painted.
    image.fill(Qt::black);
    EXPECT_TRUE(paint(red, Qt::red));
    // Turned off, every paint runs.
    RenderCache::setEnabled(false);
    image.fill(Qt::white);
    EXPECT_TRUE(paint(red, Qt::red));
    RenderCache::setEnabled(true);
}

// A picture kept by key alone is made once per key, whatever pixels it is shown over; it is not
// taken for a look painted over pixels under the same key, and goes with every kept picture.
TEST_F(RenderCacheFixture, APictureKeptByKeyIsMadeOncePerKey) {
    int made = 0;
    const auto picture = [&](const KeyWithAMemberAdded& key) {
        return RenderCache::shared().picture(key, [&] {
            ++made;
            QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
            image.fill(key.added);
            return image;
        });
    };
    const KeyWithAMemberAdded red{1, QStringLiteral("a"), Qt::red}, blue{1, QStringLiteral("a"), Qt::blue};
    EXPECT_EQ(picture(red).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(picture(red).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(picture(blue).pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(paint(red, Qt::green)) << "a look painted over pixels is not a picture kept by key";
    RenderCache::shared().forgetAll();
    picture(red);
    EXPECT_EQ(made, 3);
}

// A change of the application's fonts or palette may paint every look anew: all are forgotten.
TEST_F(RenderCacheFixture, FontAndAppearanceChangesForgetEveryLook) {
    const KeyWithAMemberAdded red{1, QStringLiteral("a"), Qt::red};
    const QFont font = QGuiApplication::font();
    const QPalette palette = QGuiApplication::palette();
    const auto changes = appearanceChanges(font, palette);
    for (const auto& [name, change] : changes) {
        paint(red, Qt::red);
        ASSERT_GT(RenderCache::shared().count(), 0) << name;
        change();
        EXPECT_EQ(RenderCache::shared().count(), 0) << name;
        image.fill(Qt::white);
        EXPECT_TRUE(paint(red, Qt::red)) << name;
        QGuiApplication::setFont(font);
        QGuiApplication::setPalette(palette);
    }
}

// A look painted again over the same pixels shows what its first paint left, until fonts are added
// or removed: a font may then be drawn from other faces, so every look is painted afresh. The
// paint here lies on purpose (another colour under the same look) to show which one is shown.
TEST_F(RenderCacheFixture, FontsAddedOrRemovedDropEveryKeptLook) {
    const KeyWithAMemberAdded look{2, QStringLiteral("a look of the kept-looks test"), QColor()};
    const auto paintAs = [&](const QColor& colour) {
        image.fill(Qt::white);
        QPainter p(&image);
        RenderCache::shared().paintOrBlit(p, image.rect(), look, [&] { p.fillRect(image.rect(), colour); });
        return image.pixelColor(5, 5);
    };
    EXPECT_EQ(paintAs(Qt::red), QColor(Qt::red));
    EXPECT_EQ(paintAs(Qt::blue), QColor(Qt::red)) << "the look was not kept";
    emit qGuiApp->fontDatabaseChanged();
    EXPECT_EQ(paintAs(Qt::blue), QColor(Qt::blue)) << "a look kept before the fonts changed was shown";
}

// Looks past the budget push the least recently shown out; the one shown last stays.
TEST_F(RenderCacheFixture, StaysWithinOneBudget) {
    image = QImage(1024, 1024, QImage::Format_ARGB32_Premultiplied); // 4 MB; a look keeps two
    const int looks = int(RenderBudget::bytes / image.sizeInBytes() / 2) + 4;
    for (int i = 0; i < looks; ++i) {
        image.fill(Qt::white);
        paint({i, QString(), QColor()}, QColor(i, 0, 0));
        EXPECT_LE(RenderCache::shared().bytes(), RenderBudget::bytes) << i;
    }
    image.fill(Qt::white);
    EXPECT_FALSE(paint({looks - 1, QString(), QColor()}, Qt::green));
    image.fill(Qt::white);
    EXPECT_TRUE(paint({0, QString(), QColor()}, Qt::green));
}

// Threads of a pool look up and keep pictures and looks at once, as the bands of a view painted on
// Qt's pool do: each gets what its own key names, and the bytes the cache counts are those of
// what it keeps. Without the cache's lock around a keep, ThreadSanitizer (make sanitize) reports
// the list or the count written by one thread unordered with another's use of them.
TEST_F(RenderCacheFixture, PoolThreadsLookUpAndKeepPicturesAtOnce) {
    constexpr int threads = 4, rounds = 150, sharedKeys = 6;
    const auto colourOf = [](int state) { return QColor(QColor::fromHsv(qAbs(state) * 37 % 360, 200, 220).rgb()); };
    const auto pictureOf = [&](int state) {
        const KeyWithAMemberAdded key{state, QString(), colourOf(state)};
        return RenderCache::shared().picture(key, [&] {
            QImage made(8, 8, QImage::Format_ARGB32_Premultiplied);
            made.fill(key.added);
            return made;
        });
    };
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    std::latch started(threads);
    std::atomic<int> wrong{0};
    for (int t = 0; t < threads; ++t)
        pool.start([&, t] {
            QImage canvas(8, 8, QImage::Format_ARGB32_Premultiplied);
            started.arrive_and_wait();
            for (int i = 0; i < rounds; ++i) {
                // A picture this thread alone asks for (made and kept), then one every thread asks for.
                for (const int state : {(t + 1) * 1000 + i, i % sharedKeys})
                    if (pictureOf(state).pixelColor(4, 4) != colourOf(state)) ++wrong;
                // A look every thread paints over the same pixels: painted and kept, or copied.
                const KeyWithAMemberAdded look{-1 - i % sharedKeys, QString(), colourOf(i % sharedKeys)};
                canvas.fill(Qt::white);
                QPainter p(&canvas);
                RenderCache::shared().paintOrBlit(p, canvas.rect(), look, [&] { p.fillRect(canvas.rect(), look.added); });
                p.end();
                if (canvas.pixelColor(4, 4) != look.added) ++wrong;
            }
        });
    pool.waitForDone();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(RenderCache::shared().count(), threads * rounds + sharedKeys);
    // Let all go but the one shown last: the count left is that picture's (8 x 8 pixels, with the
    // pixels under it for a look).
    RenderCache::shared().release(RenderCache::shared().bytes());
    EXPECT_EQ(RenderCache::shared().count(), 1);
    const qsizetype picture = 8 * 8 * 4;
    EXPECT_TRUE(RenderCache::shared().bytes() == picture || RenderCache::shared().bytes() == 2 * picture)
        << RenderCache::shared().bytes();
}

namespace {

// A member of the budget that keeps a number of bytes in pieces of one kilobyte.
struct BudgetProbe : RenderBudget::Member {
    explicit BudgetProbe(qint64 held) : held(held) { RenderBudget::shared().join(this); }
    ~BudgetProbe() override { RenderBudget::shared().leave(this); }
    qint64 keptBytes() const override { return held; }
    void release(qint64 bytes) override { held = std::max<qint64>(0, held - (bytes + 1023) / 1024 * 1024); }
    void forget() override { held = 0; }
    qint64 held;
};

} // namespace

// Past the one budget, the member used least recently lets go first, and only as much as brings
// everything back within it; the appearance changing makes every member forget.
TEST_F(RenderCacheFixture, TheMemberUsedLeastRecentlyLetsGoFirst) {
    constexpr qint64 mb = 1024 * 1024;
    BudgetProbe background(40 * mb), shown(20 * mb);
    background.touch();
    shown.touch();
    RenderBudget::shared().settle();
    EXPECT_EQ(background.held + shown.held, 60 * mb); // within the budget: nothing goes
    shown.held += 30 * mb;
    RenderBudget::shared().settle();
    EXPECT_EQ(shown.held, 50 * mb);
    EXPECT_EQ(background.held, RenderBudget::bytes - 50 * mb);
    // The one shown past the budget on its own gives up its own oldest pictures too.
    shown.held = 100 * mb;
    RenderBudget::shared().settle();
    EXPECT_EQ(background.held, 0);
    EXPECT_EQ(shown.held, RenderBudget::bytes);

    QPalette other = QGuiApplication::palette();
    other.setColor(QPalette::Window, QColor(3, 2, 1));
    const QPalette before = QGuiApplication::palette();
    QGuiApplication::setPalette(other);
    EXPECT_EQ(shown.held, 0);
    QGuiApplication::setPalette(before);
}

// The one budget may be made first by a painting thread of Qt's pool (a picture painted there
// before anything on the application's thread asked for it): it still forgets what every member
// keeps when the fonts or the palette change, and what watches the application for it belongs to
// the application, leaving nothing behind (which LeakSanitizer checks under `make sanitize`).
// CTest runs each test in a process of its own, where the budget is made here first.
TEST(RenderBudgetMadeOnAPoolThread, StillForgetsWhenTheFontsOrThePaletteChange) {
    QThreadPool pool;
    pool.start([] { RenderBudget::shared(); });
    pool.waitForDone();
    ostrel::test::processEvents(); // what the pool thread left for the application's thread
    BudgetProbe probe(0);
    const QFont font = QGuiApplication::font();
    const QPalette palette = QGuiApplication::palette();
    auto changes = appearanceChanges(font, palette);
    changes.emplace_back("fonts added or removed", [] { emit qGuiApp->fontDatabaseChanged(); });
    for (const auto& [name, change] : changes) {
        probe.held = 1024;
        change();
        EXPECT_EQ(probe.held, 0) << name;
        QGuiApplication::setFont(font);
        QGuiApplication::setPalette(palette);
    }
}

namespace {

// A member whose own lock is held by someone else while the budget asks what it keeps.
struct LockedProbe : RenderBudget::Member {
    LockedProbe() { RenderBudget::shared().join(this); }
    ~LockedProbe() override { RenderBudget::shared().leave(this); }
    qint64 keptBytes() const override {
        asked.store(true);
        const std::lock_guard lock(mutex);
        return 0;
    }
    void release(qint64) override {}
    void forget() override {}
    mutable std::mutex mutex;
    mutable std::atomic<bool> asked{false};
};

} // namespace

// A painting thread holding a cache's lock may make another cache (a shadow cache made lazily in
// the middle of a canvas picture) while a second painting thread settles the budget and waits for
// that lock: joining must not wait for the settling, or both threads wait for ever.
TEST_F(RenderCacheFixture, AMemberJoinsWhileASettlingWaitsForALockItsMakerHolds) {
    constexpr qint64 mb = 1024 * 1024;
    LockedProbe locked;
    const qint64 before = RenderBudget::shared().keptBytes();
    locked.asked.store(false);
    std::unique_lock held(locked.mutex);
    std::thread settling([] { RenderBudget::shared().settle(); });
    while (!locked.asked.load()) std::this_thread::yield();

    std::atomic<bool> joined{false};
    std::thread watchdog([&joined] {
        for (int i = 0; i < 1000 && !joined.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!joined.load()) qFatal("a member joining waited for a settling that waits for its maker's lock");
    });
    {
        BudgetProbe newcomer(mb);
        joined.store(true);
        held.unlock();
        settling.join();
        EXPECT_EQ(RenderBudget::shared().keptBytes(), before + mb); // the newcomer is counted
    }
    watchdog.join();
    EXPECT_EQ(RenderBudget::shared().keptBytes(), before); // and gone once it left
}
