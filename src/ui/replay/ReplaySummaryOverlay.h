#pragma once

// The end-of-run card of a replay video: over a darkened canvas, a card slides up from the bottom
// edge with a status badge and title, tiles of the run's totals, the slowest step and the first
// error lines. `progress` (0 hidden, 1 shown) drives the dimming, the shadow and the slide
// linearly. The card's height follows from the counts alone, so it keeps one height through the
// whole animation. Painted in points onto any QPainter, in the light palette; it is only ever
// rendered into video frames.

#include "replay/ReplaySummary.h"

#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace ostrel {

struct ReplaySummaryOverlay {
    static constexpr int maxVisibleErrors = 8;

    ReplaySummary summary;
    QSizeF bounds; // the frame the overlay covers
    double progress = 0;

    // The first eight error lines.
    QStringList visibleErrors() const;
    // 160 with a slowest step, else 128; with errors 16 + 20 per visible line (+ 18 for the line
    // of hidden ones); then kept within 0.32 and 0.55 of the frame's height.
    double cardHeight() const;
    // "Workflow completed", or "Workflow finished with errors" when anything failed or was cancelled.
    QString title() const;
    // "2.50s · 5 steps".
    QString subtitle() const;
    // "+ 4 more · see progress panel", or empty with eight lines or fewer.
    QString hiddenErrorsText() const;
    // The card's top edge in the frame: slid down by (1 − progress) × height, progress clamped.
    QRectF cardRect() const;
    // Tiles in order: label (upper case), value text, tint.
    struct Tile {
        QString label;
        QString value;
        QColor tint;
    };
    QList<Tile> tiles() const;

    void paint(QPainter& painter) const;
};

// A duration as the card writes it: "%.2fs" from one second on, whole milliseconds below
// (truncated: 0.9999 s is "999ms").
QString replayDurationText(double seconds);

} // namespace ostrel
