#include "KitTestSupport.h"

#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandCheckbox.h"
#include "ui/kit/BrandChipButton.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/BrandSwitch.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/ScreenReaderNotice.h"
#include "ui/kit/SymbolImage.h"
#include "ui/kit/ToastCenter.h"
#include "ui/kit/ToastOverlay.h"

#include "rx/Scheduler.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <functional>
#include <memory>

namespace ostrel {
namespace {

// Qt hands accessibility events only to an active platform bridge, which the offscreen platform
// has not: what a test can see is what the events are made from, the states and a notice's
// showing.
class KitAssistiveReach : public test::KitTest {
protected:
    // A window with a text field before `control`, shown and active: the field is where the
    // focus starts, and Tab from it reaches the control.
    struct Window {
        std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
        QLineEdit* before = nullptr;
    };
    static Window windowWith(QWidget* control, const QPalette& palette = QApplication::palette()) {
        Window w;
        w.window->setPalette(palette);
        auto* row = new QHBoxLayout(w.window.get());
        w.before = new QLineEdit;
        row->addWidget(w.before);
        row->addWidget(control);
        w.window->resize(420, 80);
        w.window->show();
        QApplication::setActiveWindow(w.window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
        return w;
    }
};

QImage picture(QWidget& w) {
    QCoreApplication::processEvents();
    return w.grab().toImage();
}

// A control that draws its own focus is ringed once Tab has moved the focus to it, and not for
// the focus a click hands it: a settings page worked with the pointer shows no ring round a box
// no key went to.
TEST_F(KitAssistiveReach, ControlsAreRingedAfterTabNotAfterAClick) {
    using Make = std::function<QWidget*()>;
    const struct {
        const char* name;
        Make make;
        std::function<bool(QWidget*)> settled;
    } cases[] = {
        {"checkbox", []() -> QWidget* { return new BrandCheckbox(QStringLiteral("Connectable only")); }, nullptr},
        {"switch", []() -> QWidget* { return new BrandSwitch(false); },
         [](QWidget* w) { return !static_cast<BrandSwitch*>(w)->isSliding(); }},
        {"pill button", []() -> QWidget* { return new PillButton(QStringLiteral("Download log…"), GradientPillButtonStyle{}); }, nullptr},
        {"segmented control",
         []() -> QWidget* {
             return new BrandSegmentedControl({{0, QStringLiteral("Auto")}, {1, QStringLiteral("Light")},
                                               {2, QStringLiteral("Dark")}},
                                              0);
         },
         [](QWidget* w) { return static_cast<BrandSegmentedControl*>(w)->markRect() ==
                                 static_cast<BrandSegmentedControl*>(w)->segmentRect(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* control = c.make();
        Window w = windowWith(control);
        // The click: on the segmented control's middle segment, elsewhere the middle.
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        if (c.settled) { ASSERT_TRUE(settles([&] { return c.settled(control); })); }
        const QImage clicked = picture(*control);
        const bool focusedByClick = control->hasFocus();
        QTest::mouseClick(w.before, Qt::LeftButton);
        ASSERT_TRUE(w.before->hasFocus());
        const QImage plain = picture(*control);
        if (focusedByClick) { EXPECT_EQ(clicked, plain) << "a ring for the focus a click handed it"; }
        QTest::keyClick(w.before, Qt::Key_Tab);
        ASSERT_TRUE(control->hasFocus()) << "Tab does not reach it";
        EXPECT_NE(picture(*control), plain) << "no ring for the keys' focus";
    }
}

// The ring keeps 3:1 against the surface round the control and against what lies inside it (a
// checked box's gradient), in both schemes.
TEST_F(KitAssistiveReach, RingsKeepThreeToOneOnBothTheirSides) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const QPalette palette = BrandAppearance::paletteFor(scheme);
        auto* box = new BrandCheckbox(QString(), true);
        Window w = windowWith(box, palette);
        QTest::keyClick(w.before, Qt::Key_Tab);
        ASSERT_TRUE(box->hasFocus());
        const QImage shot = picture(*box);
        const int dpr = int(box->devicePixelRatioF());
        const int y = int(box->boxRect().center().y()) * dpr;
        // Across the box's left edge: the ring on its first points, then what it rings.
        const QColor ring = shot.pixelColor(1 * dpr, y);
        const QColor inside = shot.pixelColor(2 * dpr, y);
        const QColor outside = palette.color(QPalette::Window);
        EXPECT_GE(contrastRatio(ring, outside), FocusRing::minimumContrast) << test::rgbaText(ring).toStdString();
        EXPECT_GE(contrastRatio(ring, inside), FocusRing::minimumContrast)
            << test::rgbaText(ring).toStdString() << " on " << test::rgbaText(inside).toStdString();
        // Every surface the scheme lays controls on.
        for (const QColor& surface : textSurfaces(scheme))
            EXPECT_GE(contrastRatio(FocusRing::color(scheme), surface), FocusRing::minimumContrast)
                << test::rgbaText(surface).toStdString();
    }
}

// The segmented control (Auto/Light/Dark, Hex/Text) is a Tab stop whose arrows choose, read as a
// group of checkable segments, the selected one checked, each pressed as a click presses it.
TEST_F(KitAssistiveReach, SegmentedControlIsReadAsCheckableSegmentsAndWorkedByArrows) {
    auto* control = new BrandSegmentedControl({{QStringLiteral("hex"), QStringLiteral("Hex")},
                                               {QStringLiteral("text"), QStringLiteral("Text")}},
                                              QStringLiteral("hex"));
    control->setAccessibleName(QStringLiteral("Format"));
    Window w = windowWith(control);
    QSignalSpy chosen(control, &BrandSegmentedControl::selectionChanged);

    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(QAccessible::Name), "Format");
    ASSERT_EQ(group->childCount(), 2);
    const auto segment = [&](int i) { return group->child(i); };
    const auto checkedName = [&] {
        for (int i = 0; i < group->childCount(); ++i)
            if (segment(i)->state().checked) return segment(i)->text(QAccessible::Name);
        return QString();
    };
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(segment(i), nullptr);
        EXPECT_EQ(segment(i)->role(), QAccessible::RadioButton);
        EXPECT_TRUE(segment(i)->state().checkable);
        EXPECT_EQ(group->indexOfChild(segment(i)), i);
        EXPECT_EQ(segment(i)->parent(), group);
        EXPECT_TRUE(control->rect().contains(control->mapFromGlobal(segment(i)->rect().center())));
    }
    EXPECT_EQ(segment(0)->text(QAccessible::Name), "Hex");
    EXPECT_EQ(checkedName(), "Hex");

