#pragma once

// How the canvas draws one node's card. The canvas places, caches and hits cards; a card painter
// only says what a card looks like. The canvas keeps each card as a picture in its image cache,
// keyed by the painter's appearance key, so cards that look alike share one picture and a card is
// drawn again only when something it shows changes.
//
// `PlainCardPainter` draws the card's frame in its state colour with the kind's icon tile and the
// node's title. The node card with its rows, results and comment button replaces it by handing
// the canvas another painter (WorkflowCanvasView::setCardPainter); the canvas needs nothing else.

#include "ui/kit/BrandPalette.h"
#include "workflow/executor/WorkflowRunRecords.h"
#include "workflow/model/WorkflowDocument.h"

#include <QByteArray>
#include <QPainter>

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

class CanvasCardPainter {
public:
    virtual ~CanvasCardPainter() = default;

    // Everything that decides the card's pixels besides the colour scheme and the resolution:
    // equal keys must paint equal cards.
    virtual QByteArray appearanceKey(const WorkflowNode& node, const CanvasCardState& state) const = 0;
    // Paints the card with its top-left corner at (0, 0), 200 × nodeHeight in canvas points.
    virtual void paint(QPainter& painter, const WorkflowNode& node, const CanvasCardState& state,
                       ColorScheme scheme) const = 0;
    // How far the painting reaches beyond the card's rectangle on every side (borders, shadows).
    virtual double overhang() const = 0;
};

class PlainCardPainter final : public CanvasCardPainter {
public:
    QByteArray appearanceKey(const WorkflowNode& node, const CanvasCardState& state) const override;
    void paint(QPainter& painter, const WorkflowNode& node, const CanvasCardState& state,
               ColorScheme scheme) const override;
    double overhang() const override { return 2; }

    // The title: the node's label, or the kind's name when the label is empty.
    static QString title(const WorkflowNode& node);
};

} // namespace ostrel
