// The static snapshot of a workflow: its result texts, how a card lays out its rows, and the
// picture itself (size, placement, grid, groups, edges, cards), painted on the GUI thread and on
// worker threads. Pixels are compared between two renders that differ in one thing, so a test
// says where something is drawn without restating how.

#include "CanvasFixture.h"

#include "ui/canvas/WorkflowCanvasSnapshot.h"
#include "ui/canvas/WorkflowNodeCard.h"
#include "ui/kit/BrandFonts.h"
#include "workflow/model/WorkflowTemplate.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <thread>

namespace ostrel::test {
namespace {

using Case = WorkflowNodeResult::Kind;

// Renders a document through the public snapshot type. The defaults give a light picture at 2
// pixels per point without results or active nodes, so a test names just what it varies.
QImage snapshotOf(const WorkflowDocument& doc, const QRectF& bounds, const WorkflowNodeResults& results = {},
                  const QSet<QUuid>& active = {}, ColorScheme scheme = ColorScheme::light, double scale = 2) {
    WorkflowCanvasSnapshot snapshot{doc, bounds, results, active, scheme};
    return snapshot.render(scale);
}

// The box of the pixels that differ between two pictures of one size, in points; empty when none.
QRectF differingBox(const QImage& a, const QImage& b) {
    // The ASSERT macros need a void function, so a difference in size is merely recorded here and
    // the loops below stay within the smaller of the two pictures.
    EXPECT_EQ(a.size(), b.size());
    // The box starts inside out, so the first differing pixel sets all four sides; if none
    // differs, right keeps its -1.
    int left = a.width(), top = a.height(), right = -1, bottom = -1;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        // Reading a row as QRgb needs a format with 32 bits per pixel in both images.
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            if (pa[x] == pb[x]) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    // Both ends are inclusive, hence the + 1: columns 10 to 19 at a ratio of 2 give a left edge of
    // 5 and a width of 5 points.
    const double s = a.devicePixelRatio();
    return QRectF(left / s, top / s, (right - left + 1) / s, (bottom - top + 1) / s);
}

// Whether some pixel inside `box` (points) is close to `color`.
bool hasColorIn(const QImage& image, const QRectF& box, const QColor& color, int tolerance = 40) {
    const double s = image.devicePixelRatio();
    // toAlignedRect() rounds outwards, so pixels the box covers partly count too: x from 99 to 101
    // at a ratio of 2 is columns 198 to 201. The intersection keeps the reads inside the image.
    const QRect pixels = QRectF(box.topLeft() * s, box.size() * s).toAlignedRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            // The distance is the sum of the three channel differences, from 0 to 765, so a
            // tolerance of 40 may be used up by one channel or shared between them.
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) <=
                tolerance)
                return true;
        }
    return false;
}

// Takes a point in the picture and cuts its pixel down to whole numbers, so (12, 60) at a ratio of
// 2 is pixel (24, 120). The point has to lie inside the image.
QColor pixelAt(const QImage& image, QPointF point) {
    const double s = image.devicePixelRatio();
    return image.pixelColor(int(point.x() * s), int(point.y() * s));
}

// Compares the four edges rather than position and size, so the tolerance holds for each edge by
// itself.
void expectNear(const QRectF& actual, const QRectF& expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual.left(), expected.left(), tolerance) << what;
    EXPECT_NEAR(actual.top(), expected.top(), tolerance) << what;
    EXPECT_NEAR(actual.right(), expected.right(), tolerance) << what;
    EXPECT_NEAR(actual.bottom(), expected.bottom(), tolerance) << what;
}

// The time is left invalid, since the tests compare texts and colours and not when a result came
// in.
WorkflowNodeResult resultOf(Case kind) { return WorkflowNodeResult{std::move(kind), QDateTime()}; }

// The fixed 3 and 9 appear in none of the expected texts, which are made from the bytes sent, the
// total and the rate.
WorkflowNodeResult::WriteProgress progress(qint64 sent, qint64 total, qint64 rate) {
    return {sent, total, 3, 9, rate};
}

// ---- Result texts --------------------------------------------------------------------------------

TEST(CanvasSnapshotResultText, EachResultKindHasItsLineOrNone) {
    WorkflowNode node = makeNode(K::readCharacteristic, {0, 0});
    // The format belongs to the node, and UTF-8 lets the bytes in the table come out as the plain
    // text "hi".
    node.config.edit().valueFormat = BLEValueFormat::utf8;
    struct Row {
        std::optional<Case> result;
        std::optional<QString> text;
    };
    // In the progress rows, 512 of 2048 is 25%, and a rate of 0 leaves the speed out. A total of 0
    // gives 0% instead of a division by zero. 2047 of 2048 is 99.95%: the percentage is cut to 99
    // while the amount rounds to 2.0 KB, so 100% is not shown too early.
    const std::vector<Row> rows{
        {std::nullopt, std::nullopt},
        {Case::ok(), std::nullopt},
        {Case::readBytes("hi"), QStringLiteral("← hi")},
        {Case::text("sent 3 bytes"), QStringLiteral("→ sent 3 bytes")},
        {Case::error("Not connected"), QStringLiteral("⚠ Not connected")},
        {Case::writeProgress(progress(512, 2048, 0)), QStringLiteral("→ 512 B / 2.0 KB · 25%")},
        {Case::writeProgress(progress(512, 2048, 1024)), QStringLiteral("→ 512 B / 2.0 KB · 25% · 1.0 KB/s")},
        {Case::writeProgress(progress(0, 0, 0)), QStringLiteral("→ 0 B / 0 B · 0%")},
        {Case::writeProgress(progress(2047, 2048, 0)), QStringLiteral("→ 2.0 KB / 2.0 KB · 99%")},
    };
    for (const Row& row : rows) {
        WorkflowNodeResults results;
        // A result under a foreign id is present in every row, so a lookup that ignores the node's
        // id would fail even where no text is expected.
        results.insert(QUuid::createUuid(), resultOf(Case::text("another node's")));
        // The first row inserts nothing for the node, which is a different case from the second,
        // where an ok result exists but has no line.
        if (row.result) results.insert(node.id, resultOf(*row.result));
        EXPECT_EQ(snapshotResultText(node, results), row.text) << row.text.value_or("none").toStdString();
    }
}

