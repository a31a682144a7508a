/*
 * Drives the kit's slider, text field, checkbox and switch with synthetic mouse and key events,
 * then compares their state and signal counts with what the action should leave behind. Where a
 * pointer position matters, the widget is first shown at a chosen size, because hit tests need
 * real geometry. Signal spies are attached before the action they count. Border and knob changes
 * are animated, so their end state is awaited through settles instead of being read straight after
 * the event.
 */
#include "KitTestSupport.h"

#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandCheckbox.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandSlider.h"
#include "ui/kit/BrandSwitch.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace ostrel {
namespace {

using KitFormControls = test::KitTest;

// The pointer position at which a slider `width` wide computes `value` over its range.
double xFor(const BrandSlider& s, double value) {
    // The inverse of valueAt before rounding. The 8 is the inset at each end, so a width of 616
    // leaves 600 usable, and -70 on the range -100 to -40 lies at 8 + 30 / 60 * 600 = 308. The
    // bounds must differ, or this divides by zero.
    return 8 + (value - s.lowerBound()) / (s.upperBound() - s.lowerBound()) * s.usableWidth();
}

TEST_F(KitFormControls, SliderRoundsToStepsWithHalvesAwayFromZero) {
    BrandSlider slider(-60, -100, -40, 5, brandPrimary());
    showAt(slider, QSize(616, 18));  // usable width 600: one point per 0.1 dBm
    struct Case {
        double computed;
        double written;
    };
    // Rounding works on the value itself: -72.5 / 5 = -14.5 goes to -15, hence -75. Counting steps
    // from the lower bound would give 5.5, rounded up to 6, and end at -70 instead.
    const Case cases[] = {{-72.4, -70}, {-72.5, -75}, {-100, -100}, {-40, -40}, {-41.2, -40}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(slider.valueAt(xFor(slider, c.computed)), c.written) << c.computed;
    // Beyond either end gives the bound at that end.
    EXPECT_DOUBLE_EQ(slider.valueAt(-50), -100);
    EXPECT_DOUBLE_EQ(slider.valueAt(5000), -40);
}

TEST_F(KitFormControls, SliderDragWritesChangedValuesAndEndsEditingOnce) {
    BrandSlider slider(-60, -100, -40, 5, brandGradient());
    showAt(slider, QSize(616, 18));
    QSignalSpy values(&slider, &BrandSlider::valueChanged);
    QSignalSpy ended(&slider, &BrandSlider::editingEnded);
    const int y = 9;
    // The press lands at x = 8 + 27.6 / 60 * 600 = 284, which rounds from -72.4 to -70 and differs
    // from the initial -60, so it writes once. The move to x = 298 means -71, which rounds to the
    // same step.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(qRound(xFor(slider, -72.4)), y));
    QTest::mouseMove(&slider, QPoint(qRound(xFor(slider, -71.0)), y));  // still -70: nothing written
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(qRound(xFor(slider, -71.0)), y));
    // Fatal, because the next line reads the first recorded signal and would index an empty list.
    ASSERT_EQ(values.count(), 1);
    EXPECT_DOUBLE_EQ(values[0][0].toDouble(), -70);
    EXPECT_DOUBLE_EQ(slider.value(), -70);
    EXPECT_EQ(ended.count(), 1);
    // A click on the track where the value already is writes nothing but still ends editing.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(qRound(xFor(slider, -70)), y));
    EXPECT_EQ(values.count(), 1);
    EXPECT_EQ(ended.count(), 2);
}

TEST_F(KitFormControls, SliderThumbPlacementAtTheEdges) {
    // Both bounds are 5, so xFor cannot be used on this slider and the click below gives its pixel
    // position directly.
    BrandSlider single(5, 5, 5, 0, brandPrimary());
    showAt(single, QSize(200, 18));
    EXPECT_DOUBLE_EQ(single.thumbOffset(), 0);
    QSignalSpy values(&single, &BrandSlider::valueChanged);
    QTest::mouseClick(&single, Qt::LeftButton, {}, QPoint(150, 9));
    EXPECT_DOUBLE_EQ(single.value(), 5) << "a span of 0 writes the lower bound";

    BrandSlider outside(-20, -100, -40, 0, brandPrimary());
    showAt(outside, QSize(216, 18));
    // A width of 216 less the two insets of 8 leaves 200, the farthest offset the thumb can have.
    EXPECT_DOUBLE_EQ(outside.thumbOffset(), 200) << "a value above the range sits at the upper end";
    EXPECT_DOUBLE_EQ(outside.value(), -20) << "and is left alone until the user drags";

    BrandSlider narrow(0, 0, 1, 0, brandPrimary());
    narrow.setMinimumWidth(0);
    showAt(narrow, QSize(12, 18));
    // A platform may widen a window this narrow when it is shown, so the size is set once more
    // before measuring. 12 less the two insets would be -4; the usable width is held at 1, which
    // keeps it a valid divisor.
    narrow.resize(12, 18);
    EXPECT_DOUBLE_EQ(narrow.usableWidth(), 1);
}

TEST_F(KitFormControls, FieldShowsTheFocusRingOnlyWhileFocused) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    auto* edit = new QLineEdit;
    auto* field = new BrandFieldStyle(edit, QColor(Qt::white), false, &window);
    layout->addWidget(other);
    layout->addWidget(field);
    showAt(window, QSize(300, 120));
    // Keyboard focus takes effect only in an active window. Giving it to the other line edit makes
    // sure the field starts out unfocused.
    window.activateWindow();
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(field->isFocused());
    EXPECT_DOUBLE_EQ(field->borderWidth(), 0.8);
    EXPECT_EQ(field->borderColor(), withOpacity(brandBorder(), 0.5));

    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    edit->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->isFocused());
    // The focus flag flips at once while the border grows from 0.8 to 1.5, so the width is polled.
    // The colour is compared only after that, when it has arrived too.
    EXPECT_TRUE(settles([&] { return qFuzzyCompare(field->borderWidth(), 1.5); })) << "the ring grows in";
    // Compared as 8-bit channels, since QColor equality also looks at finer channel bits in which
    // a blended colour can differ.
    EXPECT_EQ(test::rgbaText(field->borderColor()), test::rgbaText(withOpacity(brandPrimary(), 0.85)));

    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(field->isFocused());
    EXPECT_TRUE(settles([&] { return qFuzzyCompare(field->borderWidth(), 0.8); }));
    EXPECT_EQ(field->borderColor(), withOpacity(brandBorder(), 0.5));
    EXPECT_EQ(field->layout()->contentsMargins(), QMargins(10, 7, 10, 7));
    BrandFieldStyle compact(new QLineEdit, QColor(Qt::white), true);
    EXPECT_EQ(compact.layout()->contentsMargins(), QMargins(10, 4, 10, 4));
}

