/*
 * Paints and drives the three kinds of card in the workspace grid: a saved workflow, a template
 * and the blank-canvas card. On a saved workflow's card, clicks, activation keys and menu commands
 * go through tapped() or run(), which call the callbacks the card was given. Changes of hover,
 * favourite, selection or rename go into its WorkflowCardModel first and then through refresh(),
 * which brings the child widgets into line. The template card follows a TemplateTipModel to show
 * its tip. Costly painting comes from a shared picture cache, so whatever such a painting reads
 * must also be part of its key.
 */
#include "ui/workspace/WorkflowCards.h"

#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/KeyActivation.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/render/LookKey.h"
#include "ui/render/RenderCache.h"
#include "ui/workspace/WorkflowThumbnail.h"
#include "ui/workspace/WorkspaceTexts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>
#include <functional>

namespace ostrel {

namespace {

constexpr qreal cardRadius = 12;
constexpr int thumbnailHeight = workspaceThumbnailHeight;

QColor primaryText(const QWidget& widget) { return widget.palette().color(QPalette::WindowText); }
// Secondary text on a card, and on a chip's wash over it, in the tone that reads in the scheme
// in force (the muted grey alone reads on neither surface in dark).
QColor secondaryText(const QWidget& widget) { return textTone(brandMuted(), colorSchemeOf(widget.palette())); }
QColor textOnWash(const QWidget& widget, const QColor& color, const QColor& wash, qreal opacity) {
    return textToneOnTint(color, wash, opacity, colorSchemeOf(widget.palette()));
}

// The line fills the half point above `y`, so it ends exactly where the area above it ends: for y
// = 64 it covers 63.5 to 64.
void drawHairline(QPainter& painter, qreal y, qreal width) {
    painter.fillRect(QRectF(0, y - 0.5, width, 0.5), withOpacity(brandBorder(), 0.4));
}

// `text` wrapped within `width`, at most `maxLines` lines, the last one cut with an ellipsis.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With maxLines 3, two finished lines mean that this is the last one allowed. It takes all
        // the remaining text, which elidedText() returns whole if it fits and cuts with an
        // ellipsis if not. `maxLines` must be at least 1, since with 0 this test would not hold
        // for any line.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            lines << QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// A card's rounded outline, filled and stroked down its whole height, costs more to paint than
// everything else on it, and it looks the same on every card of a column width and state. Such
// parts are painted once into a picture, kept by the process's render cache under its budget
// with `look` (a look key of the card's kind, which names everything the painting depends on
// besides the widget's size and pixel ratio), and copied after.
struct WorkspaceCardPicture {
    QSize size; // points
    qreal dpr;
    QByteArray look; // RenderLook's bytes
};

// `paint` runs only when the cache has no picture for this key, so it cannot be relied on for side
// effects. It draws in the widget's own points, with antialiasing already switched on.
template <LookKey Look>
void paintKeptPicture(QPainter& painter, const QWidget& widget, const Look& look,
                      const std::function<void(QPainter&)>& paint) {
    const qreal dpr = widget.devicePixelRatioF();
    const QSize size = widget.size();
    const WorkspaceCardPicture key{size, dpr, RenderLook::of(look).bytes()};
    const QImage picture = RenderCache::shared().picture(key, [&] {
        // A card of 200 by 150 points at a pixel ratio of 2 gets an image of 400 by 300 pixels.
        // Setting the ratio on the image lets `paint` work in points and lets drawImage() put it
        // back at 200 by 150.
        QImage made(size * dpr, QImage::Format_ARGB32_Premultiplied);
        made.setDevicePixelRatio(dpr);
        made.fill(Qt::transparent);
        QPainter onPicture(&made);
        onPicture.setRenderHint(QPainter::Antialiasing);
        paint(onPicture);
        // Ended by hand because the image must not be handed on while a painter is still active on
        // it.
        onPicture.end();
        return made;
    });
    painter.drawImage(QPointF(0, 0), picture);
}

// The look keys of the cards' kept pictures, one per kind of card: the colours each is painted
// with, and what else tells its pictures apart.
struct FileCardFrameLook {
    // The name, time and node count are absent because paintEvent() draws them over the picture.
    // Cards that differ only in their texts therefore share one frame.
    qreal line; // the border's width
    QColor surface, hairline, border;
};
struct TemplateCardLook {
    QString templateId; // everything else on the card is fixed by its template
    bool hovered;
    QColor surface, cyan, green, border, muted, text;
};
struct NewCardLook {
    bool lit; // hovered or focused
    QColor cyan, muted, text;
};

// The selection mark in the corner of a card in selection mode.
class CardSelectionMark final : public QWidget {
public:
    explicit CardSelectionMark(QWidget* parent) : QWidget(parent) {
        // Clicks pass through the mark to the card beneath, whose tapped() toggles the selection.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(QSize(22, 22));
    }
    void setSelected(bool selected) {
        m_selected = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF symbol = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(textBackgroundColor(*this));
        // The backing disc keeps the thumbnail from showing through the symbol. It is smaller than
        // the symbol so that it does not stick out around it: the symbol's box is 21 points wide,
        // this disc 17 and the white one below 15.
        painter.drawEllipse(symbol.adjusted(2, 2, -2, -2));
        if (m_selected) {
            // The check is cut out of the filled circle: white shows through it.
            painter.setBrush(Qt::white);
            painter.drawEllipse(symbol.adjusted(3, 3, -3, -3));
            SymbolImage::paint(painter, symbol, QStringLiteral("checkmark.circle.fill"), brandGreen());
        } else {
            SymbolImage::paint(painter, symbol, QStringLiteral("circle"), brandMuted());
        }
    }

private:
    bool m_selected = false;
};

} // namespace

// The one outline shared by painting, focus rings and hit tests, so a click counts just where the
// card is seen.
QPainterPath workspaceCardShape(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, cardRadius, cardRadius);
    return path;
}

