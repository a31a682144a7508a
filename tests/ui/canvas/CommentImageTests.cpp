// Comment images: the zoom rules, the asset files behind them (which ids name a file, what reads,
// what a saved copy holds), and the thumbnail and the viewer as a user drives them, over a real
// bundle folder in a temporary directory.

#include "EventLoop.h"
#include "ShownAsCharacters.h"
#include "WriteFailures.h"

#include "ui/canvas/CommentImageAsset.h"
#include "ui/canvas/CommentImageThumb.h"
#include "ui/canvas/CommentImageViewer.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/KitResources.h"
#include "ui/kit/ToastCenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

// Checks comment images by comparing results with known bytes, pixel sizes and scales. The zoom
// tests drive the model alone, while a base fixture gives each other test a fresh bundle holding
// one 400×300 JPEG, which the thumbnail and viewer fixtures extend with a host window or a
// scripted file chooser. The helpers make JPEG data, write it to disk and read it back, so saves
// are judged by the files they leave as well as by their results. Thumbnails load asynchronously,
// so a test waits for the load before it looks at the picture. Deferred deletes are flushed in the
// teardowns, because no event loop runs between tests to do it.
QByteArray jpegOf(QSize size, QColor color = QColor(0x23, 0xB6, 0xE6)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// A file that cannot be opened and an empty file both give an empty array, so a comparison proves
// that the file exists only when the expected bytes are not empty.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The function returns void because ASSERT_TRUE needs that. A failed open ends this helper only,
// and the calling test carries on with the failure recorded. The bytes are certain to be on disk
// only after the QFile closes on return, so callers can read the path straight away.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A saved bundle with an "assets" folder, and a folder beside it for saved copies.
class CommentImageBundle : public ::testing::Test {
protected:
    // Derived fixtures that override this must call it first, since their tests rely on the
    // bundle, the "out" folder and the stored asset. The "out" folder lies outside the bundle, so
    // a saved copy cannot be mistaken for an asset.
    void SetUp() override {
        initKitResources();
        ASSERT_TRUE(root.isValid());
        bundle = root.filePath(QStringLiteral("Sensor.ostrel"));
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/assets")));
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("out"))));
        asset = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301.jpg");
        assetBytes = jpegOf({400, 300});
        writeBytes(assetPath(asset), assetBytes);
    }
    QString assetPath(const QString& name) const { return bundle + QStringLiteral("/assets/") + name; }
    QString outPath(const QString& name) const { return root.filePath(QStringLiteral("out/") + name); }

    // Deletes the whole folder when the fixture is destroyed, which is after TearDown. GoogleTest
    // builds a new fixture for each test, so no files carry over from one test to the next.
    QTemporaryDir root;
    QString bundle;
    QString asset;
    // The exact bytes stored under the asset's name, kept so that a saved copy can be compared
    // with them and the asset can be put back after a test removes it.
    QByteArray assetBytes;
};

// ---- Zoom ----------------------------------------------------------------------------------------

TEST(CommentImageZoomSteps, StepsRunFromTwentyFiveToSixHundredPercent) {
    // Each step multiplies the scale by 1.25 and the result is held at 6. The percentage is cut,
    // not rounded: the seventh step is 4.768…, shown as 476%. The ninth would be about 7.45, so it
    // lands on 600%.
    ZoomPanModel in(CommentImageViewer::zoomLimits);
    QStringList shown;
    while (in.canZoomIn()) {
        in.zoomIn();
        shown << in.percentText();
    }
    EXPECT_EQ(shown.join(' '), QStringLiteral("125% 156% 195% 244% 305% 381% 476% 596% 600%"));
    EXPECT_DOUBLE_EQ(in.scale(), 6.0);
    // A step at the limit must change nothing, even when the caller has not asked canZoomIn first.
    in.zoomIn();
    EXPECT_DOUBLE_EQ(in.scale(), 6.0);

    // Going down, each step divides by 1.25: 0.8, 0.64, 0.512 and so on. After 0.262 the next
    // value would be about 0.21, so the seventh step stops at 0.25. A fresh model is used so that
    // the steps start from exactly 1.
    ZoomPanModel out(CommentImageViewer::zoomLimits);
    shown.clear();
    while (out.canZoomOut()) {
        out.zoomOut();
        shown << out.percentText();
    }
    EXPECT_EQ(shown.join(' '), QStringLiteral("80% 64% 51% 40% 32% 26% 25%"));
    EXPECT_DOUBLE_EQ(out.scale(), 0.25);
}

