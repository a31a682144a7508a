/*
 * Turns one workflow node and its latest result into a card. A layout pass picks the texts and
 * rectangles, and painting, the appearance key and hit testing each start from that layout, so
 * they agree on what is where. paint() draws the part that can be kept as a picture, and
 * paintLive() adds the moving ring and spinner over it. Fonts, measured texts, text tones and
 * blurred outlines are shared by the whole process, because the same cards are painted again and
 * again. A choice made in a picker goes the other way, as a changed document committed to the
 * bloc.
 */
#include "ui/canvas/WorkflowNodeCard.h"

#include "ble/BLEValueFormat.h"
#include "ble/GattNames.h"
#include "ui/canvas/CanvasPainting.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/SymbolImage.h"
#include "ui/render/LookKey.h"
#include "ui/render/RenderCache.h"
#include "workflow/executor/WorkflowRunLogTexts.h"
#include "workflow/model/WorkflowBloc.h"
#include "workflow/model/WorkflowCanvasGeometry.h"
#include "workflow/model/WorkflowStepFamily.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainterPathStroker>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ostrel {

using K = WorkflowStepKind;
using Case = WorkflowNodeResult::Kind::Case;

// ---- Kind groups ---------------------------------------------------------------------------------

bool hasDeviceRow(WorkflowStepKind kind) { return stepKindEntry(kind).card.deviceRow; }
bool hasCharacteristicRow(WorkflowStepKind kind) { return stepKindEntry(kind).card.characteristicRow; }
// A kind with this flag gets a characteristic field as well, even when hasCharacteristicRow() is
// false, unless it subscribes to all characteristics and shows the fixed row instead.
bool isNotificationKind(WorkflowStepKind kind) { return stepKindEntry(kind).card.notificationRow; }
bool showsResultLine(WorkflowStepKind kind) { return stepKindEntry(kind).card.resultLine; }

// ---- Texts ---------------------------------------------------------------------------------------

QString WorkflowNodeCard::title(const WorkflowNode& node) {
    // A label made of blanks still counts as a label, since it is not trimmed here.
    return node.config->label.isEmpty() ? displayName(node.config->kind) : node.config->label;
}

QString WorkflowNodeCard::deviceFieldText(const WorkflowStepConfig& config) {
    // The name is preferred, then the address, and the placeholder appears only when both are
    // empty.
    if (!config.deviceName.isEmpty()) return config.deviceName;
    if (!config.deviceMac.isEmpty()) return config.deviceMac;
    return devicePlaceholder;
}

QString WorkflowNodeCard::characteristicRowText(const WorkflowStepConfig& config) {
    if (config.characteristicUuid.isEmpty()) return characteristicPlaceholder;
    // An identifier without a known name is shown as it stands.
    return characteristicName(config.characteristicUuid).value_or(config.characteristicUuid);
}

QString WorkflowNodeCard::idleResultText(const WorkflowStepConfig& config) {
    // Kinds without an idle text of their own share the general one.
    const auto idle = stepKindEntry(config.kind).card.idleResult;
    return idle ? idle(config) : QStringLiteral("No read yet.");
}

NodeCardWriteProgress WorkflowNodeCard::writeProgress(const WorkflowNodeResult::WriteProgress& p) {
    NodeCardWriteProgress w;
    // A total of 0 gives 0 instead of a division by zero, and more sent than announced is held at
    // 1, so the bar cannot outgrow its track. 512 of 2048 gives 0.25.
    w.fraction = p.total > 0 ? std::min(double(p.sent) / double(p.total), 1.0) : 0.0;
    w.amount = QStringLiteral("→ ") + formatByteCount(p.sent) + QStringLiteral(" / ") + formatByteCount(p.total);
    // The rate stays unset while no speed is known, and the layout then gives its room to the
    // amount.
    if (p.bytesPerSec > 0) w.rate = formatByteCount(p.bytesPerSec) + QStringLiteral("/s");
    // Cut off rather than rounded, so 999 of 1000 reads 99% and 100% waits for the last byte.
    w.percent = QString::asprintf("%lld", static_cast<long long>(std::trunc(w.fraction * 100))) + QLatin1Char('%');
    return w;
}