TEST(CanvasSnapshotResultText, ReadBytesFollowTheNodesOwnFormat) {
    WorkflowNode node = makeNode(K::readCharacteristic, {0, 0});
    // The result keeps the raw bytes. The same map is used for both formats below, so the text has
    // to be made from the node's settings at the time of the call.
    const WorkflowNodeResults results{{node.id, resultOf(Case::readBytes(QByteArray::fromHex("01ab")))}};
    node.config.edit().valueFormat = BLEValueFormat::hex;
    const auto hex = snapshotResultText(node, results);
    node.config.edit().valueFormat = BLEValueFormat::uint16;
    node.config.edit().valueEndian = BLEEndian::big;
    const auto big = snapshotResultText(node, results);
    ASSERT_TRUE(hex && big);
    // Big endian reads 01 ab as 1 * 256 + 171 = 427; little endian would give 43777.
    EXPECT_EQ(*big, QStringLiteral("← 427"));
    EXPECT_NE(*hex, *big);
}

// ---- Card layout ---------------------------------------------------------------------------------

QStringList textsOf(const SnapshotCardLayout& layout, SnapshotCardLine::Role role) {
    // Keeps the order of the layout and yields one entry per line, so comparing with a list also
    // checks how many rows of a role there are.
    QStringList texts;
    for (const auto& line : layout.lines)
        if (line.role == role) texts << line.text;
    return texts;
}

TEST(CanvasSnapshotCard, TitleFallsBackToTheKindNameAndTheSummaryShowsOnlyWhenItSaysMore) {
    using R = SnapshotCardLine::Role;
    WorkflowNode plain = makeNode(K::delay, {0, 0});
    const QString kindName = displayName(K::delay);
    const auto layout = SnapshotCardLayout::of(plain);
    EXPECT_EQ(textsOf(layout, R::title), QStringList{kindName});
    // Without a label the kind's name stands twice in the header, once as the title and once in
    // its own row.
    EXPECT_EQ(textsOf(layout, R::kindName), QStringList{kindName});

    WorkflowNode labelled = plain;
    labelled.config.edit().label = QStringLiteral("Settle");
    EXPECT_EQ(textsOf(SnapshotCardLayout::of(labelled), R::title), QStringList{QStringLiteral("Settle")});

    // The summary is shown exactly when it is neither empty nor the kind's name again.
    for (K kind : {K::start, K::delay, K::log, K::connect, K::writeCharacteristic, K::httpRequest}) {
        const WorkflowNode node = makeNode(kind, {0, 0});
        const QString summary = node.config->summary();
        // The expectation is worked out from the node's own summary, so the test holds for
        // whatever text a kind gives, and the count of 1 or 0 also rules out a doubled row.
        const bool shown = !summary.isEmpty() && summary != displayName(kind);
        EXPECT_EQ(textsOf(SnapshotCardLayout::of(node), R::summary).size(), shown ? 1 : 0) << int(kind);
    }
}

TEST(CanvasSnapshotCard, RowsStackFromTheTopInOrderAndResultsKeepTheirColour) {
    using R = SnapshotCardLine::Role;
    WorkflowNode node = makeNode(K::writeCharacteristic, {0, 0});
    // The payload and the chunk size are set to give this card several chips; the assertion below
    // makes sure there are at least two rows to stack.
    node.config.edit().writePayloadHex = QStringLiteral("0102");
    node.config.edit().writeChunkSize = 20;
    const QStringList chips = node.config->detailChips();
    ASSERT_GE(chips.size(), 2);

    const WorkflowNodeResults failed{{node.id, resultOf(Case::error("Timed out"))}};
    const auto layout = SnapshotCardLayout::of(node, failed);
    // The complete list is expected although a result is shown, so on this card the result line
    // has displaced no chip.
    EXPECT_EQ(textsOf(layout, R::chip), chips);
    ASSERT_EQ(textsOf(layout, R::result), QStringList{QStringLiteral("⚠ Timed out")});
    EXPECT_TRUE(layout.lines.last().failed);

    // Rows follow each other downwards, the header first, 10 points in from the card's left edge.
    double previousBottom = 0;
    for (const auto& line : layout.lines) {
        // The title and the kind's name belong to the header beside the icon tile, so the left
        // edge and the stacking order checked here do not apply to them.
        if (line.role == R::title || line.role == R::kindName) continue;
        EXPECT_EQ(line.box.left(), 10);
        // Strictly greater, so neighbouring rows may not even touch.
        EXPECT_GT(line.box.top(), previousBottom);
        previousBottom = line.box.bottom();
    }
    EXPECT_EQ(layout.iconTile.x(), 10);
    EXPECT_GE(layout.iconTile.y(), 10);

    const WorkflowNodeResults ok{{node.id, resultOf(Case::text("done"))}};
    const auto done = SnapshotCardLayout::of(node, ok);
    EXPECT_FALSE(done.lines.last().failed);
    EXPECT_EQ(done.lines.last().text, QStringLiteral("→ done"));
}

