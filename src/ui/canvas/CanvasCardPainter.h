#pragma once

// How the canvas draws one node's card. The canvas places, caches and hits cards; a card painter
// says what a card looks like and which of its parts take a click. The canvas keeps each card as a
// picture in its image cache, keyed by the painter's appearance key, so cards that look alike
// share one picture and a card is drawn again only when something it shows changes. What moves on
// a card (a running node's ring and spinner) is painted live over the picture on every frame of
// the canvas's animation clock.
//
// The node card (WorkflowNodeCard.h) is the canvas's painter; tests and benchmarks may hand the
// canvas another (CanvasScene::setCardPainter).

#include "ui/kit/BrandPalette.h"
#include "workflow/executor/WorkflowRunRecords.h"
#include "workflow/model/WorkflowDocument.h"

#include <QByteArray>
#include <QPainter>
#include <QPointF>

#include <optional>

namespace ostrel {

// What a card shows besides its node.
struct CanvasCardState {
    bool selected = false;
    bool running = false;
    // The run failed at this node, or its latest result is an error.
    bool failed = false;
    bool locked = false;
    // The node's latest run result, if any; valid while the frame that holds it lives.
    const WorkflowNodeResult* result = nullptr;
};

// The parts of a card that take a click of their own.
enum class NodeCardControl { none, deviceField, characteristicField, commentButton };

class CanvasCardPainter {
public:
    virtual ~CanvasCardPainter() = default;

    // Everything that decides the card's pixels besides the colour scheme and the resolution, as a
    // look key's bytes (appendLookBytes): equal keys must paint equal cards.
    virtual QByteArray appearanceKey(const WorkflowNode& node, const CanvasCardState& state) const = 0;
    // Paints the card with its top-left corner at (0, 0), 200 × nodeHeight in canvas points.
    virtual void paint(QPainter& painter, const WorkflowNode& node, const CanvasCardState& state,
                       ColorScheme scheme) const = 0;
    // Paints what moves over the card's picture, in the same coordinates, at `clock` seconds of
    // the canvas's animation clock (none: animations are off and the card shows its resting look).
    virtual void paintLive(QPainter&, const WorkflowNode&, const CanvasCardState&, ColorScheme,
                           std::optional<double> /*clock*/) const {}
    // How far the painting reaches beyond the card's rectangle on every side (borders, shadows).
    virtual double overhang() const = 0;
    // The part of the card at `local` (card points), for a click that lands on the card.
    virtual NodeCardControl controlAt(const WorkflowNode&, const CanvasCardState&, QPointF /*local*/) const {
        return NodeCardControl::none;
    }
};

} // namespace ostrel