// No value means that the card has no result row. A line with the look empty means that there is a
// result but nothing to draw for it.
std::optional<NodeCardResultLine> WorkflowNodeCard::resultLine(const WorkflowNode& node,
                                                               const WorkflowNodeResult* result) {
    using Look = NodeCardResultLine::Look;
    const WorkflowStepConfig& config = *node.config;
    const bool isError = result && result->kind.is(Case::error);
    // Other kinds show a result only when it is a failure, so a failure always reaches the card.
    if (!showsResultLine(config.kind) && !isError) return std::nullopt;
    NodeCardResultLine line;
    // A missing result rules out an error, so only kinds that show a result line get this far
    // without one.
    if (!result) {
        line.look = Look::idle;
        line.text = idleResultText(config);
        return line;
    }
    const WorkflowNodeResult::Kind& kind = result->kind;
    // There is no default, so compilers that check switches over enums can point here when a case
    // is added.
    switch (kind.kind()) {
    case Case::readBytes:
        line.look = Look::value;
        // The bytes are formatted with the node's present settings, so changing format or byte
        // order shows the same read differently without reading again.
        line.text = QStringLiteral("← ") + formatValue(kind.bytes(), config.valueFormat, config.valueEndian);
        break;
    case Case::text:
        line.look = Look::value;
        line.text = QStringLiteral("→ ") + kind.text();
        break;
    case Case::error:
        line.look = Look::error;
        line.text = QStringLiteral("⚠ ") + kind.text();
        break;
    case Case::writeProgress:
        line.look = Look::progress;
        line.progress = writeProgress(kind.progress());
        break;
    case Case::ok: line.look = Look::empty; break;
    }
    return line;
}

bool WorkflowNodeCard::hasComment(const WorkflowStepConfig& config) {
    // Pictures without any text are a comment too, and bring up the comment button.
    return !config.comment.isEmpty() || !config.commentImages.isEmpty();
}

// No upstream connect node and one whose address is blank give the same answer, so a caller cannot
// tell them apart.
std::optional<QString> WorkflowNodeCard::upstreamDeviceMac(const WorkflowBloc& bloc, const QUuid& nodeId) {
    const auto connect = bloc.upstreamConnectNode(nodeId);
    if (!connect) return std::nullopt;
    const QString mac = connect->config->deviceMac.trimmed();
    if (mac.isEmpty()) return std::nullopt;
    return mac;
}

namespace {

bool commitConfigChange(WorkflowBloc& bloc, const QUuid& nodeId, const std::function<void(WorkflowStepConfig&)>& change) {
    // The change is made on a copy of the document, which is then committed whole. A node deleted
    // in the meantime, say while its picker was open, gives false and commits nothing. Choosing
    // the value already set still commits.
    WorkflowDocument doc = bloc.document.value();
    const auto it = std::find_if(doc.nodes.begin(), doc.nodes.end(), [&](const WorkflowNode& n) { return n.id == nodeId; });
    if (it == doc.nodes.end()) return false;
    change(it->config.edit());
    bloc.commit(doc);
    return true;
}

} // namespace

bool WorkflowNodeCard::deviceSelected(WorkflowBloc& bloc, const QUuid& nodeId, const QString& mac, const QString& name) {
    // Address and name change in one commit, so no published document pairs one device's name with
    // another's address.
    return commitConfigChange(bloc, nodeId, [&](WorkflowStepConfig& c) {
        c.deviceMac = mac;
        c.deviceName = name;
    });
}

bool WorkflowNodeCard::characteristicSelected(WorkflowBloc& bloc, const QUuid& nodeId, const QString& uuid) {
    return commitConfigChange(bloc, nodeId, [&](WorkflowStepConfig& c) { c.characteristicUuid = uuid; });
}

// ---- Layout --------------------------------------------------------------------------------------

namespace {

using L = WorkflowNodeCardLayout;

// The width between the side paddings, shared by the picker fields, the fixed row, the result
// texts and the progress track.
constexpr double contentWidth = nodeWidth - 2 * L::padding;
constexpr double cardHeaderSpacing = 10;
constexpr double cardTitleSpacing = 2;
constexpr double fieldPaddingX = 8;
constexpr double fieldPaddingY = 5;
constexpr double fieldSpacing = 6;
// The least free room between a text that may be cut and what stands to its right, on top of the
// usual spacing.
constexpr double fieldMinSpacer = 4;
constexpr double allRowPaddingX = 6;
constexpr double allRowPaddingY = 3;
constexpr double progressSpacing = 3;
constexpr double progressLineSpacing = 4;
constexpr double progressBarHeight = 3;
// Measured from the card's top right corner and smaller than an ordinary row's offset would
// suggest, since the button does not follow the content padding.
constexpr double commentButtonInset = 6;
constexpr double commentLabelPadding = 4;
constexpr double cardCommentSymbolSize = 11;
constexpr double badgeSymbolSize = 7;
constexpr double badgePadding = 3;

// One font for each role, even where two are equal at present. A text has to be measured and drawn
// with the same member, or its elision no longer fits its box.
struct Fonts {
    QFont title = canvasFont(12, QFont::DemiBold);
    QFont summary = canvasFont(10);
    QFont field = canvasFont(10);
    QFont allChars = canvasFont(9, QFont::Bold, true);
    QFont idle = canvasFont(10);
    QFont value = canvasFont(10, QFont::Normal, true);
    QFont error = canvasFont(10);
    QFont amount = canvasFont(10, QFont::Normal, true);
    QFont rate = canvasFont(9, QFont::Normal, true);
    QFont percent = canvasFont(10, QFont::DemiBold, true);
};

const Fonts& fonts() {
    // Built on first use rather than at program start, because fonts need the application object
    // to exist.
    static const Fonts f;
    return f;
}

// The cache has no limit, as it holds one number for each font and the fonts are few.
double lineHeight(const QFont& font) {
    static QHash<QString, double> heights;
    const QString key = font.key();
    auto it = heights.constFind(key);
    if (it != heights.constEnd()) return *it;
    const double h = QFontMetricsF(font).height();
    heights.insert(key, h);
    return h;
}

// Elided texts are measured once per font, text and width: a canvas repaints the same cards often.
QString elided(const QFont& font, const QString& text, Qt::TextElideMode mode, double width) {
    static QHash<QString, QString> cache;
    // The parts are joined with a control character so that they cannot run together: without it,
    // mode 1 with width 20 and mode 12 with width 0 would give the same key. The free text goes
    // last.
    QString key = font.key();
    key += QChar(u'\x1f');
    key += QString::number(int(mode));
    key += QChar(u'\x1f');
    key += QString::number(width, 'g', 8);
    key += QChar(u'\x1f');
    key += text;
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    const QString out = QFontMetricsF(font).elidedText(text, mode, width);
    // Results keep bringing new texts, so the cache is emptied once it has passed 20000 entries.
    // The next paint measures again what it needs.
    if (cache.size() > 20000) cache.clear();
    cache.insert(key, out);
    return out;
}

double advance(const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); }

