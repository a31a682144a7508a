/*
 * Builds the workspace window, a tab strip over two thin progress bars and a stack showing either
 * the file grid or the active tab's editor, and keeps it in step with the services. Observable
 * state is mirrored into RxObservedValue objects, whose change signals call the refresh methods;
 * these read the mirrors and the window model and push the result into the widgets. User actions
 * go the other way, through callbacks into the model or workspace, and come back as changes to the
 * mirrors. Missing services are filled in before the model is built from them, and the widgets
 * exist before the first refresh.
 */
#include "ui/workspace/WorkflowWorkspaceView.h"

#include "ui/canvas/WorkflowShareMenu.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/ChromeTabBar.h"
#include "ui/kit/SymbolImage.h"
#include "ui/kit/ToastCenter.h"
#include "ui/main/AppNotifications.h"
#include "ui/main/RootView.h"
#include "ui/main/ScreenWidgets.h"
#include "ui/workspace/ConflictsResolutionSheet.h"
#include "ui/workspace/WorkflowThumbnail.h"
#include "ui/workspace/WorkspaceGrid.h"
#include "ui/workspace/WorkspacePrompter.h"
#include "ui/workspace/WorkspaceTexts.h"
#include "ui/workspace/WorkspaceWindowModel.h"
#include "workflow/executor/WorkflowOutputReveal.h"
#include "workspace/WorkflowWorkspace.h"
#include "workspace/WorkspaceCloudSync.h"

#include <QCoreApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace ostrel {

namespace {

ChromeTabColors workspaceTabColors() {
    return {SchemeColor(adaptiveTextBackground()), SchemeColor(QColor(Qt::transparent)),
            SchemeColor(withOpacity(brandBorder(), 0.2))};
}

} // namespace

// MARK: progress bar

ExportProgressBar::ExportProgressBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&m_fraction, &AnimatedReal::changed, this, qOverload<>(&QWidget::update));
    connect(&m_opacity, &AnimatedReal::changed, this, [this] {
        // Value and target must both be zero: a bar brought back during its fade has a target of 1
        // again and must not be hidden by a late step of the old animation.
        if (m_opacity.value() <= 0 && m_opacity.target() <= 0) hide();
        update();
    });
}

void ExportProgressBar::setProgress(double progress) {
    // The raw value is stored, while the drawn fraction runs towards the clamped one over 120 ms.
    m_progress = progress;
    m_fraction.animateTo(WorkspaceWindowModel::clampedProgress(progress), 120, QEasingCurve::Linear);
}

qreal ExportProgressBar::filledWidth() const { return width() * m_fraction.value(); }

void ExportProgressBar::fadeOut() {
    if (isHidden()) return;
    // Hiding is left to the opacity handler in the constructor, which acts once the fade has
    // reached zero.
    m_opacity.animateTo(0, 250, QEasingCurve::OutQuad);
}

void ExportProgressBar::appear() {
    m_opacity.setValue(1);
    show();
}

void ExportProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(m_opacity.value());
    painter.fillRect(rect(), withOpacity(brandBorder(), 0.25));
    const QRectF done(0, 0, filledWidth(), height());
    // The gradient spans the full width of the bar, so progress uncovers more of it instead of
    // squeezing all its colours into the filled part.
    painter.fillRect(done, brandGradient().over(QRectF(rect())));
}

// MARK: tab label

WorkflowTabLabel::WorkflowTabLabel(WorkflowEditorTabPtr tab, QWidget* parent)
    : QWidget(parent),
      m_tab(std::move(tab)),
      m_fileURL(new RxObservedValue<std::optional<QString>>(m_tab->bloc->currentFileURL, this)),
      m_dirty(new RxObservedValue<bool>(m_tab->bloc->isDirty, this)) {
    // Runs on a new file path or a changed unsaved state. The stored size has to be cleared before
    // updateGeometry, since the layout would otherwise be given the old measurement.
    auto follow = [this] {
        m_sizeHint.reset();
        updateGeometry();
        update();
        // The strip gives its labels no pointer of their own: the tab carries the hint.
        if (parentWidget()) parentWidget()->setToolTip(showsDirtyDot() ? QStringLiteral("Unsaved changes") : QString());
        // The title it paints, for the tab's name as assistive technology reads it.
        setAccessibleName(title());
    };
    connect(m_fileURL, &RxObservedValueBase::changed, this, follow);
    connect(m_dirty, &RxObservedValueBase::changed, this, follow);
    // The handler runs only on later changes, so the first name is set here.
    setAccessibleName(title());
}