// MARK: what assistive technology reads of the cards

namespace {
// Each card reads as a button named by what it shows, described by its smaller text; its actions
// are what a click does and, for a saved workflow, the commands of its menu.
class CardAccessible : public QAccessibleWidget {
public:
    explicit CardAccessible(QWidget* card) : QAccessibleWidget(card, QAccessible::Button) {}

    // Each cast picks out one kind of card; a request other than for the name or description falls
    // through to Qt's own answer.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            if (auto* file = qobject_cast<WorkflowFileCard*>(widget())) return file->file().name;
            if (auto* known = qobject_cast<WorkflowTemplateCard*>(widget())) return known->workflowTemplate().name;
            if (qobject_cast<NewWorkflowCard*>(widget())) return QStringLiteral("New Workflow");
        }
        if (t == QAccessible::Description) {
            if (auto* file = qobject_cast<WorkflowFileCard*>(widget()))
                return file->relativeTimeText() + QStringLiteral(", ") +
                       workspaceTexts::nodeCountText(file->file().document.nodes.size());
            if (auto* known = qobject_cast<WorkflowTemplateCard*>(widget())) return known->workflowTemplate().summary;
            if (qobject_cast<NewWorkflowCard*>(widget())) return QStringLiteral("Start with a blank canvas");
        }
        return QAccessibleWidget::text(t);
    }
    // In selection mode a click toggles the card instead of opening it, so the card is then
    // reported as something that can be checked.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (auto* file = qobject_cast<WorkflowFileCard*>(widget()); file && file->model().selectionMode) {
            state.checkable = true;
            state.checked = file->model().isSelected;
        }
        return state;
    }
    // The press action already stands for a click, which opens the file, so "Open in tab" is left
    // out. The menu titles serve as action names, and doAction() hands them back to
    // runMenuCommand() to be matched, so both sides have to take them from menuEntries(). In
    // selection mode the press is the only action offered.
    QStringList actionNames() const override {
        QStringList names{pressAction()};
        if (auto* file = qobject_cast<WorkflowFileCard*>(widget()); file && !file->model().selectionMode)
            for (const auto& entry : WorkflowCardModel::menuEntries(file->model().isFavorite, false))
                if (entry.action != WorkflowCardModel::MenuAction::open) names << entry.title;
        return names;
    }
    void doAction(const QString& name) override {
        QWidget* card = widget();
        if (name == pressAction()) {
            // As the keys work the card: Space is what a click does.
            QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(card, &space);
            return;
        }
        if (auto* file = qobject_cast<WorkflowFileCard*>(card)) file->runMenuCommand(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return name == pressAction() ? QStringList{QStringLiteral("Space"), QStringLiteral("Return")} : QStringList();
    }
};

// Returning null for other objects leaves them to Qt's remaining factories. The cast holds because
// the test above it has already found the object to be one of the cards, which are widgets.
QAccessibleInterface* cardAccessible(const QString&, QObject* object) {
    if (qobject_cast<WorkflowFileCard*>(object) || qobject_cast<WorkflowTemplateCard*>(object) ||
        qobject_cast<NewWorkflowCard*>(object))
        return new CardAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

void exposeCards() {
    // A local static is initialised once, so the factory is installed with the first card built
    // and later cards pass straight over this line.
    static const bool installed = (QAccessible::installFactory(cardAccessible), true);
    Q_UNUSED(installed);
}
} // namespace

// MARK: workflow card

