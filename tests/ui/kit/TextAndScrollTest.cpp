/*
 * Drives the kit's text and scrolling pieces as a user or an owner would, then compares the
 * resulting strings, caret positions, reports or pictures. The editor must tell typing from text
 * set by its owner, and the scroll observer must follow its parent in and out of a scroll area.
 * Shortened labels and tooltips must still give the full text. The centred line is held to the
 * painter's own drawing, pixel for pixel, so its test paints the same widget both ways.
 */
#include "KitTestSupport.h"
#include "ShownAsCharacters.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/MiddleElidedLabel.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/PlainTextEditor.h"
#include "ui/kit/ScrollViewObserver.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace ostrel {
namespace {

using KitPlainTextEditor = test::KitTest;

// Straight quotes, a double hyphen and a misspelt word are what automatic text substitution would
// change, so any such help left on shows up here.
TEST_F(KitPlainTextEditor, TypedTextStaysExactlyAsTypedAndReachesTheOwner) {
    PlainTextEditor editor;
    showAt(editor, QSize(300, 200));
    QSignalSpy edited(&editor, &PlainTextEditor::textEdited);
    QTest::keyClicks(&editor, "\"quoted\" -- teh");
    EXPECT_EQ(editor.text(), "\"quoted\" -- teh");
    // Typing may report many times; the last report must carry the whole text, not just the last
    // key. The assertion guards the call to last() on an empty list.
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_EQ(edited.last()[0].toString(), "\"quoted\" -- teh");
    EXPECT_TRUE(QFontInfo(editor.font()).fixedPitch());
    // How much typing one undo step takes back is left open, so the test asks only that the text
    // differs.
    editor.undo();
    EXPECT_NE(editor.text(), "\"quoted\" -- teh") << "undo takes back the last typing";
}

TEST_F(KitPlainTextEditor, OwnerTextKeepsTheCaretWithinTheNewText) {
    PlainTextEditor editor("first line\nsecond line");
    QSignalSpy edited(&editor, &PlainTextEditor::textEdited);
    QTextCursor cursor = editor.textCursor();
    // Position 15 lies in the second line, beyond the 5 characters of the next text, so the caret
    // has to be brought back to 5.
    cursor.setPosition(15);
    editor.setTextCursor(cursor);

    editor.setText("short");
    EXPECT_EQ(editor.text(), "short");
    EXPECT_EQ(editor.textCursor().position(), 5) << "past the new end: placed at the end";
    EXPECT_FALSE(editor.textCursor().hasSelection());

    editor.setText("a longer replacement");
    EXPECT_EQ(editor.textCursor().position(), 5) << "the old position when it still fits";
    EXPECT_TRUE(edited.isEmpty()) << "the owner's own text is not reported back";

    cursor = editor.textCursor();
    cursor.setPosition(2);
    // The first setPosition moves anchor and caret together to 2; keeping the anchor then moves
    // only the caret, which selects 2 to 8.
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
    editor.setText("a longer replacement");
    EXPECT_EQ(editor.textCursor().selectionStart(), 2) << "an equal text changes nothing, not even the selection";
    EXPECT_EQ(editor.textCursor().selectionEnd(), 8);
}

TEST_F(KitPlainTextEditor, PastedStylingIsDropped) {
    PlainTextEditor editor;
    // Offers both forms, so the editor has to choose the plain one. The clipboard takes ownership
    // of the data, which is why it is allocated with new and not deleted here.
    auto* styled = new QMimeData;
    styled->setHtml("<b>bold</b> and <i>italic</i>");
    styled->setText("bold and italic");
    QGuiApplication::clipboard()->setMimeData(styled);
    editor.paste();
    EXPECT_EQ(editor.text(), "bold and italic");
}

using KitScrollViewObserver = test::KitTest;

TEST_F(KitScrollViewObserver, OutsideAnyScrollAreaNothingIsReported) {
    QWidget plain;
    int reports = 0;
    auto* observer = new ScrollViewObserver([&](QPointF) { ++reports; }, &plain);
    showAt(plain, QSize(100, 100));
    EXPECT_EQ(observer->observedArea(), nullptr);
    EXPECT_EQ(reports, 0);
}

TEST_F(KitScrollViewObserver, ReportsOnceOnAttachingThenOncePerScroll) {
    QScrollArea area;
    auto* content = new QWidget;
    // Content larger than the 200-point area gives both scroll bars a range; without one, setValue
    // would be held at 0 and no scroll would happen.
    content->setFixedSize(1000, 1000);
    area.setWidget(content);
    showAt(area, QSize(200, 200));
    std::vector<QPointF> reports;
    // Scrolled before the observer exists, so the first report can only come from reading the
    // current offset on attaching, not from a change signal.
    area.verticalScrollBar()->setValue(40);
    auto* observer = new ScrollViewObserver([&](QPointF p) { reports.push_back(p); }, content);
    ASSERT_EQ(observer->observedArea(), &area);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], QPointF(0, 40));

    // Moving one bar reports both offsets: the vertical 40 stays in the point beside the new
    // horizontal 25.
    area.horizontalScrollBar()->setValue(25);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], QPointF(25, 40));

    std::vector<QPointF> later;
    // From here the first list must stay at two entries, which shows that the old closure is
    // replaced and not called alongside the new one.
    observer->setOnScroll([&](QPointF p) { later.push_back(p); });
    EXPECT_TRUE(later.empty()) << "replacing the closure makes no report of its own";
    area.verticalScrollBar()->setValue(60);
    EXPECT_EQ(reports.size(), 2u);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0], QPointF(25, 60));

    // Moved out of the area: the old connection is dropped.
    QWidget elsewhere;
    // The new parent also takes over ownership. As the last local declared, it is destroyed first,
    // and the observer goes with it before the list its closure refers to.
    observer->setParent(&elsewhere);
    area.verticalScrollBar()->setValue(80);
    EXPECT_EQ(later.size(), 1u);
    EXPECT_EQ(observer->observedArea(), nullptr);
}