QString WorkflowTabLabel::title() const { return workspaceTexts::displayTitle(m_fileURL->value()); }

bool WorkflowTabLabel::showsDirtyDot() const { return m_dirty->value(); }

QSize WorkflowTabLabel::sizeHint() const {
    // Asked many times over as the strip lays out; the title is measured once per change.
    if (!m_sizeHint) m_sizeHint = measure();
    return *m_sizeHint;
}

// Room for the dot is reserved even when there are no unsaved changes, so tabs don't shift in
// width as the user types or saves. Rounding up keeps a fractional text width from forcing an
// ellipsis.
QSize WorkflowTabLabel::measure() const {
    const qreal symbol = SymbolImage::sideFor(10);
    const QFontMetricsF dot(systemFont(14, QFont::Bold)), text(systemFont(11, QFont::DemiBold));
    const qreal width = symbol + 6 + dot.horizontalAdvance(QStringLiteral("•")) + 3 + text.horizontalAdvance(title());
    return QSize(int(std::ceil(width)), int(std::ceil(std::max(dot.height(), text.height()))));
}

void WorkflowTabLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal symbol = SymbolImage::sideFor(10);
    SymbolImage::paint(painter, QRectF(0, (height() - symbol) / 2, symbol, symbol),
                       QStringLiteral("rectangle.connected.to.line.below"), brandCyan());
    // The positions repeat the sum in measure: symbol, 6, dot, 3, title. Changing one without the
    // other would cut the title short or leave a gap.
    qreal x = symbol + 6;
    const QFont dotFont = systemFont(14, QFont::Bold);
    const qreal dotWidth = QFontMetricsF(dotFont).horizontalAdvance(QStringLiteral("•"));
    if (showsDirtyDot()) {
        painter.setFont(dotFont);
        // The unsaved mark in the accent's tone that reads on the tab in this scheme.
        painter.setPen(textTone(brandCyan(), colorSchemeOf(palette())));
        painter.drawText(QRectF(x, 0, dotWidth, height()), Qt::AlignCenter, QStringLiteral("•"));
    }
    // Advances whether or not the dot was drawn, so the title doesn't jump when the unsaved state
    // changes.
    x += dotWidth + 3;
    painter.setFont(systemFont(11, QFont::DemiBold));
    painter.setPen(palette().color(QPalette::WindowText));
    // A crowded strip narrows the tab: the title then ends in an ellipsis.
    const QString shown = QFontMetricsF(painter.font()).elidedText(title(), Qt::ElideRight, width() - x);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// MARK: window

