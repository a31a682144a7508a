// A scroll bar copied from a kept picture is the bar the style draws, pixel for pixel, for every
// look; a look that changed is drawn anew; a bar that lets the background through is never
// copied; and what is kept stays within its bound.

#include "app/AppStyle.h"
#include "ui/kit/ScrollBarPictures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>

#include <functional>
#include <memory>
#include <vector>

namespace ostrel::test {
namespace {

// The desktop's Fusion style, counting the scroll bars it draws. A picture drawn in strips of rows
// has the bar drawn once per strip, moved up onto it: it counts once, at the strip holding its
// first row.
class CountingStyle final : public QProxyStyle {
public:
    explicit CountingStyle(QStyle* base = QStyleFactory::create(QStringLiteral("Fusion"))) : QProxyStyle(base) {}
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (control == CC_ScrollBar && painter->worldTransform().dy() >= 0) ++bars;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    mutable int bars = 0;
};

QPalette darkPalette() {
    QPalette palette(QColor(53, 53, 53), QColor(42, 42, 42));
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::Button, QColor(60, 60, 60));
    return palette;
}

struct BarLook {
    const char* name;
    Qt::Orientation orientation;
    QSize size;
    int position;
    int maximum;
    int pageStep;
    QStyle::State extraState;
    QStyle::SubControls active;
    bool enabled;
    bool dark;
};

QStyleOptionSlider optionFor(const BarLook& look, const QPoint& at) {
    QStyleOptionSlider option;
    option.rect = QRect(at, look.size);
    option.orientation = look.orientation;
    option.minimum = 0;
    option.maximum = look.maximum;
    option.sliderPosition = option.sliderValue = look.position;
    option.pageStep = look.pageStep;
    option.singleStep = 1;
    option.subControls = QStyle::SC_All;
    option.activeSubControls = look.active;
    option.state = QStyle::State_Active | look.extraState;
    if (look.enabled) option.state |= QStyle::State_Enabled;
    if (look.orientation == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    static const QPalette light = std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")))->standardPalette();
    option.palette = look.dark ? darkPalette() : light;
    if (!look.enabled) option.palette.setCurrentColorGroup(QPalette::Disabled);
    return option;
}

// The bar drawn on a device over a background: the bar's own size, as a widget paints itself,
// unless the case says otherwise.
template <class Draw>
QImage barPainted(const QSize& device, qreal dpr, Draw draw, const QPoint& moved = {}) {
    QImage image(device * int(dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(200, 120, 40));
    QPainter painter(&image);
    painter.translate(moved);
    draw(&painter);
    return image;
}

const std::vector<BarLook>& looks() {
    static const std::vector<BarLook> table = {
        {"vertical, top", Qt::Vertical, {15, 700}, 0, 1000, 100, {}, QStyle::SC_None, true, false},
        {"vertical, middle", Qt::Vertical, {15, 700}, 450, 1000, 100, {}, QStyle::SC_None, true, false},
        {"vertical, bottom", Qt::Vertical, {15, 700}, 1000, 1000, 100, {}, QStyle::SC_None, true, false},
        {"vertical, long page", Qt::Vertical, {15, 300}, 20, 40, 200, {}, QStyle::SC_None, true, false},
        {"vertical, rows not a whole number of bands", Qt::Vertical, {15, 701}, 450, 1000, 100, {}, QStyle::SC_None,
         true, false},
        {"vertical, short", Qt::Vertical, {15, 31}, 5, 10, 5, {}, QStyle::SC_None, true, false},
        {"horizontal, middle", Qt::Horizontal, {900, 15}, 300, 1000, 250, {}, QStyle::SC_None, true, false},
        {"slider hovered", Qt::Vertical, {15, 700}, 450, 1000, 100, QStyle::State_MouseOver,
         QStyle::SC_ScrollBarSlider, true, false},
        {"slider pressed", Qt::Vertical, {15, 700}, 450, 1000, 100, QStyle::State_Sunken,
         QStyle::SC_ScrollBarSlider, true, false},
        {"arrow pressed", Qt::Horizontal, {900, 15}, 300, 1000, 250, QStyle::State_Sunken,
         QStyle::SC_ScrollBarAddLine, true, false},
        {"disabled", Qt::Vertical, {15, 700}, 450, 1000, 100, {}, QStyle::SC_None, false, false},
        {"dark", Qt::Vertical, {15, 700}, 450, 1000, 100, {}, QStyle::SC_None, true, true},
        {"dark, horizontal, hovered", Qt::Horizontal, {900, 15}, 0, 1000, 250, QStyle::State_MouseOver,
         QStyle::SC_ScrollBarSlider, true, true},
        {"dark, disabled", Qt::Horizontal, {900, 15}, 0, 1000, 250, {}, QStyle::SC_None, false, true},
    };
    return table;
}

TEST(ScrollBarPictures, CopiesLookExactlyAsDrawnAndDrawAnewWhenTheLookChanges) {
    CountingStyle style;
    ScrollBarPictures pictures;
    for (const qreal dpr : {1.0, 2.0}) {
        for (const BarLook& look : looks()) {
            const QSize canvas = look.size;
            SCOPED_TRACE(testing::Message() << look.name << ", dpr " << dpr);
            const QStyleOptionSlider option = optionFor(look, QPoint(0, 0));
            const QImage drawn = barPainted(canvas, dpr, [&](QPainter* p) {
                style.drawComplexControl(QStyle::CC_ScrollBar, &option, p, nullptr);
            });
            auto draw = [&] {
                return barPainted(canvas, dpr, [&](QPainter* p) { pictures.draw(&style, &option, p, nullptr); });
            };
            const int before = style.bars;
            EXPECT_EQ(draw(), drawn) << "a new look, drawn";
            EXPECT_EQ(style.bars, before + 1);
            EXPECT_EQ(draw(), drawn) << "the look back, drawn into its picture";
            EXPECT_EQ(style.bars, before + 2);
            EXPECT_EQ(draw(), drawn) << "the look again, copied";
            EXPECT_EQ(style.bars, before + 2);
        }
    }
    // Every look above is kept, in both pixel ratios; each is copied again with no drawing.
    EXPECT_EQ(pictures.size(), 2 * looks().size());
    const int before = style.bars;
    for (const BarLook& look : looks()) {
        const QStyleOptionSlider option = optionFor(look, QPoint(0, 0));
        barPainted(look.size, 2.0, [&](QPainter* p) { pictures.draw(&style, &option, p, nullptr); });
    }
    EXPECT_EQ(style.bars, before);
}

// Every input of a bar's look tells looks apart: a bar changed in any one of them alone is drawn
// anew, not copied from the picture of the bar before. One case per member of the look, so a
// member added to the look without a case here, or one that the look is not filled from, fails.
TEST(ScrollBarPictures, EveryInputOfTheLookDrawsTheBarAnew) {
    struct Drawn {
        QStyleOptionSlider option;
        qreal dpr = 1;
        QPainter::RenderHints hints = {};
        bool otherStyle = false;
    };
    const std::vector<std::pair<const char*, std::function<void(Drawn&)>>> changes{
        {"style", [](Drawn& d) { d.otherStyle = true; }},
        {"size", [](Drawn& d) { d.option.rect.setHeight(d.option.rect.height() + 1); }},
        {"pixel ratio", [](Drawn& d) { d.dpr = 2; }},
        {"render hints", [](Drawn& d) { d.hints |= QPainter::Antialiasing; }},
        {"state", [](Drawn& d) { d.option.state |= QStyle::State_MouseOver; }},
        {"sub-controls", [](Drawn& d) { d.option.subControls &= ~QStyle::SC_ScrollBarAddLine; }},
        {"active sub-controls", [](Drawn& d) { d.option.activeSubControls = QStyle::SC_ScrollBarSlider; }},
        {"direction", [](Drawn& d) { d.option.direction = Qt::RightToLeft; }},
        {"orientation", [](Drawn& d) { d.option.orientation = Qt::Horizontal; }},
        {"minimum", [](Drawn& d) { d.option.minimum = 10; }},
        {"maximum", [](Drawn& d) { d.option.maximum += 10; }},
        {"slider position", [](Drawn& d) { d.option.sliderPosition += 10; }},
        {"slider value", [](Drawn& d) { d.option.sliderValue += 10; }},
        {"single step", [](Drawn& d) { d.option.singleStep = 3; }},
        {"page step", [](Drawn& d) { d.option.pageStep += 10; }},
        {"upside down", [](Drawn& d) { d.option.upsideDown = true; }},
        {"palette", [](Drawn& d) { d.option.palette.setColor(QPalette::Button, QColor(1, 2, 3)); }},
        {"colour group", [](Drawn& d) { d.option.palette.setCurrentColorGroup(QPalette::Inactive); }},
    };
    EXPECT_EQ(changes.size(), lookMemberCount<ScrollBarPictures::Look>());
    CountingStyle style, other;
    const auto bars = [&] { return style.bars + other.bars; };
    const Drawn base{optionFor(looks()[1], QPoint(0, 0))};
    ScrollBarPictures pictures;
    const auto draw = [&](const Drawn& d) {
        const QSize device = d.option.rect.size();
        barPainted(device, d.dpr, [&](QPainter* p) {
            p->setRenderHints(d.hints);
            pictures.draw(d.otherStyle ? &other : &style, &d.option, p, nullptr);
        });
    };
    for (int i = 0; i < 2; ++i) draw(base);
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        Drawn changed = base;
        change(changed);
        int drawnBefore = bars();
        draw(base);
        EXPECT_EQ(bars(), drawnBefore) << "the look kept, copied";
        drawnBefore = bars();
        draw(changed);
        EXPECT_GT(bars(), drawnBefore) << "the look changed, drawn anew";
    }
}

// `look` moved to `position`, drawn once through `pictures` at a pixel ratio of 1.
void drawMoved(ScrollBarPictures& pictures, CountingStyle& style, BarLook look, int position) {
    look.position = position;
    const QStyleOptionSlider option = optionFor(look, QPoint(0, 0));
    barPainted(look.size, 1.0, [&](QPainter* p) { pictures.draw(&style, &option, p, nullptr); });
}

TEST(ScrollBarPictures, KeepsTheLatestLooksWithinItsBound) {
    CountingStyle style;
    ScrollBarPictures pictures(4);
    const BarLook look = looks()[1];
    auto drawAt = [&](int position) { drawMoved(pictures, style, look, position); };
    // A bar moving on with every frame: never pictured.
    for (int position = 0; position < 40; ++position) drawAt(position * 20);
    EXPECT_EQ(pictures.size(), 0u);
    for (int position = 0; position < 40; ++position) {
        drawAt(position * 20);
        drawAt(position * 20);
    }
    EXPECT_EQ(pictures.size(), 4u);
    const int before = style.bars;
    drawAt(39 * 20);
    EXPECT_EQ(style.bars, before) << "the latest look is kept";
    drawAt(0);
    drawAt(0);
    EXPECT_EQ(style.bars, before + 2) << "the oldest look was let go";
    EXPECT_EQ(pictures.size(), 4u);
}

// The pictures count against the process's one budget: asked, the oldest go first, and a change
// of the application's palette forgets them all.
TEST(ScrollBarPictures, LetsGoAsTheProcesssBudgetAsks) {
    CountingStyle style;
    ScrollBarPictures pictures(4);
    const BarLook look = looks()[1];
    auto drawTwice = [&](int position) {
        for (int i = 0; i < 2; ++i) drawMoved(pictures, style, look, position);
    };
    drawTwice(0);
    drawTwice(20);
    ASSERT_EQ(pictures.size(), 2u);
    const qint64 each = pictures.keptBytes() / 2;
    ASSERT_GT(each, 0);
    pictures.release(1);
    EXPECT_EQ(pictures.size(), 1u);
    const int before = style.bars;
    drawTwice(20);
    EXPECT_EQ(style.bars, before) << "the latest look stayed";

    const QPalette palette = QApplication::palette();
    QApplication::setPalette(darkPalette());
    EXPECT_EQ(pictures.size(), 0u);
    EXPECT_EQ(pictures.keptBytes(), 0);
    QApplication::setPalette(palette);
}

// Another style's bar with a see-through part.
class SeeThroughStyle final : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget*) const override {
        if (control != CC_ScrollBar) return;
        // Counted as the counting style counts: a picture drawn in strips once.
        if (painter->worldTransform().dy() >= 0) ++bars;
        painter->fillRect(option->rect, QColor(20, 40, 60));
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->fillRect(option->rect.adjusted(2, 2, -2, -2), QColor(0, 0, 255, 100));
    }
    mutable int bars = 0;
};

