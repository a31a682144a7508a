#pragma once

// The main window's content once the first-run screens are done: a sidebar (brand header card
// and one row per listed section) beside a detail column that shows the selected section's
// screen. It sets three things for the whole window: Barlow 13 as the default font, the colour
// scheme chosen in the settings (followed live), and the toast overlay. It also opens the
// workflow files handed to the application, taking them out of the application's queue: when it
// is shown, and when told that files were queued while it shows.
//
// Screens come from the application, which knows every service: the view asks `makeScreen` for
// the selected section's screen, and discards it when another section is selected, so each
// screen starts afresh while the services it works on carry on.

#include "state/RxObservedValue.h"
#include "state/SettingsStore.h"
#include "ui/main/SidebarSection.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSplitter;
class QVBoxLayout;

namespace ostrel {

class AnimatedReal;
class BrandAppearance;
class ToastOverlay;

// One navigation row: the section's symbol and title, a capsule background when selected and a
// faint one while hovered; a click anywhere on it runs `action`.
class SidebarNavRow : public QWidget {
    Q_OBJECT
public:
    SidebarNavRow(SidebarSection section, bool isSelected, std::function<void()> action, QWidget* parent = nullptr);

    SidebarSection section() const { return m_section; }
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }
    void setSelected(bool selected);
    // Goes to the section, as a click does.
    void activate();
    QSize sizeHint() const override;

    // The title's font for a selection state: semibold selected, medium otherwise.
    static QFont titleFont(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SidebarSection m_section;
    bool m_selected;
    bool m_hovered = false;
    std::function<void()> m_action;
    AnimatedReal* m_hoverFade;
    AnimatedReal* m_selectFade;
};

// The brand card at the top of the sidebar.
class SidebarHeaderCard : public QWidget {
    Q_OBJECT
public:
    explicit SidebarHeaderCard(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The card itself, inside the outer padding.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class RootView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<SettingsStore> settings;
        // Builds the screen of a section; null leaves the detail column empty.
        std::function<QWidget*(SidebarSection, QWidget* parent)> makeScreen;
        // Opens a workflow file in the workspace (a tab, imported first when outside it).
        std::function<void(const QUrl&)> openWorkflow;
        // Takes every queued file out of the application's queue; null when there is no queue.
        std::function<QList<QUrl>()> takePendingOpenURLs;
        // Where the colour scheme is applied; null: the view makes one that follows the desktop.
        BrandAppearance* appearance = nullptr;
    };

    static constexpr int sidebarMinimumWidth = 200;
    static constexpr int sidebarIdealWidth = 220;
    static constexpr int sidebarMaximumWidth = 280;
    // The smallest window the view is shown in, its menu bar included.
    static constexpr int minimumWidth = 1200;
    static constexpr int minimumHeight = 720;
    // A screen's subtitle: this dynamic property of the screen, text. The window shows it after
    // the screen's title (its window title), and follows changes of either.
    static constexpr const char* subtitleProperty = "navigationSubtitle";

    explicit RootView(Services services, QWidget* parent = nullptr);
    ~RootView() override;

    // The sections the sidebar lists, in declaration order: every section has its row.
    static const std::vector<SidebarSection>& sidebarSections();
    // The settings mirror the main window, the advertising and the settings screens follow.
    static std::unique_ptr<RxObservedValue<SettingsStore::State>> makeSettingsObs(const SettingsStore& settings);

    // Absent counts as home.
    std::optional<SidebarSection> selection() const { return m_selection; }
    void setSelection(std::optional<SidebarSection> section);
    SidebarSection shownSection() const { return m_selection.value_or(SidebarSection::home); }

    QWidget* currentScreen() const { return m_screen; }
    QList<SidebarNavRow*> navRows() const { return m_rows; }
    SidebarHeaderCard* headerCard() const { return m_header; }
    QWidget* sidebar() const { return m_sidebar; }
    ToastOverlay* toastOverlay() const { return m_overlay; }
    const RxObservedValue<SettingsStore::State>& settingsObs() const { return *m_settingsObs; }
    // The title the window shows: the screen's own, else "Ostrel"; with the screen's subtitle
    // after a dash when it has one (title bars here have no line of their own for it).
    QString navigationTitle() const;

    // While the view shows: takes the application's queued files and opens them in order,
    // selecting the workflow section; what is not a local file is dropped. While it does not
    // show, the files stay queued for its next showing.
    void openPendingURLs();

signals:
    void navigationTitleChanged(const QString& title);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void holdToTheSmallestWindow();
    void rebuildScreen();
    void applyAppearance();

    Services m_services;
    std::unique_ptr<RxObservedValue<SettingsStore::State>> m_settingsObs;
    std::optional<SidebarSection> m_selection = SidebarSection::home;
    QPointer<BrandAppearance> m_appearance;
    QSplitter* m_splitter = nullptr;
    QWidget* m_sidebar = nullptr;
    SidebarHeaderCard* m_header = nullptr;
    QList<SidebarNavRow*> m_rows;
    QWidget* m_detail = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    QPointer<QWidget> m_screen;
    ToastOverlay* m_overlay = nullptr;
};

} // namespace ostrel