WorkflowWorkspaceView::WorkflowWorkspaceView(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
    // Only services the caller left unset get a default, so tests or other hosts can supply their
    // own.
    if (!m_services.toasts) m_services.toasts = ToastCenter::shared();
    if (!m_services.prompter) m_services.prompter = messageBoxPrompter(this);
    if (!m_services.thumbnails) m_services.thumbnails = WorkflowThumbnailCache::shared();
    if (!m_services.reveal) m_services.reveal = [](const QString& path) { revealWorkflowOutput(path); };
    if (!m_services.share) {
        // The callback is also handed to the model's services, so it watches the view through a
        // QPointer and passes no parent window once the view is gone.
        QPointer<QWidget> self(this);
        m_services.share = [self](const QString& path) {
            popUpWorkflowShareMenu(path, QCursor::pos(), self ? self->window() : nullptr);
        };
    }
    // Built after the defaults above, because the model receives its own copies of these services
    // and wouldn't see one filled in later.
    m_model = std::make_unique<WorkspaceWindowModel>(WorkspaceWindowModel::Services{
        m_services.workspace, m_services.favorites, m_services.cloudSync, m_services.toasts, m_services.prompter,
        m_services.reveal, m_services.share});
    setWindowTitle(QStringLiteral("Workspace"));

    const auto& workspace = *m_services.workspace;
    // The mirrors are children of the view and hold the latest values, so the refresh methods can
    // read several of them together whichever one has changed.
    m_openTabs = new RxObservedValue<QList<WorkflowEditorTabPtr>>(workspace.openTabs, this);
    m_activeTabId = new RxObservedValue<std::optional<QUuid>>(workspace.activeTabId, this);
    m_savedFiles = new RxObservedValue<QList<WorkflowFile>>(workspace.savedFiles, this);
    m_favorites = new RxObservedValue<FavoritesStore::State>(m_services.favorites->relay, this);
    if (m_services.cloudSync) {
        m_syncStatus = new RxObservedValue<CloudSyncStatus>(m_services.cloudSync->status, this);
        m_syncState = new RxObservedValue<CloudSyncState>(m_services.cloudSync->stateRelay, this);
    } else {
        // Without cloud sync the status stays idle for good, which lets followSync read it without
        // a null check. No state mirror is created, and its connection further down is
        // conditional.
        m_syncStatus = new RxObservedValue<CloudSyncStatus>(CloudSyncStatus::idle(), rx::Observable<CloudSyncStatus>::never(), this);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The "Workspace" item before the tabs.
    auto* homeLabel = new QWidget;
    auto* homeRow = new QHBoxLayout(homeLabel);
    homeRow->setContentsMargins(0, 0, 0, 0);
    homeRow->setSpacing(6);
    homeRow->addWidget(new SymbolView(QStringLiteral("square.grid.2x2"), 10, QFont::Medium, brandMuted(), homeLabel));
    auto* homeText = new QLabel(QStringLiteral("Workspace"), homeLabel);
    homeText->setFont(systemFont(11, QFont::DemiBold));
    homeRow->addWidget(homeText);
    // The callbacks below are stored in other objects, so they check this guarded pointer before
    // touching the view.
    QPointer<WorkflowWorkspaceView> self(this);
    m_workspaceItem = new ChromeTabItem(true, workspaceTabColors(), 8, [self] {
        if (self) self->m_model->showWorkspaceHome();
    }, {}, homeLabel);

    // The new-workflow button after them.
    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(4, 0, 0, 2);
    m_newButton = new SymbolButton(QStringLiteral("plus"), 10, QFont::Bold, trailing);
    m_newButton->setColor(brandMuted());
    m_newButton->setFixedSize(22, 22);
    m_newButton->setToolTip(QStringLiteral("New Workflow"));
    m_newButton->setAccessibleName(QStringLiteral("New Workflow"));
    connect(m_newButton, &QAbstractButton::clicked, this, [this] { m_model->newWorkflow(); });
    trailingRow->addWidget(m_newButton);

    ChromeTabBar::Config config;
    config.onSelect = [self](const QVariant& id) {
        if (self) self->m_model->selectTab(id.toUuid());
    };
    config.onClose = [self](const QVariant& id) {
        if (!self) return;
        // The strip knows tabs only by id. The lookup may find nothing if the tab has closed in
        // the meantime, and the request is then ignored.
        if (auto tab = self->m_services.workspace->tab(id.toUuid())) self->m_model->requestCloseTab(tab);
    };
    config.colors = workspaceTabColors();
    config.stripFill = SchemeColor(brandBackground(), 0.55);
    config.cornerRadius = 8;
    config.label = [self](const QVariant& id, bool) -> QWidget* {
        if (!self) return nullptr;
        auto tab = self->m_services.workspace->tab(id.toUuid());
        // Checked before the label table is accessed, since indexing it would add an entry for a
        // tab that no longer exists.
        if (!tab) return nullptr;
        // The strip asks again on every change of the tabs or the active one; a label follows its
        // tab by itself, so the one it shows is kept (it goes with its tab).
        QPointer<WorkflowTabLabel>& label = self->m_tabLabels[tab->id];
        if (!label) label = new WorkflowTabLabel(tab);
        return label.data();
    };
    config.leading = m_workspaceItem;
    config.trailing = trailing;
    config.tabKeys = true;
    m_tabBar = new ChromeTabBar(std::move(config), this);
    column->addWidget(m_tabBar);

    // Both bars start hidden and take up no height until appear shows them. Sync and export have a
    // bar each, so they can be shown at the same time.
    m_syncBar = new ExportProgressBar(this);
    m_syncBar->hide();
    column->addWidget(m_syncBar);
    m_exportBar = new ExportProgressBar(this);
    m_exportBar->hide();
    column->addWidget(m_exportBar);

    // The content's surface: the text background, under the editor or the grid.
    auto* surface = new ShapeBackground(this);
    surface->setShape(0, [](const QWidget& w) { return textBackgroundColor(w); });
    auto* surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(0, 0, 0, 0);
    m_content = new QStackedWidget(surface);
    surfaceLayout->addWidget(m_content);
    column->addWidget(surface, 1);

    WorkspaceGridActions actions;
    // The grid's actions hold the model by plain pointer, so they may run only while this view
    // still owns it.
    WorkspaceWindowModel* model = m_model.get();
    actions.onNew = [model] { model->newWorkflow(); };
    // The result of opening is dropped here; a newly opened tab reaches the window through the
    // openTabs and activeTabId mirrors.
    actions.onOpen = [model](const QString& url) { (void)model->services().workspace->open(url); };
    actions.onDelete = [model](const WorkflowFile& file) { model->fileActions().deleteFile(file); };
    // The answer is passed back so the grid can tell a declined question from a deletion that went
    // ahead.
    actions.onDeleteFiles = [model](const QList<WorkflowFile>& files) { return model->fileActions().deleteFiles(files); };
    actions.onRename = [model](const WorkflowFile& file, const QString& name) { model->fileActions().renameFile(file, name); };
    actions.onReveal = [model](const WorkflowFile& file) { model->fileActions().revealFile(file); };
    actions.onShare = [model](const WorkflowFile& file) { model->fileActions().shareFile(file); };
    actions.onDuplicate = [model](const WorkflowFile& file) { model->fileActions().duplicateFile(file); };
    actions.onToggleFavorite = [model](const WorkflowFile& file) {
        model->services().favorites->toggleWorkflow(QUrl::fromLocalFile(file.url));
    };
    actions.onOpenTemplate = [model](const WorkflowTemplate& t) { (void)model->services().workspace->openTemplate(t); };
    actions.onResolveConflicts = [self] {
        if (self) self->showConflictsSheet();
    };
    m_grid = new WorkspaceGrid(std::move(actions), m_services.thumbnails, m_services.scheduler, m_content);
    m_content->addWidget(m_grid);

    // A changed tab list can also take away or replace the tab being shown, so the content and
    // title are refreshed along with the strip.
    connect(m_openTabs, &RxObservedValueBase::changed, this, [this] {
        refreshTabs();
        refreshContent();
        refreshTitle();
    });
    connect(m_activeTabId, &RxObservedValueBase::changed, this, [this] {
        refreshTabs();
        refreshContent();
        // The file mirror is moved to the new tab before the title is rebuilt, so later path
        // changes of that tab are the ones followed.
        followActiveTabFile();
        refreshTitle();
    });
    connect(m_savedFiles, &RxObservedValueBase::changed, this, [this] {
        refreshGrid();
        refreshTitle();
    });
    connect(m_favorites, &RxObservedValueBase::changed, this, &WorkflowWorkspaceView::refreshGrid);
    // Progress arrives as part of the syncing status. Any other status fades the bar, which does
    // nothing if it is already hidden.
    auto followSync = [this] {
        const CloudSyncStatus& status = m_syncStatus->value();
        if (status.status == CloudSyncStatus::Case::syncing) {
            m_syncBar->appear();
            m_syncBar->setProgress(status.progress);
        } else {
            m_syncBar->fadeOut();
        }
    };
    connect(m_syncStatus, &RxObservedValueBase::changed, this, followSync);
    // The signal covers later changes only; this call shows a sync that was already running when
    // the window was built.
    followSync();
    if (m_syncState) connect(m_syncState, &RxObservedValueBase::changed, this, &WorkflowWorkspaceView::refreshConflicts);
    if (m_services.googleAuth) {
        // The account is watched as a whole: any change redraws the window.
        auto redraw = [self](const auto&) {
            if (self) self->refresh();
        };
        auto* user = new RxObservedValue<std::optional<SignedInUser>>(m_services.googleAuth->currentUser, this);
        auto* signingIn = new RxObservedValue<bool>(m_services.googleAuth->isSigningIn, this);
        auto* lastError = new RxObservedValue<std::optional<QString>>(m_services.googleAuth->lastError, this);
        for (RxObservedValueBase* mirror : {static_cast<RxObservedValueBase*>(user), static_cast<RxObservedValueBase*>(signingIn),
                                            static_cast<RxObservedValueBase*>(lastError)})
            connect(mirror, &RxObservedValueBase::changed, this, [redraw] { redraw(0); });
    }
    connect(&AppNotifications::shared(), &AppNotifications::posted, this,
            [this](const QString& name, const QVariantMap& userInfo) {
                // AppNotifications carries notifications under several names through one signal,
                // so the others are filtered out here.
                if (name == AppNotifications::replayExportProgress) handleExportProgress(userInfo);
            });
    // Seeded before the first refresh, so that refreshConflicts finds no change in the count and
    // doesn't take the start for the moment the last conflict was solved.
    m_conflictCount = m_model->pendingConflicts().size();
    followActiveTabFile();
    refresh();
}

// The sheet is deleted by hand while the model is still alive, because one of its callbacks holds
// a plain pointer to the model. If the sheet was never opened the pointer is null and the delete
// does nothing.
WorkflowWorkspaceView::~WorkflowWorkspaceView() { delete m_sheet.data(); }

ConflictsResolutionSheet* WorkflowWorkspaceView::conflictsSheet() const { return m_sheet.data(); }

void WorkflowWorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again when the window is hidden and reopened; the files are reloaded only
    // for the first.
    if (m_appeared) return;
    m_appeared = true;
    m_services.workspace->reload();
}