// A card's result line lies inside its fixed height for every kind, however many rows its settings
// add, in the snapshot as on the live canvas: the rows above the line give way to it, the lowest
// first, and stay as they were without a result.
TEST(CanvasSnapshotCard, TheResultLineFitsTheCardOfEveryKindAsOnTheLiveCanvas) {
    using R = SnapshotCardLine::Role;
    QList<WorkflowNode> nodes;
    // One node per kind with its default settings; the two added below carry more settings and
    // therefore more rows.
    for (const K kind : allCases<K>()) nodes << makeNode(kind, {0, 0});
    WorkflowNode scan = makeNode(K::startScan, {0, 0}); // the summary and two chips
    scan.config.edit().scanTimeoutSec = 8.0;
    WorkflowNode capture = makeNode(K::captureAdvertisement, {0, 0}); // three chips
    capture.config.edit().captureAdTimeoutSec = 15.0;
    capture.config.edit().captureAdPrefix = QStringLiteral("ad");
    nodes << scan << capture;
    const WorkflowNodeResult failure = resultOf(Case::error("Bluetooth is not powered on"));
    for (const WorkflowNode& node : nodes) {
        const std::string name = toRaw(node.config->kind).toStdString();
        // The rows without a result are the yardstick for what may remain above the result line.
        const QList<SnapshotCardLine> without = SnapshotCardLayout::of(node).lines;
        // Both a failure and a success are tried, as the line has to fit whatever its text and
        // colour.
        for (const WorkflowNodeResult& result : {failure, resultOf(Case::text("sent 20 bytes"))}) {
            const auto layout = SnapshotCardLayout::of(node, {{node.id, result}});
            ASSERT_EQ(layout.lines.last().role, R::result) << name;
            EXPECT_LE(layout.lines.last().box.bottom(), layout.card.bottom()) << name;
            // What stays above the line is what the card shows without it, from the top.
            const QList<SnapshotCardLine> above = layout.lines.mid(0, layout.lines.size() - 1);
            // Also guards the loop below, which uses the same index for both lists.
            ASSERT_LE(above.size(), without.size()) << name;
            for (qsizetype i = 0; i < above.size(); ++i) EXPECT_EQ(above[i].box, without[i].box) << name << " " << i;
            // The title and the kind's name are the two rows that do not give way.
            EXPECT_GE(above.size(), 2) << name << ": the header stays";
            // Strictly above, so a row that stays may not run into the result line.
            EXPECT_LT(above.last().box.bottom(), layout.lines.last().box.top()) << name;
        }
        // The live card is laid out by a different type, so its result line is checked against its
        // own card.
        const auto live = WorkflowNodeCardLayout::of(node, &failure, false);
        ASSERT_FALSE(live.resultTexts.isEmpty()) << name;
        EXPECT_LE(live.resultTexts.last().box.bottom(), live.card.bottom()) << name;
    }
    // Shows that the chips are missing above because of the result and not because this card
    // cannot hold them.
    EXPECT_EQ(textsOf(SnapshotCardLayout::of(scan), R::chip), scan.config->detailChips()) << "no result: every chip";
}

TEST(CanvasSnapshotCard, TheCommentBadgeShowsForTextOrImagesUntrimmed) {
    struct Row {
        QString comment;
        QStringList images;
        bool badge;
    };
    // The last row holds a single space: the comment is not trimmed, so it counts as text and
    // brings the badge.
    const std::vector<Row> rows{{{}, {}, false},
                                {QStringLiteral("check the battery"), {}, true},
                                {{}, {QStringLiteral("A.jpg")}, true},
                                {QStringLiteral(" "), {}, true}};
    for (const Row& row : rows) {
        WorkflowNode node = makeNode(K::log, {0, 0});
        node.config.edit().comment = row.comment;
        node.config.edit().commentImages = row.images;
        const auto layout = SnapshotCardLayout::of(node);
        // An assertion rather than an expectation, because the lines below read the optional and
        // need it to hold a value.
        ASSERT_EQ(layout.commentBadge.has_value(), row.badge) << row.comment.toStdString();
        if (row.badge) {
            // In the top-trailing corner, 6 points in.
            EXPECT_DOUBLE_EQ(layout.commentBadge->right(), 194);
            EXPECT_DOUBLE_EQ(layout.commentBadge->top(), 6);
        }
    }
}

// ---- The picture ---------------------------------------------------------------------------------