// The model keeps two values: the current scale, and the base that a pinch multiplies. Pinch
// changes move only the first; ending the pinch, stepping or resetting brings the base up to date.
TEST(CommentImageZoomSteps, ResetIsOffAtOneAndPinchesContinueFromTheLastChange) {
    ZoomPanModel zoom(CommentImageViewer::zoomLimits);
    EXPECT_FALSE(zoom.canReset());
    zoom.zoomIn();
    EXPECT_TRUE(zoom.canReset());
    zoom.reset();
    EXPECT_DOUBLE_EQ(zoom.scale(), 1.0);
    EXPECT_DOUBLE_EQ(zoom.lastScale(), 1.0);

    zoom.magnificationChanged(10); // would pass 600 %
    EXPECT_DOUBLE_EQ(zoom.scale(), 6.0);
    EXPECT_DOUBLE_EQ(zoom.lastScale(), 1.0) << "the base moves when the pinch ends";
    // The base becomes the limited 6 rather than the 10 asked for, so the next pinch by 0.5 gives
    // 3 and not 5.
    zoom.magnificationEnded({});
    zoom.magnificationChanged(0.5);
    EXPECT_DOUBLE_EQ(zoom.scale(), 3.0);
    // Factors within one pinch are measured from its start and do not build on each other. The
    // result is 6 × 0.01 = 0.06, raised to the lower limit of 0.25, whatever the 0.5 before it
    // gave.
    zoom.magnificationChanged(0.01);
    EXPECT_DOUBLE_EQ(zoom.scale(), 0.25);
    zoom.magnificationEnded({});
    zoom.zoomIn(); // a step after a pinch
    // The step took 0.25 to 0.3125 and moved the base along with it, so doubling gives 0.625. Had
    // the base stayed at 0.25, this would be 0.5.
    zoom.magnificationChanged(2);
    EXPECT_DOUBLE_EQ(zoom.scale(), 0.625);
}

TEST(CommentImageZoomSteps, FittedSizesScaleToTheAreaThenByTheZoom) {
    struct Row {
        QSizeF image, container;
        double zoom;
        QSizeF fitted;
    };
    // The fit uses the smaller of the two ratios, so the whole picture is visible at zoom 1. For
    // 4000×3000 in 1060×760 these are 0.265 and 0.2533, so the height decides and the width
    // becomes about 1013.3. For 100×50 they are 10.6 and 15.2, so the width decides. An image or
    // area without a positive width and height gives 0×0, which also avoids dividing by zero.
    const std::vector<Row> rows{
        {{4000, 3000}, {1060, 760}, 1, {4000 * 760.0 / 3000, 760}},
        {{100, 50}, {1060, 760}, 1, {1060, 530}}, // enlarged to fit
        {{100, 50}, {1060, 760}, 2, {2120, 1060}},
        {{0, 50}, {1060, 760}, 1, {0, 0}},
        {{100, 50}, {1060, -1}, 1, {0, 0}},
    };
    for (const Row& row : rows) {
        const QSizeF fitted = CommentImageViewer::fittedSize(row.image, row.container, row.zoom);
        EXPECT_NEAR(fitted.width(), row.fitted.width(), 1e-9) << row.image.width();
        EXPECT_NEAR(fitted.height(), row.fitted.height(), 1e-9) << row.image.width();
    }
    ZoomPanModel zoom(CommentImageViewer::zoomLimits);
    // 40.96 must show as 40%, as it does when reached by steps. The pinch is not ended, so the
    // base is still 1 and the next factor is also the scale itself.
    zoom.magnificationChanged(0.4096);
    EXPECT_EQ(zoom.percentText(), QStringLiteral("40%"));
    zoom.magnificationChanged(1.953125);
    EXPECT_EQ(zoom.percentText(), QStringLiteral("195%"));
}

// ---- Asset files ---------------------------------------------------------------------------------

