#include "ui/workspace/WorkspaceGrid.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/FocusRingOverlay.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ScreenWidgets.h"
#include "ui/workspace/WorkflowCards.h"
#include "ui/workspace/WorkflowFileActions.h"
#include "ui/workspace/WorkflowThumbnail.h"
#include "ui/workspace/WorkspaceTexts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>

namespace ostrel {

namespace {

constexpr int contentPadding = 24;
constexpr int stackSpacing = 22;
constexpr int gridSpacing = 16;

// A plain-text label that leaves the pointer to the button or row under it.
QLabel* gridLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* label = makeLabel(text, font, color, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a label would take the button's text role, not the colour it was given.
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

// The capsule that enters selection mode.
class SelectPillButton final : public QAbstractButton {
public:
    explicit SelectPillButton(QWidget* parent) : QAbstractButton(parent) {
        setText(QStringLiteral("Select"));
        setToolTip(QStringLiteral("Select multiple workflows to delete at once."));
        setCursor(Qt::PointingHandCursor);
        setFont(systemFont(11, QFont::DemiBold));
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        const qreal symbol = SymbolImage::sideFor(11);
        return QSize(int(std::ceil(symbol + 5 + metrics.horizontalAdvance(text()) + 22)),
                     int(std::ceil(std::max(symbol, metrics.height()) + 10)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, withOpacity(brandMuted(), 0.08));
        painter.strokePath(capsule, QPen(withOpacity(brandBorder(), 0.45), 0.8));
        const qreal symbol = SymbolImage::sideFor(11);
        SymbolImage::paint(painter, QRectF(11, (height() - symbol) / 2, symbol, symbol), QStringLiteral("checkmark.circle"),
                           brandMuted(), QFont::DemiBold);
        painter.setPen(brandMuted());
        painter.setFont(font());
        painter.drawText(QRectF(11 + symbol + 5, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The banner of pending conflicts: one button over the whole row.
class ConflictBannerButton final : public QAbstractButton {
public:
    ConflictBannerButton(QLabel*& countLabel, QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(8);
        auto* icon = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 12, QFont::Normal, brandWarning(), this);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
        countLabel = gridLabel(QString(), systemFont(12, QFont::DemiBold), QColor(), this);
        row->addWidget(countLabel);
        m_detail = gridLabel(QStringLiteral("— both local and Drive changed since last sync"), systemFont(11), brandMuted(), this);
        m_detail->setMinimumWidth(0);
        m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(m_detail, 1);
        row->addWidget(gridLabel(QStringLiteral("Resolve"), systemFont(11, QFont::DemiBold), brandWarning(), this));
        auto* chevron = new SymbolView(QStringLiteral("chevron.right"), 10, QFont::DemiBold, withOpacity(brandWarning(), 0.7), this);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chevron);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.3, 0.3, -0.3, -0.3);
        QPainterPath shape;
        shape.addRoundedRect(box, 10, 10);
        painter.fillPath(shape, withOpacity(brandWarning(), 0.12));
        painter.strokePath(shape, QPen(withOpacity(brandWarning(), 0.35), 0.6));
    }
    void resizeEvent(QResizeEvent* event) override {
        QAbstractButton::resizeEvent(event);
        // One line, cut at the end when the row is narrow.
        m_detail->setText(m_detail->fontMetrics().elidedText(
            QStringLiteral("— both local and Drive changed since last sync"), Qt::ElideRight, m_detail->width()));
    }

private:
    QLabel* m_detail = nullptr;
};

QWidget* sectionHeader(const QString& symbol, const QString& title, qsizetype count, QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName(title);
    header->setProperty("count", QString::number(count));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new SymbolView(symbol, 11, QFont::DemiBold, brandCyan(), header));
    row->addWidget(gridLabel(title.toUpper(), systemFont(11, QFont::DemiBold), brandMuted(), header));
    row->addWidget(gridLabel(QString::number(count), systemFont(11, QFont::DemiBold), withOpacity(brandMuted(), 0.7), header));
    row->addStretch(1);
    return header;
}


// A card may be running one of its own actions when the lists change under it: it goes once
// that has returned.
void dropCard(const QPointer<QWidget>& card) {
    if (!card) return;
    card->hide();
    card->deleteLater();
}

} // namespace

GridColumns GridColumns::fit(qreal width, qreal minimum, qreal maximum, qreal spacing) {
    GridColumns columns;
    columns.count = std::max(1, int(std::floor((width + spacing) / (minimum + spacing))));
    columns.width = std::min(maximum, (width - spacing * (columns.count - 1)) / columns.count);
    columns.width = std::max<qreal>(columns.width, std::min(minimum, width));
    return columns;
}

WorkspaceGrid::WorkspaceGrid(WorkspaceGridActions actions, std::shared_ptr<WorkflowThumbnailCache> thumbnails,
                             rx::SchedulerPtr scheduler, QWidget* parent)
    : QScrollArea(parent),
      m_actions(std::move(actions)),
      m_thumbnails(std::move(thumbnails)),
      m_scheduler(std::move(scheduler)) {
    setAccessibleName(QStringLiteral("Workspace"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    // The grid's surface: the brand background at 0.35 over the text background.
    auto* surface = new ShapeBackground;
    surface->setShape(0, [](const QWidget& w) {
        const QColor base = textBackgroundColor(w), over = brandBackground().resolve(w.palette());
        return QColor::fromRgbF(base.redF() * 0.65 + over.redF() * 0.35, base.greenF() * 0.65 + over.greenF() * 0.35,
                                base.blueF() * 0.65 + over.blueF() * 0.35);
    });
    m_content = surface;
    setWidget(m_content);
    m_focusRing = new FocusRingOverlay(viewport(), 0);
    viewport()->setAutoFillBackground(false);

    // Header row: title, count and the Select pill.
    m_header = new QWidget(m_content);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    header->addWidget(gridLabel(QStringLiteral("Workspace"), systemFont(20, QFont::Bold), QColor(), m_header), 0, Qt::AlignBottom);
    header->addWidget(gridLabel(QStringLiteral("·"), systemFont(13), brandMuted(), m_header), 0, Qt::AlignBottom);
    m_countLabel = gridLabel(QString(), systemFont(13), brandMuted(), m_header);
    header->addWidget(m_countLabel, 0, Qt::AlignBottom);
    header->addStretch(1);
    auto* pill = new SelectPillButton(m_header);
    connect(pill, &QAbstractButton::clicked, this, &WorkspaceGrid::enterSelectionMode);
    m_selectPill = pill;
    header->addWidget(pill, 0, Qt::AlignVCenter);

    // Selection bar.
    m_selectionBar = new QWidget(m_content);
    auto* bar = new QHBoxLayout(m_selectionBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(10);
    bar->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 16, QFont::Normal, brandCyan(), m_selectionBar));
    m_selectionTitle = gridLabel(QString(), systemFont(15, QFont::DemiBold), QColor(), m_selectionBar);
    bar->addWidget(m_selectionTitle);
    m_selectAll = new PillButton(QStringLiteral("Select All"), TintedPillButtonStyle{brandMuted(), BrandButtonSize::small},
                                 m_selectionBar);
    connect(m_selectAll, &QAbstractButton::clicked, this, &WorkspaceGrid::toggleSelectAll);
    bar->addWidget(m_selectAll);
    bar->addStretch(1);
    m_delete = new PillButton(QStringLiteral("trash"), QStringLiteral("Delete"),
                              TintedPillButtonStyle{brandDanger(), BrandButtonSize::small}, m_selectionBar);
    connect(m_delete, &QAbstractButton::clicked, this, &WorkspaceGrid::deleteSelected);
    bar->addWidget(m_delete);
    m_cancel = new PillButton(QStringLiteral("Cancel"), TintedPillButtonStyle{brandMuted(), BrandButtonSize::small},
                              m_selectionBar);
    connect(m_cancel, &QAbstractButton::clicked, this, &WorkspaceGrid::exitSelectionMode);
    bar->addWidget(m_cancel);

    auto* banner = new ConflictBannerButton(m_bannerCount, m_content);
    connect(banner, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onResolveConflicts) m_actions.onResolveConflicts();
    });
    m_banner = banner;

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &WorkspaceGrid::updateVisibleCards);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &WorkspaceGrid::followPointer);
    rebuildHeader();
    relayout();
}

