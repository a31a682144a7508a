/*
 * Checks how pictures and other files are imported into the "assets" folder of a workflow bundle.
 * The fixture tests write their sources into a temporary folder, import them with importImageAsset
 * or importFileAsset, and use the returned name to look at what landed on disk. Failures are
 * checked by their error and, where the bundle could be changed, by what the folder holds
 * afterwards. The last test scales and encodes images in memory and needs no bundle.
 */
#include "workspace/BundleAssets.h"

#include "workflow/model/WorkflowAssetReference.h"

#include <QDir>
#include <functional>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "WriteFailures.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

// GoogleTest builds a new fixture for each test, so no test sees the sources or assets of another.
class WorkspaceAssetsTest : public ::testing::Test {
protected:
    // Creates the bundle folder but not "assets" inside it; the first successful import has to
    // make that.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(bundle)); }

    QString source(const QString& name) const { return dir.filePath(name); }
    QString asset(const QString& name) const { return bundle + "/assets/" + name; }

    // Uses EXPECT because ASSERT returns without a value and so compiles only in functions
    // returning void.
    QString writePicture(const QString& name, QSize size, const char* format, QColor fill = Qt::red) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(fill);
        const QString path = source(name);
        EXPECT_TRUE(image.save(path, format)) << name.toStdString();
        return path;
    }

    QString writeSized(const QString& name, qint64 size) {
        QFile f(source(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size)); // sparse: no real 100 MiB written
        return f.fileName();
    }

    QTemporaryDir dir;
    // Must stay declared after dir: members are initialised in declaration order, and this path is
    // built from dir.
    QString bundle = dir.filePath("Flow.ostrel");
};

TEST_F(WorkspaceAssetsTest, PicturesBecomeJpegsNoLargerThanTheLimit) {
    struct Case { QSize in; QSize out; const char* format; };
    // The longer side comes down to 2048 and the other follows in proportion: 4000x3000 is scaled
    // by 0.512 to 2048x1536. A side of exactly 2048 stays, and small pictures are not enlarged.
    // For 5000x1 the short side would come to about 0.4 pixels, so it has to be held at 1.
    const Case cases[] = {
        {{4000, 3000}, {2048, 1536}, "PNG"},
        {{3000, 4000}, {1536, 2048}, "JPG"},
        {{2048, 100}, {2048, 100}, "PNG"},
        {{100, 100}, {100, 100}, "TIFF"},
        {{5000, 1}, {2048, 1}, "PNG"},
    };
    for (const Case& c : cases) {
        const QString path = writePicture(QStringLiteral("p.%1").arg(QString(c.format).toLower()), c.in, c.format);
        auto name = importImageAsset(path, bundle);
        ASSERT_TRUE(name) << name.error().message.toStdString();
        EXPECT_TRUE(name.value().endsWith(".jpg"));
        EXPECT_TRUE(WorkflowAssetReference::isValidName(name.value()));
        QImageReader reader(asset(name.value()));
        EXPECT_EQ(reader.format(), "jpeg");
        EXPECT_EQ(reader.size(), c.out) << c.in.width() << "x" << c.in.height();
    }
}

TEST_F(WorkspaceAssetsTest, TransparencyIsNotKept) {
    // Qt::transparent is black with zero alpha, so merely dropping the alpha channel would give
    // black. A grey value above 240 shows that the picture was blended onto white, with some slack
    // for JPEG loss.
    const QString path = writePicture("clear.png", {40, 30}, "PNG", Qt::transparent);
    auto name = importImageAsset(path, bundle);
    ASSERT_TRUE(name);
    const QImage stored(asset(name.value()));
    EXPECT_FALSE(stored.hasAlphaChannel());
    EXPECT_GT(qGray(stored.pixel(20, 15)), 240) << "see-through parts come out white";
}

TEST_F(WorkspaceAssetsTest, AFileThatIsNoPictureFailsWithItsName) {
    QFile f(source("notes.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just text");
    f.close();
    // Text under a picture's extension, a path with no file and a folder must all give the same
    // error, which names just the last part of the path.
    for (const QString& path : {source("notes.png"), source("missing.png"), dir.path()}) {
        auto name = importImageAsset(path, bundle);
        ASSERT_FALSE(name);
        EXPECT_EQ(name.error().domain, BundleAssetError::domain());
        EXPECT_EQ(name.error().code, int(BundleAssetError::Kind::invalidImage));
        EXPECT_EQ(name.error().message,
                  QFileInfo(path).fileName() + " isn't a readable image (PNG, JPEG, HEIC, TIFF, or GIF).");
    }
    // No import here succeeds, so the folder could exist only if a failing import had created it
    // before finding the source unreadable.
    EXPECT_FALSE(QFileInfo::exists(bundle + "/assets")) << "the bundle is not touched";
}

TEST_F(WorkspaceAssetsTest, FilesUpToTheLimitAreCopiedUnchanged) {
    // The limit is inclusive: a file of exactly this size is accepted, and one byte more is
    // refused.
    const QString exact = writeSized("big.bin", bundleAssetSizeLimit);
    auto name = importFileAsset(exact, bundle);
    ASSERT_TRUE(name);
    EXPECT_EQ(QFileInfo(asset(name.value())).size(), bundleAssetSizeLimit);

    const QString over = writeSized("over.bin", bundleAssetSizeLimit + 1);
    auto refused = importFileAsset(over, bundle);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, int(BundleAssetError::Kind::tooLarge));
    // The sizes are rounded to two decimals, so one byte over the limit still shows as 100.00. A
    // MB in these messages is 1048576 bytes: 120000000 / 1048576 gives 114.44.
    EXPECT_EQ(refused.error().message, "File is too large to embed (100.00 MB > 100.00 MB).");
    EXPECT_EQ(BundleAssetError::tooLarge(120000000, bundleAssetSizeLimit).errorDescription(),
              "File is too large to embed (114.44 MB > 100.00 MB).");
    EXPECT_EQ(QDir(bundle + "/assets").entryList(QDir::Files).size(), 1);
}