TEST_F(CommentImageBundle, OnlyPlainFileNamesNameAnAsset) {
    // Seen from the assets folder, "../../outside.jpg" leads to this real, readable picture. Its
    // refusal therefore comes from the name check and not from a missing file.
    writeBytes(root.filePath(QStringLiteral("outside.jpg")), jpegOf({50, 50}));
    EXPECT_EQ(CommentImageAsset::path(bundle, asset), assetPath(asset));
    // An id must be a single visible file name: no separators of either kind, no leading dot and
    // not empty. Reading and saving are tried as well as path, so neither can get round the rule
    // by building a path of its own.
    for (const char* id : {"../../outside.jpg", "../outside.jpg", "/etc/passwd", "sub/x.jpg", "", ".", "..",
                           ".hidden.jpg", "..\\outside.jpg"}) {
        EXPECT_FALSE(CommentImageAsset::path(bundle, id)) << id;
        EXPECT_TRUE(CommentImageAsset::read(bundle, id).isNull()) << id;
        EXPECT_FALSE(CommentImageAsset::saveCopy(bundle, id, outPath("copy.jpg"))) << id;
    }
    // Every refused id was aimed at the same target, so one check at the end shows that none of
    // them created it.
    EXPECT_FALSE(QFile::exists(outPath("copy.jpg")));
    EXPECT_FALSE(CommentImageAsset::path(QString(), asset)) << "an unsaved workflow has no assets";
}