WorkspaceGrid::~WorkspaceGrid() {
    if (m_thumbnails) m_thumbnails->setBudget(this, 0);
}

void WorkspaceGrid::setData(WorkspaceGridData data) {
    m_data = std::move(data);
    m_selection.setFiles(m_data.favoritedFiles, m_data.otherFiles);
    // Cards whose file is gone go; the others follow their file's new value.
    QSet<QString> keys;
    for (const auto& file : m_data.favoritedFiles) keys.insert(fileKey(file.url));
    for (const auto& file : m_data.otherFiles) keys.insert(fileKey(file.url));
    for (const auto& t : m_data.templates) keys.insert(templateKey(t.id));
    keys.insert(newCardKey());
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!keys.contains(it.key()) || !it.value()) {
            dropCard(it.value());
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    rebuildHeader();
    relayout();
}

void WorkspaceGrid::enterSelectionMode() {
    m_selection.enterSelectionMode();
    rebuildHeader();
    relayout();
}

void WorkspaceGrid::exitSelectionMode() {
    m_selection.exitSelectionMode();
    rebuildHeader();
    relayout();
}

void WorkspaceGrid::toggleSelection(const QString& url) {
    m_selection.toggleSelection(url);
    rebuildHeader();
    bindCards();
}

void WorkspaceGrid::toggleSelectAll() {
    m_selection.toggleSelectAll();
    rebuildHeader();
    bindCards();
}