TEST(CanvasSnapshotPicture, PixelsAreTheBoundsTimesTheScaleRoundedUp) {
    struct Row {
        QSizeF points;
        double scale;
        QSize pixels;
    };
    // Each side is rounded up by itself: 100.25 * 2 = 200.5 becomes 201, while 50.5 * 2 is exactly
    // 101. A negative side counts as 0, and the other side keeps its size.
    const std::vector<Row> rows{{{200, 74}, 2, {400, 148}},     {{100.25, 50.5}, 2, {201, 101}},
                                {{960, 540}, 2, {1920, 1080}},  {{10.1, 3}, 1, {11, 3}},
                                {{0, 40}, 2, {0, 80}},          {{-5, 40}, 2, {0, 80}}};
    for (const Row& row : rows) {
        EXPECT_EQ(WorkflowCanvasSnapshot::pixelSize(row.points, row.scale), row.pixels) << row.points.width();
        const QImage image = WorkflowCanvasSnapshot::makeImage(row.points, row.scale);
        // QSize::isEmpty() is true as soon as one side is 0, so a size of 0 by 80 gives a null
        // image as well.
        EXPECT_EQ(image.isNull(), row.pixels.isEmpty());
        if (!image.isNull()) {
            EXPECT_EQ(image.size(), row.pixels);
            // With the ratio set to the scale, a painter on the image works in points, and the
            // helpers above can turn pixels back into points.
            EXPECT_EQ(image.devicePixelRatio(), row.scale);
        }
    }
    EXPECT_TRUE(WorkflowCanvasSnapshot::makeImage({1e9, 10}).isNull()) << "too large for one image";
}

TEST(CanvasSnapshotPicture, OneNodeBoundToItsFrameFillsThePicture) {
    // Placed away from the origin, so a picture that ignored the origin of its bounds would miss
    // the card.
    const WorkflowNode node = makeNode(K::connect, {320, 140});
    const QRectF frame = nodeFrame(node);
    const QImage image = snapshotOf({{node}, {}, {}}, frame);
    // The card's 200 points make 400 pixels at the default scale of 2.
    EXPECT_EQ(image.size(), QSize(400, int(2 * frame.height())));
    // The empty document is drawn with the same bounds, so background and grid cancel out and the
    // card alone remains.
    const QRectF drawn = differingBox(image, snapshotOf({}, frame));
    // Half a point is one pixel at this scale.
    expectNear(drawn, QRectF(QPointF(0, 0), frame.size()), 0.5, "card");
}

TEST(CanvasSnapshotPicture, ThingsAreDrawnAtTheirPointMinusTheBoundsOrigin) {
    const WorkflowNode node = makeNode(K::log, {500, 300});
    const QRectF bounds(400, 250, 500, 300);
    const QRectF drawn = differingBox(snapshotOf({{node}, {}, {}}, bounds), snapshotOf({}, bounds));
    // The card's position less the origin of the bounds: 500 - 400 = 100 and 300 - 250 = 50.
    expectNear(drawn, QRectF(100, 50, 200, nodeHeight(K::log)), 1, "card");
}

TEST(CanvasSnapshotPicture, TheGridStartsAtThePicturesCornerWhateverTheOrigin) {
    const QSizeF size(260, 130);
    const QImage atOrigin = snapshotOf({}, QRectF(QPointF(0, 0), size));
    // The origins include a fraction, a negative value and one whole minor step. A shift by that
    // step would leave the minor lines in place, so there a wrongly anchored grid shows by its
    // major lines.
    for (QPointF origin : {QPointF(13, 7), QPointF(-50.5, 1000), QPointF(24, 24)})
        EXPECT_EQ(snapshotOf({}, QRectF(origin, size)), atOrigin) << origin.x();
    // A major line down the left edge, a minor one 24 points in, and plain background between.
    const QColor background = pixelAt(atOrigin, {12, 60});
    EXPECT_EQ(background, QColor(Qt::white));
    EXPECT_NE(pixelAt(atOrigin, {0, 60}), background);
    EXPECT_NE(pixelAt(atOrigin, {24, 60}), background);
}

TEST(CanvasSnapshotPicture, TheBackgroundIsOpaqueToTheLastPixelInBothSchemes) {
    const WorkflowNode node = makeNode(K::start, {10, 10});
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark})
        for (double scale : {2.0, 2.75}) {
            // Bounds that end inside a device pixel, painted over a transparent image.
            const WorkflowCanvasSnapshot snapshot{{{node}, {}, {}}, QRectF(0.2, 0, 300.3, 200.7), {}, {}, scheme};
            QImage image = WorkflowCanvasSnapshot::makeImage(snapshot.bounds.size(), scale);
            // Starting from transparent, a pixel that the background misses or covers only in part
            // ends with an alpha below 255.
            image.fill(Qt::transparent);
            {
                // The inner scope ends the painter before the pixels are read.
                QPainter painter(&image);
                snapshot.paint(painter);
            }
            bool opaque = true;
            for (int y = 0; y < image.height() && opaque; ++y)
                for (int x = 0; x < image.width() && opaque; ++x) opaque = qAlpha(image.pixel(x, y)) == 255;
            EXPECT_TRUE(opaque) << scale;
            // This point is to the right of the card and between grid lines, at 240 and 264 across
            // and at 168 and 192 down, so it shows the plain background.
            EXPECT_EQ(pixelAt(image, {260, 190}), textBackgroundColor(scheme));
        }
}

