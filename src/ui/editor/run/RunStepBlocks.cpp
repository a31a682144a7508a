/*
 * Builds the boxes of detail for a step: its result, its HTTP exchange, or the services a
 * discovery found. Each `make...` function creates a `RunDetailBox`, fills the column that its
 * constructor installed and returns it, with its contents as child widgets. Long texts go into
 * `FullHeightPlainText`, a read-only editor that asks for the height of all its wrapped lines
 * instead of scrolling. HTTP headers pass through `withMaskedHeaders` before any of them reaches a
 * widget.
 */
#include "ui/editor/run/RunStepBlocks.h"

#include "ui/editor/run/RunMonitorTexts.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/MiddleElidedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace ostrel {

namespace {

QFont monoFont(qreal size, QFont::Weight weight = QFont::Normal) {
    return systemFont(size, weight, SystemFontDesign::monospaced);
}

// The colour is written into the label's own palette, so it is fixed when the label is built; the
// caller picks it from the palette or the brand colours at that moment.
QLabel* blockLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
    return label;
}

QColor primaryText(const QWidget* w) { return w->palette().color(QPalette::WindowText); }

// A body as stored, in its own box on the text background.
class RunBodyBox : public QWidget {
public:
    // The text colour is read from `parent`, the widget the box is placed in.
    RunBodyBox(const QString& text, QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->addWidget(new FullHeightPlainText(text, monoFont(10), primaryText(parent), this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 0.5 wide and straddles the path, so an inset of 0.25 puts its outer edge
        // exactly on the widget's edge, where a path along the edge would lose half of the line to
        // clipping.
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        const QPainterPath shape = roundedRectPath(r, 4);
        p.fillPath(shape, textBackgroundColor(*this));
        p.setPen(QPen(withOpacity(brandBorder(), 0.4), 0.5));
        p.drawPath(shape);
    }
};

// Hands back two things: the widget to place in a column, and through `body` its layout, to which
// the caller adds the content below the caption. `body` must not be null.
QWidget* section(const QString& caption, QWidget* parent, QVBoxLayout** body) {
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(blockLabel(caption, systemFont(9, QFont::Bold), brandMuted(), widget));
    *body = layout;
    return widget;
}

// Writes the values as they come, so the caller passes headers that are masked already. All of
// them share one editor, which lets a selection run across several lines; an empty list adds
// nothing, not even a gap.
void addHeaders(QVBoxLayout* layout, const QList<WorkflowHttpDetails::Header>& headers, QWidget* parent) {
    if (headers.isEmpty()) return;
    QStringList lines;
    for (const auto& [name, value] : headers) lines << name + QStringLiteral(": ") + value;
    layout->addWidget(
        new FullHeightPlainText(lines.join(QLatin1Char('\n')), monoFont(10), withOpacity(primaryText(parent), 0.85), parent));
}

} // namespace

FullHeightPlainText::FullHeightPlainText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // Both scroll bars can be off because the height covers the whole text and the wrap mode
    // breaks even a word longer than the line.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(font);
    document()->setDocumentMargin(0);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, color);
    setPalette(p);
    viewport()->setAutoFillBackground(false);
    setPlainText(text);
    // Fixed vertically with height for width: a layout asks `heightForWidth` and gives the editor
    // just that height, so a narrower pane makes it taller.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int FullHeightPlainText::heightForWidth(int width) const {
    // The cache is keyed by the width alone. It holds as long as text and font stay as the
    // constructor set them; code that changes either must also reset it.
    if (width == m_cachedWidth) return m_cachedHeight;
    // The editor's own layout wraps only the blocks it shows; the whole text is counted here.
    const qreal lineWidth = std::max(1, width - 2 * frameWidth() - 1);
    QTextOption option;
    // Must match the wrap mode set in the constructor, or the lines counted here would differ from
    // the lines drawn.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), font());
        layout.setTextOption(option);
        layout.beginLayout();
        int blockLines = 0;
        // `setLineWidth` decides how much text the line takes, so it has to come before the next
        // `createLine`, which goes on from there and returns an invalid line once the text is used
        // up.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(lineWidth);
            ++blockLines;
        }
        layout.endLayout();
        // A block counts for at least one line, so blank lines keep their height: "a", an empty
        // line and "b" make 3.
        lines += std::max(1, blockLines);
    }
    m_cachedWidth = width;
    // Rounded up once for the sum, not for each line: 3 lines at a spacing of 12.4 are 37.2, so
    // 38, and with no frame the height is 40.
    m_cachedHeight = int(std::ceil(lines * QFontMetricsF(font()).lineSpacing())) + 2 * frameWidth() + 2;
    return m_cachedHeight;
}

QSize FullHeightPlainText::sizeHint() const {
    // The hint follows the current width, as the height depends on it; 240 steps in while the
    // width is still zero, which would otherwise wrap the text into a column one unit wide.
    const int w = width() > 0 ? width() : 240;
    return {w, heightForWidth(w)};
}

QSize FullHeightPlainText::minimumSizeHint() const { return {40, heightForWidth(width() > 0 ? width() : 240)}; }