void WorkspaceGrid::deleteSelected() {
    if (!m_selection.canDelete()) return;
    QPointer<WorkspaceGrid> self(this);
    const auto files = m_selection.selectedFiles();
    const bool done = m_actions.onDeleteFiles && m_actions.onDeleteFiles(files);
    if (!self) return;
    if (done) exitSelectionMode();
}

void WorkspaceGrid::rebuildHeader() {
    const qsizetype fileCount = m_data.favoritedFiles.size() + m_data.otherFiles.size();
    m_countLabel->setText(workspaceTexts::fileCountText(fileCount));
    m_selectPill->setVisible(fileCount > 0);
    m_header->setVisible(!m_selection.selectionMode());
    m_selectionBar->setVisible(m_selection.selectionMode());
    m_selectionTitle->setText(m_selection.title());
    m_selectAll->setText(m_selection.selectAllTitle());
    m_delete->setText(m_selection.deleteTitle());
    m_delete->setEnabled(m_selection.canDelete());
    m_bannerCount->setText(workspaceTexts::conflictBannerCount(m_data.pendingConflictCount));
    m_banner->setVisible(m_data.pendingConflictCount > 0);
}

QStringList WorkspaceGrid::sectionTitles() const {
    QStringList titles;
    for (QWidget* header : m_sectionHeaders) titles << header->objectName();
    return titles;
}

QString WorkspaceGrid::sectionCount(const QString& title) const {
    for (QWidget* header : m_sectionHeaders)
        if (header->objectName() == title) return header->property("count").toString();
    return {};
}

void WorkspaceGrid::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
    m_focusRing->setGeometry(viewport()->rect());
}

bool WorkspaceGrid::eventFilter(QObject* watched, QEvent* event) {
    // Tab within the grid scrolls to the card it reaches (the scroll area does), but Tab or
    // Shift+Tab that comes in from outside (from the sidebar onto the last template) does not: the
    // card is scrolled into view here. A click leaves the scroll where it is.
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (auto* card = qobject_cast<QWidget*>(watched); card && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
            ensureWidgetVisible(card);
    }
    return QScrollArea::eventFilter(watched, event);
}

void WorkspaceGrid::focusInEvent(QFocusEvent* event) {
    QScrollArea::focusInEvent(event);
    // Ringed by the kit's rule: the focus a dropped card hands the grid after a click is no ring.
    if (!FocusRing::shows(*this)) return;
    m_focusRing->setGeometry(viewport()->rect());
    m_focusRing->show();
    m_focusRing->raise();
}

