/*
 * Checks how the bundled Barlow faces are found on disk, registered with Qt and matched again by
 * family, weight and size. The lookup cases use a temporary folder of empty files, so they compare
 * paths and the order of the list, not font contents. The later cases work on real fonts and ask
 * Qt what it resolved, down to the glyphs it lays out.
 */
#include "ui/kit/BrandFonts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QTemporaryDir>

namespace ostrel {
namespace {

// Makes an empty file along with the folders above it. A fatal assertion returns only from the
// function it stands in, so after a failed open the calling test still runs on.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(KitBrandFonts, FacesAreFoundInTheFolderFirstThenAtTheTopLevel) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString r = root.path();
    touch(r + "/Barlow/Barlow-Regular.ttf");
    touch(r + "/Barlow-Regular.ttf");  // shadowed by the folder's copy
    touch(r + "/Barlow-Medium.ttf");   // only at the top level
    touch(r + "/Barlow/Barlow-Bold.ttf");
    // SemiBold is missing everywhere and is left out.
    EXPECT_EQ(bundledFontFiles(r),
              (QStringList{r + "/Barlow/Barlow-Regular.ttf", r + "/Barlow-Medium.ttf", r + "/Barlow/Barlow-Bold.ttf"}));
}

TEST(KitBrandFonts, MissingOrBrokenFilesNeverStopRegistration) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    EXPECT_TRUE(bundledFontFiles(root.path()).isEmpty());
    registerBundledFonts(root.path());
    touch(root.path() + "/Barlow/Barlow-Regular.ttf");  // empty: the font database refuses it
    registerBundledFonts(root.path());
    SUCCEED();
}

TEST(KitBrandFonts, BundledFacesFormTheBarlowFamilyAndServeEachWeight) {
    const QStringList files = bundledFontFiles(bundledFontsRoot());
    ASSERT_EQ(files.size(), 4);
    // Finding four files is not enough: the top-level fallback would also give four, so each path
    // must lie in the folder.
    for (const QString& f : files) EXPECT_TRUE(f.contains("/Barlow/")) << f.toStdString();
    registerBundledFonts();
    ASSERT_TRUE(QFontDatabase::families().contains("Barlow"));

    struct Case {
        qreal size;
        QFont::Weight weight;
        const char* face;
    };
    const Case cases[] = {{13, QFont::Normal, "Regular"},
                          {13, QFont::Medium, "Medium"},
                          {10, QFont::DemiBold, "SemiBold"},
                          {18, QFont::Bold, "Bold"}};
    for (const auto& c : cases) {
        const QFont font = barlow(c.size, c.weight);
        // QFontInfo describes the font Qt matched, not the one requested, so a face that failed to
        // register shows here as another family or style name.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), "Barlow");
        EXPECT_EQ(info.styleName(), QString::fromLatin1(c.face));
        EXPECT_EQ(font.pixelSize(), qRound(c.size)) << "sizes are logical pixels";
    }
}

TEST(KitBrandFonts, SystemStandInsAreInterAndAMonospacedFace) {
    const QFont text = systemFont(12, QFont::DemiBold);
    EXPECT_EQ(QFontInfo(text).family(), "Inter");
    EXPECT_EQ(text.pixelSize(), 12);
    EXPECT_EQ(text.weight(), QFont::DemiBold);
    const QFont mono = systemFont(16, QFont::Normal, SystemFontDesign::monospaced);
    EXPECT_TRUE(QFontInfo(mono).fixedPitch()) << QFontInfo(mono).family().toStdString();
}

// Every character of a value is drawn as itself: Inter's contextual alternates would draw the x of
// "0x03" (an ATT error's code, a UUID in a template's summary) as a multiplication sign.
TEST(KitBrandFonts, TheXOfAHexNumberIsDrawnAsAnX) {
    for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold, QFont::Bold}) {
        QTextLayout layout(QStringLiteral("ATT 0x03 · 0x2A19"), systemFont(13, weight));
        // Glyph runs exist only once a line has been created between beginLayout and endLayout.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int xs = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            // Glyph indexes are valid only within one raw font, so the index of x is looked up
            // anew for each run.
            const QList<quint32> x = run.rawFont().glyphIndexesForString(QStringLiteral("x"));
            ASSERT_EQ(x.size(), 1);
            xs += int(run.glyphIndexes().count(x.first()));
        }
        // The text has two x's, in 0x03 and 0x2A19. An alternate glyph has another index and would
        // lower the count.
        EXPECT_EQ(xs, 2) << "weight " << weight;
    }
}

} // namespace
} // namespace ostrel