using KitPlainToolTip = test::KitTest;

// A tooltip shows an outside text as its characters, spaces and line breaks, whatever markup it
// looks like; a text Qt shows as it is stays the same string.
TEST_F(KitPlainToolTip, ShowsATextAsItsCharacters) {
    struct Case {
        QString text;
        bool unchanged;
    };
    // The second text has a bare ampersand and a less-than sign but nothing that forms a tag, so
    // it may pass through unchanged. The last one adds double spaces and a line break, which rich
    // text would otherwise collapse.
    const std::vector<Case> cases{
        {"Thermo 5", true},
        {"a & b, 1 < 2", true},
        {"<b>Thermo</b>", false},
        {"<img src=x>  two  spaces\nand a second line", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString tip = plainToolTip(c.text);
        // Compares what a reader would see, not the string itself, so the way the markup is
        // escaped can change without breaking the test.
        EXPECT_EQ(test::presentedToolTip(tip), c.text);
        if (c.unchanged) {
            EXPECT_EQ(tip, c.text);
        }
    }

    // A shortened name's tooltip gives the whole name.
    ElidedLabel label;
    const QString name = QStringLiteral("<b>Thermo</b> <img src=x> in the kitchen by the window");
    label.setFullText(name);
    label.resize(80, label.sizeHint().height());
    label.show();
    // Confirms that 80 pixels really are too few for the name, so the tooltip is judged while the
    // label is shortened.
    ASSERT_TRUE(label.isElided());
    EXPECT_EQ(test::presentedToolTip(label.toolTip()), name);
}

using KitMiddleElidedLabel = test::KitTest;

// A long path keeps its beginning and its end around "…" within two lines; one that fits keeps
// every character, broken anywhere (a path has no spaces to break at).
TEST_F(KitMiddleElidedLabel, LongTextsLoseTheirMiddleWithinTheLines) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    // In a fixed-pitch font this is room for ten characters a line; the extra 1 allows for
    // rounding without admitting an eleventh.
    const qreal width = QFontMetricsF(font).horizontalAdvance(QString(10, QLatin1Char('x'))) + 1;
    struct Case {
        QString text;
        int maxLines;
        bool shortened;
    };
    const QString longPath = QStringLiteral("/home/user/.local/share/OstrelMac/WorkflowOutput/logs/run.csv");
    // At ten characters a line, the 20 letters exactly fill two lines and must stay whole. The
    // path has 61 characters: too many for one or two lines, but seven lines hold 70.
    const QList<Case> cases{
        {QStringLiteral("run.csv"), 2, false},
        {QStringLiteral("abcdefghijklmno"), 2, false},
        {QStringLiteral("abcdefghijklmnopqrst"), 2, false},
        {longPath, 2, true},
        {longPath, 1, true},
        {longPath, 7, false},
    };
    for (const Case& c : cases) {
        const QStringList lines = MiddleElidedLabel::layoutLines(c.text, font, width, c.maxLines);
        const QString joined = lines.join(QString());
        EXPECT_LE(lines.size(), c.maxLines) << c.text.toStdString();
        EXPECT_EQ(joined.contains(QChar(0x2026)), c.shortened) << c.text.toStdString();
        if (!c.shortened) {
            EXPECT_EQ(joined, c.text);
            continue;
        }
        // Splits the result at the mark: what stands before it must open the original text and
        // what follows must close it, with nothing altered or reordered.
        const qsizetype mark = joined.indexOf(QChar(0x2026));
        EXPECT_TRUE(c.text.startsWith(joined.left(mark)));
        EXPECT_TRUE(c.text.endsWith(joined.mid(mark + 1)));
        // Nearly all the room is used: at most a character or two short of the lines' width.
        EXPECT_GE(joined.size(), 10 * c.maxLines - 2) << joined.toStdString();
        // An empty tail would pass the check on the ending above, so this one demands that at
        // least the last four characters survive.
        EXPECT_TRUE(joined.endsWith(QStringLiteral(".csv")));
    }
}