void WorkspaceGrid::focusOutEvent(QFocusEvent* event) {
    QScrollArea::focusOutEvent(event);
    m_focusRing->hide();
}

bool WorkspaceGrid::event(QEvent* event) {
    const bool handled = QScrollArea::event(event);
    // A modal question (the delete question, a failed rename) blocks the window while the pointer
    // goes to it and on; the window hears no leave meanwhile (X11 drops it), so the card that was
    // under the pointer would keep its hover look beside the one the pointer comes back to.
    if (event->type() == QEvent::WindowUnblocked) followPointer();
    return handled;
}

void WorkspaceGrid::relayout() {
    qDeleteAll(m_sectionHeaders);
    m_sectionHeaders.clear();
    m_items.clear();
    const int width = std::max(1, viewport()->width());
    const int inner = std::max(1, width - 2 * contentPadding);
    m_columns = GridColumns::fit(inner);
    int y = contentPadding;
    auto place = [&](QWidget* widget) {
        const int h = widget->sizeHint().height();
        widget->setGeometry(contentPadding, y, inner, h);
        widget->show();
        y += h + stackSpacing;
    };
    auto addGrid = [&](const QList<std::pair<QString, std::pair<Item::Kind, qsizetype>>>& entries) {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const int row = int(i / m_columns.count), column = int(i % m_columns.count);
            const QRect rect(contentPadding + int(std::round(column * (m_columns.width + gridSpacing))),
                             y + row * (workspaceCardHeight + gridSpacing), int(std::floor(m_columns.width)),
                             workspaceCardHeight);
            m_items.append({entries[i].first, entries[i].second.first, entries[i].second.second, rect});
        }
        const int rows = int((entries.size() + m_columns.count - 1) / m_columns.count);
        y += rows * workspaceCardHeight + std::max(0, rows - 1) * gridSpacing + stackSpacing;
    };
    QWidget* top = m_selection.selectionMode() ? m_selectionBar : m_header;
    place(top);
    if (m_data.pendingConflictCount > 0) place(m_banner);
    if (!m_data.favoritedFiles.isEmpty()) {
        m_sectionHeaders << sectionHeader(QStringLiteral("star.fill"), QStringLiteral("Favorites"),
                                          m_data.favoritedFiles.size(), m_content);
        place(m_sectionHeaders.last());
        QList<std::pair<QString, std::pair<Item::Kind, qsizetype>>> entries;
        for (qsizetype i = 0; i < m_data.favoritedFiles.size(); ++i)
            entries.append({fileKey(m_data.favoritedFiles[i].url), {Item::Kind::file, i}});
        addGrid(entries);
        m_sectionHeaders << sectionHeader(QStringLiteral("rectangle.connected.to.line.below"),
                                          QStringLiteral("All workflows"), m_data.otherFiles.size(), m_content);
        place(m_sectionHeaders.last());
    }
    {
        QList<std::pair<QString, std::pair<Item::Kind, qsizetype>>> entries;
        entries.append({newCardKey(), {Item::Kind::newCard, 0}});
        // Files after the favourites are numbered on from them.
        for (qsizetype i = 0; i < m_data.otherFiles.size(); ++i)
            entries.append({fileKey(m_data.otherFiles[i].url), {Item::Kind::file, m_data.favoritedFiles.size() + i}});
        addGrid(entries);
    }
    if (!m_data.templates.isEmpty()) {
        m_sectionHeaders << sectionHeader(QStringLiteral("sparkles"), QStringLiteral("Templates"),
                                          m_data.templates.size(), m_content);
        place(m_sectionHeaders.last());
        QList<std::pair<QString, std::pair<Item::Kind, qsizetype>>> entries;
        for (qsizetype i = 0; i < m_data.templates.size(); ++i)
            entries.append({templateKey(m_data.templates[i].id), {Item::Kind::templateCard, i}});
        addGrid(entries);
    }
    // The surface fills the view even when the cards end above its bottom.
    const int height = std::max(y - stackSpacing + contentPadding, viewport()->height());
    m_content->resize(width, height);
    updateThumbnailBudget();
    updateVisibleCards();
    // The lists, the selection mode or the width changed: every card shows its file's state again.
    bindCards();
    followPointer();
}