WorkflowFileCard::WorkflowFileCard(WorkflowFile file, Actions actions, std::shared_ptr<WorkflowThumbnailCache> cache,
                                   QWidget* parent)
    : QWidget(parent), m_file(std::move(file)), m_actions(std::move(actions)) {
    exposeCards();
    setFixedHeight(workspaceCardHeight);
    setAttribute(Qt::WA_Hover);
    // Reached with Tab; Space or Return does what a click does.
    KeyActivation::attach(this, [this] { tapped(); });
    m_model.fileName = m_file.name;
    m_thumbnail = new WorkflowThumbnail(m_file, std::move(cache), this);
    m_corner = new FavoriteCornerBanner(false, this);
    connect(m_corner, &QAbstractButton::clicked, this, [this] {
        if (auto toggle = m_actions.toggleFavorite) toggle();
    });
    m_more = new SymbolButton(QStringLiteral("ellipsis.circle.fill"), 18, QFont::Normal, this);
    m_more->setColor(brandMuted());
    m_more->setFixedSize(QSize(22, 22));
    m_more->setCursor(Qt::PointingHandCursor);
    connect(m_more, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = makeMenu(true, this);
        // popup() returns at once, so the menu has to outlive this handler. It deletes itself on
        // closing, or goes with the card, its parent, if that is deleted first.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height())));
    });
    m_mark = new CardSelectionMark(this);
    m_field = new QLineEdit(this);
    m_field->setFont(systemFont(12, QFont::DemiBold));
    m_fieldStyle = new BrandFieldStyle(m_field, adaptiveTextBackground(), false, this);
    // Lets the card see the field's Return, Escape and loss of focus before the field handles
    // them; see eventFilter().
    m_field->installEventFilter(this);
    // textEdited reports the user's typing but not setText(), so filling the field in
    // beginRename() does not echo back into the draft.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.draftName = text; });
    // Has to come last, because refresh() touches the child widgets created above.
    refresh();
}

// A file arriving during a rename leaves the typed draft alone, but the commit will then compare
// the draft with the new file name.
void WorkflowFileCard::setFile(const WorkflowFile& file) {
    if (file == m_file && file.name == m_file.name) return;
    m_file = file;
    m_model.fileName = m_file.name;
    m_thumbnail->setFile(m_file);
    update();
}

void WorkflowFileCard::setFavorite(bool isFavorite) {
    if (m_model.isFavorite == isFavorite) return;
    m_model.isFavorite = isFavorite;
    refresh();
}

void WorkflowFileCard::setSelection(bool selectionMode, bool isSelected) {
    if (m_model.selectionMode == selectionMode && m_model.isSelected == isSelected) return;
    // Both flags are stored before the single refresh(), so the card is not laid out with the new
    // mode and the old selection.
    m_model.selectionMode = selectionMode;
    m_model.isSelected = isSelected;
    refresh();
}

void WorkflowFileCard::setHovered(bool hovered) {
    // Most of the work of a hover change lies in refresh(), so repeated calls with the same value
    // stop here.
    if (m_model.isHovered == hovered) return;
    m_model.isHovered = hovered;
    refresh();
}

// The order matters: refresh() makes the field visible, and only a visible field can take the
// focus at once. The text is set before that and selected last, so that typing replaces the old
// name.
void WorkflowFileCard::beginRename() {
    m_model.beginRename();
    m_field->setText(m_model.draftName);
    refresh();
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->selectAll();
}

void WorkflowFileCard::commitRename() {
    // A commit can be asked for twice, by Return and by a queued loss of focus. The first one ends
    // rename mode and the second stops here.
    if (!m_model.isRenaming) return;
    m_model.draftName = m_field->text();
    // Rename mode ends before the focus moves. The field's FocusOut, sent by setFocus() below,
    // then finds isRenaming false and queues no further commit.
    const auto name = m_model.commitRename();
    // The keys go on from the card the field stood on.
    if (m_field->hasFocus()) setFocus(Qt::OtherFocusReason);
    refresh();
    if (!name) return;
    // Comes last, and from a copy of the callback, because the owner may replace or drop the card
    // in response. A blank or unchanged name has already returned above.
    if (auto rename = m_actions.rename) rename(*name);
}

void WorkflowFileCard::cancelRename() {
    // As in commitRename(), the model is changed before the focus moves, or the FocusOut would
    // queue a commit of the text being abandoned. The focus is handed over before refresh() hides
    // the field, while hasFocus() can still tell that it was there.
    m_model.cancelRename();
    if (m_field->hasFocus()) setFocus(Qt::OtherFocusReason);
    refresh();
}

// Builds a new menu on each call, so the favourites entry is worded for the present state. The
// caller shows the menu and arranges for its deletion.
QMenu* WorkflowFileCard::makeMenu(bool withSymbols, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const auto& entry : WorkflowCardModel::menuEntries(m_model.isFavorite, withSymbols)) {
        if (entry.separatorBefore) menu->addSeparator();
        QAction* action = menu->addAction(entry.title);
        if (!entry.symbol.isEmpty())
            action->setIcon(QIcon(SymbolImage::pixmap(entry.symbol, 16, brandMuted(), QFont::Normal, devicePixelRatioF())));
        if (entry.destructive) action->setProperty("destructive", true);
        const auto which = entry.action;
        QPointer<WorkflowFileCard> self(this);
        connect(action, &QAction::triggered, this, [self, which] {
            if (self) self->run(which);
        });
    }
    return menu;
}