// Brings every part up to date from the current mirrors. It runs at the end of construction and on
// account changes, while the other signals call only the parts they affect.
void WorkflowWorkspaceView::refresh() {
    refreshTabs();
    refreshContent();
    refreshTitle();
    refreshGrid();
    refreshConflicts();
}

void WorkflowWorkspaceView::refreshTabs() {
    QVariantList ids;
    for (const auto& tab : m_openTabs->value()) ids << QVariant::fromValue(tab->id);
    // A label belongs to its tab in the strip and may be destroyed with it, which leaves a null
    // QPointer in the table. Those entries are swept out here so that the table doesn't grow with
    // every closed tab.
    for (auto it = m_tabLabels.begin(); it != m_tabLabels.end();) {
        if (it.value()) ++it;
        else it = m_tabLabels.erase(it);
    }
    const auto active = m_activeTabId->value();
    m_tabBar->setItems(ids, active ? std::optional<QVariant>(QVariant::fromValue(*active)) : std::nullopt);
    // With no active tab the home item is the selected one, so the strip always has either a tab
    // or the home item marked.
    m_workspaceItem->setSelected(!active.has_value());
}

void WorkflowWorkspaceView::refreshContent() {
    const WorkflowEditorTabPtr tab = m_model->activeTab();
    const std::optional<QUuid> id = tab ? std::optional(tab->id) : std::nullopt;
    // Nothing is rebuilt when the tab is the same and its editor still exists, or when the grid
    // was and remains the content. An unchanged tab whose editor is missing falls through, so
    // another attempt is made to create it.
    if (id == m_editorTabId && (m_editor || !id)) {
        m_content->setCurrentWidget(m_editor ? m_editor.data() : static_cast<QWidget*>(m_grid));
        return;
    }
    // The new content takes the stack before the old editor leaves it: the stack never passes
    // through the grid on the way from one editor to the next.
    QPointer<QWidget> old = m_editor;
    m_editor = nullptr;
    m_editorTabId = id;
    // Without a factory, or if it returns null, the grid is shown although a tab is active.
    if (tab && m_services.makeEditor) {
        m_editor = m_services.makeEditor(tab, m_content);
        if (m_editor) m_content->addWidget(m_editor);
    }
    m_content->setCurrentWidget(m_editor ? m_editor.data() : static_cast<QWidget*>(m_grid));
    if (old) {
        // Taking a widget out of the stack doesn't delete it or end its parent's ownership, so it
        // is hidden and its deletion posted separately.
        m_content->removeWidget(old);
        old->hide();
        // Torn down after the window's next frame: the repaint request waits in the queue at low
        // priority, and a plain deferred delete would run ahead of it and hold the new editor's
        // first frame back.
        QCoreApplication::postEvent(old, new QDeferredDeleteEvent, Qt::LowEventPriority - 1);
    }
}