// ---- Groups and edges ----------------------------------------------------------------------------

TEST(CanvasSnapshotGroups, FramesNeedTwoMembersAndChipsNeedALabel) {
    const WorkflowNode a = makeNode(K::connect, {100, 100});
    const WorkflowNode b = makeNode(K::delay, {400, 120});
    const QRectF bounds(0, 0, 800, 400);
    const QImage bare = snapshotOf({{a, b}, {}, {}}, bounds);
    // groupFrame() returns an optional; it holds a value here because both members are in the
    // list.
    const QRectF frame = *groupFrame(makeGroup({a.id, b.id}), {a, b});
    struct Row {
        WorkflowGroup group;
        bool drawn;
        bool chip;
    };
    // One member is too few, and an id without a node does not count, so the first two groups draw
    // nothing in spite of their labels. The other two differ only in the label and so in the chip.
    const std::vector<Row> rows{{makeGroup({a.id}, QStringLiteral("Alone")), false, false},
                                {makeGroup({a.id, QUuid::createUuid()}, QStringLiteral("Gone")), false, false},
                                {makeGroup({a.id, b.id}), true, false},
                                {makeGroup({a.id, b.id}, QStringLiteral("Sensors")), true, true}};
    for (const Row& row : rows) {
        const QRectF drawn = differingBox(snapshotOf({{a, b}, {}, {row.group}}, bounds), bare);
        EXPECT_EQ(!drawn.isEmpty(), row.drawn) << row.group.label.toStdString();
        // Nothing was drawn, so the box is null and has no edges to compare.
        if (!row.drawn) continue;
        EXPECT_NEAR(drawn.left(), frame.left(), 1);
        EXPECT_NEAR(drawn.right(), frame.right(), 1);
        EXPECT_NEAR(drawn.bottom(), frame.bottom(), 1);
        // The chip sits across the frame's top edge.
        if (row.chip) EXPECT_LT(drawn.top(), frame.top() - 4);
        else EXPECT_NEAR(drawn.top(), frame.top(), 1);
    }
}

TEST(CanvasSnapshotEdges, AnEdgeToAMissingNodeLeavesNothingBehind) {
    const WorkflowNode a = makeNode(K::connect, {100, 100});
    const WorkflowNode b = makeNode(K::ifBranch, {420, 100});
    const WorkflowNode gone = makeNode(K::log, {420, 300});
    const QRectF bounds(0, 0, 800, 500);
    const QImage bare = snapshotOf({{a, b}, {}, {}}, bounds);
    // Both directions are covered: one edge has lost its target, the other its source. The
    // pictures must be equal to the pixel, so no stray label or arrow may remain.
    EXPECT_EQ(snapshotOf({{a, b}, {makeEdge(a, gone), makeEdge(gone, b)}, {}}, bounds), bare);
    // The counter-check: an edge between two present nodes does change the picture, so the
    // equality above means something.
    EXPECT_FALSE(differingBox(snapshotOf({{a, b}, {makeEdge(a, b)}, {}}, bounds), bare).isEmpty());
}

TEST(CanvasSnapshotEdges, TryAndCatchChipsKeepTheirColours) {
    const WorkflowNode guard = makeNode(K::tryCatch, {100, 100});
    const WorkflowNode attempt = makeNode(K::log, {450, 40});
    const WorkflowNode rescue = makeNode(K::log, {450, 260});
    // The handle decides the branch: the edge from the right handle carries "try", the one from
    // the bottom handle "catch".
    const WorkflowEdge first = makeEdge(guard, attempt, H::right, H::left);
    const WorkflowEdge second = makeEdge(guard, rescue, H::bottom, H::left);
    const QRectF bounds(0, 0, 800, 500);
    const QImage image = snapshotOf({{guard, attempt, rescue}, {first, second}, {}}, bounds);
    // The places of the chips come from the same geometry functions the canvas code offers, not
    // from fixed numbers. The bounds start at (0, 0), so document points are picture points.
    const QRectF tryChip = edgeLabelChipRect(QStringLiteral("try"), edgeShape(guard, H::right, attempt, H::left).labelAnchor());
    const QRectF catchChip =
        edgeLabelChipRect(QStringLiteral("catch"), edgeShape(guard, H::bottom, rescue, H::left).labelAnchor());
    EXPECT_TRUE(hasColorIn(image, tryChip, brandGreen()));
    // Each chip is also checked for the absence of the other colour, which catches swapped colours
    // and overlapping chips.
    EXPECT_FALSE(hasColorIn(image, tryChip, brandDanger()));
    EXPECT_TRUE(hasColorIn(image, catchChip, brandDanger()));
    EXPECT_FALSE(hasColorIn(image, catchChip, brandGreen()));
}

// ---- Cards ---------------------------------------------------------------------------------------