void FullHeightPlainText::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // The bar is hidden but still has a position. After a resize it is put back to the top, so
    // that the first lines are not left scrolled out of view.
    verticalScrollBar()->setValue(0);
}

// The layout has to stay a `QVBoxLayout`: the functions below cast `layout()` to that type without
// a check.
RunDetailBox::RunDetailBox(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
}

void RunDetailBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const QPainterPath shape = roundedRectPath(r, 6);
    p.fillPath(shape, withOpacity(palette().color(QPalette::Button), 0.6));
    p.setPen(QPen(withOpacity(brandBorder(), 0.3), 0.5));
    p.drawPath(shape);
}

RunDetailBox* makeRunResultBlock(const QString& text, QWidget* parent) {
    auto* box = new RunDetailBox(parent);
    box->layout()->addWidget(new FullHeightPlainText(text, monoFont(10), brandGreen(), box));
    return box;
}

RunDetailBox* makeRunHttpBlock(const WorkflowHttpDetails& stored, QWidget* parent) {
    // Everything below reads `http`, the masked copy; taking a header from `stored` would show its
    // value unmasked.
    const WorkflowHttpDetails http = withMaskedHeaders(stored);
    auto* box = new RunDetailBox(parent);
    auto* column = static_cast<QVBoxLayout*>(box->layout());

    QVBoxLayout* request = nullptr;
    column->addWidget(section(QStringLiteral("REQUEST"), box, &request));
    request->addWidget(new FullHeightPlainText(http.method + QLatin1Char(' ') + http.url, monoFont(10), primaryText(box), box));
    addHeaders(request, http.requestHeaders, box);
    // An empty body gets no box at all, so the section ends with its request line or headers.
    if (!http.requestBody.isEmpty()) request->addWidget(new RunBodyBox(http.requestBody, box));

    QVBoxLayout* response = nullptr;
    column->addWidget(section(QStringLiteral("RESPONSE"), box, &response));
    // A status below 1 reads "(no response)" in grey, and the section is shown all the same.
    response->addWidget(blockLabel(httpStatusLine(http.status), monoFont(10), httpStatusColor(http.status), box));
    addHeaders(response, http.responseHeaders, box);
    if (!http.responseBody.isEmpty()) response->addWidget(new RunBodyBox(http.responseBody, box));
    return box;
}

RunDetailBox* makeRunDiscoveryBlock(const WorkflowDiscoveryDetails& details, QWidget* parent) {
    auto* box = new RunDetailBox(parent);
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    // An empty discovery still gets a box with a sentence in it, so the step does not look as if
    // its details were lost.
    if (details.services.isEmpty()) {
        column->addWidget(blockLabel(QStringLiteral("No services found."), systemFont(10), brandMuted(), box));
        return box;
    }
    // An id on one line, its middle cut when the pane is narrow; selectable.
    const auto uuidLabel = [](const QString& uuid, QWidget* parent) {
        auto* label = new MiddleElidedLabel(1, parent);
        label->setFont(monoFont(9));
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, brandMuted());
        p.setColor(QPalette::Text, brandMuted());
        label->setPalette(p);
        label->setFullText(uuid);
        // Ignoring the width hint keeps a long id from widening the pane. The label takes what the
        // row has left, through its stretch of 1, and cuts the middle of the id to fit.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return label;
    };
    for (const WorkflowDiscoveryDetails::Snapshot& service : details.services) {
        auto* entry = new QWidget(box);
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(3);
        auto* head = new QHBoxLayout();
        head->setSpacing(6);
        head->addWidget(blockLabel(service.name, systemFont(11, QFont::DemiBold), primaryText(box), entry), 0,
                        Qt::AlignBaseline);
        head->addWidget(uuidLabel(service.uuid, entry), 1, Qt::AlignBaseline);
        lines->addLayout(head);
        // Both conditions are needed: the flag says whether characteristics belong to this result,
        // and the second test avoids an empty indented column under a service that has none.
        if (details.includesCharacteristics && !service.characteristics.isEmpty()) {
            auto* chars = new QVBoxLayout();
            chars->setContentsMargins(12, 0, 0, 0);
            chars->setSpacing(2);
            for (const WorkflowDiscoveryDetails::CharSnapshot& c : service.characteristics) {
                auto* line = new QHBoxLayout();
                line->setSpacing(6);
                // The widgets are given `entry` as parent directly, because this row joins the
                // entry's layout only at the end of the loop.
                line->addWidget(blockLabel(QStringLiteral("•"), systemFont(10), brandMuted(), entry), 0, Qt::AlignBaseline);
                line->addWidget(blockLabel(c.name, systemFont(10), primaryText(box), entry), 0, Qt::AlignBaseline);
                line->addWidget(uuidLabel(c.uuid, entry), 1, Qt::AlignBaseline);
                if (!c.properties.isEmpty()) {
                    line->addSpacing(4);
                    line->addWidget(blockLabel(c.properties, monoFont(9, QFont::DemiBold), brandGreen(), entry), 0,
                                    Qt::AlignBaseline);
                }
                chars->addLayout(line);
            }
            lines->addLayout(chars);
        }
        column->addWidget(entry);
    }
    return box;
}

} // namespace ostrel