const WorkflowFile* WorkspaceGrid::fileOf(const Item& item) const {
    if (item.kind != Item::Kind::file) return nullptr;
    const qsizetype favorites = m_data.favoritedFiles.size();
    return item.index < favorites ? &m_data.favoritedFiles[item.index] : &m_data.otherFiles[item.index - favorites];
}

void WorkspaceGrid::updateVisibleCards() {
    // Made a screen's height ahead in both directions, so a scroll finds the next row ready. A
    // scroll changes no file, favourite or selection, so only the cards made now are bound; the
    // others already show their state (see bindCards).
    const int top = verticalScrollBar()->value();
    const int visibleHeight = viewport()->height();
    const QRect alive(0, top - visibleHeight, m_content->width(), visibleHeight * 3);
    QSet<QString> kept;
    bool anyMade = false;
    for (const Item& item : m_items) {
        if (!item.rect.intersects(alive)) continue;
        kept.insert(item.key);
        QPointer<QWidget>& slot = m_cards[item.key];
        const bool made = !slot;
        anyMade = anyMade || made;
        if (made) {
            slot = makeCard(item);
            slot->installEventFilter(this);
        }
        slot->setGeometry(item.rect);
        if (made) {
            if (auto* card = qobject_cast<WorkflowFileCard*>(slot.data())) bindFileCard(card, *fileOf(item));
        }
        slot->show();
    }
    // Taken out of the list before any goes: hiding a card that holds the keyboard's focus hands
    // the focus on to the next control in the chain, which a scroll area scrolls into view, and
    // that scroll runs this again.
    QList<QPointer<QWidget>> dropped;
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!kept.contains(it.key())) {
            dropped << it.value();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    // The focus in a card that goes stays with the grid, where the next Tab goes on from, rather
    // than jumping to (and scrolling to) another card.
    QWidget* focused = QApplication::focusWidget();
    for (const QPointer<QWidget>& card : std::as_const(dropped))
        if (card && focused && (card == focused || card->isAncestorOf(focused))) setFocus(Qt::OtherFocusReason);
    for (const QPointer<QWidget>& card : std::as_const(dropped)) dropCard(card);
    // Tab goes through the cards in reading order, whatever order the scrolls made them in. A card
    // Tab reaches is scrolled into view, which makes the cards after it.
    if (!anyMade) return;
    QWidget* previous = nullptr;
    for (const Item& item : m_items) {
        QWidget* card = m_cards.value(item.key).data();
        if (!card) continue;
        if (previous) QWidget::setTabOrder(previous, card);
        previous = card;
    }
}

void WorkspaceGrid::updateThumbnailBudget() {
    if (!m_thumbnails) return;
    // Cards are made within a screen above and below the visible part (see updateVisibleCards);
    // one screen more on either side makes five screens' worth of rows, plus the rows cut at the
    // ends.
    const int screens = 5;
    const int rows = int(std::ceil(qreal(screens * viewport()->height()) / (workspaceCardHeight + gridSpacing))) + 2;
    const QSize picture(int(std::floor(m_columns.width)), workspaceThumbnailHeight);
    m_thumbnails->setBudget(this, qsizetype(rows) * m_columns.count *
                                      WorkflowThumbnailCache::bytesFor(picture, devicePixelRatioF()));
}

void WorkspaceGrid::bindCards() {
    for (const Item& item : m_items)
        if (auto* card = qobject_cast<WorkflowFileCard*>(m_cards.value(item.key).data())) bindFileCard(card, *fileOf(item));
}

QWidget* WorkspaceGrid::makeCard(const Item& item) {
    switch (item.kind) {
    case Item::Kind::newCard:
        return new NewWorkflowCard(
            [this] {
                if (m_actions.onNew) m_actions.onNew();
            },
            m_content);
    case Item::Kind::templateCard: {
        const WorkflowTemplate workflowTemplate = m_data.templates[item.index];
        return new WorkflowTemplateCard(
            workflowTemplate,
            [this, workflowTemplate] {
                if (m_actions.onOpenTemplate) m_actions.onOpenTemplate(workflowTemplate);
            },
            m_scheduler, m_content);
    }
    case Item::Kind::file: break;
    }
    auto* card = new WorkflowFileCard(*fileOf(item), {}, m_thumbnails, m_content);
    return card;
}

