#pragma once

// The node card: how one workflow node looks on the live canvas and where its parts lie.
//
// Cards are not widgets. The canvas paints every card from this file's layout and painter, keeps
// each card's picture in its image cache under the card's appearance key, and hit-tests the
// card's parts (handles, picker fields, comment button) from the same layout, so what is drawn and
// what takes a click cannot disagree.
//
// Three layers of a card:
// - Texts (`WorkflowNodeCard`): every text a card shows is a pure function of the node, its
//   latest result and the bloc's document, so a tests reads it without painting.
// - Layout (`WorkflowNodeCardLayout`): the rows the node's kind calls for, in the card's own
//   points (top-left corner at 0, 0), elided with the canvas font (hinting off), so a row is cut at
//   the same character at every zoom.
// - Painting (`WorkflowNodeCardPainter`): the frame, border, shadow, rows and handles as one
//   cached picture; the running ring and the spinner, which move, are painted live on top by the
//   canvas's animation clock. Shadows and the ring are blurred once per card height, style and
//   resolution and kept by the process's render cache, so no repaint blurs again.
//
// Main thread only, except that texts and layouts are plain values.

#include "ui/canvas/CanvasCardPainter.h"
#include "workflow/executor/WorkflowRunRecords.h"
#include "workflow/model/WorkflowDocument.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace ostrel {

class WorkflowBloc;

// Kind groups of the card's rows, as each kind's family describes its card.
bool hasDeviceRow(WorkflowStepKind kind);
bool hasCharacteristicRow(WorkflowStepKind kind); // the characteristic kinds
bool isNotificationKind(WorkflowStepKind kind);
bool showsResultLine(WorkflowStepKind kind); // the result kinds

// The write-progress block's texts.
struct NodeCardWriteProgress {
    QString amount;              // "→ 512 B / 2.0 KB"
    std::optional<QString> rate; // "1.0 KB/s", only with a rate above 0
    QString percent;             // "25%", truncated toward zero
    double fraction = 0;         // 0...1, the bar's share of the width
};

// What the result line shows.
struct NodeCardResultLine {
    enum class Look { idle, value, error, progress, empty };
    Look look = Look::empty;
    QString text; // idle, value and error lines
    std::optional<NodeCardWriteProgress> progress;
};

struct WorkflowNodeCard {
    static inline const QString devicePlaceholder = QStringLiteral("Pick from nearby devices");
    static inline const QString characteristicPlaceholder = QStringLiteral("Pick characteristic");
    static inline const QString allNotifiableText = QStringLiteral("ALL NOTIFIABLE CHARS");
    static inline const QString asyncTriggerHelp =
        QStringLiteral("Asynchronous trigger — waits for an external event before continuing.");
    static inline const QString commentHelp = QStringLiteral("Show comment");

    // The node's label, or its kind's name when the label is empty (a label of spaces is kept).
    static QString title(const WorkflowNode& node);
    static QString deviceFieldText(const WorkflowStepConfig& config);
    // The known name of the characteristic, or its UUID exactly as stored.
    static QString characteristicRowText(const WorkflowStepConfig& config);
    static QString idleResultText(const WorkflowStepConfig& config);
    static NodeCardWriteProgress writeProgress(const WorkflowNodeResult::WriteProgress& progress);
    // The line for `result` (none: the idle text), or none where the kind shows no result line
    // (only an error reaches every card).
    static std::optional<NodeCardResultLine> resultLine(const WorkflowNode& node, const WorkflowNodeResult* result);

    // Whether the card shows its comment button.
    static bool hasComment(const WorkflowStepConfig& config);

    // The address the characteristic picker works with: the nearest upstream Connect node's
    // address, trimmed; none without such a node or with an empty address.
    static std::optional<QString> upstreamDeviceMac(const WorkflowBloc& bloc, const QUuid& nodeId);
    // The pickers' choices, written into the bloc's current document as one commit; a node that
    // is no longer there is left alone. True when something was committed.
    static bool deviceSelected(WorkflowBloc& bloc, const QUuid& nodeId, const QString& mac, const QString& name);
    static bool characteristicSelected(WorkflowBloc& bloc, const QUuid& nodeId, const QString& uuid);
};

struct WorkflowNodeCardLayout {
    static constexpr double padding = 10;
    static constexpr double spacing = 6;
    static constexpr double cornerRadius = 10;
    static constexpr double handleDot = 12;
    static constexpr double handleHitRadius = 22;
    static constexpr double spinnerSide = 16;

    struct Text {
        QString text; // as drawn: elided to its box
        QRectF box;
    };
    struct PickerField {
        NodeCardControl control = NodeCardControl::none;
        QString symbol;
        Text text;
        QRectF rect;
        QRectF symbolRect;
        QRectF chevronRect;
    };

    QRectF card;
    QRectF iconTile;
    std::optional<QRectF> triggerBadge;
    Text title;
    Text summary;
    std::optional<QRectF> spinner;
    std::optional<PickerField> deviceField;
    std::optional<PickerField> characteristicField;
    std::optional<QRectF> allNotifiableRow;
    std::optional<NodeCardResultLine> result;
    QList<Text> resultTexts; // the idle, value or error text (an error takes up to two lines)
    // The progress block: amount, rate and percent on one line, the bar's track below it.
    std::optional<Text> progressAmount;
    std::optional<Text> progressRate;
    std::optional<Text> progressPercent;
    std::optional<QRectF> progressTrack;
    std::optional<QRectF> commentButton; // the button's hit area (its label's rectangle)

    static WorkflowNodeCardLayout of(const WorkflowNode& node, const WorkflowNodeResult* result, bool running);

    // The card's handles, in the order top, right, bottom, left.
    static std::array<QPointF, 4> handleCentres(const QRectF& card);
    NodeCardControl controlAt(QPointF point) const;
};

class WorkflowNodeCardPainter final : public CanvasCardPainter {
public:
    // Borders, shadow, ring and handle dots reach this far beyond the card.
    static constexpr double reach = 12;

    QByteArray appearanceKey(const WorkflowNode& node, const CanvasCardState& state) const override;
    void paint(QPainter& painter, const WorkflowNode& node, const CanvasCardState& state,
               ColorScheme scheme) const override;
    void paintLive(QPainter& painter, const WorkflowNode& node, const CanvasCardState& state, ColorScheme scheme,
                   std::optional<double> clock) const override;
    double overhang() const override { return reach; }
    NodeCardControl controlAt(const WorkflowNode& node, const CanvasCardState& state, QPointF local) const override;

    struct Border {
        QColor color;
        double width = 0;
    };
    // Failed before running before selected.
    static Border borderFor(const CanvasCardState& state);
    // The running ring's colour opacity at `clock` seconds into the run's pulse (none: animations
    // off, the ring at its strongest): 0.6 fading to 0 and back over 0.7 seconds each way.
    static double ringOpacity(std::optional<double> clock);
};

} // namespace ostrel