QString WorkflowFileCard::relativeTimeText() const {
    return workspaceTexts::shortRelativeTime(m_file.modifiedAt, QDateTime::currentDateTime());
}

// Matches against the titles as they stand now. On a card that is already a favourite, "Add to
// Favorites" matches nothing and the call has no effect.
void WorkflowFileCard::runMenuCommand(const QString& title) {
    for (const auto& entry : WorkflowCardModel::menuEntries(m_model.isFavorite, false))
        if (entry.title == title) return run(entry.action);
}

// Renaming happens on the card itself; the other commands go to the owner's callbacks, and one
// that is not set does nothing.
void WorkflowFileCard::run(WorkflowCardModel::MenuAction action) {
    using A = WorkflowCardModel::MenuAction;
    // A copy: the action may end in this card being dropped.
    auto call = [](std::function<void()> f) {
        if (f) f();
    };
    switch (action) {
    case A::open: call(m_actions.open); break;
    case A::toggleFavorite: call(m_actions.toggleFavorite); break;
    case A::rename: beginRename(); break;
    case A::duplicate: call(m_actions.duplicate); break;
    case A::share: call(m_actions.share); break;
    case A::reveal: call(m_actions.reveal); break;
    case A::remove: call(m_actions.remove); break;
    }
}

// The one place where the model's answers become visible widgets. Whoever changes a model flag
// that affects the look has to call it afterwards; it also asks for a repaint, since the border
// and the title are painted rather than being widgets.
void WorkflowFileCard::refresh() {
    using Corner = WorkflowCardModel::FavoriteCorner;
    const Corner corner = m_model.favoriteCorner();
    m_corner->setFavorite(corner == Corner::favorite);
    m_corner->setVisible(corner != Corner::none);
    m_corner->setToolTip(corner == Corner::favorite ? QStringLiteral("Remove from favorites")
                                                    : QStringLiteral("Add to favorites"));
    // The button shows no text of its own, so its tooltip doubles as the name read out by
    // assistive technology.
    m_corner->setAccessibleName(m_corner->toolTip());
    using Control = WorkflowCardModel::CornerControl;
    m_mark->setVisible(m_model.cornerControl() == Control::selectionMark);
    // The cast holds because the constructor stores a CardSelectionMark in m_mark.
    static_cast<CardSelectionMark*>(m_mark)->setSelected(m_model.isSelected);
    m_more->setVisible(m_model.cornerControl() == Control::moreMenu);
    m_fieldStyle->setVisible(m_model.isRenaming);
    placeChildren();
    update();
}

// The thumbnail is placed first and the others are raised over it. The selection mark and the menu
// button share one square because cornerControl() asks for one of them at most. On a card 200 wide
// the square starts at 200 - 8 - 22 = 170 and so ends 8 points from the right edge.
void WorkflowFileCard::placeChildren() {
    m_thumbnail->setGeometry(0, 0, width(), thumbnailHeight);
    m_corner->setGeometry(0, 0, 36, 36);
    m_corner->raise();
    const QSize corner(22, 22);
    m_mark->setGeometry(QRect(QPoint(width() - 8 - corner.width(), 8), corner));
    m_mark->raise();
    m_more->setGeometry(QRect(QPoint(width() - 8 - corner.width(), 8), corner));
    m_more->raise();
    const int fieldHeight = m_fieldStyle->sizeHint().height();
    // The field starts 4 below the thumbnail, over the painted title, which starts at 10.
    m_fieldStyle->setGeometry(8, thumbnailHeight + 4, width() - 16, fieldHeight);
    m_fieldStyle->raise();
}

void WorkflowFileCard::resizeEvent(QResizeEvent*) { placeChildren(); }

void WorkflowFileCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // The frame: the card's surface, the hairline under the thumbnail and the border.
    const QColor surface = textBackgroundColor(*this), hairline = withOpacity(brandBorder(), 0.4);
    const QColor border = m_model.borderColor();
    const qreal line = m_model.borderWidth();
    paintKeptPicture(painter, *this, FileCardFrameLook{line, surface, hairline, border}, [&](QPainter& frame) {
        const QPainterPath shape = workspaceCardShape(bounds);
        frame.fillPath(shape, surface);
        frame.save();
        frame.setClipPath(shape);
        drawHairline(frame, thumbnailHeight, width());
        frame.restore();
        frame.setPen(QPen(border, line));
        frame.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the path is drawn in by half the line: a 1.2 border
        // is inset by 0.6 and its outer edge meets the widget's edge.
        frame.drawPath(workspaceCardShape(bounds.adjusted(line / 2, line / 2, -line / 2, -line / 2)));
    });

    // The info area: padded 12 across and 10 down; the title row, then 4 below it the meta row.
    // Its texts keep inside the rounded outline, so they need no clip.
    const qreal left = 12, right = width() - 12;
    const QFont titleFont = systemFont(13, QFont::DemiBold);
    const QFont metaFont = systemFont(10);
    const QFontMetricsF titleMetrics(titleFont), metaMetrics(metaFont);
    const qreal titleTop = thumbnailHeight + 10;
    // While renaming, the title is left out because the field stands in its place. The meta row is
    // still measured from the title's height, so it does not move.
    if (!m_model.isRenaming) {
        painter.setFont(titleFont);
        painter.setPen(primaryText(*this));
        painter.drawText(QRectF(left, titleTop, right - left, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(m_file.name, Qt::ElideMiddle, right - left));
    }
    const qreal metaTop = titleTop + titleMetrics.height() + 4;
    painter.setPen(secondaryText(*this));
    painter.setFont(metaFont);
    const QString count = workspaceTexts::nodeCountText(m_file.document.nodes.size());
    QFont countFont = systemFont(10, QFont::Normal, SystemFontDesign::monospaced);
    // The count is measured first because it is shown whole, and the time gets what is left. On a
    // card 200 wide the row has 176 points; a count 40 wide, with the gap of 6, leaves 130 for the
    // time, which is shortened if it is longer.
    const qreal countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
    painter.drawText(QRectF(left, metaTop, right - left - countWidth - 6, metaMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     metaMetrics.elidedText(relativeTimeText(), Qt::ElideRight, right - left - countWidth - 6));
    painter.setFont(countFont);
    painter.drawText(QRectF(right - countWidth, metaTop, countWidth, metaMetrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, count);
    // The keyboard's focus: a ring on the card's edge, which reads over every border (a selected
    // card's green one too).
    if (FocusRing::shows(*this)) FocusRing::paint(painter, workspaceCardShape(bounds.adjusted(1, 1, -1, -1)), *this);
}

void WorkflowFileCard::enterEvent(QEnterEvent*) { setHovered(true); }

void WorkflowFileCard::leaveEvent(QEvent*) { setHovered(false); }

void WorkflowFileCard::mouseReleaseEvent(QMouseEvent* event) {
    // The widget that took the press also gets the release, even when the pointer has since left
    // it, so the position is checked. The corners are excluded too: the point (1, 1) lies about
    // 15.6 from the corner's centre at (12, 12), beyond the radius of 12.
    if (event->button() != Qt::LeftButton || !workspaceCardShape(rect()).contains(event->position())) return;
    tapped();
}

void WorkflowFileCard::tapped() {
    // The model decides, so the mouse, the keys and assistive technology agree: nothing during a
    // rename, a toggle in selection mode and opening otherwise. The callbacks are copied before
    // the call for the same reason as in run().
    switch (m_model.tap()) {
    case WorkflowCardModel::Tap::nothing: break;
    case WorkflowCardModel::Tap::toggleSelection:
        if (auto toggle = m_actions.toggleSelect) toggle();
        break;
    case WorkflowCardModel::Tap::open:
        if (auto open = m_actions.open) open();
        break;
    }
}

void WorkflowFileCard::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeMenu(false, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool WorkflowFileCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        // Returning true keeps Escape from travelling on to the card or its window, where it could
        // close something else.
        case Qt::Key_Escape: cancelRename(); return true;
        // Return commits and nothing else: the field would pass it on to the card, whose Return
        // opens the file, under the name it had a moment before.
        case Qt::Key_Return:
        case Qt::Key_Enter: commitRename(); return true;
        default: break;
        }
    }
    // Leaving the field (a click elsewhere, Tab) commits, as a rename in the file manager does.
    if (watched == m_field && event->type() == QEvent::FocusOut && m_model.isRenaming) {
        // The commit is queued because the focus is still on its way when this event arrives, and
        // commitRename() may move the focus itself. The event is not swallowed, so the field still
        // does its own work on losing the focus.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A menu or another window taking the focus for a moment leaves the rename open.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            QMetaObject::invokeMethod(this, &WorkflowFileCard::commitRename, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// MARK: template card

TemplateTip::TemplateTip(const QString& summary, QWidget* parent) : QWidget(parent), m_text(summary) {
    // The tip can lie over the cards below its own. Letting the mouse through keeps those cards
    // able to notice hovers and clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_opacity, &AnimatedReal::changed, this, [this] {
        // Both values are tested because a fade-in also starts from 0. Its target is 1, so the tip
        // stays visible, while a finished fade-out has both at 0 and hides the widget.
        if (m_opacity.value() <= 0 && m_opacity.target() <= 0) hide();
        update();
    });
    hide();
}