// Up to two lines wrapped at word boundaries (anywhere within a word too long for a line); the
// second line is cut at its end when the text goes on.
QStringList wrapTwoLines(const QFont& font, const QString& text, double width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    int secondStart = -1;
    layout.beginLayout();
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Where the second line starts is remembered because its end may have to be cut again from
        // the full remaining text.
        if (i == 1) secondStart = line.textStart();
        lines << text.mid(line.textStart(), line.textLength());
    }
    // A third line is asked for only to learn whether text is left over. It is not laid out or
    // returned.
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    // Elision adds its mark only to text that is too wide, so it gets all of the remaining text
    // and not just the part that fitted. simplified() turns line breaks into spaces, since elision
    // works on a single line.
    if (more && secondStart >= 0)
        lines[1] = QFontMetricsF(font).elidedText(text.mid(secondStart).simplified(), Qt::ElideRight, width);
    // Wrapping leaves the space at which it broke on the end of the line.
    for (QString& l : lines) l = l.trimmed();
    return lines;
}

L::PickerField pickerField(NodeCardControl control, const QString& symbol, const QString& text, double top) {
    const QFont& font = fonts().field;
    const double symbolSide = SymbolImage::sideFor(10);
    const double chevronSide = SymbolImage::sideFor(9);
    // The tallest of text, symbol and chevron sets the height, and the three are then centred on
    // the same middle line.
    const double inner = std::max({lineHeight(font), symbolSide, chevronSide});
    L::PickerField f;
    f.control = control;
    f.symbol = symbol;
    f.rect = QRectF(L::padding, top, contentWidth, inner + 2 * fieldPaddingY);
    const double midY = f.rect.center().y();
    f.symbolRect = QRectF(f.rect.left() + fieldPaddingX, midY - symbolSide / 2, symbolSide, symbolSide);
    f.chevronRect = QRectF(f.rect.right() - fieldPaddingX - chevronSide, midY - chevronSide / 2, chevronSide, chevronSide);
    const double textLeft = f.symbolRect.right() + fieldSpacing;
    // Between the text's box and the chevron 6 + 4 + 6 = 16 points stay free, so even a text cut
    // to full width keeps clear of it.
    const double textWidth = f.chevronRect.left() - fieldSpacing - fieldMinSpacer - fieldSpacing - textLeft;
    const double h = lineHeight(font);
    // Cut in the middle, since addresses and identifiers often differ at their ends.
    f.text = {elided(font, text, Qt::ElideMiddle, textWidth), QRectF(textLeft, midY - h / 2, textWidth, h)};
    return f;
}

} // namespace

std::array<QPointF, 4> WorkflowNodeCardLayout::handleCentres(const QRectF& card) {
    // The middles of the edges, clockwise from the top. Half of each dot therefore lies outside
    // the card.
    return {QPointF(card.center().x(), card.top()), QPointF(card.right(), card.center().y()),
            QPointF(card.center().x(), card.bottom()), QPointF(card.left(), card.center().y())};
}

