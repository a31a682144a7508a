/*
 * Builds the rows for one gated node in the constructor, top to bottom: badge and name,
 * destination, sends line. An optional row is created only when the node has content for it;
 * otherwise its pointer stays null, and lines() tests those pointers to report just what is shown.
 * The destination is a text edit that refits its own height whenever its text rewraps, so the
 * column needs no scrolling.
 */
#include "ui/editor/permissions/GatedNodeSummary.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/main/ScreenWidgets.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace ostrel {

// The constructor composites each of these over each text surface to get the backgrounds for the
// sends line's colour, so a change here reaches that colour too.
QList<std::pair<QColor, qreal>> reviewRowWashes() { return {{brandMuted(), 0.08}, {systemRed(), 0.1}}; }

namespace {

// White method text on a rounded plate of the brand cyan, deepened so that the white reads.
class MethodBadge final : public QLabel {
public:
    MethodBadge(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setObjectName(QStringLiteral("summary.badge"));
        setTextFormat(Qt::PlainText);
        setFont(systemFont(10, QFont::Bold, SystemFontDesign::monospaced));
        // The plate fills the whole widget, so these margins are the gap between text and plate
        // edge: 5 at the sides, 1 above and below.
        setContentsMargins(5, 1, 5, 1);
        // White on the plate, in both schemes: the plate is the one deepened for white text.
        QPalette white = palette();
        white.setColor(QPalette::WindowText, Qt::white);
        setPalette(white);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(whiteTextFill());
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        // The base class opens its own painter on this widget, so this one has to end first. The
        // text is then drawn over the plate.
        p.end();
        QLabel::paintEvent(event);
    }
};

// Read-only text the user can select and copy, wrapped at word boundaries where it can and
// anywhere where it must (a URL or path longer than the line), as tall as its lines.
class SelectableWrappedText final : public QTextEdit {
public:
    SelectableWrappedText(const QString& text, const QFont& font, QWidget* parent) : QTextEdit(parent) {
        setObjectName(QStringLiteral("summary.destination"));
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setFocusPolicy(Qt::ClickFocus);
        QPalette pal = palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        setPalette(pal);
        viewport()->setAutoFillBackground(false);
        // Without a margin the text lines up with the name above it, and the document's height is
        // that of its lines alone.
        document()->setDocumentMargin(0);
        setFont(font);
        setPlainText(text);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A new width rewraps the text and changes the document's size, which is what brings the
        // height up to date after layout. The text was set before this connection, hence the
        // direct call below.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitHeight(); });
        fitHeight();
    }

    // Four average characters are enough as a minimum because the text can break anywhere; a long
    // path never forces the column wider.
    QSize minimumSizeHint() const override { return QSize(fontMetrics().averageCharWidth() * 4, height()); }
    QSize sizeHint() const override { return QSize(QTextEdit::sizeHint().width(), height()); }

private:
    void fitHeight() {
        // Rounded up so that the last line is not cut: a document 41.3 high gets 42. Empty text
        // still keeps one line's height.
        const int h = std::max(fontMetrics().height(), int(std::ceil(document()->size().height())));
        // Fixing the height can lay the text out again and re-enter here; the second call finds
        // the same height and stops. The minimum is checked too, since the height may equal h
        // before it was ever fixed.
        if (h != height() || minimumHeight() != h) setFixedHeight(h);
    }
};

} // namespace

GatedNodeSummary::GatedNodeSummary(WorkflowPermissionInfo::GatedNode node, QWidget* parent)
    : QWidget(parent), m_node(std::move(node)) {
    setObjectName(QStringLiteral("gatedNodeSummary"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* head = new QHBoxLayout();
    head->setSpacing(6);
    if (!m_node.method.isEmpty()) {
        m_badge = new MethodBadge(m_node.method, this);
        head->addWidget(m_badge, 0, Qt::AlignVCenter);
    }
    m_name = makeLabel(m_node.name, systemFont(12, QFont::Medium), QColor(), this);
    m_name->setObjectName(QStringLiteral("summary.name"));
    // A name such as <b>x</b> appears as typed instead of being read as rich text.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setWordWrap(true);
    head->addWidget(m_name, 1, Qt::AlignVCenter);
    column->addLayout(head);

    if (!m_node.destination.isEmpty()) {
        m_destination = new SelectableWrappedText(
            m_node.destination, systemFont(11, QFont::Normal, SystemFontDesign::monospaced), this);
        column->addWidget(m_destination);
    }

    // Variables take precedence: a node with both variables and inline content lists only the
    // variables. With neither, the text stays empty and no label is made.
    QString sends;
    QFont sendsFont = systemFont(10);
    QColor sendsColor = brandMuted();
    if (!m_node.variables.isEmpty()) {
        QStringList refs;
        for (const QString& name : m_node.variables) refs.append(QStringLiteral("${") + name + QStringLiteral("}"));
        sends = QStringLiteral("Sends: ") + refs.join(QStringLiteral(", "));
        sendsFont = systemFont(10, QFont::Normal, SystemFontDesign::monospaced);
        sendsColor = systemOrange();
    } else if (m_node.hasInlineContent) {
        sends = QStringLiteral("Sends inline content");
    }
    if (!sends.isEmpty()) {
        // No colour is passed here because the scheme-aware call below sets it.
        m_sends = makeLabel(sends, sendsFont, QColor(), this);
        // Also on the review sheet's washes, which darken (or lighten) the surface under it.
        setSchemeTextColor(m_sends, sendsColor, {QPalette::WindowText, QPalette::Text}, [](const QWidget& w) {
            QList<QColor> washed;
            for (const QColor& surface : textSurfaces(colorSchemeOf(w.palette())))
                for (const auto& [wash, opacity] : reviewRowWashes()) washed << compositedOver(withOpacity(wash, opacity), surface);
            return washed;
        });
        m_sends->setObjectName(QStringLiteral("summary.sends"));
        m_sends->setTextFormat(Qt::PlainText);
        m_sends->setWordWrap(true);
        column->addWidget(m_sends);
    }
}

// Reads the widgets, not the node, so the result is what is on display: a badge "POST" and a name
// "Upload" give "POST Upload" as the first line.
QStringList GatedNodeSummary::lines() const {
    QStringList out;
    out.append(m_badge ? m_badge->text() + QLatin1Char(' ') + m_name->text() : m_name->text());
    if (m_destination) out.append(m_destination->toPlainText());
    if (m_sends) out.append(m_sends->text());
    return out;
}

} // namespace ostrel
