// Renders every control of the kit into one picture, in the light and the dark scheme, so the
// look can be checked by eye. The pictures go to $OSTREL_KIT_GALLERY_DIR when it is set.

#include "KitTestSupport.h"

#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandCheckbox.h"
#include "ui/kit/BrandChipButton.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/BrandSlider.h"
#include "ui/kit/ChromeTabBar.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/PlainTextEditor.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/kit/ThemedCalendarPicker.h"
#include "ui/kit/ToastOverlay.h"

#include "EventLoop.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace ostrel {
namespace {

// One window holding the kit's controls in two columns. Widgets are created with new and never
// deleted here: adding them to layouts under this window makes them its children, and Qt deletes
// them with it. The tab strip's colours are read from the palette during construction and do not
// follow a later switch, so each scheme needs a gallery of its own.
class Gallery : public QWidget {
public:
    explicit Gallery(std::shared_ptr<ToastCenter> toasts) {
        setAutoFillBackground(true);
        auto* columns = new QHBoxLayout(this);
        columns->setContentsMargins(24, 80, 24, 24);
        columns->setSpacing(28);
        auto* left = new QVBoxLayout();
        left->setSpacing(12);
        columns->addLayout(left, 1);

        // Lays the widgets side by side, with a stretch at the end that keeps them packed to the
        // leading edge. The new layout has no parent until it joins the left column, and that step
        // also gives its widgets their parent.
        auto row = [left](std::initializer_list<QWidget*> widgets) {
            auto* r = new QHBoxLayout();
            r->setSpacing(10);
            for (QWidget* w : widgets) r->addWidget(w);
            r->addStretch(1);
            left->addLayout(r);
        };
        left->addWidget(new SectionHeader("Buttons"));
        auto* disabled = new PillButton("Disabled", GradientPillButtonStyle{});
        disabled->setEnabled(false);
        row({new PillButton("Connect", GradientPillButtonStyle{}),
             new PillButton("play.fill", "Run", GradientPillButtonStyle{BrandButtonSize::small}), disabled,
             new PillButton("arrow.clockwise", "Retry", TintedPillButtonStyle{brandPrimary(), BrandButtonSize::regular}),
             new PillButton("Disconnect", TintedPillButtonStyle{brandDanger(), BrandButtonSize::small}),
             new BrandChipButton("Reset filters")});
        // Segments are pairs of an id and a text, and the argument after them is the id selected
        // at the start. Ids can be strings, as here, or numbers, as in the small control below.
        auto* segmented = new BrandSegmentedControl({{"hex", "Hex"}, {"utf8", "UTF-8"}, {"dec", "Decimal"}, {"bin", "Binary"}},
                                                    QString("utf8"));
        segmented->setFixedWidth(300);
        row({segmented, new BrandSegmentedControl({{1, "Small"}, {2, "Size"}}, 1, BrandButtonSize::small)});

        left->addWidget(new SectionHeader("Form controls"));
        // The invalid QColor means no fill of its own, so the field takes the base colour of its
        // palette and suits both schemes.
        auto* field = new BrandTextField("Name contains", "Any name", false, QColor());
        field->setFixedWidth(220);
        auto* mono = new BrandTextField("Service UUID", "180D", true, QColor());
        mono->setFixedWidth(220);
        mono->setText("0000180D-0000-1000");
        row({field, mono});
        // The arguments are value, lower bound, upper bound and step. -70 lies halfway between
        // -100 and -40, so this thumb stands in the middle, while the next slider's 0.25 stands at
        // a quarter.
        auto* slider = new BrandSlider(-70, -100, -40, 5, brandGradient());
        slider->setFixedWidth(220);
        auto* slider2 = new BrandSlider(0.25, 0, 1, 0, brandDanger());
        slider2->setFixedWidth(160);
        row({slider, slider2, new BrandCheckbox("Connectable only", true), new BrandCheckbox("Named only", false)});

        left->addWidget(new SectionHeader("Status views"));
        // The bars run from a strong reading down to a weak one and then to none at all, and one
        // badge has an empty text, so the picture also shows these edge cases.
        row({new PillBadge("CONNECTED", brandSuccess()), new PillBadge("Notify", brandPrimary()),
             new PillBadge("Failed", brandDanger()), new PillBadge("", brandWarning()), new RssiBars(-50),
             new RssiBars(-65), new RssiBars(-72), new RssiBars(-95), new RssiBars(std::nullopt),
             new FavoriteCornerBanner(true), new FavoriteCornerBanner(false)});
        auto* symbols = new QHBoxLayout();
        // Goes through the list of known names, so a symbol added there appears in the picture
        // with no change here.
        for (const QString& name : SymbolImage::knownNames())
            symbols->addWidget(new SymbolView(name, 13, QFont::Medium, brandGradient().over(QRectF(0, 0, 16, 16))));
        // A name outside the list, to show what is drawn when a symbol cannot be found.
        symbols->addWidget(new SymbolView("no.such.symbol", 13, QFont::Medium, brandMuted()));
        symbols->addStretch(1);
        left->addLayout(symbols);
        auto* empty = new EmptyStateView("magnifyingglass", "No devices found",
                                         QString("Peripherals appear here while scanning. Check that Bluetooth is on "
                                                 "and the device is advertising."));
        empty->setFixedHeight(260);
        left->addWidget(empty);

        left->addWidget(new SectionHeader("Tab strip"));
        ChromeTabBar::Config tabs;
        tabs.onSelect = [](const QVariant&) {};
        tabs.onClose = [](const QVariant&) {};
        tabs.colors = {palette().color(QPalette::Base), withOpacity(brandMuted(), 0.08), withOpacity(brandMuted(), 0.16)};
        tabs.stripFill = brandBackground().resolve(palette());
        tabs.cornerRadius = 8;
        // The flag passed along with the id is ignored, so the selected tab's label has the same
        // font as the others.
        tabs.label = [](const QVariant& id, bool) {
            auto* l = new QLabel(id.toString());
            l->setFont(barlow(13, QFont::Medium));
            return l;
        };
        auto* bar = new ChromeTabBar(tabs);
        bar->setItems({"Heart Rate", "SIM:Thermometer", "Keyboard"}, QVariant("SIM:Thermometer"));
        left->addWidget(bar);
        left->addStretch(1);

        auto* right = new QVBoxLayout();
        right->setSpacing(12);
        columns->addLayout(right);
        // The chosen moment and the clock's idea of now are both fixed, one day apart. The picture
        // therefore does not depend on the day it is rendered, and the marks for the selected day
        // and for today fall on different cells.
        auto* picker = new ThemedCalendarPicker(QDateTime(QDate(2026, 2, 10), QTime(14, 35, 20)));
        picker->setClock([] { return QDateTime(QDate(2026, 2, 11), QTime(9, 0)); });
        picker->setFixedWidth(300);
        right->addWidget(picker);
        auto* brand = new QLabel("Ostrel — Barlow Bold 18");
        brand->setFont(barlow(18, QFont::Bold));
        right->addWidget(brand);
        auto* editor = new PlainTextEditor("{\n  \"quotes\": \"stay straight\" -- as typed\n}");
        editor->setFixedSize(300, 90);
        right->addWidget(editor);
        right->addStretch(1);

        // The overlay is a direct child of the window and in no layout. Being created last, it is
        // stacked above the controls, which became children before it.
        new ToastOverlay(std::move(toasts), this);
    }
};

class KitGallery : public test::KitTest {};

TEST_F(KitGallery, RendersTheKitInBothSchemes) {
    registerBundledFonts();
    // The appearance object replaces the palette of the whole application, so the old one is kept
    // here and put back at the end for the tests that follow.
    const QPalette original = QApplication::palette();
    QTemporaryDir scratch;
    // The temporary folder is deleted when the test ends, so the pictures outlive it only if the
    // variable is set. That folder must already exist, because saving an image does not create
    // one.
    const QString dir = qEnvironmentVariableIsSet("OSTREL_KIT_GALLERY_DIR") ? qEnvironmentVariable("OSTREL_KIT_GALLERY_DIR")
                                                                          : scratch.path();
    // Without watching the desktop, the machine's own setting cannot change the scheme halfway
    // through a rendering.
    BrandAppearance appearance(nullptr, false);
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // Must come before the gallery is built, because its constructor already reads colours
        // from the palette.
        appearance.setPreference(scheme);
        // Virtual time does not run by itself, so nothing timed on this scheduler can take the
        // toast away before the window is grabbed.
        auto toasts = ToastCenter::create(std::make_shared<rx::VirtualScheduler>());
        Gallery gallery(toasts);
        gallery.setFont(barlow(13));
        showAt(gallery, QSize(1280, 860));
        toasts->show("Copied UUID to the clipboard", "doc.on.clipboard.fill");
        // Lets pending layout and paint work for the new toast finish, so that it is in the
        // picture.
        test::processEvents();
        const QImage image = gallery.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString file = dir + (scheme == ColorScheme::light ? "/kit-gallery-light.png" : "/kit-gallery-dark.png");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        // The window's background follows the scheme.
        EXPECT_EQ(colorSchemeOf(gallery.palette()), scheme);
    }
    QApplication::setPalette(original);
}

} // namespace
} // namespace ostrel
