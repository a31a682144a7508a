#include "KitTestSupport.h"

#include "ui/kit/BrandChipButton.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/PillButton.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <functional>
#include <utility>

namespace ostrel {
namespace {

// A window of `backdrop` colour around the widget `place` puts in it, painted as the screen shows
// it and at twice the pixels a point.
std::pair<QImage, QImage> paintedInAWindow(const QColor& backdrop, const std::function<QSize(QWidget&)>& place) {
    QWidget window;
    QPalette colours = window.palette();
    colours.setColor(QPalette::Window, backdrop);
    window.setPalette(colours);
    window.setAutoFillBackground(true);
    window.resize(place(window));
    QImage twice(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    twice.setDevicePixelRatio(2);
    twice.fill(Qt::transparent);
    window.render(&twice);
    return {window.grab().toImage(), twice};
}

// What `painted` shows after what was painted before it, against what it shows with nothing kept.
void expectShownAsWhenNothingWasKept(const std::function<std::pair<QImage, QImage>()>& painted) {
    const auto afterOthers = painted();
    forgetKeptLooks();
    const auto alone = painted();
    EXPECT_EQ(afterOthers.first, alone.first);
    EXPECT_EQ(afterOthers.second, alone.second);
}

using KitButtons = test::KitTest;

TEST(KitBrandButtonSize, MeasuresOfEachSize) {
    const auto s = metricsFor(BrandButtonSize::small);
    const auto r = metricsFor(BrandButtonSize::regular);
    EXPECT_DOUBLE_EQ(s.pillFontSize, 11);
    EXPECT_DOUBLE_EQ(s.pillHorizontalPadding, 10);
    EXPECT_DOUBLE_EQ(s.pillVerticalPadding, 4.5);
    EXPECT_DOUBLE_EQ(s.segmentFontSize, 11);
    EXPECT_DOUBLE_EQ(s.segmentVerticalPadding, 4.5);
    EXPECT_DOUBLE_EQ(r.pillFontSize, 12.5);
    EXPECT_DOUBLE_EQ(r.pillHorizontalPadding, 14);
    EXPECT_DOUBLE_EQ(r.pillVerticalPadding, 6.5);
    EXPECT_DOUBLE_EQ(r.segmentFontSize, 12.5);
    EXPECT_DOUBLE_EQ(r.segmentVerticalPadding, 6.5);
}

TEST_F(KitButtons, GradientPillDimsAndShrinksWhilePressedAndOnlyTheCapsuleClicks) {
    PillButton pill("Connect", GradientPillButtonStyle{BrandButtonSize::regular});
    showAt(pill, pill.sizeHint());
    QSignalSpy clicked(&pill, &QAbstractButton::clicked);
    EXPECT_NEAR(pill.glowOpacity(), 0.3, 1e-3);
    EXPECT_DOUBLE_EQ(pill.drawnOpacity(), 1.0);

    const QPoint centre = pill.capsuleRect().center().toPoint();
    QTest::mousePress(&pill, Qt::LeftButton, {}, centre);
    EXPECT_GT(pill.pressScale(), 0.97) << "the press eases in";
    EXPECT_TRUE(settles([&] { return qFuzzyCompare(pill.pressScale(), 0.97); }));
    EXPECT_DOUBLE_EQ(pill.drawnOpacity(), 0.95);
    QTest::mouseRelease(&pill, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(settles([&] { return qFuzzyCompare(pill.pressScale(), 1.0); }));
    EXPECT_DOUBLE_EQ(pill.drawnOpacity(), 1.0);
    EXPECT_EQ(clicked.count(), 1);

    // The capsule's corner is outside its rounded end.
    const QPoint corner = pill.capsuleRect().topLeft().toPoint() + QPoint(1, 1);
    QTest::mouseClick(&pill, Qt::LeftButton, {}, corner);
    EXPECT_EQ(clicked.count(), 1);
    // Padding inside the capsule counts.
    const QRectF c = pill.capsuleRect();
    QTest::mouseClick(&pill, Qt::LeftButton, {}, QPoint(int(c.left() + c.height() / 2), int(c.top() + 2)));
    EXPECT_EQ(clicked.count(), 2);
}

// A pill shown again as it was shows the pixels it left. A pill in a window unlike the one shown
// before it in one thing its look depends on, or over other pixels, shows what painting it there
// shows, as when nothing was kept before it.
TEST_F(KitButtons, APillShowsWhatPaintingItShowsWhateverPillsWereShownBefore) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    const QColor light(250, 250, 250);
    const struct {
        const char* change; // from the step before
        PillButtonStyle style;
        QString symbol;
        QString text;
        bool down;
        bool enabled;
        bool dark;
        QColor backdrop;
    } steps[] = {
        {"as shown", GradientPillButtonStyle{}, "", "Run", false, true, false, light},
        {"the same again", GradientPillButtonStyle{}, "", "Run", false, true, false, light},
        {"another label", GradientPillButtonStyle{}, "", "Ran", false, true, false, light},
        {"with a symbol", GradientPillButtonStyle{}, "play.fill", "Ran", false, true, false, light},
        {"another symbol", GradientPillButtonStyle{}, "stop.fill", "Ran", false, true, false, light},
        {"disabled", GradientPillButtonStyle{}, "stop.fill", "Ran", false, false, false, light},
        {"small", GradientPillButtonStyle{BrandButtonSize::small}, "stop.fill", "Ran", false, false, false, light},
        {"tinted", TintedPillButtonStyle{QColor(0, 170, 200), BrandButtonSize::small}, "stop.fill", "Ran", false, true, false, light},
        {"another tint", TintedPillButtonStyle{QColor(0, 171, 200), BrandButtonSize::small}, "stop.fill", "Ran", false, true, false, light},
        {"held down", TintedPillButtonStyle{QColor(0, 171, 200), BrandButtonSize::small}, "stop.fill", "Ran", true, true, false, light},
        {"dark", TintedPillButtonStyle{QColor(0, 171, 200), BrandButtonSize::small}, "stop.fill", "Ran", true, true, true, light},
        {"over another backdrop", TintedPillButtonStyle{QColor(0, 171, 200), BrandButtonSize::small}, "stop.fill", "Ran", true,
         true, true, QColor(249, 250, 250)},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        // After the steps before it, then with nothing kept before it.
        expectShownAsWhenNothingWasKept([&] {
            return paintedInAWindow(step.backdrop, [&](QWidget& window) {
                auto* pill = new PillButton(step.symbol, step.text, step.style, &window);
                if (step.dark) pill->setPalette(dark);
                pill->setDown(step.down);
                pill->setEnabled(step.enabled);
                pill->setGeometry(QRect(QPoint(12, 10), pill->sizeHint()));
                return QSize(pill->width() + 24, pill->height() + 20);
            });
        });
    }
}

TEST_F(KitButtons, DisabledPillsHaveNoGlowAndDrawAtReducedOpacity) {
    PillButton gradient("Run", GradientPillButtonStyle{});
    PillButton tinted("Stop", TintedPillButtonStyle{brandDanger(), BrandButtonSize::small});
    for (PillButton* b : {&gradient, &tinted}) {
        showAt(*b, b->sizeHint());
        b->setEnabled(false);
        EXPECT_DOUBLE_EQ(b->glowOpacity(), 0.0);
        EXPECT_DOUBLE_EQ(b->drawnOpacity(), 0.45);
        QSignalSpy clicked(b, &QAbstractButton::clicked);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->capsuleRect().center().toPoint());
        EXPECT_EQ(clicked.count(), 0);
    }
}

TEST_F(KitButtons, TintedPillShrinksButDoesNotDimWhenPressed) {
    PillButton tinted("Retry", TintedPillButtonStyle{brandPrimary(), BrandButtonSize::regular});
    showAt(tinted, tinted.sizeHint());
    QTest::mousePress(&tinted, Qt::LeftButton, {}, tinted.capsuleRect().center().toPoint());
    EXPECT_TRUE(settles([&] { return qFuzzyCompare(tinted.pressScale(), 0.97); }));
    EXPECT_DOUBLE_EQ(tinted.drawnOpacity(), 1.0);
    QTest::mouseRelease(&tinted, Qt::LeftButton, {}, tinted.capsuleRect().center().toPoint());
    EXPECT_TRUE(settles([&] { return qFuzzyCompare(tinted.pressScale(), 1.0); }));
}

TEST_F(KitButtons, SmallPillsAreSmallerThanRegularOnes) {
    PillButton small("Copy", GradientPillButtonStyle{BrandButtonSize::small});
    PillButton regular("Copy", GradientPillButtonStyle{BrandButtonSize::regular});
    EXPECT_LT(small.sizeHint().width(), regular.sizeHint().width());
    EXPECT_LT(small.sizeHint().height(), regular.sizeHint().height());
}

// A pill measured once and changed since asks for what a pill made with its new text and style asks.
TEST_F(KitButtons, AChangedPillAsksForTheSizeOfAFreshOne) {
    struct Step {
        const char* text;
        PillButtonStyle style;
    };
    const std::vector<Step> steps = {
        {"Stop", TintedPillButtonStyle{brandDanger(), BrandButtonSize::small}},
        {"Dismiss", TintedPillButtonStyle{brandMuted(), BrandButtonSize::small}},
        {"Dismiss", TintedPillButtonStyle{brandMuted(), BrandButtonSize::regular}},
        {"Run", GradientPillButtonStyle{BrandButtonSize::regular}},
        {"Run", GradientPillButtonStyle{BrandButtonSize::small}},
    };
    for (const QString& symbol : {QString(), QStringLiteral("play.fill")}) {
        PillButton pill(symbol, "Go", TintedPillButtonStyle{brandPrimary(), BrandButtonSize::regular});
        for (const Step& step : steps) {
            (void)pill.sizeHint();
            pill.setText(step.text);
            pill.setPillStyle(step.style);
            const PillButton fresh(symbol, step.text, step.style);
            EXPECT_EQ(pill.sizeHint(), fresh.sizeHint()) << step.text << " " << qPrintable(symbol);
        }
    }
}

TEST_F(KitButtons, ChipClicksOnceAndShowsThePointingHand) {
    BrandChipButton chip("Reset");
    showAt(chip, chip.sizeHint());
    QSignalSpy clicked(&chip, &QAbstractButton::clicked);
    QTest::mouseClick(&chip, Qt::LeftButton, {}, chip.rect().center());
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicked.count(), 1) << "the capsule's corner is not the chip";
    EXPECT_EQ(chip.cursor().shape(), Qt::PointingHandCursor);
}

class KitSegmented : public test::KitTest {
protected:
    BrandSegmentedControl control{{{"hex", "Hex"}, {"utf8", "UTF-8"}, {"dec", "Decimal"}}, QString("hex")};
    void SetUp() override {
        KitTest::SetUp();
        showAt(control, QSize(300, control.sizeHint().height()));
    }
    void clickSegment(int i) { QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentRect(i).center().toPoint()); }