WorkflowNodeCardLayout WorkflowNodeCardLayout::of(const WorkflowNode& node, const WorkflowNodeResult* result,
                                                  bool running) {
    // Coordinates are unscaled points from the card's own top left corner. Painting and hit
    // testing have to move into that space first.
    const Fonts& f = fonts();
    const WorkflowStepConfig& config = *node.config;
    const K kind = config.kind;
    L l;
    // The height follows from the kind alone, so a result that arrives or a run that starts does
    // not resize the card or shift the handles on it.
    l.card = QRectF(0, 0, nodeWidth, nodeHeight(kind));

    // Header: the tile, then title over summary, then the spinner while running; centred rows.
    const double titleH = lineHeight(f.title);
    const double summaryH = lineHeight(f.summary);
    const double textH = titleH + cardTitleSpacing + summaryH;
    // The spinner counts only while running, and a spinner taller than tile and text would push
    // the rows below down. Whoever lays out a card again has to pass the same running flag.
    const double headerH = std::max({double(kindIconTileSide), textH, running ? spinnerSide : 0.0});
    const double headerMid = padding + headerH / 2;
    l.iconTile = QRectF(padding, headerMid - kindIconTileSide / 2, kindIconTileSide, kindIconTileSide);
    if (isAsynchronousTrigger(kind)) {
        const double d = SymbolImage::sideFor(badgeSymbolSize) + 2 * badgePadding;
        // The badge hangs over the tile's top right corner by 4 points both ways, whatever its
        // size.
        l.triggerBadge = QRectF(l.iconTile.right() + 4 - d, l.iconTile.top() - 4, d, d);
    }
    const double textLeft = l.iconTile.right() + cardHeaderSpacing;
    double textRight = nodeWidth - padding;
    if (running) {
        l.spinner = QRectF(textRight - spinnerSide, headerMid - spinnerSide / 2, spinnerSide, spinnerSide);
        // The spinner takes its room from title and summary, so the same title can be cut shorter
        // while the node runs.
        textRight = l.spinner->left() - cardHeaderSpacing;
    }
    const double textWidth = textRight - textLeft;
    const double textTop = headerMid - textH / 2;
    l.title = {elided(f.title, WorkflowNodeCard::title(node), Qt::ElideRight, textWidth),
               QRectF(textLeft, textTop, textWidth, titleH)};
    l.summary = {elided(f.summary, config.summary(), Qt::ElideMiddle, textWidth),
                 QRectF(textLeft, textTop + titleH + cardTitleSpacing, textWidth, summaryH)};

    // y is the bottom of the last row placed. Each row adds the spacing above itself, so a row
    // that is absent leaves no gap.
    double y = padding + headerH;
    if (hasDeviceRow(kind)) {
        l.deviceField = pickerField(NodeCardControl::deviceField, QStringLiteral("dot.radiowaves.left.and.right"),
                                    WorkflowNodeCard::deviceFieldText(config), y + spacing);
        y = l.deviceField->rect.bottom();
    }
    // The setting counts only for notification kinds. Left on in another kind's configuration, it
    // has no effect here.
    const bool allChars = isNotificationKind(kind) && config.subscribeAllChars;
    if (allChars) {
        const double h = std::max(lineHeight(f.allChars), SymbolImage::sideFor(10)) + 2 * allRowPaddingY;
        // This row stands in for the characteristic field, so there is no field to hit and no
        // picker to open while it shows.
        l.allNotifiableRow = QRectF(padding, y + spacing, contentWidth, h);
        y = l.allNotifiableRow->bottom();
    } else if (hasCharacteristicRow(kind) || isNotificationKind(kind)) {
        l.characteristicField = pickerField(NodeCardControl::characteristicField, QStringLiteral("list.bullet.indent"),
                                            WorkflowNodeCard::characteristicRowText(config), y + spacing);
        y = l.characteristicField->rect.bottom();
    }

    l.result = WorkflowNodeCard::resultLine(node, result);
    if (l.result) {
        using Look = NodeCardResultLine::Look;
        const double top = y + spacing;
        switch (l.result->look) {
        case Look::idle:
        case Look::value: {
            const QFont& font = l.result->look == Look::idle ? f.idle : f.value;
            // A cut in the middle keeps the leading arrow or words as well as the end of the
            // value.
            l.resultTexts << Text{elided(font, l.result->text, Qt::ElideMiddle, contentWidth),
                                  QRectF(padding, top, contentWidth, lineHeight(font))};
            break;
        }
        case Look::error: {
            const double h = lineHeight(f.error);
            double lineTop = top;
            // Each line gets a box of its own, so the painter draws single lines and does no
            // wrapping.
            for (const QString& line : wrapTwoLines(f.error, l.result->text, contentWidth)) {
                l.resultTexts << Text{line, QRectF(padding, lineTop, contentWidth, h)};
                lineTop += h;
            }
            break;
        }
        case Look::progress: {
            const NodeCardWriteProgress& p = *l.result->progress;
            const double h = std::max(lineHeight(f.amount), lineHeight(f.percent));
            // The row is filled from the right: the percentage first, then the rate if there is
            // one, and the amount gets what remains. The right edge moves left by each width plus
            // 4.
            double right = nodeWidth - padding;
            const double percentW = advance(f.percent, p.percent);
            l.progressPercent = Text{p.percent, QRectF(right - percentW, top, percentW, h)};
            right -= percentW + progressLineSpacing;
            if (p.rate) {
                const double rateW = advance(f.rate, *p.rate);
                l.progressRate = Text{*p.rate, QRectF(right - rateW, top, rateW, h)};
                right -= rateW + progressLineSpacing;
            }
            right -= fieldMinSpacer + progressLineSpacing;
            // If percentage and rate leave no room, the width stops at 0 instead of turning the
            // box inside out.
            const double amountW = std::max(0.0, right - padding);
            l.progressAmount = Text{elided(f.amount, p.amount, Qt::ElideRight, amountW), QRectF(padding, top, amountW, h)};
            // The track lies under the texts by the height of the taller font, so it stays at one
            // place whether or not a rate is shown.
            l.progressTrack = QRectF(padding, top + h + progressSpacing, contentWidth, progressBarHeight);
            break;
        }
        case Look::empty: break;
        }
    }

    if (WorkflowNodeCard::hasComment(config)) {
        // The button is a square around its symbol, with 4 points of padding on each side that
        // take clicks as well.
        const double d = SymbolImage::sideFor(cardCommentSymbolSize) + 2 * commentLabelPadding;
        l.commentButton = QRectF(nodeWidth - commentButtonInset - d, commentButtonInset, d, d);
    }
    return l;
}