TEST_F(KitFormControls, FieldBackgroundIsResolvedInTheSchemeItDrawsIn) {
    BrandTextField adaptive("Name", "Any name", false, adaptiveTextBackground());
    BrandTextField fixed("Name", "Any name", false, QColor(Qt::yellow));
    BrandTextField none("Name", "Any name", false);
    for (BrandTextField* field : {&adaptive, &fixed, &none}) field->lineEdit()->setText("typed");
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const QPalette palette = BrandAppearance::paletteFor(scheme);
        // Only the widget's own palette changes here and the application's stays as it is, so the
        // fill has to be worked out from the palette of the field that draws it.
        for (BrandTextField* field : {&adaptive, &fixed, &none}) field->setPalette(palette);
        EXPECT_EQ(adaptive.fieldStyle()->backgroundColor(), textBackgroundColor(scheme));
        EXPECT_EQ(fixed.fieldStyle()->backgroundColor(), QColor(Qt::yellow));
        // With no background given, the field falls back to the base colour of its palette.
        EXPECT_EQ(none.fieldStyle()->backgroundColor(), palette.color(QPalette::Base));
        // The typed text keeps the scheme's own text colour, far from the field's fill.
        EXPECT_EQ(adaptive.lineEdit()->palette().color(QPalette::Text), palette.color(QPalette::Text));
        EXPECT_NE(adaptive.lineEdit()->palette().color(QPalette::Text), adaptive.fieldStyle()->backgroundColor());
    }
}