    // Pressed as a click presses it.
    segment(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(control->selection(), "text");
    EXPECT_EQ(checkedName(), "Text");
    ASSERT_EQ(chosen.count(), 1);

    // The keys: Tab reaches it, the arrows choose and stop at the ends.
    QTest::keyClick(w.before, Qt::Key_Tab);
    ASSERT_TRUE(control->hasFocus());
    const struct {
        Qt::Key key;
        const char* selection;
        int reports;
    } keys[] = {{Qt::Key_Left, "hex", 2}, {Qt::Key_Left, "hex", 2}, {Qt::Key_Right, "text", 3},
                {Qt::Key_Down, "text", 3}, {Qt::Key_Up, "hex", 4}};
    for (const auto& k : keys) {
        QTest::keyClick(control, k.key);
        EXPECT_EQ(control->selection(), k.selection) << k.key;
        EXPECT_EQ(chosen.count(), k.reports) << k.key;
    }
}

// A toast is told to the screen reader as it appears: an object of the notification role, named
// by the message, is shown afresh for each (the showing is what the bridge forwards and the reader
// speaks), in the window's tree. Widgets call the same piece for their own notices.
TEST_F(KitAssistiveReach, AToastIsToldToTheScreenReaderAsItAppears) {
    auto center = ToastCenter::create(std::make_shared<rx::VirtualScheduler>());
    QWidget window;
    window.resize(500, 300);
    new ToastOverlay(center, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Each showing of a notification-role object, with the name it is read by then.
    struct Showings : QObject {
        QStringList names;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show) {
                QAccessibleInterface* read = QAccessible::queryAccessibleInterface(watched);
                if (read && read->role() == QAccessible::Notification) names << read->text(QAccessible::Name);
            }
            return false;
        }
    } showings;
    // The window's notice, made by a first word; a toast's word shows it again.
    ScreenReaderNotice::say(&window, QStringLiteral("Ready"));
    QWidget* notice = ScreenReaderNotice::of(&window);
    ASSERT_NE(notice, nullptr);
    notice->installEventFilter(&showings);
    const QStringList messages{QStringLiteral("Log saved"), QStringLiteral("Couldn't save the log"),
                               QStringLiteral("Log saved")};
    for (int i = 0; i < messages.size(); ++i) {
        center->show(messages[i], QStringLiteral("checkmark"));
        ASSERT_TRUE(settles([&] { return showings.names.size() == i + 1; })) << messages[i].toStdString();
        EXPECT_EQ(showings.names.last(), messages[i]);
    }
    notice->removeEventFilter(&showings);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(notice);
    EXPECT_GE(root->indexOfChild(read), 0) << "not in the window's tree";
    EXPECT_FALSE(read->state().invisible);
    EXPECT_EQ(notice->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(notice->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Return on a focused kit button presses it as Space does; in a dialog with a default button,
// Return stays the dialog's.
TEST_F(KitAssistiveReach, ReturnPressesAFocusedButtonButNotADialogsDefault) {
    using Make = std::function<QAbstractButton*()>;
    const struct {
        const char* name;
        Make make;
    } buttons[] = {
        {"pill", []() -> QAbstractButton* {
             return new PillButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Download log…"),
                                   GradientPillButtonStyle{});
         }},
        {"chip", []() -> QAbstractButton* { return new BrandChipButton(QStringLiteral("Heart Rate")); }},
        {"symbol", []() -> QAbstractButton* {
             auto* b = new SymbolButton(QStringLiteral("xmark"), 12, QFont::Normal);
             b->setFocusPolicy(Qt::TabFocus);
             return b;
         }},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QAbstractButton* button = b.make();
            Window w = windowWith(button);
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            QTest::keyClick(w.before, Qt::Key_Tab);
            ASSERT_TRUE(button->hasFocus());
            QTest::keyClick(button, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(clicked.count(), 1) << key;
        }
    }
    // A dialog, and a sheet laid in a window, each with its default button.
    for (const bool asDialog : {true, false}) {
        SCOPED_TRACE(asDialog ? "dialog" : "sheet in a window");
        std::unique_ptr<QWidget> host = asDialog ? std::make_unique<QDialog>() : std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(host.get());
        auto* pill = new PillButton(QStringLiteral("Skip"), GradientPillButtonStyle{});
        auto* ok = new QPushButton(QStringLiteral("Delete"));
        row->addWidget(pill);
        row->addWidget(ok);
        ok->setDefault(true);
        host->show();
        QApplication::setActiveWindow(host.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
        QSignalSpy pillClicked(pill, &QAbstractButton::clicked), okClicked(ok, &QAbstractButton::clicked);
        pill->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pill, Qt::Key_Return);
        EXPECT_EQ(pillClicked.count(), 0);
        if (asDialog) { EXPECT_EQ(okClicked.count(), 1); }
        QTest::keyClick(pill, Qt::Key_Space);
        EXPECT_EQ(pillClicked.count(), 1) << "Space still presses it";
    }
}

// The switch reads as a check box with its state, flipped by Space.
TEST_F(KitAssistiveReach, SwitchIsReadWithItsCheckedState) {
    auto* flip = new BrandSwitch(false);
    Window w = windowWith(flip);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(flip);
    EXPECT_EQ(read->role(), QAccessible::CheckBox);
    EXPECT_TRUE(read->state().checkable);
    EXPECT_FALSE(read->state().checked);
    QTest::keyClick(w.before, Qt::Key_Tab);
    ASSERT_TRUE(flip->hasFocus());
    QTest::keyClick(flip, Qt::Key_Space);
    EXPECT_TRUE(read->state().checked);
}

} // namespace
} // namespace ostrel