NodeCardControl WorkflowNodeCardLayout::controlAt(QPointF point) const {
    // The button is tried first because it is painted on top of whatever lies beneath it. The lock
    // plays no part here, so this answers what lies at a point and not whether it may be used.
    if (commentButton && commentButton->contains(point)) return NodeCardControl::commentButton;
    for (const auto* field : {&deviceField, &characteristicField})
        if (*field && (*field)->rect.contains(point)) return (*field)->control;
    return NodeCardControl::none;
}

// ---- Painting ------------------------------------------------------------------------------------

namespace {

// Blurred pictures shared by every card of every canvas: one per card height, look and
// resolution, kept by the process's render cache under its budget. The kit's shadow blurs on
// every call; a canvas of a few hundred cards must not.
class BlurredOutlines {
public:
    enum class Kind { shadowSoft, shadowStrong, ring };

    // The picture is made only when the cache has none for this kind, height and resolution. Cards
    // of equal height share it.
    static QImage get(Kind kind, double height, double resolution) {
        return RenderCache::shared().picture(BlurredOutlineLook{kind, height, resolution},
                                             [&] { return make(kind, height, resolution); });
    }

    // Where a picture of a card's height is drawn, relative to the card's corner.
    static QRectF placeFor(double height) {
        return QRectF(-margin, -margin, nodeWidth + 2 * margin, height + 2 * margin);
    }

private:
    // Room for the blur to fade out around the card. placeFor() and the shift in make() use the
    // same value, which puts the picture's outline exactly over the card's.
    static constexpr double margin = 12;

    // Its look key: the ring's colour is the brand's, the same in either scheme.
    struct BlurredOutlineLook {
        // Each value that changes the picture has to be a field here, or two different pictures
        // would share one cache entry.
        Kind kind;
        double height;
        double resolution;
    };