TEST(ScrollBarPictures, DrawsEveryTimeABarThatLetsTheBackgroundThrough) {
    SeeThroughStyle style;
    ScrollBarPictures pictures;
    const QStyleOptionSlider option = optionFor(looks()[1], QPoint(0, 0));
    const QImage drawn = barPainted(option.rect.size(), 1.0, [&](QPainter* p) {
        style.drawComplexControl(QStyle::CC_ScrollBar, &option, p, nullptr);
    });
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(barPainted(option.rect.size(), 1.0, [&](QPainter* p) { pictures.draw(&style, &option, p, nullptr); }),
                  drawn)
            << round;
    EXPECT_EQ(style.bars, 1 + 2 + 2 + 1) << "the bar itself each time, and its trial picture while not known";
}

// Fusion paints its slider a little beyond the bar's rectangle and places the parts as if the bar
// were at the origin; a bar that does not fill its device shows that, and is drawn every time.
TEST(ScrollBarPictures, DrawsEveryTimeABarThatDoesNotFillItsDevice) {
    const struct {
        const char* name;
        QPoint at;
        QSize device;
        QPoint moved;
    } cases[] = {
        {"off the origin", {5, 2}, {40, 720}, {}},
        {"on a larger device", {0, 0}, {40, 720}, {}},
        {"painter moved", {0, 0}, {15, 700}, {3, 4}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        CountingStyle style;
        ScrollBarPictures pictures;
        const QStyleOptionSlider option = optionFor(looks()[1], row.at);
        const QImage drawn = barPainted(row.device, 1.0, [&](QPainter* p) {
            style.drawComplexControl(QStyle::CC_ScrollBar, &option, p, nullptr);
        }, row.moved);
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(barPainted(row.device, 1.0, [&](QPainter* p) { pictures.draw(&style, &option, p, nullptr); },
                                 row.moved),
                      drawn);
        EXPECT_EQ(style.bars, 3);
        EXPECT_EQ(pictures.size(), 0u);
    }
}

// Through the application's style, as a scroll bar widget paints itself.
TEST(ScrollBarPictures, ApplicationStyleBarsLookLikeTheDesktopStylesOwn) {
    AppStyle appStyle;
    const std::unique_ptr<QStyle> desktop(QStyleFactory::create(QStringLiteral("Fusion")));
    auto* counting = new CountingStyle;
    appStyle.setBaseStyle(counting);
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        QScrollBar mine(orientation), theirs(orientation);
        for (QScrollBar* bar : {&mine, &theirs}) {
            bar->resize(orientation == Qt::Vertical ? QSize(15, 500) : QSize(500, 15));
            bar->setRange(0, 900);
            bar->setPageStep(120);
        }
        mine.setStyle(&appStyle);
        theirs.setStyle(desktop.get());
        for (const int value : {0, 333, 900, 333}) {
            SCOPED_TRACE(testing::Message() << orientation << " at " << value);
            mine.setValue(value);
            theirs.setValue(value);
            EXPECT_EQ(mine.grab().toImage(), theirs.grab().toImage());
        }
        const int drawn = counting->bars;
        EXPECT_EQ(mine.grab().toImage(), theirs.grab().toImage());
        EXPECT_EQ(counting->bars, drawn) << "a bar shown before is copied";
    }
}