void WorkflowWorkspaceView::followActiveTabFile() {
    // Deleting the mirror also ends its connection, so a tab left behind can't refresh the title
    // any more. The guarded pointer becomes null by itself, which is the right state when no tab
    // is active.
    delete m_activeFileURL.data();
    const WorkflowEditorTabPtr tab = m_model->activeTab();
    if (!tab) return;
    m_activeFileURL = new RxObservedValue<std::optional<QString>>(tab->bloc->currentFileURL, this);
    connect(m_activeFileURL.data(), &RxObservedValueBase::changed, this, &WorkflowWorkspaceView::refreshTitle);
}

void WorkflowWorkspaceView::refreshTitle() {
    setWindowTitle(m_model->windowTitle());
    // QWidget has a window title but no subtitle, so that travels as a dynamic property under the
    // name RootView defines.
    setProperty(RootView::subtitleProperty, m_model->windowSubtitle());
}

void WorkflowWorkspaceView::refreshGrid() {
    // The split depends on both the saved files and the favourite names, which is why a change to
    // either mirror leads here.
    const auto lists = WorkspaceWindowModel::splitFiles(m_savedFiles->value(), m_favorites->value().workflowNames);
    m_grid->setData({lists.favorited, lists.others, m_favorites->value().workflowNames, m_services.templates,
                     m_model->pendingConflicts().size()});
}

