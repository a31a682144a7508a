#include "ui/kit/BrandFonts.h"

#include "ui/kit/KitResources.h"
#include "ui/render/RenderBudget.h"
#include "ui/render/RenderTricks.h"

#include <QApplication>
#include <QGuiApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QWidget>
#include <QtMath>

#include <deque>
#include <mutex>

namespace ostrel {

namespace {
const char* const kFaces[] = {"Barlow-Regular", "Barlow-Medium", "Barlow-SemiBold", "Barlow-Bold"};

QFont sized(QFont font, qreal size, QFont::Weight weight) {
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(weight);
    return font;
}
} // namespace

QString bundledFontsRoot() {
    initKitResources();
    return QStringLiteral(":/ostrel/kit/fonts");
}

QStringList bundledFontFiles(const QString& root) {
    QStringList files;
    for (const char* face : kFaces) {
        const QString name = QString::fromLatin1(face) + QStringLiteral(".ttf");
        const QString inFolder = root + QStringLiteral("/Barlow/") + name;
        const QString topLevel = root + QLatin1Char('/') + name;
        if (QFileInfo::exists(inFolder)) files << inFolder;
        else if (QFileInfo::exists(topLevel)) files << topLevel;
    }
    return files;
}

void registerBundledFonts(const QString& root) {
    for (const QString& file : bundledFontFiles(root)) QFontDatabase::addApplicationFont(file);
}

QFont barlow(qreal size, QFont::Weight weight) {
    QFont font(QStringLiteral("Barlow"));
    return sized(font, size, weight);
}

namespace {

const QString& printable() {
    static const QString text = [] {
        QString text;
        for (char16_t c = 0x20; c <= 0x7e; ++c) text.append(QChar(c));
        return text;
    }();
    return text;
}

// Fonts given to prepareFont whose glyphs are still to be drawn, and those drawn (by key). The
// glyphs' pictures are kept by the fonts, out of reach, so they count nothing against the one
// budget of kept pictures; they join it for its one invalidation: a change of fonts, appearance
// or pixel ratio forgets which fonts were drawn (a change of the font database lets every font's
// pictures go), and the fonts prepared next are drawn again.
struct GlyphsToDraw final : RenderBudget::Member {
    std::deque<QFont> fonts;
    QSet<QString> drawn;
    // Taken by forget, which the budget may call from any thread.
    std::mutex mutex;

    static GlyphsToDraw& shared() {
        static GlyphsToDraw& glyphs = *[] {
            static GlyphsToDraw made;
            RenderBudget::shared().join(&made);
            return &made;
        }();
        return glyphs;
    }

    qint64 keptBytes() const override { return 0; }
    void release(qint64) override {}
    void forget() override {
        const std::lock_guard lock(mutex);
        drawn.clear();
    }

    // Glyphs are drawn per font and pixel ratio.
    static QString keyOf(const QFont& font) {
        const qreal ratio = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qGuiApp->devicePixelRatio() : 1.0;
        return font.key() + QLatin1Char('@') + QString::number(ratio);
    }
};

// Draws a text as a widget draws it, once from each quarter of a pixel: a picture is made per
// glyph, place between pixels, format and transform, and a widget's text takes the format that
// the desktop's font settings ask for, where text drawn straight onto an image may take another.
class GlyphSheet final : public QWidget {
public:
    static constexpr int places = 4;

    GlyphSheet(const QFont& font, const QString& text) : m_text(text) {
        setAttribute(Qt::WA_DontShowOnScreen);
        setFont(font);
        const QFontMetricsF metrics(font);
        m_line = metrics.height() + 2;
        resize(qCeil(metrics.horizontalAdvance(text)) + 4, qCeil(places * m_line) + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const qreal ascent = QFontMetricsF(font()).ascent();
        for (int place = 0; place < places; ++place)
            painter.drawText(QPointF(1 + qreal(place) / places, 1 + place * m_line + ascent), m_text);
    }

private:
    QString m_text;
    qreal m_line = 0;
};

} // namespace

void prepareFont(const QFont& font) {
    const QFontMetricsF metrics(font);
    metrics.horizontalAdvance(printable());
    // Off in a benchmark that weighs what drawing glyphs ahead saves.
    if (!renderTrickOn(RenderTrick::glyphPreDrawing)) return;
    GlyphsToDraw& glyphs = GlyphsToDraw::shared();
    const std::lock_guard lock(glyphs.mutex);
    const QString key = GlyphsToDraw::keyOf(font);
    if (glyphs.drawn.contains(key)) return;
    for (const QFont& waiting : glyphs.fonts)
        if (GlyphsToDraw::keyOf(waiting) == key) return;
    glyphs.fonts.push_back(font);
}

bool prepareNextGlyphs() {
    GlyphsToDraw& glyphs = GlyphsToDraw::shared();
    std::unique_lock lock(glyphs.mutex);
    // Widgets draw only where there is a widget application.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        glyphs.fonts.clear();
        return false;
    }
    while (!glyphs.fonts.empty()) {
        const QFont font = glyphs.fonts.front();
        glyphs.fonts.pop_front();
        const qreal ratio = qApp->devicePixelRatio();
        const QString key = GlyphsToDraw::keyOf(font);
        if (glyphs.drawn.contains(key)) continue;
        glyphs.drawn.insert(key);
        // Drawn with no lock held: a widget drawing may change the application's fonts or
        // palette (polishing), and their invalidation takes the lock.
        lock.unlock();
        GlyphSheet sheet(font, printable());
        QImage picture(sheet.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        sheet.render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
        lock.lock();
        break;
    }
    return !glyphs.fonts.empty();
}

QFont systemFont(qreal size, QFont::Weight weight, SystemFontDesign design) {
    QFont font;
    if (design == SystemFontDesign::monospaced) {
        font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                          QStringLiteral("monospace")});
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    } else {
        // Inter has no rounded cut; its plain face stands in for the rounded design too.
        font.setFamilies({QStringLiteral("Inter"), QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
        font.setStyleHint(QFont::SansSerif);
        // Inter's contextual alternates draw the x between two digits as a multiplication sign, so
        // "ATT 0x03" read "0×03": Latin text is drawn without the font's shaping rules, and every
        // character as it stands.
        font.setStyleStrategy(QFont::PreferNoShaping);
    }
    return sized(font, size, weight);
}

} // namespace ostrel