TEST(CanvasSnapshotCards, ActiveNodesAloneHaveTheYellowBorderAndGlow) {
    const WorkflowNode a = makeNode(K::connect, {100, 100});
    // Of the same kind and at the same height as the first, so being active is the one thing that
    // sets the two borders apart.
    const WorkflowNode b = makeNode(K::connect, {400, 100});
    const WorkflowDocument doc{{a, b}, {}, {}};
    const QRectF bounds(0, 0, 700, 300);
    const QImage image = snapshotOf(doc, bounds, {}, {a.id});
    const double mid = 100 + nodeHeight(K::connect) / 2;
    // On the left border, and 4 points outside it where only the glow reaches.
    EXPECT_TRUE(hasColorIn(image, QRectF(99, mid, 2, 1), brandWarning()));
    // The tolerance is wider here than for the active card, which makes the check stricter: even a
    // colour loosely like the yellow would fail it.
    EXPECT_FALSE(hasColorIn(image, QRectF(399, mid, 2, 1), brandWarning(), 120));
    // The glow blends into the background and has no fixed colour, so it is found by comparison
    // with a picture without active nodes.
    EXPECT_NE(pixelAt(image, {95, mid}), pixelAt(snapshotOf(doc, bounds), {95, mid})) << "the glow";
    const QRectF glowOfB = differingBox(snapshotOf(doc, bounds, {}, {b.id}), snapshotOf(doc, bounds));
    // The card starts at x = 400, so the two limits ask for a glow that reaches more than 3 but
    // less than 10 points beyond it.
    EXPECT_LT(glowOfB.left(), 397);
    EXPECT_GT(glowOfB.left(), 390);
}

TEST(CanvasSnapshotCards, ResultLinesAreGreenOrRedAndTheBadgeIsDrawn) {
    WorkflowNode node = makeNode(K::connect, {20, 20});
    const QRectF bounds(0, 0, 260, 200);
    const WorkflowDocument doc{{node}, {}, {}};
    // The layout works in the card's own coordinates, so the box is moved by the node's position.
    // The last line is the result row only if the map has a text for this node.
    auto resultBox = [&](const WorkflowNodeResults& results) {
        return SnapshotCardLayout::of(node, results).lines.last().box.translated(node.position);
    };
    const WorkflowNodeResults ok{{node.id, resultOf(Case::text("logged"))}};
    const WorkflowNodeResults failed{{node.id, resultOf(Case::error("no device"))}};
    ASSERT_LT(resultBox(ok).bottom(), 20 + nodeHeight(K::connect)) << "the line fits the card";
    // Text edges are blended with the background, hence the tolerance of 60 instead of 40.
    EXPECT_TRUE(hasColorIn(snapshotOf(doc, bounds, ok), resultBox(ok), brandGreen(), 60));
    EXPECT_FALSE(hasColorIn(snapshotOf(doc, bounds, ok), resultBox(ok), brandDanger(), 60));
    EXPECT_TRUE(hasColorIn(snapshotOf(doc, bounds, failed), resultBox(failed), brandDanger(), 60));

    // Editing the copy must leave the original alone: doc still holds the node without images, and
    // the difference between the two pictures is the badge.
    WorkflowNode commented = node;
    commented.config.edit().commentImages = {QStringLiteral("A.jpg")};
    const QRectF drawn = differingBox(snapshotOf({{commented}, {}, {}}, bounds), snapshotOf(doc, bounds));
    const QRectF badge = SnapshotCardLayout::of(commented).commentBadge->translated(node.position);
    expectNear(drawn, badge, 1, "badge");
    EXPECT_TRUE(hasColorIn(snapshotOf({{commented}, {}, {}}, bounds), badge, brandCyan(), 60));
}

// ---- What the picture does not depend on ---------------------------------------------------------

class CanvasSnapshotEditorState : public CanvasFixture {};

TEST_F(CanvasSnapshotEditorState, SelectionZoomAndLockChangeNoPixel) {
    WorkflowDocument doc = WorkflowTemplate::all().first().buildDocument();
    load(doc);
    // The bounds are an optional and need a document with content. The margin of 60 points on each
    // side leaves room for what is drawn beyond the cards.
    const QRectF bounds = canvasContentBounds(doc.nodes, doc.edges, doc.groups)->adjusted(-60, -60, 60, 60);
    // Taken from the bloc's document before and after, so a change that selecting, zooming or
    // locking made to the document itself would show as well.
    const QImage before = snapshotOf(bloc->document.value(), bounds);
    QSet<QUuid> all;
    for (const auto& node : doc.nodes) all.insert(node.id);
    bloc->selectNodes(all);
    canvas->setZoom(2.5);
    canvas->setManualLock(true);
    settle();
    EXPECT_EQ(snapshotOf(bloc->document.value(), bounds), before);
}

// ---- Threads and kept painters -------------------------------------------------------------------

WorkflowDocument busyDocument() {
    // The second template, so the list must have at least two entries.
    WorkflowDocument doc = WorkflowTemplate::all().at(1).buildDocument();
    // A comment and a labelled group add a badge, a frame and a chip to what the template draws;
    // the size checks keep the indexes valid for a small template.
    if (!doc.nodes.isEmpty()) doc.nodes[0].config.edit().comment = QStringLiteral("first");
    if (doc.nodes.size() >= 2) doc.groups << makeGroup({doc.nodes[0].id, doc.nodes[1].id}, QStringLiteral("Setup"));
    return doc;
}