TEST_F(WorkspaceAssetsTest, AssetNamesKeepTheExtensionOrUseBin) {
    // Names are an upper-case UUID without braces plus the source's extension; "firmware" has none
    // and gets "bin".
    const QRegularExpression uuidName("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(bin|hex)$");
    QFile firmware(source("firmware"));
    ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
    firmware.write("\x01\x02\x03", 3);
    firmware.close();
    QFile hex(source("update.hex"));
    ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
    hex.write(":00000001FF\n");
    hex.close();

    auto a = importFileAsset(firmware.fileName(), bundle); // also creates the missing "assets"
    auto b = importFileAsset(hex.fileName(), bundle);
    // The same source imported twice gives two separate assets, so a name never stands for the
    // content.
    auto c = importFileAsset(hex.fileName(), bundle);
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(uuidName.match(a.value()).hasMatch()) << a.value().toStdString();
    EXPECT_TRUE(a.value().endsWith(".bin"));
    EXPECT_TRUE(b.value().endsWith(".hex"));
    EXPECT_NE(b.value(), c.value());
    QFile copy(asset(a.value()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("\x01\x02\x03", 3));
}

TEST_F(WorkspaceAssetsTest, FailuresOfTheFileSystemArePassedOn) {
    // A missing source, and a workflow stored as a plain JSON file, which has no assets folder.
    EXPECT_FALSE(importFileAsset(source("absent.bin"), bundle));
    const QString plain = source("Flow.json");
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();
    // The plain file serves as both source and bundle. It can be read, so the failure comes from
    // the destination, and the error keeps a domain other than BundleAssetError's.
    auto r = importFileAsset(plain, plain);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().domain, BundleAssetError::domain());
    const QString picture = writePicture("p.png", {10, 10}, "PNG");
    EXPECT_FALSE(importImageAsset(picture, plain));
}

// An import cut part-way, wherever it is cut, fails with the system's reason and leaves the
// assets folder as it was: no cut asset, no temporary file.
TEST_F(WorkspaceAssetsTest, AnImportCutPartWayLeavesNoAssetBehind) {
    // Pixels that vary this much compress badly, which keeps the encoded picture large. A flat
    // picture could shrink enough to fit under a cut, and its import would then succeed.
    QImage noise(400, 400, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 256, (x * y) % 256, (x ^ y) % 256));
    ASSERT_TRUE(noise.save(source("noise.png"), "PNG"));
    const QString payload = source("payload.bin");
    {
        // The inner scope closes the file, so its bytes are written out before the import reads
        // it.
        QFile f(payload);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(20000, 'p'));
    }
    ASSERT_TRUE(importFileAsset(payload, bundle)); // an asset already there stays as it is
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would show up
    // in the comparison.
    const QStringList before = QDir(bundle + "/assets").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const struct {
        const char* what;
        std::function<rx::Result<QString>()> import;
    } imports[] = {
        {"picture", [&] { return importImageAsset(source("noise.png"), bundle); }},
        {"file", [&] { return importFileAsset(payload, bundle); }},
    };
    for (const auto& c : imports) {
        for (const qint64 cut : ostrel::test::kCutOffsets) {
            SCOPED_TRACE(testing::Message() << c.what << " cut at " << cut);
            // Starts as a success, so the failure checked below can only come from the import.
            rx::Result<QString> imported = QString();
            {
                // The limit lasts only for this block; the checks and any test output come after
                // it has ended.
                const ostrel::test::FileSizeLimit limit(cut);
                imported = c.import();
            }
            ASSERT_FALSE(imported);
            EXPECT_TRUE(imported.error().message.endsWith(": File too large")) << imported.error().message.toStdString();
            EXPECT_EQ(QDir(bundle + "/assets").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        }
    }
}

TEST(WorkspaceAssetImages, DownscalingAndEncoding) {
    QImage small(100, 50, QImage::Format_RGB32);
    small.fill(Qt::blue);
    EXPECT_EQ(downscaledImage(small, 2048), small);
    // The longer side decides: 100 to 10 is a factor of 0.1, so 50 becomes 5.
    EXPECT_EQ(downscaledImage(small, 10).size(), QSize(10, 5));
    auto jpeg = jpegData(small, 0.85);
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->startsWith("\xFF\xD8"));
    // A null image has nothing to encode and must give an error, not empty data.
    EXPECT_FALSE(jpegData(QImage(), 0.85));
}

} // namespace