TEST_F(KitFormControls, TextFieldCaptionIsOptionalAndTypingReachesTheOwner) {
    BrandTextField plain("", "Name", false);
    EXPECT_EQ(plain.captionLabel(), nullptr);
    BrandTextField captioned("Service UUID", "180D", true);
    ASSERT_NE(captioned.captionLabel(), nullptr);
    EXPECT_EQ(captioned.lineEdit()->placeholderText(), "180D");
    EXPECT_TRUE(QFontInfo(captioned.lineEdit()->font()).fixedPitch());
    showAt(captioned, QSize(240, 60));
    QSignalSpy changed(&captioned, &BrandTextField::textChanged);
    // Seven characters give seven signals. The straight quote and the double hyphen must arrive as
    // typed, without typographic replacement.
    QTest::keyClicks(captioned.lineEdit(), "18\"0D--");
    EXPECT_EQ(captioned.text(), "18\"0D--");
    EXPECT_EQ(changed.count(), 7);
}

TEST_F(KitFormControls, CheckboxTogglesFromTheBoxAndFromTheLabel) {
    BrandCheckbox box("Connectable only", true);
    showAt(box, box.sizeHint());
    QSignalSpy toggled(&box, &QAbstractButton::toggled);
    // Four points from the right edge is on the label, well clear of the box of 18 points.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 4, box.height() / 2));
    EXPECT_FALSE(box.isChecked());
    QTest::mouseClick(&box, Qt::LeftButton, {}, box.boxRect().center().toPoint());
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(toggled.count(), 2);
    EXPECT_EQ(box.boxRect().size(), QSizeF(18, 18));
    EXPECT_EQ(box.cursor().shape(), Qt::PointingHandCursor);
}

// A click slides the knob to the new side (animations on, as users have them); a state set by
// the owner shows at once, reports no click, and a disabled switch ignores clicks.
TEST_F(KitFormControls, SwitchSlidesOnClickAndShowsStoredStatesAtOnce) {
    BrandSwitch toggle(false);
    showAt(toggle, toggle.sizeHint());
    EXPECT_EQ(toggle.size(), QSize(26, 15));
    QSignalSpy clicked(&toggle, &QAbstractButton::clicked);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(4, 7));
    EXPECT_TRUE(toggle.isChecked());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_TRUE(clicked.at(0).at(0).toBool());
    // The checked state changes with the click itself, while the knob is still under way. These
    // two checks must come before the event loop runs again, or the slide could already be over.
    EXPECT_TRUE(toggle.isSliding());
    EXPECT_LT(toggle.knobPosition(), 1.0);
    EXPECT_TRUE(settles([&] { return !toggle.isSliding(); }));
    EXPECT_DOUBLE_EQ(toggle.knobPosition(), 1.0);

    // A state set in code jumps straight to the end position and emits toggled but not clicked, so
    // the click count stays at 1.
    toggle.setChecked(false);
    EXPECT_FALSE(toggle.isSliding());
    EXPECT_DOUBLE_EQ(toggle.knobPosition(), 0.0);
    EXPECT_EQ(clicked.count(), 1);

    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(20, 7));
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(clicked.count(), 1);

    // With the kit's animations off a click lands at once.
    BrandAnimation::setEnabled(false);
    toggle.setEnabled(true);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(20, 7));
    EXPECT_FALSE(toggle.isSliding());
    EXPECT_DOUBLE_EQ(toggle.knobPosition(), 1.0);
    // The setting is shared by the whole kit. The KitTest fixture turns it on before each of its
    // cases, but plain tests outside the fixture would inherit whatever is left here.
    BrandAnimation::setEnabled(true);
}

} // namespace
} // namespace ostrel