TEST(CanvasSnapshotThreads, WorkerThreadsPaintWhatTheGuiThreadPaints) {
    const WorkflowDocument doc = busyDocument();
    const QRectF bounds = canvasContentBounds(doc.nodes, doc.edges, doc.groups)->adjusted(-60, -60, 60, 60);
    QSet<QUuid> active;
    WorkflowNodeResults results;
    // Every second node is active while all of them have results, so glow and result lines occur
    // together and apart.
    for (qsizetype i = 0; i < doc.nodes.size(); i += 2) active.insert(doc.nodes[i].id);
    for (const auto& node : doc.nodes) results.insert(node.id, resultOf(Case::text("ok")));
    // An unusual scale, so that symbols and grid tiles are first made on the workers, all at once.
    const double scale = 2.75;
    // Sized before the threads start and not resized afterwards, so each worker can write its own
    // element without a lock.
    std::vector<QImage> images(4);
    std::vector<std::thread> workers;
    // i is captured by value, because the loop changes it while the workers run. Workers 0 and 2
    // paint the light scheme, 1 and 3 the dark one, so each scheme is painted by two threads at
    // once.
    for (size_t i = 0; i < images.size(); ++i)
        workers.emplace_back([&, i] {
            images[i] = snapshotOf(doc, bounds, results, active, i % 2 ? ColorScheme::dark : ColorScheme::light, scale);
        });
    // After the joins the images may be read here without further synchronisation.
    for (auto& worker : workers) worker.join();
    for (size_t i = 0; i < images.size(); ++i) {
        ASSERT_FALSE(images[i].isNull());
        // Rendered after the workers have finished; done earlier, it would have made the symbols
        // and tiles for this scale on the GUI thread first.
        const QImage onGui =
            snapshotOf(doc, bounds, results, active, i % 2 ? ColorScheme::dark : ColorScheme::light, scale);
        EXPECT_TRUE(differingBox(images[i], onGui).isEmpty()) << i << ": " << testing::PrintToString(differingBox(images[i], onGui));
    }
    // Makes sure the scheme had an effect; otherwise the comparisons would hold for four equal
    // pictures.
    EXPECT_NE(images[0], images[1]) << "the schemes differ";
}

TEST(CanvasSnapshotThreads, AKeptPainterPaintsWhatANewOneDoes) {
    const WorkflowDocument doc = busyDocument();
    const QRectF whole = canvasContentBounds(doc.nodes, doc.edges, doc.groups)->adjusted(-60, -60, 60, 60);
    // The document and the scheme are fixed once, while bounds, results and active nodes come with
    // each call, so nothing from one frame may linger into the next.
    const WorkflowCanvasSnapshotPainter kept(doc, ColorScheme::dark);
    // Frames of a run: a moving window, a growing set of results and one active node at a time.
    WorkflowNodeResults results;
    for (qsizetype i = 0; i < doc.nodes.size(); ++i) {
        // Left and right move by the same amount, so the window slides 20 points per frame and
        // keeps its size.
        const QRectF bounds = whole.adjusted(i * 20, 0, i * 20, 0);
        const QSet<QUuid> active{doc.nodes[i].id};
        QImage fromKept = WorkflowCanvasSnapshot::makeImage(bounds.size());
        {
            QPainter painter(&fromKept);
            kept.paint(painter, bounds, results, active);
        }
        EXPECT_EQ(fromKept, snapshotOf(doc, bounds, results, active, ColorScheme::dark)) << i;
        // Added after the comparison, so frame i shows the results of the nodes before it, as in a
        // run that has just reached node i.
        results.insert(doc.nodes[i].id, resultOf(i % 3 ? Case::text("next") : Case::error("failed")));
    }
}

// A document taller than a band of a large picture, with something across every band's edge:
// cards of every height, text, group frames with chips, long and short edges with labels, active
// cards with their glow, results and comment badges.
WorkflowDocument tallDocument() {
    WorkflowDocument doc;
    for (int i = 0; i < 48; ++i) {
        // Six columns and eight rows; node 13 lands in column 1, row 2, at (230.5, 242.5). As 5
        // and 54 have no common factor, the 48 nodes start with 48 different kinds, which requires
        // K to have at least 54 values.
        WorkflowNode node = makeNode(static_cast<K>((i * 5) % 54), QPointF((i % 6) * 230.5, (i / 6) * 121.25));
        if (i % 4 == 0) node.config.edit().label = QStringLiteral("Card %1 with a longer title").arg(i);
        if (i % 7 == 3) node.config.edit().comment = QStringLiteral("note");
        doc.nodes << node;
    }
    // Node 13 becomes a tryCatch so that its edges, one of them the long one added below, carry
    // labels.
    doc.nodes[13].config.edit().kind = K::tryCatch;
    // Within a row, a node is joined to its left neighbour, such as 6 to 7. The first node of a
    // row has none and is joined to the one above it, such as 0 to 6.
    for (int i = 1; i < doc.nodes.size(); ++i)
        doc.edges << (i % 6 ? makeEdge(doc.nodes[i - 1], doc.nodes[i]) : makeEdge(doc.nodes[i - 6], doc.nodes[i], H::bottom, H::top));
    // One edge runs from the third row down to the seventh, the other from the last row back up to
    // the first, so both cross large parts of the picture.
    doc.edges << makeEdge(doc.nodes[13], doc.nodes[40], H::bottom, H::top) << makeEdge(doc.nodes[47], doc.nodes[2], H::right, H::left);
    // Each group joins cards of two neighbouring rows, such as 1 and 8 for the first and 37 and 44
    // for the last. Only the odd ones have a label and so a chip.
    for (int g = 0; g < 4; ++g)
        doc.groups << makeGroup({doc.nodes[g * 12 + 1].id, doc.nodes[g * 12 + 8].id}, g % 2 ? QStringLiteral("Band %1").arg(g) : QString());
    return doc;
}

