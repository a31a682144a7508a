/*
 * Checks status widgets through their getters, size hints and click signals rather than through
 * drawn pixels. Signal bars and the corner triangle are plain functions of their input, so those
 * tests need no fixture. The widget tests run on the shared KitTest fixture and call showAt where
 * the answer depends on real geometry, such as the width a subtitle wraps at or the place a click
 * lands.
 */
#include "KitTestSupport.h"

#include "ui/kit/BrandPalette.h"
#include "ui/kit/StatusViews.h"

#include <QSignalSpy>
#include <QVBoxLayout>

namespace ostrel {
namespace {

using KitStatusViews = test::KitTest;

TEST(KitRssiBars, CountAndColourFollowTheirOwnThresholds) {
    struct Case {
        std::optional<int> rssi;
        int filled;
        QColor color;
    };
    // Readings sit on both sides of each step. The count steps up at -90, -75 and -60, the colour
    // at -90, -70 and -55, so -75 already fills three bars but stays orange, and -60 fills four
    // while still in the warning colour.
    const Case cases[] = {
        {-91, 1, brandDanger()},    {-90, 2, systemOrange()},   {-76, 2, systemOrange()},
        {-75, 3, systemOrange()},   {-72, 3, systemOrange()},   {-71, 3, systemOrange()},
        {-70, 3, brandWarning()},   {-65, 3, brandWarning()},   {-61, 3, brandWarning()},
        {-60, 4, brandWarning()},   {-58, 4, brandWarning()},   {-56, 4, brandWarning()},
        {-55, 4, brandSuccess()},   {0, 4, brandSuccess()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.rssi);
        EXPECT_EQ(RssiBars::filledCount(c.rssi), c.filled);
        EXPECT_EQ(RssiBars::filledColor(c.rssi), c.color);
    }
    // Kept out of the table because the loop dereferences each reading for its trace.
    EXPECT_EQ(RssiBars::filledCount(std::nullopt), 0) << "unknown strength: four grey bars";
    EXPECT_EQ(test::rgbaText(RssiBars::unfilledColor()), test::rgbaText(withOpacity(brandBorder(), 0.4)));
}

TEST_F(KitStatusViews, SectionHeaderDrawsUpperCaseAndKeepsItsTitle) {
    SectionHeader header("Services");
    EXPECT_EQ(header.text(), "SERVICES");
    EXPECT_EQ(header.title(), "Services");
    EXPECT_EQ(header.font().pixelSize(), 11);
    EXPECT_EQ(header.contentsMargins(), QMargins(0, 0, 0, 4));
}

TEST_F(KitStatusViews, EmptyStateSubtitleIsOptionalAndWrapsWithin320) {
    EmptyStateView bare("magnifyingglass", "No devices", std::nullopt);
    EXPECT_EQ(bare.subtitleLabel(), nullptr);
    EXPECT_EQ(bare.titleLabel()->text(), "No devices");
    const QString long_ = QString("Nearby peripherals appear here once scanning starts. ").repeated(6);
    EmptyStateView full("magnifyingglass", "No devices", long_);
    showAt(full, QSize(700, 600));
    ASSERT_NE(full.subtitleLabel(), nullptr);
    EXPECT_LE(full.subtitleLabel()->width(), 320);
    EXPECT_TRUE(full.subtitleLabel()->wordWrap());
    // A wrapped label must be at least as tall as its text needs at the width it really got, or
    // the last lines would be cut off.
    EXPECT_GE(full.subtitleLabel()->height(), full.subtitleLabel()->heightForWidth(full.subtitleLabel()->width()));
    // In a pane narrower than 320 points plus margins, the subtitle wraps within what is left.
    QWidget pane;
    auto* column = new QVBoxLayout(&pane);
    // Without the layout's default margins the view gets the pane's full 240, which leaves the
    // subtitle at most 240 - 64 = 176.
    column->setContentsMargins(0, 0, 0, 0);
    auto* narrow = new EmptyStateView("magnifyingglass", "No devices", long_, &pane);
    column->addWidget(narrow);
    showAt(pane, QSize(240, 600));
    EXPECT_EQ(narrow->width(), 240);
    EXPECT_LE(narrow->subtitleLabel()->width(), 240 - 64);
    EXPECT_GE(narrow->subtitleLabel()->height(), narrow->subtitleLabel()->heightForWidth(narrow->subtitleLabel()->width()));
    pane.resize(700, 600);
    // Lets queued layout events run before the new width is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(narrow->subtitleLabel()->width(), 320);
}

TEST_F(KitStatusViews, PillBadgeWithNoTextIsPaddingOnly) {
    PillBadge badge("", brandSuccess());
    EXPECT_EQ(badge.sizeHint().width(), 12);
    EXPECT_GT(badge.sizeHint().height(), 4);
    PillBadge live("LIVE", brandSuccess());
    EXPECT_GT(live.sizeHint().width(), 12);
}

// The diagonal of the 36-point square runs where x + y = 36: a click at (8, 8) sums to 16 and
// counts, one at (30, 30) sums to 60 and does not.
TEST_F(KitStatusViews, FavoriteBannerTakesClicksOnlyOnItsTriangle) {
    FavoriteCornerBanner banner(false);
    showAt(banner, QSize(36, 36));
    QSignalSpy clicked(&banner, &QAbstractButton::clicked);
    EXPECT_EQ(banner.toolTip(), "Add to favorites");
    EXPECT_EQ(banner.symbolName(), "star");
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(clicked.count(), 1) << "the lower-right half passes clicks on";
    // The banner changes only when the owner passes the new state.
    EXPECT_FALSE(banner.isFavorite());
    banner.setFavorite(true);
    EXPECT_EQ(banner.toolTip(), "Remove from favorites");
    EXPECT_EQ(banner.symbolName(), "star.fill");
}

// Points near both ends of the diagonal, (30, 2) and (2, 30), sum to 32 and are inside; (20, 20)
// sums to 40 and is just outside.
TEST(KitCornerTriangle, FillsTheTopLeftHalf) {
    const QPainterPath path = cornerTrianglePath(QRectF(0, 0, 36, 36));
    EXPECT_TRUE(path.contains(QPointF(2, 2)));
    EXPECT_TRUE(path.contains(QPointF(30, 2)));
    EXPECT_TRUE(path.contains(QPointF(2, 30)));
    EXPECT_FALSE(path.contains(QPointF(20, 20)));
}

} // namespace
} // namespace ostrel
