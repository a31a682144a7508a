// The comment block and the write step's file import in a temporary bundle: captions and the
// attach tile by count, attachments and removals as single commits, the save and import
// failures as toasts, the size limit checked before anything is saved, and the asset
// reference the import leaves in the step.

#include "DevicePickerSupport.h"

#include "ui/canvas/CommentImageThumb.h"
#include "ui/inspector/WorkflowCommentSection.h"
#include "ui/kit/PlainTextEditor.h"
#include "workflow/model/WorkflowAssetReference.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Fixture for the comment block and the file import, built on the device picker fixture. Each test
// gets its own temporary folder with an empty bundle directory in it. The file dialog and the save
// are replaced by callbacks that answer from `chosen` and `saveFails` and record their calls in
// `kinds` and `saves`, so a test sets the two answers, clicks, and then reads the records, the
// toast and the files on disk.
class CommentSection : public DevicePickerFixture {
protected:
    // The base SetUp runs first; the callbacks set afterwards replace whatever it put into those
    // two slots.
    void SetUp() override {
        DevicePickerFixture::SetUp();
        bundle = folder.filePath(QStringLiteral("Flow.ostrel"));
        QDir().mkpath(bundle);
        // Stands in for the file dialog. The requested kind is recorded even when `chosen` is
        // empty, which plays the part of a cancelled dialog.
        services.chooseFile = [this](InspectorFileKind kind, QWidget*) {
            kinds << kind;
            return chosen;
        };
        // The counter goes up before the outcome is decided, so `saves` counts attempts, failed
        // ones included. A test expecting 0 therefore shows that the save was never asked for.
        services.ensureSavedURL = [this]() -> std::optional<QString> {
            ++saves;
            return saveFails ? std::nullopt : std::optional<QString>(bundle);
        };
    }

