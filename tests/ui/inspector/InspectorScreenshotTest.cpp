// The inspector at the editor's right-pane size (320 points wide), in the light and the dark
// scheme: nothing selected, a Connect node, a Delay node, a locked node, and a gallery of every
// kind of field row. The checks compare structure; with OSTREL_SCREENSHOT_DIR set, each picture
// is also written there as a PNG for a look by eye.

#include "InspectorTestSupport.h"

#include "ui/inspector/InspectorRowView.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/StatusViews.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>

using namespace ostrel;
using namespace ostrel::test;

namespace {

class InspectorScreenshots : public InspectorFixture, public ::testing::WithParamInterface<ColorScheme> {
protected:
    void SetUp() override {
        InspectorFixture::SetUp();
        registerBundledFonts();
        savedFont = QApplication::font();
        savedPalette = QApplication::palette();
        QApplication::setFont(systemFont(13));
        QApplication::setPalette(BrandAppearance::paletteFor(GetParam()));
    }
    void TearDown() override {
        QApplication::setPalette(savedPalette);
        QApplication::setFont(savedFont);
        InspectorFixture::TearDown();
    }

    QString scheme() const { return GetParam() == ColorScheme::dark ? "dark" : "light"; }

    QImage shoot(QWidget& widget, const QString& name) {
        processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        processEvents();
        const QImage image = widget.grab().toImage();
        EXPECT_FALSE(image.isNull());
        const QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            image.save(dir + QStringLiteral("/inspector-") + name + QLatin1Char('-') + scheme() + QStringLiteral(".png"));
        }
        return image;
    }

    QFont savedFont;
    QPalette savedPalette;
};

TEST_P(InspectorScreenshots, PanelStates) {
    load({K::connect, K::delay});
    WorkflowInspectorView panel(bloc, nullptr, nullptr, {});
    panel.resize(320, 860);
    panel.show();
    shoot(panel, "nothing-selected");
    EXPECT_TRUE(panel.emptyState()->isVisible());

    bloc->selectNode(node(0).id);
    shoot(panel, "connect");
    ASSERT_TRUE(panel.scrollArea()->isVisible());
    // Title, label and the first divider sit 14 points apart, top to bottom, in the column.
    const QWidget* title = panel.findChild<QWidget*>("inspector.title");
    const QWidget* label = panel.findChild<QWidget*>("caption.label")->parentWidget();
    EXPECT_EQ(title->geometry().top(), 14);
    EXPECT_EQ(label->geometry().top(), title->geometry().bottom() + 1 + 14);
    EXPECT_LE(panel.labelField()->mapTo(&panel, QPoint(0, 0)).x() + panel.labelField()->width(), 320 - 14);

    bloc->selectNode(node(1).id);
    shoot(panel, "delay");
    EXPECT_EQ(panel.labelField()->text(), "Delay");

    panel.setLocked(true);
    const QImage locked = shoot(panel, "locked");
    panel.setLocked(false);
    const QImage unlocked = shoot(panel, "unlocked");
    EXPECT_NE(locked, unlocked); // the column is dimmed
}

TEST_P(InspectorScreenshots, RowGallery) {
    load({K::writeCharacteristic});
    scope().write([](C& c) {
        c.valueFormat = BLEValueFormat::uint16;
        c.writeChunkSize = 0;
        c.writeWithResponse = false;
    });
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(14);
    const QList<InspectorRow> rows{
        labeled("Characteristic", characteristicUuidField()),
        labeled("Timeout", decimalField("seconds", &C::connectTimeoutSec, 1)),
        labeled("Chunk size", writeChunkSizeRow()),
        labeled("Write mode", writeModePicker()),
        withoutResponseWarning(),
        valueFormatSection()[0],
        valueFormatSection()[1],
        labeled("Iterations", repeatTimesStepper()),
        labeled("Operator", ifOpPicker()),
        ifLastReadHexNote(),
        labeled("Body", httpBodyEditor()),
        triggerRepeatToggle(),
        cccdWriteWarning(),
        helpText("example", "A help line in the mid grey, wrapping to the column's width without ever being cut off."),
        noParametersLine(),
    };
    for (const InspectorRow& row : rows) layout->addWidget(InspectorRowView::create(row, scope(), nullptr, &column));
    layout->addStretch(1);
    column.resize(320, 1000);
    column.show();
    shoot(column, "rows");
    for (const char* name : {"field.characteristicUuid", "field.connectTimeoutSec", "field.writeChunkSize",
                             "field.writeWithResponse", "field.valueFormat", "field.valueEndian", "field.repeatTimes",
                             "field.ifOp", "field.httpBody", "field.triggerRepeat", "help.cccdWriteWarning"}) {
        const QWidget* w = column.findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(w->isVisible()) << name;
        EXPECT_LE(w->mapTo(&column, QPoint(w->width(), 0)).x(), 320 - 14 + 1) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, InspectorScreenshots, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto& info) { return info.param == ColorScheme::dark ? "dark" : "light"; });

} // namespace