TEST_F(CommentImageBundle, FilesThatCannotBeShownReadAsNoPicture) {
    // The first two thirds keep the JPEG's header and part of its data. A decoder could return a
    // partly filled picture from that, but the reader must treat it as no picture.
    const QByteArray truncated = assetBytes.left(assetBytes.size() * 2 / 3);
    // A small, well-formed PNG that claims 40000 × 40000 pixels: far beyond the reader's
    // allocation limit.
    const QByteArray enormous = QByteArray::fromHex(
        "89504e470d0a1a0a0000000d4948445200009c4000009c400806000000510c0e050000000b494441"
        "54789c63604005000010000139bd8f650000000049454e44ae426082");
    struct Row {
        const char* name;
        // No value means that the file is not created at all, while an empty array creates a file
        // of zero bytes. The two cases fail at different points of a read.
        std::optional<QByteArray> bytes;
        bool picture;
    };
    const std::vector<Row> rows{{"good.jpg", assetBytes, true},
                                {"missing.jpg", std::nullopt, false},
                                {"empty.jpg", QByteArray(), false},
                                {"text.jpg", QByteArray("not a picture"), false},
                                {"truncated.jpg", truncated, false},
                                {"enormous.png", enormous, false}};
    for (const Row& row : rows) {
        if (row.bytes) writeBytes(assetPath(row.name), *row.bytes);
        const QImage image = CommentImageAsset::read(bundle, row.name);
        EXPECT_EQ(!image.isNull(), row.picture) << row.name;
        if (row.picture) {
            EXPECT_EQ(image.size(), QSize(400, 300));
        }
    }
    // A file beyond the size limit is not read at all (sparse, so the test writes nothing).
    {
        // The inner scope closes the file before it is read below.
        QFile big(assetPath("big.jpg"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // A complete JPEG stands at the front, so the content alone would not obviously fail to
        // decode. One byte over the maximum is enough to test the size rule.
        big.write(assetBytes);
        ASSERT_TRUE(big.resize(CommentImageAsset::maximumFileSize + 1));
    }
    EXPECT_TRUE(CommentImageAsset::read(bundle, "big.jpg").isNull());
}

TEST_F(CommentImageBundle, ASavedCopyIsTheStoredFileByteForByte) {
    const QString target = outPath("comment-image.jpg");
    ASSERT_TRUE(CommentImageAsset::saveCopy(bundle, asset, target));
    EXPECT_EQ(fileBytes(target), assetBytes);

    // Overwriting replaces the old file.
    writeBytes(target, "an older picture");
    ASSERT_TRUE(CommentImageAsset::saveCopy(bundle, asset, target));
    EXPECT_EQ(fileBytes(target), assetBytes);

    // Choosing the asset itself, by any spelling of its path, is a success that keeps it intact.
    for (const QString& self : {assetPath(asset), bundle + QStringLiteral("/assets/../assets/") + asset}) {
        // Opening the destination for writing in the usual way would empty the source before it
        // was read. The second spelling shows that comparing the two path strings is not enough to
        // notice that they are one file.
        EXPECT_TRUE(CommentImageAsset::saveCopy(bundle, asset, self)) << self.toStdString();
        EXPECT_EQ(fileBytes(assetPath(asset)), assetBytes);
    }
}

TEST_F(CommentImageBundle, AFailedSaveLeavesTheFileThatWasThere) {
    const QString target = outPath("keep.jpg");
    writeBytes(target, "the user's own file");
    // The asset was deleted after the thumbnail loaded it.
    ASSERT_TRUE(QFile::remove(assetPath(asset)));
    // The source is gone, so the save must fail before it touches the destination. The error needs
    // a message because the viewer shows one to the user.
    const auto missingSource = CommentImageAsset::saveCopy(bundle, asset, target);
    ASSERT_FALSE(missingSource);
    EXPECT_FALSE(missingSource.error().message.isEmpty());
    EXPECT_EQ(fileBytes(target), QByteArray("the user's own file"));

    // A destination in a folder that does not exist.
    writeBytes(assetPath(asset), assetBytes);
    // The asset has just been put back, so only the missing folder can cause this failure. The
    // save must not create folders on the way.
    EXPECT_FALSE(CommentImageAsset::saveCopy(bundle, asset, outPath("no/such/folder/x.jpg")));
    EXPECT_EQ(fileBytes(target), QByteArray("the user's own file"));
}

// A copy cut part-way, wherever it is cut, fails with the system's reason and keeps the user's
// file byte for byte, with nothing beside it.
TEST_F(CommentImageBundle, ACopyCutPartWayLeavesTheFileThatWasThere) {
    const QString target = outPath("keep.jpg");
    writeBytes(target, "the user's own file");
    // Hidden entries are listed too, so a temporary file left behind by a failed save would show
    // up as a difference.
    const QStringList before = QDir(outPath("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const qint64 cut : test::kCutOffsets) {
        // A limit at or above the file's size would let the whole copy through, and the save would
        // rightly succeed.
        if (cut >= assetBytes.size()) continue;
        SCOPED_TRACE(cut);
        rx::Result<rx::Unit> saved = rx::Unit{};
        {
            // The limit lasts only for this block. It must be lifted before the checks below, so
            // that they and the next round run under normal conditions; the result is declared
            // outside the block for the same reason.
            const test::FileSizeLimit limit(cut);
            saved = CommentImageAsset::saveCopy(bundle, asset, target);
        }
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().message.endsWith(": File too large")) << saved.error().message.toStdString();
        EXPECT_EQ(fileBytes(target), QByteArray("the user's own file"));
        EXPECT_EQ(QDir(outPath("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }
}

// ---- Thumbnail -----------------------------------------------------------------------------------

class CommentImageThumbTest : public CommentImageBundle {
protected:
    void SetUp() override {
        CommentImageBundle::SetUp();
        window = std::make_unique<QWidget>();
        new QVBoxLayout(window.get());
        window->resize(400, 300);
        window->show();
    }
    void TearDown() override {
        // Deleting the window deletes the thumbnails that are its children. Objects that were
        // passed to deleteLater are still waiting at that point, so they are flushed here instead
        // of leaking into the next test.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The window owns the returned thumbnail, so the pointer is good until TearDown and must not
    // be deleted by the test. Leaving out onDelete passes an empty function, which makes a
    // thumbnail without a remove button.
    CommentImageThumb* thumb(const QString& id, std::optional<QString> bundlePath, std::function<void()> onDelete = {}) {
        auto* t = new CommentImageThumb(id, bundlePath, std::move(onDelete), window.get());
        window->layout()->addWidget(t);
        t->show();
        return t;
    }
    static bool waitLoaded(CommentImageThumb* t) {
        return waitUntil([t] { return !t->isLoading(); });
    }
    // Sends the enter or leave event straight to the widget, so the result does not depend on
    // where the real pointer is. sendEvent delivers before it returns, which is why the events can
    // live on the stack.
    static void hover(CommentImageThumb* t, bool inside) {
        if (inside) {
            QEnterEvent enter(QPointF(30, 30), QPointF(30, 30), t->mapToGlobal(QPointF(30, 30)));
            QApplication::sendEvent(t, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(t, &leave);
        }
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(CommentImageThumbTest, LoadsItsPictureOrShowsThePlaceholder) {
    struct Row {
        QString id;
        std::optional<QString> bundle;
        bool picture;
    };
    writeBytes(root.filePath(QStringLiteral("outside.jpg")), jpegOf({50, 50}));
    // Only the first row has both a plain id and a bundle that holds the file. The last row's
    // bundle path is never created, so there is no assets folder to look in.
    const std::vector<Row> rows{{asset, bundle, true},
                                {asset, std::nullopt, false},
                                {QStringLiteral("missing.jpg"), bundle, false},
                                {QStringLiteral("../outside.jpg"), bundle, false},
                                {asset, root.filePath(QStringLiteral("plain.json")), false}};
    for (const Row& row : rows) {
        CommentImageThumb* t = thumb(row.id, row.bundle);
        ASSERT_TRUE(waitLoaded(t));
        EXPECT_EQ(!t->image().isNull(), row.picture) << row.id.toStdString();
        // The size and the cursor are the same with and without a picture, so a failed load
        // neither shifts the layout nor stops the thumbnail from looking clickable.
        EXPECT_EQ(t->size(), QSize(64, 64));
        EXPECT_EQ(t->cursor().shape(), Qt::PointingHandCursor);
    }
}

TEST_F(CommentImageThumbTest, ReloadsWhenTheAssetChangesButNotWhenOnlyTheBundleMoves) {
    const QString second = QStringLiteral("second.jpg");
    writeBytes(assetPath(second), jpegOf({120, 40}));
    CommentImageThumb* t = thumb(asset, bundle);
    ASSERT_TRUE(waitLoaded(t));
    ASSERT_EQ(t->image().size(), QSize(400, 300));

    // Nothing exists at the new path, so a reload would end with no picture. Keeping the 400×300
    // one shows that the change of path alone started no load.
    t->setBundlePath(root.filePath(QStringLiteral("elsewhere.ostrel")));
    processEvents();
    EXPECT_FALSE(t->isLoading());
    EXPECT_EQ(t->image().size(), QSize(400, 300));

    // The path has to be right again before the id changes, because the load that follows looks in
    // the current bundle.
    t->setBundlePath(bundle);
    t->setAssetId(second);
    ASSERT_TRUE(waitLoaded(t));
    EXPECT_EQ(t->image().size(), QSize(120, 40));

    // Two quick changes: only the last one's picture stays.
    t->setAssetId(QStringLiteral("missing.jpg"));
    // Set while the load for the missing file may still be running. If that result arrived late
    // and were accepted, it would wipe the good picture.
    t->setAssetId(asset);
    ASSERT_TRUE(waitLoaded(t));
    // Gives a late result from the first change a chance to arrive before the picture is checked.
    processEvents();
    EXPECT_EQ(t->image().size(), QSize(400, 300));
}

TEST_F(CommentImageThumbTest, TheRemoveButtonShowsOnlyWhileHoveredAndOnlyWithARemoveAction) {
    int removed = 0;
    CommentImageThumb* removable = thumb(asset, bundle, [&] { ++removed; });
    CommentImageThumb* fixed = thumb(asset, bundle);
    EXPECT_EQ(fixed->removeButton(), nullptr);
    ASSERT_NE(removable->removeButton(), nullptr);
    EXPECT_FALSE(removable->removeButton()->isVisible());
    EXPECT_EQ(removable->removeButton()->toolTip(), QStringLiteral("Remove image"));

    hover(removable, true);
    EXPECT_TRUE(removable->removeButton()->isVisible());
    // QRect's right edge is left + width - 1, so x = 61 in a 64 pixel wide thumbnail leaves
    // columns 62 and 63 free. That is a margin of 2 pixels on the right, the same as at the top.
    EXPECT_EQ(removable->removeButton()->geometry().topRight(), QPoint(61, 2));
    QTest::mouseClick(removable->removeButton(), Qt::LeftButton);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(removable->viewer(), nullptr) << "removing does not open the viewer";
    hover(removable, false);
    EXPECT_FALSE(removable->removeButton()->isVisible());

    // Hover is tracked even without a button, so this path must cope with removeButton being null.
    hover(fixed, true);
    EXPECT_TRUE(fixed->isHovered());
}

TEST_F(CommentImageThumbTest, AClickOpensANewViewerEachTime) {
    CommentImageThumb* t = thumb(asset, bundle);
    ASSERT_TRUE(waitLoaded(t));
    QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(10, 50));
    ASSERT_NE(t->viewer(), nullptr);
    CommentImageViewer* first = t->viewer();
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_EQ(first->sizeLabel()->text(), QStringLiteral("400×300"));
    // Leaves the first viewer at 125%, so the scale of 1 checked at the end shows that the zoom is
    // not carried over to the next one.
    first->zoomIn();
    first->reject();
    // The thumbnail must forget the viewer as soon as it closes, before the object is deleted.
    // After the flush below, the pointer in first may no longer be used.
    EXPECT_EQ(t->viewer(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(60, 60));
    ASSERT_NE(t->viewer(), nullptr);
    EXPECT_DOUBLE_EQ(t->viewer()->zoom().scale(), 1.0);
}

// ---- Viewer --------------------------------------------------------------------------------------

class CommentImageViewerTest : public CommentImageBundle {
protected:
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The caller owns the viewer. Its callbacks capture the fixture, so it must not outlive the
    // test.
    std::unique_ptr<CommentImageViewer> viewer(const QImage& image, std::optional<QString> bundlePath) {
        auto v = std::make_unique<CommentImageViewer>(image, asset, bundlePath, [this] { ++closed; });
        // Replaces the file dialog, which would otherwise wait for a user. The value of chosen is
        // read at the time of the call, so a test sets it just before saving; no value stands for
        // a cancelled dialog.
        v->setFileChooser([this](QWidget*, const QString& suggested) {
            ++chooserCalls;
            suggestedName = suggested;
            return chosen;
        });
        v->show();
        v->activateWindow();
        // Window-level shortcuts in Qt fire only in the active window, and the tests that send
        // keys depend on them.
        QApplication::setActiveWindow(v.get());
        processEvents();
        return v;
    }

    int closed = 0;
    int chooserCalls = 0;
    QString suggestedName;
    std::optional<QString> chosen;
};

TEST_F(CommentImageViewerTest, WithoutAPictureItSaysSoAndCannotSave) {
    // The second path is a bundle that does hold the asset, so it is the missing picture that
    // turns saving off there, not a missing file.
    for (const std::optional<QString>& path : {std::optional<QString>(), std::optional<QString>(bundle)}) {
        auto v = viewer(QImage(), path);
        ASSERT_NE(v->unavailableLabel(), nullptr);
        EXPECT_EQ(v->unavailableLabel()->text(), QStringLiteral("Image unavailable"));
        EXPECT_FALSE(v->sizeLabel()->isVisible());
        EXPECT_FALSE(v->saveButton()->isEnabled());
        EXPECT_EQ(v->zoomBar(), nullptr);
        // Disabling the button does not by itself stop a key from saving. The chooser's count
        // shows that the shortcut is blocked as well.
        QTest::keyClick(v.get(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(chooserCalls, 0);
    }
    // A picture but no saved workflow: it shows, and still cannot save.
    auto v = viewer(QImage::fromData(assetBytes), std::nullopt);
    EXPECT_TRUE(v->sizeLabel()->isVisible());
    EXPECT_FALSE(v->saveButton()->isEnabled());
}

TEST_F(CommentImageViewerTest, TheHeaderNamesTheAssetAndTheSheetKeepsItsLimits) {
    auto v = viewer(QImage::fromData(assetBytes), bundle);
    EXPECT_EQ(v->size(), QSize(1100, 800));
    EXPECT_EQ(v->minimumSize(), QSize(720, 520));
    EXPECT_EQ(v->maximumSize(), QSize(1500, 1000));
    EXPECT_EQ(v->filenameLabel()->toolTip(), asset);
    EXPECT_EQ(v->filenameLabel()->text(), asset);
    EXPECT_EQ(v->sizeLabel()->text(), QStringLiteral("400×300"));

    const QString longId = QString(120, QLatin1Char('A')) + QStringLiteral("-tail.jpg");
    // Built directly and not through viewer(), because that helper always passes the fixture's own
    // asset id. The name has 129 characters and the sheet is at its minimum width, so the name has
    // to be cut.
    CommentImageViewer narrow(QImage::fromData(assetBytes), longId, bundle, [] {});
    narrow.resize(720, 520);
    narrow.show();
    processEvents();
    const QString shown = narrow.filenameLabel()->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << "cut in the middle when it does not fit";
    EXPECT_TRUE(shown.startsWith(QStringLiteral("AAA")));
    // Cutting in the middle keeps the end of the name, and so the file extension, in sight.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("-tail.jpg")));
    EXPECT_EQ(narrow.filenameLabel()->toolTip(), longId);
}

// An asset's name comes with the document; it is shown, and told whole in the tooltip, as its
// characters, whatever markup it looks like.
TEST_F(CommentImageViewerTest, ANameThatLooksLikeMarkupIsShownAsItsCharacters) {
    const QString name = QStringLiteral("<b>Door <img src=x>.jpg");
    // The picture is handed over ready-made, so the name need not exist as a file in the bundle.
    CommentImageViewer v(QImage::fromData(assetBytes), name, bundle, [] {});
    v.show();
    processEvents();
    EXPECT_EQ(presentedText(*v.filenameLabel()), name);
    // Qt guesses for labels and for tooltips separately whether a text is markup, so showing the
    // label correctly does not settle the tooltip.
    EXPECT_EQ(presentedToolTip(v.filenameLabel()->toolTip()), name);
}

TEST_F(CommentImageViewerTest, ZoomKeysAndButtonsStepAndDisableAtTheLimits) {
    auto v = viewer(QImage::fromData(jpegOf({4000, 3000})), bundle);
    ZoomBar* bar = v->zoomBar();
    ASSERT_NE(bar, nullptr);
    // The expected size comes from the area the viewer really has, so the test does not depend on
    // the height of the header or the zoom bar.
    const QSizeF fitted = CommentImageViewer::fittedSize({4000, 3000}, v->readerSize(), 1);
    EXPECT_EQ(v->shownImageSize(), fitted);
    EXPECT_EQ(bar->percentLabel()->text(), QStringLiteral("100%"));
    EXPECT_FALSE(bar->resetButton()->isEnabled());
    // At 100% the picture fits its area exactly, and scroll bars would take space away from it.
    // They are allowed once the zoom goes above 100%.
    EXPECT_EQ(v->scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Each control names the keys it answers to below, as this desktop prints them.
    EXPECT_EQ(bar->zoomInButton()->toolTip(), QStringLiteral("Zoom in (Ctrl+=)"));
    EXPECT_EQ(bar->zoomOutButton()->toolTip(), QStringLiteral("Zoom out (Ctrl+-)"));
    EXPECT_EQ(bar->resetButton()->toolTip(), QStringLiteral("Reset zoom (Ctrl+0)"));
    EXPECT_EQ(v->saveButton()->toolTip(), QStringLiteral("Save image to disk\u2026 (Ctrl+S)"));

    QTest::keyClick(v.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(bar->percentLabel()->text(), QStringLiteral("125%"));
    EXPECT_TRUE(bar->resetButton()->isEnabled());
    EXPECT_EQ(v->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_NEAR(v->shownImageSize().width(), fitted.width() * 1.25, 1e-6);

    // From 125%, eight clicks reach 600%. The other four land on a disabled button and must do
    // nothing.
    for (int i = 0; i < 12; ++i) QTest::mouseClick(bar->zoomInButton(), Qt::LeftButton);
    EXPECT_EQ(bar->percentLabel()->text(), QStringLiteral("600%"));
    EXPECT_FALSE(bar->zoomInButton()->isEnabled());
    QTest::keyClick(v.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(v->zoom().scale(), 6.0);

    QTest::keyClick(v.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(v->zoom().scale(), 1.0);
    EXPECT_DOUBLE_EQ(v->zoom().lastScale(), 1.0);
    // Seven steps lead from 100% to 25%, and the eighth tests that the key is harmless at the
    // limit.
    for (int i = 0; i < 8; ++i) QTest::keyClick(v.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(bar->percentLabel()->text(), QStringLiteral("25%"));
    EXPECT_FALSE(bar->zoomOutButton()->isEnabled());
    EXPECT_EQ(v->scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(CommentImageViewerTest, PinchesZoomFromWhereTheLastChangeLeftOff) {
    auto v = viewer(QImage::fromData(assetBytes), bundle);
    // The gestures are sent to the viewport, the widget that lies under the pointer when a user
    // pinches over the picture.
    QWidget* target = v->scrollArea()->viewport();
    auto pinch = [&](std::initializer_list<double> steps) {
        const QPointF at(100, 100);
        // A zoom gesture carries a change d, which stands for the factor 1 + d: 1.0 doubles the
        // scale and -0.5 halves it. The end event matters, since it makes the reached scale the
        // base for the next pinch.
        auto send = [&](Qt::NativeGestureType type, double value) {
            QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                      target->mapToGlobal(at), value, QPointF());
            QApplication::sendEvent(target, &event);
        };
        send(Qt::BeginNativeGesture, 0);
        for (double d : steps) send(Qt::ZoomNativeGesture, d);
        send(Qt::EndNativeGesture, 0);
    };
    pinch({0.005}); // below the 1 % a pinch needs
    EXPECT_DOUBLE_EQ(v->zoom().scale(), 1.0);
    pinch({1.0}); // 2 ×
    EXPECT_DOUBLE_EQ(v->zoom().scale(), 2.0);
    pinch({1.0, 1.0}); // 4 × more: stops at 600 %
    EXPECT_DOUBLE_EQ(v->zoom().scale(), 6.0);
    // Halving starts from the limited 6 and gives 3. Had the excess beyond 600% been remembered,
    // the result would be larger.
    pinch({-0.5});
    EXPECT_DOUBLE_EQ(v->zoom().scale(), 3.0);
    EXPECT_EQ(v->zoomBar()->percentLabel()->text(), QStringLiteral("300%"));
}

TEST_F(CommentImageViewerTest, SaveCopiesTheStoredFileWhereTheUserChooses) {
    auto v = viewer(QImage::fromData(assetBytes), bundle);
    EXPECT_TRUE(v->saveButton()->isEnabled());

    chosen = std::nullopt; // cancelled
    QTest::keyClick(v.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(suggestedName, QStringLiteral("comment-image.jpg"));
    // The folder starts empty in each test, so this shows that a cancelled dialog wrote nothing.
    EXPECT_TRUE(QDir(root.filePath("out")).isEmpty());

    chosen = outPath("saved.jpg");
    writeBytes(*chosen, "to be replaced");
    QTest::mouseClick(v->saveButton(), Qt::LeftButton);
    EXPECT_EQ(fileBytes(*chosen), assetBytes);

    const auto toasts = ToastCenter::shared();
    // The user picks the stored asset as the destination. The check for no toast below also relies
    // on nothing earlier having left one showing.
    chosen = assetPath(asset);
    v->saveImage();
    EXPECT_EQ(fileBytes(assetPath(asset)), assetBytes);
    EXPECT_FALSE(toasts->current()) << "saving over the asset itself is a silent success";

    chosen = outPath("saved.jpg");
    writeBytes(*chosen, "the user's file");
    // The viewer still has the picture in memory, yet saving must fail: it copies the stored file
    // and does not encode the picture again.
    ASSERT_TRUE(QFile::remove(assetPath(asset)));
    v->saveImage();
    ASSERT_TRUE(toasts->current());
    EXPECT_TRUE(toasts->current()->message.startsWith(QStringLiteral("Couldn't save image: ")));
    EXPECT_EQ(toasts->current()->symbol, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(fileBytes(*chosen), QByteArray("the user's file"));
}

TEST_F(CommentImageViewerTest, EscapeAndTheCloseButtonCloseOnce) {
    auto v = viewer(QImage::fromData(assetBytes), bundle);
    QTest::keyClick(v.get(), Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(v->isVisible());
    // A viewer without a picture must close in the same way. Both viewers add to the same counter,
    // so 2 means that the second one reported its close exactly once.
    auto w = viewer(QImage(), std::nullopt);
    QTest::mouseClick(w->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, 2);
}

// ---- A look by eye -------------------------------------------------------------------------------

// With OSTREL_SCREENSHOT_DIR set, thumbnails and the viewer at two zooms are written there.
TEST_F(CommentImageThumbTest, Screenshots) {
    registerBundledFonts();
    QImage photo(1600, 1000, QImage::Format_RGB32);
    {
        // The painter must be finished before the picture is saved, and the inner scope sees to
        // that.
        QPainter p(&photo);
        QLinearGradient sky(0, 0, 0, 1000);
        sky.setColorAt(0, QColor(0x23, 0xB6, 0xE6));
        sky.setColorAt(1, QColor(0x02, 0xD3, 0x9A));
        p.fillRect(photo.rect(), sky);
        p.setBrush(QColor(0xFF, 0xE0, 0x66));
        p.drawEllipse(QPoint(1200, 300), 160, 160);
    }
    photo.save(assetPath("photo.jpg"), "JPEG", 85);
    int removed = 0;
    CommentImageThumb* a = thumb("photo.jpg", bundle, [&] { ++removed; });
    CommentImageThumb* b = thumb(asset, bundle);
    CommentImageThumb* c = thumb("missing.jpg", bundle);
    ASSERT_TRUE(waitLoaded(a) && waitLoaded(b) && waitLoaded(c));
    hover(a, true);
    processEvents();
    const QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
    // An ASSERT in this lambda leaves the lambda only, so the remaining shots are still tried
    // after one has failed.
    auto shoot = [&](QWidget& w, const QString& name) {
        processEvents();
        const QImage image = w.grab().toImage();
        ASSERT_FALSE(image.isNull());
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            image.save(dir + QStringLiteral("/comment-") + name + QStringLiteral(".png"));
        }
    };
    shoot(*window, QStringLiteral("thumbnails"));
    a->openViewer();
    ASSERT_NE(a->viewer(), nullptr);
    shoot(*a->viewer(), QStringLiteral("viewer-100"));
    a->viewer()->zoomIn();
    // Two steps give 1.25 × 1.25 = 1.5625, the 156 in the file name below.
    a->viewer()->zoomIn();
    shoot(*a->viewer(), QStringLiteral("viewer-156"));
    // This thumbnail's file does not exist, so opening it shows the viewer's message in place of a
    // picture.
    c->openViewer();
    shoot(*c->viewer(), QStringLiteral("viewer-unavailable"));
}

} // namespace
} // namespace ostrel::test