    // The QFile closes when it goes out of scope, so the bytes are on disk before the caller uses
    // the path. The check is an EXPECT because gtest's ASSERT macros can't be used in a function
    // that returns a value.
    QString makeFile(const QString& name, const QByteArray& bytes) const {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The format is given explicitly, so the content is a real PNG whatever extension `name` has.
    QString makePicture(const QString& name) const {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // A file of `size` bytes that takes no room on disk.
    QString makeSizedFile(const QString& name, qint64 size) const {
        // resize() extends the file without writing its content, which keeps the tests with files
        // of 100 MB and more quick to set up.
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return path;
    }
    // An empty result means that no toast is showing; the tests use this to check for silence.
    QString toast() const { return toasts->current() ? toasts->current()->message : QString(); }
    QString toastSymbol() const { return toasts->current() ? toasts->current()->symbol : QString(); }
    // Lists nothing while the assets folder doesn't exist yet, so it can be called before the
    // first import.
    QStringList assets() const { return QDir(bundle + QStringLiteral("/assets")).entryList(QDir::Files); }

    QTemporaryDir folder;
    QString bundle;
    std::optional<QString> chosen;
    QList<InspectorFileKind> kinds;
    int saves = 0;
    bool saveFails = false;
};

} // namespace

TEST_F(CommentSection, TheCaptionAndTheAttachTileFollowTheImageCount) {
    struct Case {
        QStringList images;
        QString caption;
        bool tile;
    };
    const QList<Case> cases = {
        {{}, "Up to 3 images \u00B7 resized to 2048px", true},
        {{"A.jpg"}, "1 / 3 images", true},
        {{"A.jpg", "B.jpg", "C.jpg"}, "3 / 3 images", false},
        {{"A.jpg", "B.jpg", "C.jpg", "D.jpg"}, "4 / 3 images", false}, // edited elsewhere: all shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        // The names have no files behind them in the bundle. A thumbnail is still expected for
        // each, since the count follows the step's list and not the disk.
        open(K::log, [&](C& config) { config.commentImages = c.images; });
        EXPECT_EQ(textOf("comment.imageCaption"), c.caption);
        EXPECT_EQ(panel->findChildren<CommentImageThumb*>("comment.image").size(), c.images.size());
        auto* tile = find<QAbstractButton>("comment.attach");
        EXPECT_EQ(tile != nullptr, c.tile);
        if (tile) {
            EXPECT_EQ(tile->size(), QSize(64, 64));
            EXPECT_EQ(tile->toolTip(), "Attach an image to this comment");
        }
    }
    EXPECT_EQ(textOf("caption.comment"), "Comment");
}

TEST_F(CommentSection, TypingACommentCommitsEachChange) {
    open(K::log);
    auto* editor = find<PlainTextEditor>("field.comment");
    ASSERT_NE(editor, nullptr);
    // Taken after the panel is open, so only steps added by the typing are counted: two keys, two
    // steps.
    const qsizetype before = undoSteps();
    editor->setFocus();
    QTest::keyClicks(editor, "ok");
    EXPECT_EQ(live().comment, "ok");
    EXPECT_EQ(undoSteps(), before + 2);
    EXPECT_GE(editor->parentWidget()->minimumHeight(), 70);
    EXPECT_LE(editor->parentWidget()->maximumHeight(), 160);
}

// Tab moves on from the comment box as from every other field: a tab character would be invisible
// in the saved workflow and keep keyboard users in the box. Shift+Tab comes back into it.
TEST_F(CommentSection, TabLeavesTheCommentBoxWithoutWritingIntoIt) {
    open(K::log);
    auto* editor = find<PlainTextEditor>("field.comment");
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QTest::keyClicks(editor, "ok");
    // Taken after the typing, so a Tab that wrote into the text would show up as an extra step.
    const qsizetype typed = undoSteps();
    QTest::keyClick(editor, Qt::Key_Tab);
    processEvents();
    EXPECT_FALSE(editor->hasFocus()) << "Tab moves on";
    EXPECT_EQ(live().comment, "ok") << "no tab character in the saved text";
    EXPECT_EQ(undoSteps(), typed);
    // The next key goes to whichever widget took the focus, so a null here has to end the test. Qt
    // reports Shift+Tab as Key_Backtab.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    processEvents();
    EXPECT_TRUE(editor->hasFocus()) << "Shift+Tab comes back";
    EXPECT_EQ(live().comment, "ok");
}

TEST_F(CommentSection, AttachingSavesFirstImportsAndAppendsInOneCommit) {
    open(K::log);
    chosen = makePicture("photo.png");
    const qsizetype before = undoSteps();
    click("comment.attach");
    EXPECT_EQ(kinds, QList<InspectorFileKind>{InspectorFileKind::image});
    EXPECT_EQ(saves, 1);
    ASSERT_EQ(live().commentImages.size(), 1);
    const QString asset = live().commentImages.first();
    // The asset gets a generated name and the extension jpg although a PNG was picked, so neither
    // the name nor the extension of the source survives.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F-]{36}\\.jpg$").match(asset).hasMatch()) << asset.toStdString();
    EXPECT_EQ(assets(), QStringList{asset});
    // Saving and copying add no undo step of their own; the one step is the change to the image
    // list.
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_EQ(toast(), QString()) << "no toast on success";
    EXPECT_EQ(textOf("comment.imageCaption"), "1 / 3 images");

    bloc->undo();
    bloc->selectNode(node().id);
    settle();
    EXPECT_TRUE(live().commentImages.isEmpty());
    EXPECT_EQ(panel->findChildren<CommentImageThumb*>("comment.image").size(), 0) << "undo removes the thumbnail";
    EXPECT_EQ(assets(), QStringList{asset}) << "undo leaves the picture in the bundle";

    // Cancelling the dialog does nothing and says nothing.
    chosen.reset();
    click("comment.attach");
    // Still 1 from the first attach: an empty choice ends the action before the save is requested.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(toast(), QString());
}

TEST_F(CommentSection, AttachFailuresAreToastsAndChangeNothing) {
    struct Case {
        const char* what;
        bool saveFails;
        QString file;
        QString toastStart;
        QString toastEnd;
    };
    const QList<Case> cases = {
        {"save failed", true, "photo.png", "Save the workflow first to attach images.", ""},
        {"text named .png", false, "notes.png", "Couldn't attach image: notes.png",
         " isn't a readable image (PNG, JPEG, HEIC, TIFF, or GIF)."},
        {"undecodable HEIC", false, "shot.heic", "Couldn't attach image: shot.heic",
         " isn't a readable image (PNG, JPEG, HEIC, TIFF, or GIF)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(K::log);
        // Set in every round, since the flag would otherwise carry over from the "save failed" row
        // to the next ones.
        saveFails = c.saveFails;
        // The first row uses a real picture, so the save is the only thing that can fail. The
        // others hold plain text under an image extension, so the content must be what is
        // rejected.
        chosen = c.file == "photo.png" ? makePicture(c.file) : makeFile(c.file, "not a picture\n");
        const qsizetype before = undoSteps();
        click("comment.attach");
        EXPECT_TRUE(toast().startsWith(c.toastStart)) << toast().toStdString();
        EXPECT_TRUE(toast().endsWith(c.toastEnd)) << toast().toStdString();
        EXPECT_EQ(toastSymbol(), "exclamationmark.triangle.fill");
        EXPECT_EQ(undoSteps(), before);
        EXPECT_TRUE(live().commentImages.isEmpty());
    }
}

TEST_F(CommentSection, RemovingAPictureListedTwiceRemovesBothInOneCommit) {
    open(K::log, [](C& c) { c.commentImages = {"A.jpg", "B.jpg", "A.jpg"}; });
    const qsizetype before = undoSteps();
    auto thumbs = panel->findChildren<CommentImageThumb*>("comment.image");
    ASSERT_EQ(thumbs.size(), 3);
    ASSERT_NE(thumbs.first()->removeButton(), nullptr);
    // Removal goes by name, not by position: clicking the first A.jpg also takes the third entry
    // and leaves B.jpg.
    thumbs.first()->removeButton()->click();
    settle();
    EXPECT_EQ(live().commentImages, QStringList{"B.jpg"});
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_NE(find<QAbstractButton>("comment.attach"), nullptr) << "room for more again";

    // A full list drops the new name.
    C full(K::log);
    full.commentImages = {"A", "B", "C"};
    // Called on a bare config without the panel, so the limit of three holds in the function
    // itself and not just through the hidden tile.
    appendCommentImage("D", full);
    EXPECT_EQ(full.commentImages, (QStringList{"A", "B", "C"}));
}

TEST_F(CommentSection, AWriteFileIsCheckedCopiedAndReferenced) {
    open(K::writeCharacteristic, [](C& c) { c.writeSource = WorkflowWriteSource::file; });
    struct Case {
        QString name;
        QString extension;
    };
    // A name without an extension gets "bin". The bytes in data.hex aren't hex text, yet the
    // import takes them: the content isn't parsed here.
    for (const Case& c : {Case{"data.hex", "hex"}, Case{"firmware", "bin"}}) {
        SCOPED_TRACE(c.name.toStdString());
        chosen = makeFile(c.name, "\x01\x02\x03");
        const qsizetype before = undoSteps();
        click("browse.writeFilePath");
        EXPECT_EQ(kinds.last(), InspectorFileKind::any);
        const QString path = live().writeFilePath;
        EXPECT_TRUE(QRegularExpression("^ostrel-asset:[0-9A-F-]{36}\\." + c.extension + "$").match(path).hasMatch())
            << path.toStdString();
        EXPECT_TRUE(assets().contains(*WorkflowAssetReference::assetName(path)));
        EXPECT_EQ(undoSteps(), before + 1);
        EXPECT_EQ(toast(), "Imported " + c.name + " into bundle.");
        EXPECT_EQ(toastSymbol(), "tray.and.arrow.down.fill");
        EXPECT_EQ(fieldText("writeFilePath"), path);
    }
}

TEST_F(CommentSection, TheSizeLimitIsCheckedBeforeSaving) {
    open(K::writeCharacteristic, [](C& c) { c.writeSource = WorkflowWriteSource::file; });
    // 157286400 is 150 × 1048576, so the MB in the message are units of 1024 × 1024 bytes.
    chosen = makeSizedFile("trace.bin", 157286400);
    click("browse.writeFilePath");
    EXPECT_EQ(toast(), "trace.bin is too large (150.00 MB). Limit is 100.00 MB.");
    EXPECT_EQ(toastSymbol(), "exclamationmark.triangle.fill");
    EXPECT_EQ(saves, 0) << "refused before the workflow is saved";
    EXPECT_TRUE(assets().isEmpty());

    // One byte over 100 × 1048576 = 104857600. Only the start of the message is checked, as two
    // decimals can't show the difference from the limit.
    chosen = makeSizedFile("over.bin", 104857601);
    click("browse.writeFilePath");
    EXPECT_TRUE(toast().startsWith("over.bin is too large ("));
    EXPECT_EQ(saves, 0);

    chosen = makeSizedFile("exact.bin", 104857600);
    click("browse.writeFilePath");
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(toast(), "Imported exact.bin into bundle.") << "exactly the limit is accepted";

    // No saved bundle, then a failing copy: each its own toast, the step unchanged.
    const QString before = live().writeFilePath;
    saveFails = true;
    chosen = makeFile("small.bin", "x");
    click("browse.writeFilePath");
    EXPECT_EQ(toast(), "Save the workflow first to import binary assets.");
    saveFails = false;
    // This path was never created, so the import fails on the file itself; `saveFails` is off
    // again so that the save message can't come first.
    chosen = folder.filePath("missing.bin");
    click("browse.writeFilePath");
    EXPECT_TRUE(toast().startsWith("Couldn't import file: ")) << toast().toStdString();
    EXPECT_EQ(live().writeFilePath, before);
}

TEST_F(CommentSection, ADeletedNodeGetsNothingButTheFileImportStillSaysSo) {
    open(K::writeCharacteristic, [](C& c) { c.writeSource = WorkflowWriteSource::file; });
    // Read before the empty document is loaded, because the node is gone afterwards. The two
    // actions are then called directly with the stale id.
    const QUuid id = node().id;
    bloc->load(WorkflowDocument());
    chosen = makeFile("data.hex", "x");
    importWriteFile(panel, id);
    EXPECT_EQ(toast(), "Imported data.hex into bundle.");
    EXPECT_EQ(assets().size(), 1);
    chosen = makePicture("photo.png");
    attachImages(panel, id);
    // Two files: the copy of data.hex from the import above and the picture just attached.
    EXPECT_EQ(assets().size(), 2) << "the picture stays in the bundle, unreferenced";
}
