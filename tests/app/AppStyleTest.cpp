// The application's style is the desktop style in every respect; the tool bar extension arrows it
// hands out before they are drawn look exactly like the desktop style's own.

#include "app/AppStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <memory>
#include <optional>

namespace ostrel::test {
namespace {

// Draws the icon into an image of exactly the given size, so that two icons can be compared pixel
// by pixel with QImage's equality.
QImage painted(const QIcon& icon, const QSize& size, QIcon::Mode mode) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Without the fill, the pixels an icon leaves
    // untouched would differ by chance.
    image.fill(Qt::transparent);
    QPainter p(&image);
    icon.paint(&p, QRect(QPoint(0, 0), size), Qt::AlignCenter, mode);
    return image;
}

TEST(AppStyle, ExtensionArrowsLookLikeTheDesktopStylesOwn) {
    AppStyle style;
    // The factory hands over ownership and returns null for a name it does not know, hence the
    // assertion before the first use.
    const std::unique_ptr<QStyle> desktop(QStyleFactory::create(style.baseStyle()->name()));
    ASSERT_NE(desktop, nullptr);
    QMenuBar ltr, rtl;
    rtl.setLayoutDirection(Qt::RightToLeft);
    // A tool bar's arrow is asked for with an option, which says the direction; it is gone by the
    // time the arrow is drawn.
    const auto option = [](Qt::LayoutDirection direction) {
        QStyleOption o;
        o.direction = direction;
        return std::optional(o);
    };
    const struct {
        const char* name;
        QStyle::StandardPixmap which;
        QWidget* widget;
        // Empty stands for a call without an option: a null pointer is passed.
        std::optional<QStyleOption> option;
    } cases[] = {
        {"horizontal", QStyle::SP_ToolBarHorizontalExtensionButton, &ltr, {}},
        {"vertical", QStyle::SP_ToolBarVerticalExtensionButton, &ltr, {}},
        {"horizontal, right to left", QStyle::SP_ToolBarHorizontalExtensionButton, &rtl, {}},
        {"no widget", QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, {}},
        {"another icon", QStyle::SP_MessageBoxWarning, &ltr, {}},
        {"option, left to right", QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, option(Qt::LeftToRight)},
        {"option, right to left", QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, option(Qt::RightToLeft)},
        {"option, vertical", QStyle::SP_ToolBarVerticalExtensionButton, &ltr, option(Qt::RightToLeft)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QIcon mine;
        {
            // This copy lives only to the end of the block while the icon lives on, so all the
            // painting below happens after the option is gone. An icon that kept the pointer would
            // read a dead object. The desktop style gets the row's own option, which outlasts the
            // loop.
            std::optional<QStyleOption> asked = row.option;
            mine = style.standardIcon(row.which, asked ? &*asked : nullptr, row.widget);
        }
        const QIcon theirs = desktop->standardIcon(row.which, row.option ? &*row.option : nullptr, row.widget);
        // Two null icons would agree in every comparison below and prove nothing, so the row stops
        // here.
        ASSERT_FALSE(theirs.isNull());
        EXPECT_FALSE(mine.isNull());
        EXPECT_EQ(mine.availableSizes(), theirs.availableSizes());
        for (const QSize size : {QSize(8, 8), QSize(16, 16), QSize(24, 24), QSize(32, 32)}) {
            EXPECT_EQ(mine.actualSize(size), theirs.actualSize(size));
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active})
                EXPECT_EQ(painted(mine, size, mode), painted(theirs, size, mode)) << size.width() << " " << mode;
            // A device pixel ratio of 2 asks for twice the pixels: size 8 by 8 asks for up to 16
            // by 16.
            EXPECT_EQ(mine.pixmap(size, 2.0).toImage(), theirs.pixmap(size, 2.0).toImage()) << size.width();
        }
    }
}

} // namespace
} // namespace ostrel::test