    static QImage make(Kind kind, double height, double resolution) {
        const QRectF place = placeFor(height);
        // toSize() rounds to the nearest whole pixel and can fall short, as 142.4 becomes 142. The
        // extra pixel each way covers that.
        QImage image((place.size() * resolution).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens, so that the drawing below is in card points at any
        // resolution.
        image.setDevicePixelRatio(resolution);
        // A new QImage holds undefined pixels until it is filled.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(margin, margin);
        const QPainterPath card = roundedRectPath(QRectF(0, 0, nodeWidth, height), L::cornerRadius);
        switch (kind) {
        // Drawn in full black and weakened by the opacity given when it is used, so one picture
        // serves both colour schemes.
        case Kind::shadowSoft: paintShadow(p, card, QColor(0, 0, 0, 255), 3, QPointF(0, 1.5)); break;
        case Kind::shadowStrong: paintShadow(p, card, QColor(0, 0, 0, 255), 6, QPointF(0, 1.5)); break;
        case Kind::ring: {
            QPainterPathStroker stroker;
            stroker.setWidth(4);
            // The stroke is turned into an area first, because the shadow is cast by a filled
            // shape. Without an offset the glow lies evenly on both sides of the card's edge.
            paintShadow(p, stroker.createStroke(card), brandWarning(), 2, QPointF(0, 0));
            break;
        }
        }
        return image;
    }
};

// The device transform holds the device's pixel ratio already: a picture of a device of two pixels
// a point is made at two pixels a point, not four.
double resolutionOf(const QPainter& painter) {
    // The length of the transformed horizontal unit gives the scale even under rotation. Zoom 1.5
    // on a screen of two pixels a point gives 3, which resolutionFor() turns into the resolution
    // used.
    const QTransform t = painter.deviceTransform();
    return RenderCache::resolutionFor(std::hypot(t.m11(), t.m12()));
}

void drawBlurred(QPainter& painter, BlurredOutlines::Kind kind, double height, double opacity) {
    // The painter's origin has to be the card's corner, since the place is given relative to it.
    const QImage image = BlurredOutlines::get(kind, height, resolutionOf(painter));
    painter.save();
    // Multiplied into the opacity already set, so a caller that fades the whole card fades this
    // too.
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(BlurredOutlines::placeFor(height), image);
    painter.restore();
}

void drawText(QPainter& painter, const L::Text& text, const QFont& font, const QColor& color) {
    painter.setFont(font);
    painter.setPen(color);
    // Drawing at a point takes the baseline, so the font's ascent is added to the top of the box.
    // The box does not clip, which is why texts that may be long are cut during layout.
    painter.drawText(QPointF(text.box.left(), text.box.top() + QFontMetricsF(font).ascent()), text.text);
}

// The card's coloured and secondary texts, each in the tone of its hue that reads on the card (and
// the all-characteristics row on its wash). Worked out once a scheme: cards are painted at every
// zoom and at every step of a run.
struct CardTextTones {
    QColor muted, value, error, allRow;
};
const CardTextTones& cardTextTones(ColorScheme scheme) {
    static const auto of = [](ColorScheme s) {
        const QColor card = textBackgroundColor(s);
        // The same cyan at 0.1 that paint() fills the row with. If one changes the other has to
        // follow, or the contrast is judged against a colour that is not there.
        const QColor wash = compositedOver(withOpacity(brandCyan(), 0.1), card);
        return CardTextTones{readableOn(brandMuted(), card), readableOn(brandGreen(), card),
                             readableOn(brandDanger(), card), readableOn(brandCyan(), wash)};
    };
    static const CardTextTones light = of(ColorScheme::light);
    static const CardTextTones dark = of(ColorScheme::dark);
    return scheme == ColorScheme::dark ? dark : light;
}

void paintPickerField(QPainter& painter, const L::PickerField& f, ColorScheme scheme, bool enabled) {
    const QPainterPath shape = roundedRectPath(f.rect, 5);
    painter.fillPath(shape, withOpacity(brandSurface().resolve(scheme), 0.6));
    painter.strokePath(shape, QPen(withOpacity(brandBorder(), 0.4), 0.5));
    // A locked canvas fades symbol and text to 0.45. The chevron keeps its muted tone either way.
    const QColor primary = withOpacity(primaryLabelColor(scheme), enabled ? 1.0 : 0.45);
    paintCanvasSymbol(painter, f.symbolRect, f.symbol, primary, QFont::Normal);
    drawText(painter, f.text, fonts().field, primary);
    paintCanvasSymbol(painter, f.chevronRect, QStringLiteral("chevron.up.chevron.down"), brandMuted(), QFont::Normal);
}

void paintHandles(QPainter& painter, const QRectF& card, WorkflowStepKind kind, ColorScheme scheme) {
    const QPen pen(kindTint(kind), 1.6);
    for (const QPointF& c : L::handleCentres(card)) {
        QPainterPath dot;
        dot.addEllipse(c, L::handleDot / 2, L::handleDot / 2);
        // Filled with the card's own colour, so that the border does not run through the dot.
        painter.fillPath(dot, textBackgroundColor(scheme));
        painter.strokePath(dot, pen);
    }
}

// What lies over the border and ring: the comment button, the trigger's dashed top edge and the
// handles.
void paintTopLayer(QPainter& painter, const L& l, WorkflowStepKind kind, bool locked, ColorScheme scheme) {
    if (l.commentButton) paintCommentBadge(painter, *l.commentButton, cardCommentSymbolSize, scheme);
    if (isAsynchronousTrigger(kind)) paintAsyncTriggerTopEdge(painter, l.card, kindTint(kind));
    // A locked canvas starts no connections, so its cards show no handles.
    if (!locked) paintHandles(painter, l.card, kind, scheme);
}

void paintSpinner(QPainter& painter, const QRectF& box, std::optional<double> clock, ColorScheme scheme) {
    // At 0.3 s floor(0.3 * 8) is 2, so the third spoke leads. Without a clock the first spoke
    // leads and the spinner stands still.
    constexpr int spokes = 8;
    // A turn a second, stepping spoke by spoke as the platform's small spinner does.
    const int lead = clock ? int(std::floor(*clock * spokes)) % spokes : 0;
    const QPointF c = box.center();
    const double outer = box.width() / 2, inner = outer * 0.45;
    const QColor base = primaryLabelColor(scheme);
    painter.save();
    for (int i = 0; i < spokes; ++i) {
        // The quarter turn taken off puts the first spoke at the top. With y pointing down,
        // growing angles run clockwise.
        const double angle = 2 * M_PI * i / spokes - M_PI / 2;
        // How many steps a spoke lies behind the leading one. Adding the count first keeps the
        // remainder from going negative: lead 2 and spoke 5 give (2 - 5 + 8) % 8 = 5, an opacity
        // of 0.85 - 0.45 = 0.40. The oldest spoke is left at 0.22.
        const int age = (lead - i + spokes) % spokes;
        QPen pen(withOpacity(base, 0.85 - 0.09 * age), 1.6, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const QPointF dir(std::cos(angle), std::sin(angle));
        painter.drawLine(c + dir * inner, c + dir * outer);
    }
    painter.restore();
}

// Everything a card's picture shows besides the colour scheme, as a look key: the bytes it walks
// into are the card's appearance key. A progress's fraction counts to six digits, as its text would.
struct CardLook {
    WorkflowStepKind kind;
    bool failed, running, selected, locked;
    // Texts as laid out, after cutting, so a change that is cut away does not cost a new picture.
    QString title, summary;
    std::optional<QString> deviceField, characteristicField;
    // These two look the same whenever they show, so their presence is all that counts.
    bool allNotifiableRow, commentButton;
    std::optional<NodeCardResultLine::Look> result;
    QList<QString> resultTexts;
    std::optional<QString> progressAmount, progressRate, progressPercent, progressFraction;
};

} // namespace

WorkflowNodeCardPainter::Border WorkflowNodeCardPainter::borderFor(const CanvasCardState& state) {
    // The first match wins, so a failed card stays red while running or selected. Selection and
    // running still show in its stronger shadow.
    if (state.failed) return {brandDanger(), 2.2};
    if (state.running) return {brandWarning(), 2.2};
    if (state.selected) return {brandCyan(), 1.6};
    return {withOpacity(brandBorder(), 0.4), 0.6};
}

double WorkflowNodeCardPainter::ringOpacity(std::optional<double> clock) {
    constexpr double peak = 0.6, half = 0.7;
    // Without a clock the ring shows steadily at its strongest.
    if (!clock) return peak;
    // Ease in and out over 0.7 s from 0.6 to 0, then back, for as long as the node runs.
    const double t = std::fmod(std::max(0.0, *clock), 2 * half) / half; // 0...2
    // The second half mirrors the first: 0.35 s and 1.05 s both give x = 0.5 and an opacity of
    // 0.3, and at 0.7 s the ring has faded to 0. Times below 0 count as 0.
    const double x = t <= 1 ? t : 2 - t;
    const double eased = x < 0.5 ? 2 * x * x : 1 - std::pow(-2 * x + 2, 2) / 2;
    return peak * (1 - eased);
}

// Whatever paint() reads from the node or its state has to show up in this key, or a kept picture
// goes stale. The scheme is not part of it and has to be told apart by the caller. Nor is the
// clock, since what moves is drawn by paintLive(), so a tick leaves the key unchanged.
QByteArray WorkflowNodeCardPainter::appearanceKey(const WorkflowNode& node, const CanvasCardState& state) const {
    const L l = L::of(node, state.result, state.running);
    // Carries a missing text over as missing, so that a row without text and no row at all give
    // different keys.
    const auto text = [](const auto& t) { return t ? std::optional<QString>(t->text) : std::nullopt; };
    // The empty braces set each flag to false, so no undefined byte can get into the key.
    CardLook look{};
    look.kind = node.config->kind;
    look.failed = state.failed;
    look.running = state.running;
    look.selected = state.selected;
    look.locked = state.locked;
    look.title = l.title.text;
    look.summary = l.summary.text;
    if (l.deviceField) look.deviceField = l.deviceField->text.text;
    if (l.characteristicField) look.characteristicField = l.characteristicField->text.text;
    look.allNotifiableRow = l.allNotifiableRow.has_value();
    look.commentButton = l.commentButton.has_value();
    if (l.result) {
        look.result = l.result->look;
        for (const auto& t : l.resultTexts) look.resultTexts << t.text;
        look.progressAmount = text(l.progressAmount);
        look.progressRate = text(l.progressRate);
        look.progressPercent = text(l.progressPercent);
        // The percentage alone would not do: between two whole percents the bar still grows while
        // the text stays the same.
        if (l.result->progress) look.progressFraction = QString::number(l.result->progress->fraction, 'g', 6);
    }
    QByteArray key;
    appendLookBytes(key, look);
    return key;
}

void WorkflowNodeCardPainter::paint(QPainter& painter, const WorkflowNode& node, const CanvasCardState& state,
                                    ColorScheme scheme) const {
    using Look = NodeCardResultLine::Look;
    const Fonts& f = fonts();
    const K kind = node.config->kind;
    // Laid out from the same inputs as the appearance key, so the key describes just what is drawn
    // here.
    const L l = L::of(node, state.result, state.running);
    const QPainterPath shape = roundedRectPath(l.card, L::cornerRadius);

    const bool strong = state.selected || state.running;
    // The shadow goes first, and the card's fill then covers the part of it inside the outline.
    drawBlurred(painter, strong ? BlurredOutlines::Kind::shadowStrong : BlurredOutlines::Kind::shadowSoft, l.card.height(),
                strong ? 0.15 : 0.06);
    painter.fillPath(shape, textBackgroundColor(scheme));

    painter.save();
    // Intersecting keeps the clip the caller has set, where replacing it would let the card paint
    // outside the area being repainted. It also keeps the contents within the rounded corners.
    painter.setClipPath(shape, Qt::IntersectClip);
    kindIconTile(painter, l.iconTile.topLeft(), kind);
    if (l.triggerBadge) {
        QPainterPath badge;
        badge.addEllipse(*l.triggerBadge);
        painter.fillPath(badge, kindTint(kind));
        // A rim in the card's colour sets the badge apart from the tile it overlaps.
        painter.strokePath(badge, QPen(textBackgroundColor(scheme), 1.2));
        const double side = SymbolImage::sideFor(badgeSymbolSize);
        QRectF symbol(0, 0, side, side);
        symbol.moveCenter(l.triggerBadge->center());
        paintCanvasSymbol(painter, symbol, QStringLiteral("bolt.horizontal.fill"), Qt::white, QFont::Black);
    }
    const QColor primary = primaryLabelColor(scheme);
    drawText(painter, l.title, f.title, primary);
    const CardTextTones& tones = cardTextTones(scheme);
    drawText(painter, l.summary, f.summary, tones.muted);
    // An absent field is skipped, and one that is there is painted dimmed while the canvas is
    // locked.
    for (const auto* field : {&l.deviceField, &l.characteristicField})
        if (*field) paintPickerField(painter, **field, scheme, !state.locked);
    if (l.allNotifiableRow) {
        const QRectF row = *l.allNotifiableRow;
        painter.fillPath(roundedRectPath(row, 4), withOpacity(brandCyan(), 0.1));
        const double side = SymbolImage::sideFor(10);
        // The symbol size of 10 is the one the layout used for the row's height, so the symbol
        // fits between the row's paddings.
        const QRectF symbol(row.left() + allRowPaddingX, row.center().y() - side / 2, side, side);
        paintCanvasSymbol(painter, symbol, QStringLiteral("rectangle.stack.fill"), brandCyan(), QFont::Normal);
        const double h = lineHeight(f.allChars);
        const double left = symbol.right() + 6;
        // This text is fixed, so it is the one text on the card that skips the measuring and
        // cutting done in the layout.
        drawText(painter, {WorkflowNodeCard::allNotifiableText, QRectF(left, row.center().y() - h / 2, row.right() - left, h)},
                 f.allChars, tones.allRow);
    }
    if (l.result) {
        switch (l.result->look) {
        case Look::idle:
            for (const auto& t : l.resultTexts) drawText(painter, t, f.idle, tones.muted);
            break;
        case Look::value:
            for (const auto& t : l.resultTexts) drawText(painter, t, f.value, tones.value);
            break;
        case Look::error:
            for (const auto& t : l.resultTexts) drawText(painter, t, f.error, tones.error);
            break;
        case Look::progress: {
            // Amount, percentage and track are used without a check because the layout fills them
            // in for each progress line. The rate is the one that can be missing.
            drawText(painter, *l.progressAmount, f.amount, tones.value);
            if (l.progressRate) drawText(painter, *l.progressRate, f.rate, tones.muted);
            drawText(painter, *l.progressPercent, f.percent, tones.value);
            const QRectF track = *l.progressTrack;
            painter.fillPath(roundedRectPath(track, 1.5), withOpacity(brandBorder(), 0.4));
            // At least 2 points are filled, so a write that has just begun already shows. The
            // fraction stops at 1, which keeps the bar within the track.
            const double w = std::max(track.width() * l.result->progress->fraction, 2.0);
            painter.fillPath(roundedRectPath(QRectF(track.topLeft(), QSizeF(w, track.height())), 1.5), brandGreen());
            break;
        }
        case Look::empty: break;
        }
    }
    // The clip ends before the border: a stroke of 2.2 lies half outside the outline and would
    // lose 1.1 points, and the handles stick out further still.
    painter.restore();

    const Border border = borderFor(state);
    painter.strokePath(shape, QPen(border.color, border.width));
    paintTopLayer(painter, l, kind, state.locked, scheme);
}

void WorkflowNodeCardPainter::paintLive(QPainter& painter, const WorkflowNode& node, const CanvasCardState& state,
                                        ColorScheme scheme, std::optional<double> clock) const {
    // Cards at rest are complete with their picture, so a clock tick costs nothing for them.
    if (!state.running) return;
    // Running is known to be true here, and the layout has to be the one the picture was painted
    // from, so that the spinner lands in the gap left for it.
    const L l = L::of(node, state.result, true);
    // The ring shows on every running card, failed ones included; what lay over the border is
    // painted again above it.
    drawBlurred(painter, BlurredOutlines::Kind::ring, l.card.height(), ringOpacity(clock));
    paintTopLayer(painter, l, node.config->kind, state.locked, scheme);
    // Drawn last and without a clip, in the space the title and summary gave up.
    if (l.spinner) paintSpinner(painter, *l.spinner, clock, scheme);
}

NodeCardControl WorkflowNodeCardPainter::controlAt(const WorkflowNode& node, const CanvasCardState& state,
                                                   QPointF local) const {
    // The point is in unscaled card coordinates, and the state has to be the one on screen:
    // running can raise the header and a result adds its row, so another state could put the
    // fields elsewhere.
    return L::of(node, state.result, state.running).controlAt(local);
}

} // namespace ostrel