// The export paints a large picture in bands on several threads; its pixels are those of one
// painter over the whole picture, at fractional bounds too, in both schemes.
TEST(CanvasSnapshotThreads, APicturePaintedInBandsEqualsOnePainterOverIt) {
    const WorkflowDocument doc = tallDocument();
    WorkflowNodeResults results;
    QSet<QUuid> active;
    // The two steps of 5 and 3 give cards with a glow, with a result, with neither and with both,
    // such as node 12.
    for (qsizetype i = 0; i < doc.nodes.size(); ++i) {
        if (i % 5 == 2) active.insert(doc.nodes[i].id);
        if (i % 3 == 0) results.insert(doc.nodes[i].id, resultOf(i % 2 ? Case::error("Timed out") : Case::text("sent")));
    }
    const QRectF whole = canvasContentBounds(doc.nodes, doc.edges, doc.groups)->adjusted(-60, -60, 60, 60);
    // The second bounds cut into the picture by fractions of a point, so cards and lines no longer
    // fall on the same pixels as in the first.
    for (const QRectF& bounds : {whole, whole.adjusted(0.37, 13.3, -101.9, -7.65)})
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const WorkflowCanvasSnapshot snapshot{doc, bounds, results, active, scheme};
            const QImage banded = snapshot.render();
            ASSERT_FALSE(banded.isNull());
            // The division gives the rows of a band of 1024 * 1024 pixels; a picture 3000 pixels
            // wide has 349 of them. More than two bands' height means a third one, so there is
            // also a band with neighbours on both sides.
            ASSERT_GT(banded.height(), 2 * (1024 * 1024 / banded.width())) << "at least three bands";
            QImage onePainter = WorkflowCanvasSnapshot::makeImage(bounds.size());
            {
                QPainter painter(&onePainter);
                // A single painter over the whole picture is the reference, as it has no inner
                // edges where something could be cut off or drawn twice.
                WorkflowCanvasSnapshotPainter(doc, scheme).paint(painter, bounds, results, active);
            }
            EXPECT_TRUE(differingBox(banded, onePainter).isEmpty())
                << testing::PrintToString(differingBox(banded, onePainter));
        }
}

// ---- A look by eye -------------------------------------------------------------------------------

// With OSTREL_SCREENSHOT_DIR set, pictures of the templates with results and an active node are
// written there, light and dark.
TEST(CanvasSnapshotScreenshots, TemplatesWithResultsAndActiveNodes) {
    // The fonts are registered before the first picture, so that the texts are drawn with them.
    registerBundledFonts();
    // Empty when the variable is not set; the pictures are then still rendered and checked for
    // null, but not saved.
    const QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
    int index = 0;
    for (const WorkflowTemplate& entry : WorkflowTemplate::all()) {
        WorkflowDocument doc = entry.buildDocument();
        const auto content = canvasContentBounds(doc.nodes, doc.edges, doc.groups);
        // The bounds are read without a check further down, so a template without content stops
        // the test here.
        ASSERT_TRUE(content) << entry.id.toStdString();
        WorkflowNodeResults results;
        QSet<QUuid> active;
        for (qsizetype i = 0; i < doc.nodes.size(); ++i) {
            const QUuid& id = doc.nodes[i].id;
            // The picture shows a run halfway: the middle node is active, those before it have
            // results and those after it have none. With five nodes, 0 and 1 have results and 2 is
            // active.
            if (i == doc.nodes.size() / 2) active.insert(id);
            else if (i < doc.nodes.size() / 2)
                results.insert(id, resultOf(i == 1 ? Case::writeProgress(progress(512, 2048, 1024))
                                                   : (i % 4 == 3 ? Case::error("Device not found")
                                                                 : Case::readBytes("\x01\x64"))));
        }
        if (doc.nodes.size() > 1) doc.nodes[1].config.edit().comment = QStringLiteral("see the manual");
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const QImage image = snapshotOf(doc, content->adjusted(-60, -60, 60, 60), results, active, scheme);
            ASSERT_FALSE(image.isNull());
            if (!dir.isEmpty()) {
                // mkpath() also succeeds when the directory is already there, so it may be called
                // for each picture.
                QDir().mkpath(dir);
                // The index is padded to two digits so that the files sort in template order, as
                // in snapshot-00-light.png.
                image.save(QStringLiteral("%1/snapshot-%2-%3.png")
                               .arg(dir)
                               .arg(index, 2, 10, QLatin1Char('0'))
                               .arg(scheme == ColorScheme::dark ? "dark" : "light"));
            }
        }
        // Counted once per template, so the light and the dark picture of a template share a
        // number.
        ++index;
    }
}

} // namespace
} // namespace ostrel::test