void WorkspaceGrid::bindFileCard(WorkflowFileCard* card, const WorkflowFile& file) {
    card->setFile(file);
    card->setFavorite(m_data.favoriteNames.contains(WorkflowFileActions::favoriteName(file.url)));
    card->setSelection(m_selection.selectionMode(), m_selection.isSelected(file.url));
    auto call = [](const auto& action, const WorkflowFile& f) {
        if (action) action(f);
    };
    QPointer<WorkspaceGrid> self(this);
    const WorkflowFile bound = file;
    WorkflowFileCard::Actions actions;
    actions.toggleSelect = [self, url = file.url] {
        if (self) self->toggleSelection(url);
    };
    actions.open = [self, url = file.url] {
        if (self && self->m_actions.onOpen) self->m_actions.onOpen(url);
    };
    actions.remove = [self, bound, call] {
        if (self) call(self->m_actions.onDelete, bound);
    };
    actions.rename = [self, bound](const QString& name) {
        if (self && self->m_actions.onRename) self->m_actions.onRename(bound, name);
    };
    actions.reveal = [self, bound, call] {
        if (self) call(self->m_actions.onReveal, bound);
    };
    actions.share = [self, bound, call] {
        if (self) call(self->m_actions.onShare, bound);
    };
    actions.duplicate = [self, bound, call] {
        if (self) call(self->m_actions.onDuplicate, bound);
    };
    actions.toggleFavorite = [self, bound, call] {
        if (self) call(self->m_actions.onToggleFavorite, bound);
    };
    card->setActions(std::move(actions));
}

QList<WorkflowFileCard*> WorkspaceGrid::fileCards() const {
    QList<WorkflowFileCard*> cards;
    for (const Item& item : m_items)
        if (auto* card = qobject_cast<WorkflowFileCard*>(m_cards.value(item.key).data())) cards << card;
    return cards;
}

QList<WorkflowTemplateCard*> WorkspaceGrid::templateCards() const {
    QList<WorkflowTemplateCard*> cards;
    for (const Item& item : m_items)
        if (auto* card = qobject_cast<WorkflowTemplateCard*>(m_cards.value(item.key).data())) cards << card;
    return cards;
}

NewWorkflowCard* WorkspaceGrid::newWorkflowCard() const {
    return qobject_cast<NewWorkflowCard*>(m_cards.value(newCardKey()).data());
}

WorkflowFileCard* WorkspaceGrid::cardFor(const QString& url) const {
    return qobject_cast<WorkflowFileCard*>(m_cards.value(fileKey(url)).data());
}

QRect WorkspaceGrid::cardRect(const QString& key) const {
    for (const Item& item : m_items)
        if (item.key == key) return item.rect;
    return {};
}

void WorkspaceGrid::followPointer() {
    // Scrolling, and a new layout (a file added, gone or renamed, another width), move the cards
    // under a pointer that stays still, and the platform reports no enter or leave until the
    // pointer moves: the hover look goes with the card that left, and comes to the card that
    // arrived.
    const QPoint pointer = QCursor::pos();
    const bool inside = viewport()->rect().contains(viewport()->mapFromGlobal(pointer));
    for (const QPointer<QWidget>& card : std::as_const(m_cards)) {
        if (!card || !card->isVisible()) continue;
        const bool under = inside && card->rect().contains(card->mapFromGlobal(pointer));
        if (auto* file = qobject_cast<WorkflowFileCard*>(card)) file->setHovered(under);
        else if (auto* templateCard = qobject_cast<WorkflowTemplateCard*>(card)) templateCard->setHovered(under);
        else if (auto* newCard = qobject_cast<NewWorkflowCard*>(card)) newCard->setHovered(under);
    }
}

} // namespace ostrel