TEST_F(KitMiddleElidedLabel, TheLabelLaysItselfOutAgainAtItsNewWidth) {
    MiddleElidedLabel label(2);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    label.setFont(font);
    const QString path = QStringLiteral("/home/user/.local/share/OstrelMac/WorkflowOutput/logs/run.csv");
    label.setFullText(path);
    showAt(label, QSize(120, 40));
    EXPECT_TRUE(label.text().contains(QChar(0x2026)));
    // The label's own text holds the laid-out lines, so two lines mean one line break; fullText
    // still returns the path without break or mark.
    EXPECT_EQ(label.text().count(QLatin1Char('\n')), 1);
    EXPECT_EQ(label.fullText(), path);
    // Wide enough for the whole path on one line. The layout must start again from the full text,
    // since the shortened one has lost its middle.
    label.resize(2000, 40);
    EXPECT_EQ(label.text(), path);
    EXPECT_TRUE(label.textInteractionFlags() & Qt::TextSelectableByMouse);
}

// A kept line draws what the painter's own centred drawText draws, wherever the rectangle falls
// on the pixel grid, in either direction, at any pixel ratio, and where it has to cut the text.
TEST(KitCenteredTextLine, DrawsWhatThePaintersCentredTextDraws) {
    // Paints one text in one of two ways, chosen by `kept`, with background, pen, font and hints
    // the same, so any difference between two pictures comes from the text drawing alone.
    class Sheet final : public QWidget {
    public:
        QString text;
        QFont font;
        QRectF box;
        bool kept = false;

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.fillRect(rect(), QColor(250, 248, 240));
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QColor(30, 60, 200));
            p.setFont(font);
            if (kept) CenteredTextLine(text, font, *this).draw(p, box);
            else p.drawText(box, Qt::AlignCenter, text);
        }
    };
    // Mostly fractional boxes, to catch a line placed by rounding differently from the painter.
    const struct {
        const char* text;
        QFont font;
        QRectF box;
    } cases[] = {
        {"Hex", systemFont(11, QFont::DemiBold), QRectF(3, 3, 40, 20)},
        {"UTF8", systemFont(11, QFont::Medium), QRectF(47.375, 3.5, 38.625, 19.25)},
        {"T/F", systemFont(8, QFont::Medium), QRectF(10.7, 2.2, 17.1, 15.9)},
        {"Decimal", systemFont(12.5, QFont::DemiBold), QRectF(5.25, 1.75, 20.5, 9.5)}, // cut on all sides
        {"Wait", systemFont(11, QFont::Normal, SystemFontDesign::monospaced), QRectF(0.5, 0.5, 70, 30)},
        {"\u00dcber \u00e9t\u00e9 \u2192 ok", systemFont(13), QRectF(2.6, 4.1, 90.3, 22)},
    };
    for (const qreal dpr : {1.0, 2.0}) {
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(QStringLiteral("%1 at %2, %3").arg(QString::fromUtf8(c.text)).arg(dpr).arg(int(direction)).toStdString());
                Sheet sheet;
                sheet.resize(100, 34);
                sheet.setLayoutDirection(direction);
                sheet.text = QString::fromUtf8(c.text);
                sheet.font = c.font;
                sheet.box = c.box;
                // Only texts that keeps() accepts may be drawn through CenteredTextLine here, so a
                // refused one stops the test before pictures are compared.
                ASSERT_TRUE(CenteredTextLine::keeps(sheet.text));
                // Renders the sheet without showing it. The image is scaled up by the ratio, so
                // 100 by 34 points become 200 by 68 pixels at 2, and text is really drawn at that
                // density.
                auto picture = [&](bool kept) {
                    sheet.kept = kept;
                    QImage image(sheet.size() * dpr, QImage::Format_RGB32);
                    image.setDevicePixelRatio(dpr);
                    sheet.render(&image);
                    return image;
                };
                const QImage drawn = picture(false);
                EXPECT_EQ(picture(true), drawn);
                // Two empty pictures would also be equal, so the painter's picture must differ
                // from the bare background for the comparison to mean anything.
                QImage blank(drawn.size(), drawn.format());
                blank.setDevicePixelRatio(dpr);
                blank.fill(QColor(250, 248, 240));
                EXPECT_NE(drawn, blank) << "the text is drawn";
            }
        }
    }
    // Texts that must be refused: empty, with a space at either end, with a tab or line break,
    // with an ampersand, or with right-to-left letters.
    for (const char* text : {"", " Hex", "Hex ", "A\tB", "A\nB", "&Save", "\u05e9\u05dc\u05d5\u05dd ok"})
        EXPECT_FALSE(CenteredTextLine::keeps(QString::fromUtf8(text))) << text;
}

} // namespace
} // namespace ostrel
