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

namespace {

const QString& printable() {
    static const QString text = [] {
        QString text;
        for (char16_t c = 0x20; c <= 0x7e; ++c) text.append(QChar(c));
        return text;
    }();
    return text;
}

} // namespace

void prepareFont(const QFont& font) {
    const QFontMetricsF metrics(font);
    metrics.horizontalAdvance(printable());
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