    // Labels for controls that show one thing changed a step: the same keys, other texts.
    using Options = std::vector<BrandSegmentedControl::Option>;
    const Options plain{{"hex", "Hex"}, {"utf8", "UTF-8"}, {"dec", "Decimal"}};
    const Options other{{"hex", "Hex"}, {"utf8", "ASCII"}, {"dec", "Decimals"}};
    // The control's font with its letters spaced apart.
    QFont spacedFont() const {
        QFont spaced = control.font();
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
        return spaced;
    }
};

TEST_F(KitSegmented, ClickingAnotherSegmentWritesItsValueAndMovesTheMark) {
    QSignalSpy changed(&control, &BrandSegmentedControl::selectionChanged);
    clickSegment(2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString(), "dec");
    EXPECT_EQ(control.selectedIndex(), 2);
    EXPECT_NE(control.markRect(), control.segmentRect(2)) << "the mark slides over";
    EXPECT_TRUE(settles([&] { return control.markRect() == control.segmentRect(2); }));
    EXPECT_EQ(control.labelFont(2).weight(), QFont::DemiBold);
    EXPECT_EQ(control.labelFont(0).weight(), QFont::Medium);
}

TEST_F(KitSegmented, ClickingTheSelectedSegmentWritesNothing) {
    QSignalSpy changed(&control, &BrandSegmentedControl::selectionChanged);
    clickSegment(0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(control.markRect(), control.segmentRect(0));
}

TEST_F(KitSegmented, SegmentsShareTheWidthEquallyAndTheCallerMayMoveTheSelection) {
    EXPECT_DOUBLE_EQ(control.segmentRect(0).width(), control.segmentRect(2).width());
    EXPECT_DOUBLE_EQ(control.segmentRect(0).left(), 3.0);
    EXPECT_DOUBLE_EQ(control.segmentRect(1).left() - control.segmentRect(0).right(), 2.0);
    control.setSelection(QString("utf8"));
    EXPECT_EQ(control.markRect(), control.segmentRect(1));
    control.setSelection(QString("none of them"));
    EXPECT_EQ(control.selectedIndex(), -1);
    EXPECT_TRUE(control.markRect().isEmpty());
    EXPECT_EQ(control.labelFont(0).weight(), QFont::Medium);
    EXPECT_EQ(control.cursor().shape(), Qt::PointingHandCursor);
}

// A control keeps how its labels are cut and shrunk between paints: after each change of selection,
// width or palette it shows what a control made afresh in that state shows.
TEST_F(KitSegmented, RepaintedAfterAChangeItShowsWhatAFreshControlShows) {
    QPalette dark = control.palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    const struct {
        const char* change;
        QString selection;
        int width;
        bool dark;
    } steps[] = {
        {"as shown", "hex", 300, false},
        {"another selection", "utf8", 300, false},
        {"narrow: labels shrink", "utf8", 150, false},
        {"narrower: labels are cut", "utf8", 96, false},
        {"a selection while narrow", "dec", 96, false},
        {"wide again", "dec", 300, false},
        {"dark", "dec", 300, true},
        {"no selection", "none of them", 120, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        control.setSelection(step.selection);
        control.resize(step.width, control.height());
        control.setPalette(step.dark ? dark : QPalette());
        BrandSegmentedControl fresh{{{"hex", "Hex"}, {"utf8", "UTF-8"}, {"dec", "Decimal"}}, step.selection};
        fresh.resize(control.size());
        fresh.setPalette(control.palette());
        EXPECT_EQ(control.grab().toImage(), fresh.grab().toImage());
    }
}

// Controls share how their labels are measured, cut and laid out. A control unlike the one painted
// before it in one thing its labels depend on shows what it shows, and asks for the size it asks
// for, when it is the first one made (the shared labels dropped, as when the fonts on the system
// change).
TEST_F(KitSegmented, AControlUnlikeTheOneBeforeItShowsWhatItShowsOnItsOwn) {
    const QFont spaced = spacedFont();
    const struct {
        const char* change; // from the step before
        Options options;
        QString selection;
        int width;
        BrandButtonSize size;
        Qt::LayoutDirection direction;
        bool spacedFont;
    } steps[] = {
        {"as shown", plain, "hex", 300, BrandButtonSize::regular, Qt::LeftToRight, false},
        {"the control's font spaced", plain, "hex", 300, BrandButtonSize::regular, Qt::LeftToRight, true},
        {"narrow: labels shrink", plain, "hex", 150, BrandButtonSize::regular, Qt::LeftToRight, true},
        {"narrower: labels are cut", plain, "hex", 96, BrandButtonSize::regular, Qt::LeftToRight, true},
        {"another selection", plain, "dec", 96, BrandButtonSize::regular, Qt::LeftToRight, true},
        {"small", plain, "dec", 96, BrandButtonSize::small, Qt::LeftToRight, true},
        {"other labels", other, "dec", 96, BrandButtonSize::small, Qt::LeftToRight, true},
        {"right to left", other, "dec", 96, BrandButtonSize::small, Qt::RightToLeft, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        auto painted = [&] {
            BrandSegmentedControl made(step.options, step.selection, step.size);
            made.setLayoutDirection(step.direction);
            if (step.spacedFont) made.setFont(spaced);
            const QSize hint = made.sizeHint();
            made.resize(step.width, hint.height());
            return std::pair{made.grab().toImage(), hint};
        };
        // After the steps before it, then with nothing laid out before it.
        const auto afterOthers = painted();
        emit qGuiApp->fontDatabaseChanged();
        const auto alone = painted();
        EXPECT_EQ(afterOthers.first, alone.first);
        EXPECT_EQ(afterOthers.second, alone.second);
    }
}

// Controls alike over alike pixels show the pixels the first of them left. A control in a window
// unlike the one shown before it in one thing its look depends on, or over other pixels, shows
// what painting it there shows, as when nothing was kept before it.
TEST_F(KitSegmented, AControlShowsWhatPaintingItShowsWhateverControlsWereShownBefore) {
    QPalette dark = control.palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    const QFont spaced = spacedFont();
    const struct {
        const char* change; // from the step before
        Options options;
        QString selection;
        int width;
        bool dark;
        QColor backdrop;
        Qt::LayoutDirection direction;
        bool spacedFont;
    } steps[] = {
        {"as shown", plain, "hex", 300, false, QColor(250, 250, 250), Qt::LeftToRight, false},
        {"the same again", plain, "hex", 300, false, QColor(250, 250, 250), Qt::LeftToRight, false},
        {"another selection", plain, "utf8", 300, false, QColor(250, 250, 250), Qt::LeftToRight, false},
        {"narrow: labels shrink", plain, "utf8", 150, false, QColor(250, 250, 250), Qt::LeftToRight, false},
        {"narrower: labels are cut", plain, "utf8", 96, false, QColor(250, 250, 250), Qt::LeftToRight, false},
        {"dark", plain, "utf8", 96, true, QColor(250, 250, 250), Qt::LeftToRight, false},
        {"over another backdrop", plain, "utf8", 96, true, QColor(249, 250, 250), Qt::LeftToRight, false},
        {"other labels", other, "utf8", 96, true, QColor(249, 250, 250), Qt::LeftToRight, false},
        {"right to left", other, "utf8", 96, true, QColor(249, 250, 250), Qt::RightToLeft, false},
        {"the control's font spaced", other, "utf8", 96, true, QColor(249, 250, 250), Qt::RightToLeft, true},
        {"no selection", other, "none of them", 96, true, QColor(249, 250, 250), Qt::RightToLeft, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        // After the steps before it, then with nothing kept before it.
        expectShownAsWhenNothingWasKept([&] {
            return paintedInAWindow(step.backdrop, [&](QWidget& window) {
                auto* made = new BrandSegmentedControl(step.options, step.selection, BrandButtonSize::regular, &window);
                made->setLayoutDirection(step.direction);
                if (step.dark) made->setPalette(dark);
                if (step.spacedFont) made->setFont(spaced);
                made->setGeometry(7, 5, step.width, made->sizeHint().height());
                return QSize(step.width + 14, made->height() + 10);
            });
        });
    }
}

} // namespace
} // namespace ostrel