// A bar repainted in part (its slider moved, a window over it gone) shows there what the desktop
// style's bar shows, whether it is drawn anew, drawn into its picture or copied.
TEST(ScrollBarPictures, ABarRepaintedInPartShowsTheDesktopStylesBarThere) {
    AppStyle appStyle;
    const std::unique_ptr<QStyle> desktop(QStyleFactory::create(QStringLiteral("Fusion")));
    const QRect parts[] = {{0, 0, 15, 40}, {0, 37, 15, 100}, {0, 300, 15, 401}, {3, 650, 9, 51}};
    QScrollBar mine(Qt::Vertical), theirs(Qt::Vertical);
    for (QScrollBar* bar : {&mine, &theirs}) {
        bar->resize(15, 701);
        bar->setRange(0, 900);
        bar->setPageStep(120);
        bar->setValue(411);
    }
    mine.setStyle(&appStyle);
    theirs.setStyle(desktop.get());
    auto shown = [](QScrollBar& bar, const QRect& part) {
        QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(200, 120, 40));
        bar.render(&image, QPoint(), QRegion(part), QWidget::DrawChildren);
        return image;
    };
    for (const QRect& part : parts) {
        SCOPED_TRACE(testing::Message() << "rows " << part.top() << "-" << part.bottom());
        const QImage expected = shown(theirs, part);
        QImage bare(expected.size(), expected.format());
        bare.fill(QColor(200, 120, 40));
        ASSERT_NE(expected, bare) << "the part shows the bar";
        for (const char* round : {"drawn anew", "drawn into its picture", "copied"})
            EXPECT_EQ(shown(mine, part), expected) << round;
    }
}

} // namespace
} // namespace ostrel::test
