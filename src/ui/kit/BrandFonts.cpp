#include "ui/kit/BrandFonts.h"

#include "ui/kit/KitResources.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>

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

void prepareFont(const QFont& font) {
    static const QString printable = [] {
        QString text;
        for (char16_t c = 0x20; c <= 0x7e; ++c) text.append(QChar(c));
        return text;
    }();
    const QFontMetricsF metrics(font);
    metrics.horizontalAdvance(printable);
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
    }
    return sized(font, size, weight);
}

} // namespace ostrel