void TemplateTip::setShown(bool shown) {
    if (shown) {
        show();
        raise();
    }
    m_opacity.animateTo(shown ? 1.0 : 0.0, 120, QEasingCurve::OutQuad);
    // If the tip was already fully faded there is nothing to animate, and the handler that
    // normally hides it may not run, so it is hidden here.
    if (!shown && !m_opacity.isRunning()) hide();
}

// The text wraps at 260 points. Text measuring 200 by 28 gives 236 by 64: 20 for the padding of 10
// on each side of the text, and 16 for the room around the box.
QSize TemplateTip::sizeHint() const {
    const QFontMetricsF metrics(systemFont(11));
    const QRectF text = metrics.boundingRect(QRectF(0, 0, 260, 10000), Qt::TextWordWrap, m_text);
    // 8 more on each side and below for the shadow.
    return QSize(int(std::ceil(std::min<qreal>(260, text.width()) + 20)) + 16, int(std::ceil(text.height() + 20)) + 16);
}

void TemplateTip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity.value());
    // Splits the room left by sizeHint() into 8 on each side, 4 above and 12 below, because the
    // shadow falls downwards. A widget of 236 by 64 holds a box of 220 by 48, which leaves 200 by
    // 28 for the text inside its padding.
    const QRectF box = QRectF(rect()).adjusted(8, 4, -8, -12);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    // A soft shadow: black at 0.22, 3 down, spread over 8.
    for (int i = 8; i >= 1; --i) {
        QPainterPath ring;
        ring.addRoundedRect(box.translated(0, 3).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), 8 + i / 2.0, 8 + i / 2.0);
        // The filled layers overlap, so the darkness builds up towards the box. The outermost, i =
        // 8, gets an alpha of 1 and the innermost, i = 1, gets 12; all eight add up to 52, a
        // little under 0.22 of 255 because each is rounded down.
        painter.fillPath(ring, QColor(0, 0, 0, int(0.22 * 255 / 8.0 * (9 - i) / 4.5)));
    }
    painter.fillPath(shape, palette().color(QPalette::Window));
    painter.strokePath(shape, QPen(withOpacity(brandBorder(), 0.4), 0.5));
    painter.setFont(systemFont(11));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(box.adjusted(10, 10, -10, -10), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_text);
}

WorkflowTemplateCard::WorkflowTemplateCard(WorkflowTemplate workflowTemplate, std::function<void()> open,
                                           rx::SchedulerPtr scheduler, QWidget* parent)
    : QWidget(parent),
      m_template(std::move(workflowTemplate)),
      m_open(std::move(open)),
      m_tip(std::move(scheduler), [this] { followTip(); }) {
    exposeCards();
    setFixedHeight(workspaceCardHeight);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString());
    // Reached with Tab; Space or Return opens the template; drawn as hovered while it has the focus.
    KeyActivation::attach(this, [this] {
        if (m_open) m_open();
    });
}

// The tip is a child of the card's parent, not of the card, so it would otherwise stay on screen
// after the card has gone.
WorkflowTemplateCard::~WorkflowTemplateCard() { delete m_tipView.data(); }

// Repeats are dropped so that they do not restart the tip's wait. The repaint is asked for here
// because the tip model reports changes of the tip, not of the hover.
void WorkflowTemplateCard::setHovered(bool hovered) {
    if (hovered == m_tip.isHovered()) return;
    m_tip.setHovered(hovered);
    update();
}

// Runs when the tip model changes. The tip widget is created the first time it is needed, as a
// sibling of the card, so that it can reach beyond the card's edges; without a parent widget there
// is no tip. The card is raised above its siblings first, and setShown() then raises the tip above
// the card.
void WorkflowTemplateCard::followTip() {
    if (m_tip.showTip() && !m_tipView && parentWidget()) m_tipView = new TemplateTip(m_template.summary, parentWidget());
    if (!m_tipView) return;
    if (m_tip.showTip()) {
        placeTip();
        raise();
    }
    m_tipView->setShown(m_tip.showTip());
}

// Works in the parent's coordinates, as the tip is the card's sibling. For a card at x = 100 and
// 200 wide, a tip 236 wide starts at 100 + (200 - 236) / 2 = 82.
void WorkflowTemplateCard::placeTip() {
    if (!m_tipView) return;
    const QSize size = m_tipView->sizeHint();
    // Hanging from the card's bottom edge, 6 lower, centred; the box sits 4 inside its widget.
    m_tipView->setGeometry(QRect(QPoint(x() + (width() - size.width()) / 2, y() + height() + 6 - 4), size));
}