void WorkflowWorkspaceView::refreshConflicts() {
    const QList<SyncConflict> conflicts = m_model->pendingConflicts();
    // The old count is kept to recognise the step to zero. Going from 3 to 2 leaves the sheet open
    // with a shorter list, 1 to 0 closes it, and 0 to 0 does nothing, so an unrelated state change
    // doesn't close it.
    const qsizetype previous = m_conflictCount;
    m_conflictCount = conflicts.size();
    // A hidden sheet isn't updated; showConflictsSheet gives it the current list when it is next
    // opened.
    if (m_sheet && m_showConflictsSheet) m_sheet->setConflicts(conflicts);
    refreshGrid();
    if (m_conflictCount != previous && m_conflictCount == 0) closeConflictsSheet();
}

void WorkflowWorkspaceView::showConflictsSheet() {
    m_showConflictsSheet = true;
    // The sheet is created on first use and then reused, as closing only hides it. If it has been
    // destroyed in between, the guarded pointer is null and a new one is made.
    if (!m_sheet) {
        QPointer<WorkflowWorkspaceView> self(this);
        WorkspaceWindowModel* model = m_model.get();
        m_sheet = new ConflictsResolutionSheet(
            [self, model](const SyncConflict& conflict, ConflictResolution resolution) {
                if (self) model->resolveConflict(conflict, resolution);
            },
            [self] {
                if (self) self->closeConflictsSheet();
            },
            this);
        // Blocks input to the windows it belongs to, but not to the rest of the application.
        m_sheet->setWindowModality(Qt::WindowModal);
    }
    // Every presentation starts from the current list.
    m_sheet->setConflicts(m_model->pendingConflicts());
    m_sheet->show();
}

void WorkflowWorkspaceView::closeConflictsSheet() {
    // Cleared along with hiding, so refreshConflicts stops feeding a sheet that nobody sees.
    m_showConflictsSheet = false;
    if (m_sheet) m_sheet->hide();
}

void WorkflowWorkspaceView::handleExportProgress(const QVariantMap& userInfo) {
    // The model interprets the loose notification map, so only three outcomes are left to handle.
    // An ignored one leaves both the bar and the stored progress untouched.
    const auto update = WorkspaceWindowModel::progressUpdate(userInfo);
    switch (update.kind) {
    case WorkspaceWindowModel::ProgressUpdate::Kind::ignore: return;
    case WorkspaceWindowModel::ProgressUpdate::Kind::hide:
        // An empty value means no export is being shown. It is cleared at once, although the bar
        // itself takes a moment to fade.
        m_exportProgress.reset();
        m_exportBar->fadeOut();
        return;
    case WorkspaceWindowModel::ProgressUpdate::Kind::show:
        m_exportProgress = update.value;
        // Called on each update, not just the first, so an export that starts while the bar is
        // fading brings it back to full opacity.
        m_exportBar->appear();
        m_exportBar->setProgress(update.value);
        return;
    }
}

} // namespace ostrel
