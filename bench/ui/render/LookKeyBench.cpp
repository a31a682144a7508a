// What walking look keys costs where painting pays for it: a kit control's look written into
// bytes before each paint through the render cache, a canvas card's appearance and the keys of a
// layer of cards written once per frame, and a whole kept look shown again. The keys hold members
// of the kinds and number the real ones do (a kit control's, a node card's, a canvas layer's).

#include "ui/render/LookKey.h"
#include "ui/render/RenderCache.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <optional>
#include <vector>

using namespace ostrel;

namespace {

// A kit control's look: texts, colours (one optional), a few numbers, a flag, a direction.
struct ControlLookProbe {
    QString text, symbol, labelFont, widgetFont;
    QColor fill, fillEnd, ink;
    std::optional<QColor> tint;
    qreal opacity, scale, padding, margin, fontSize;
    bool down;
    Qt::LayoutDirection direction;
    int dpi;
};

// A canvas card's appearance: texts, a list of texts, optional texts, an enumeration and flags.
struct CardLookProbe {
    QString title, summary;
    QList<QString> lines;
    std::optional<QString> device, characteristic, amount, rate, percent, fraction;
    std::optional<int> result;
    int kind;
    bool failed, running, selected, locked, notifiable, commented;
};

enum class SchemeProbe { light, dark };

struct CardPictureProbe {
    SchemeProbe scheme;
    QByteArrayView appearance;
};

struct ScaledPictureProbe {
    quint8 kind;
    QByteArrayView key;
    double resolution;
    QSizeF size;
};

ControlLookProbe control(int i) {
    ControlLookProbe look{};
    look.text = QStringLiteral("Run %1").arg(i);
    look.symbol = QStringLiteral("play");
    look.labelFont = look.widgetFont = QStringLiteral("Inter,13,-1,5,400");
    look.fill = QColor(20, 120, 200);
    look.fillEnd = QColor(10, 90, 160);
    look.ink = Qt::white;
    look.opacity = look.scale = 1;
    look.padding = 14;
    look.margin = 6;
    look.fontSize = 13;
    look.down = (i & 1) != 0;
    look.direction = Qt::LeftToRight;
    look.dpi = 96;
    return look;
}

CardLookProbe card(int i) {
    CardLookProbe look{};
    look.title = QStringLiteral("Read characteristic %1").arg(i);
    look.summary = QStringLiteral("Battery level, every 5 s");
    look.lines = {QStringLiteral("87 %"), QStringLiteral("12:04:31")};
    look.device = QStringLiteral("Thermometer %1").arg(i % 5);
    look.characteristic = QStringLiteral("2A19");
    look.result = 1;
    look.kind = i % 3;
    look.selected = i % 7 == 0;
    return look;
}

void BM_KitLookBytes(benchmark::State& state) {
    const std::vector<ControlLookProbe> looks{control(0), control(1), control(2), control(3)};
    std::size_t i = 0;
    for (auto _ : state) {
        RenderLook look = RenderLook::of(looks[i++ % looks.size()]);
        benchmark::DoNotOptimize(look);
    }
}
BENCHMARK(BM_KitLookBytes);

void BM_CardAppearanceBytes(benchmark::State& state) {
    const std::vector<CardLookProbe> looks{card(0), card(1), card(2), card(3)};
    std::size_t i = 0;
    for (auto _ : state) {
        QByteArray key;
        appendLookBytes(key, looks[i++ % looks.size()]);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_CardAppearanceBytes);

// A layer of 300 cards: each card's picture key and the cache's key around it, into one buffer.
void BM_LayerKeys(benchmark::State& state) {
    std::vector<QByteArray> appearances;
    for (int i = 0; i < 300; ++i) {
        QByteArray key;
        appendLookBytes(key, card(i));
        appearances.push_back(key);
    }
    QByteArray bytes, out;
    for (auto _ : state) {
        bytes.resize(0);
        out.resize(0);
        for (const QByteArray& appearance : appearances) {
            const qsizetype begin = bytes.size();
            RenderLook::append(bytes, CardPictureProbe{SchemeProbe::dark, appearance});
            appendLookBytes(out, ScaledPictureProbe{2, QByteArrayView(bytes).sliced(begin), 2.0, QSizeF(220, 96)});
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_LayerKeys)->Unit(benchmark::kMicrosecond);

// A control repainted with its window: its look is kept, and shown again over the same pixels.
void BM_KeptLookShown(benchmark::State& state) {
    QImage image(96, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const ControlLookProbe look = control(0);
    const auto paint = [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(look.fill);
        p.drawRoundedRect(QRectF(image.rect()).adjusted(1, 1, -1, -1), 15, 15);
    };
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        RenderCache::shared().paintOrBlit(p, image.rect(), look, [&] { paint(p); });
    }
}
BENCHMARK(BM_KeptLookShown)->Unit(benchmark::kMicrosecond);

void BM_LookHashAndEqual(benchmark::State& state) {
    const ControlLookProbe a = control(0), b = control(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookHash(a));
        benchmark::DoNotOptimize(lookKeysEqual(a, b));
    }
}
BENCHMARK(BM_LookHashAndEqual);

} // namespace