// A sibling does not move along with the card, so the tip is placed again whenever the card moves
// or changes size.
void WorkflowTemplateCard::moveEvent(QMoveEvent*) { placeTip(); }

void WorkflowTemplateCard::resizeEvent(QResizeEvent*) { placeTip(); }

void WorkflowTemplateCard::enterEvent(QEnterEvent*) { setHovered(true); }

void WorkflowTemplateCard::leaveEvent(QEvent*) { setHovered(false); }

void WorkflowTemplateCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && workspaceCardShape(rect()).contains(event->position()) && m_open) m_open();
}

void WorkflowTemplateCard::paintEvent(QPaintEvent*) {
    QPainter target(this);
    // Everything on the card is fixed by its template and hover state; the keyboard's focus shows
    // as the pointer's hover does, ringed.
    const bool hovered = m_tip.isHovered() || FocusRing::shows(*this);
    // Carries the colours as well as the template and hover state, so a change of colour scheme
    // asks for a new picture instead of finding the old one.
    const TemplateCardLook look{m_template.id, hovered,       textBackgroundColor(*this), brandCyan(),
                                brandGreen(),  brandBorder(), brandMuted(),               primaryText(*this)};
    paintKeptPicture(target, *this, look, [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        const QPainterPath shape = workspaceCardShape(bounds);
        painter.fillPath(shape, textBackgroundColor(*this));
        painter.save();
        // Keeps the square corners of the header's wash, and any tag that runs past the right
        // edge, inside the rounded outline.
        painter.setClipPath(shape);

        // Header: a faint diagonal wash, the icon in the brand gradient, the TEMPLATE chip.
        const QRectF header(0, 0, width(), 64);
        QLinearGradient wash(header.topLeft(), header.bottomRight());
        wash.setColorAt(0, withOpacity(brandCyan(), 0.1));
        wash.setColorAt(1, withOpacity(brandGreen(), 0.1));
        painter.fillRect(header, wash);
        const qreal iconSide = SymbolImage::sideFor(26);
        const QRectF icon(14, header.center().y() - iconSide / 2, iconSide, iconSide);
        SymbolImage::paint(painter, icon, m_template.icon, QBrush(brandGradient().over(icon)), QFont::DemiBold);
        const QFont chipFont = systemFont(9, QFont::Bold);
        const QFontMetricsF chipMetrics(chipFont);
        const QString chip = QStringLiteral("TEMPLATE");
        const QSizeF chipSize(chipMetrics.horizontalAdvance(chip) + 14, chipMetrics.height() + 6);
        // Laid out from the right edge, so the chip's end stays 8 points from it whatever the
        // text's width; the height of the font plus 6 gives the capsule its rounding.
        const QRectF chipRect(QPointF(width() - 8 - chipSize.width(), 8), chipSize);
        QPainterPath capsule;
        capsule.addRoundedRect(chipRect, chipSize.height() / 2, chipSize.height() / 2);
        painter.fillPath(capsule, withOpacity(brandCyan(), 0.12));
        painter.setFont(chipFont);
        painter.setPen(textOnWash(*this, brandCyan(), brandCyan(), 0.12));
        painter.drawText(chipRect, Qt::AlignCenter, chip);
        drawHairline(painter, header.bottom(), width());

        // Body: name, up to three lines of summary, and the first four tags at the bottom.
        const qreal left = 12, textWidth = width() - 24;
        // `y` is the running top of the next text. The header ends at 64, so the name starts at
        // 74; with a name 16 high, the summary starts at 74 + 16 + 6 = 96.
        qreal y = header.bottom() + 10;
        const QFont nameFont = systemFont(13, QFont::DemiBold);
        const QFontMetricsF nameMetrics(nameFont);
        painter.setFont(nameFont);
        painter.setPen(primaryText(*this));
        painter.drawText(QRectF(left, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(m_template.name, Qt::ElideRight, textWidth));
        y += nameMetrics.height() + 6;
        const QFont summaryFont = systemFont(11);
        const QFontMetricsF summaryMetrics(summaryFont);
        painter.setFont(summaryFont);
        painter.setPen(secondaryText(*this));
        for (const QString& line : wrappedLines(m_template.summary, summaryFont, textWidth, 3)) {
            painter.drawText(QRectF(left, y, textWidth, summaryMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += summaryMetrics.lineSpacing();
        }
        const QStringList tags = shownTags();
        if (!tags.isEmpty()) {
            const QFont tagFont = systemFont(9, QFont::DemiBold, SystemFontDesign::monospaced);
            const QFontMetricsF tagMetrics(tagFont);
            const qreal tagHeight = tagMetrics.height() + 4;
            qreal x = left;
            // Measured up from the card's bottom, not down from the summary, so the tags line up
            // across cards however many lines the summary takes.
            const qreal top = height() - 10 - tagHeight;
            painter.setFont(tagFont);
            for (const QString& tag : tags) {
                const QRectF chipBox(x, top, tagMetrics.horizontalAdvance(tag) + 10, tagHeight);
                QPainterPath tagCapsule;
                tagCapsule.addRoundedRect(chipBox, tagHeight / 2, tagHeight / 2);
                painter.fillPath(tagCapsule, withOpacity(brandBorder(), 0.25));
                painter.setPen(textOnWash(*this, brandMuted(), brandBorder(), 0.25));
                painter.drawText(chipBox, Qt::AlignCenter, tag);
                // Tags are laid from left to right with 4 between them and do not wrap.
                x = chipBox.right() + 4;
            }
        }
        painter.restore();

        // The widths and colours match those that WorkflowCardModel gives an unselected workflow
        // card, so the two kinds look alike in the grid.
        const qreal line = hovered ? 1.2 : 0.6;
        painter.setPen(QPen(hovered ? withOpacity(brandCyan(), 0.45) : withOpacity(brandBorder(), 0.35), line));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(workspaceCardShape(bounds.adjusted(line / 2, line / 2, -line / 2, -line / 2)));
    });
    // The ring is painted outside the kept picture. A focused card and a hovered one can therefore
    // share the same picture, and only the ring tells them apart.
    if (FocusRing::shows(*this)) FocusRing::paint(target, workspaceCardShape(QRectF(rect()).adjusted(1, 1, -1, -1)), *this);
}

// MARK: new workflow card

NewWorkflowCard::NewWorkflowCard(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_onTap(std::move(onTap)) {
    exposeCards();
    setFixedHeight(workspaceCardHeight);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab; Space or Return makes the workflow; drawn as hovered while it has the focus.
    KeyActivation::attach(this, [this] {
        if (m_onTap) m_onTap();
    });
}

void NewWorkflowCard::setHovered(bool hovered) {
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    update();
}

void NewWorkflowCard::paintEvent(QPaintEvent*) {
    QPainter target(this);
    // The keyboard's focus shows as the pointer's hover does, ringed.
    const bool lit = m_hovered || FocusRing::shows(*this);
    const NewCardLook look{lit, brandCyan(), brandMuted(), primaryText(*this)};
    paintKeptPicture(target, *this, look, [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        if (lit) painter.fillPath(workspaceCardShape(bounds), withOpacity(brandCyan(), 0.06));
        QPen dashed(withOpacity(brandCyan(), lit ? 0.7 : 0.35), 1.5);
        // Qt counts dash lengths in pen widths, so they are divided by the width of 1.5 to come
        // out as dashes of 4 points and gaps of 3.
        dashed.setDashPattern({4 / 1.5, 3 / 1.5});
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(workspaceCardShape(bounds.adjusted(0.75, 0.75, -0.75, -0.75)));

        const qreal side = SymbolImage::sideFor(32);
        const QFont titleFont = systemFont(13, QFont::DemiBold);
        const QFont noteFont = systemFont(11);
        const QFontMetricsF titleMetrics(titleFont), noteMetrics(noteFont);
        // Adds up the symbol, title and note with their gaps so that the block can be centred as a
        // whole. With a symbol of 40, a title of 16 and a note of 14, the total is 86 and the
        // block starts 43 above the middle.
        const qreal total = side + 8 + titleMetrics.height() + 8 + noteMetrics.height();
        qreal y = bounds.center().y() - total / 2;
        SymbolImage::paint(painter, QRectF(bounds.center().x() - side / 2, y, side, side), QStringLiteral("plus.circle"),
                           brandCyan(), QFont::Light);
        y += side + 8;
        painter.setFont(titleFont);
        painter.setPen(primaryText(*this));
        painter.drawText(QRectF(0, y, width(), titleMetrics.height()), Qt::AlignCenter, QStringLiteral("New Workflow"));
        y += titleMetrics.height() + 8;
        painter.setFont(noteFont);
        painter.setPen(secondaryText(*this));
        painter.drawText(QRectF(0, y, width(), noteMetrics.height()), Qt::AlignCenter,
                         QStringLiteral("Start with a blank canvas"));
    });
    if (FocusRing::shows(*this)) FocusRing::paint(target, workspaceCardShape(QRectF(rect()).adjusted(1, 1, -1, -1)), *this);
}

void NewWorkflowCard::enterEvent(QEnterEvent*) { setHovered(true); }

void NewWorkflowCard::leaveEvent(QEvent*) { setHovered(false); }

void NewWorkflowCard::mouseReleaseEvent(QMouseEvent* event) {
    // As on the other cards, the release must be of the left button and within the outline; an
    // unset callback makes the click do nothing.
    if (event->button() == Qt::LeftButton && workspaceCardShape(rect()).contains(event->position()) && m_onTap)
        m_onTap();
}

} // namespace ostrel
