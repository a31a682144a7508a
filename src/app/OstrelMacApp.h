#pragma once

// The application shell: the one window and its menus, and the root content of that window,
// which shows the welcome screens until they were completed once, then the Bluetooth permission
// screen when it is needed, then the main window. It owns the application delegate, the
// composition root (built once, when the root content first needs it) and refers to the shared
// update controller; it decides when Bluetooth is first prepared and the first scan starts.

#include "app/AppContainer.h"
#include "app/OstrelAppDelegate.h"
#include "ui/main/SidebarSection.h"
#include "ui/settings/BluetoothPermissionView.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QMessageBox;

namespace ostrel {

class AppUpdater;
class BrandAppearance;
class RootView;
struct UpdateCheckResult;

enum class RootScreen { welcome, bluetoothPrimer, main };

// The window of the application; closing it goes through the delegate's unsaved-changes check.
//
// Its screen (the central widget) is placed at once. The main window's layout otherwise moves
// its central widget through a geometry animation whenever the style animates widgets, even a
// zero-length one, and that happens on every layout change anywhere in the window: each one then
// repainted the whole window, several times over, after a tab switch or a run's start.
class AppWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit AppWindow(OstrelAppDelegate& delegate, QWidget* parent = nullptr);
    QMenu* recentWorkflowsMenu() const { return m_recentMenu; }
    // `setCentralWidget`, the screen placed at once from then on.
    void setScreen(QWidget* screen);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class OstrelMacApp;
    OstrelAppDelegate& m_delegate;
    QMenu* m_recentMenu = nullptr;
};

class OstrelMacApp : public QObject {
    Q_OBJECT
public:
    static inline const QString introShownKey = QStringLiteral("OstrelMac.intro.shown.v1");
    static inline const QString forceShowWelcomeKey = QStringLiteral("dev.forceShowWelcome");
    static inline const QString forceShowBluetoothPrimerKey = QStringLiteral("dev.forceShowBluetoothPrimer");
    static constexpr int defaultWidth = 1180;
    static constexpr int defaultHeight = 760;
    // The root's screens dissolve into each other over this time, ease-in-out.
    static constexpr int screenChangeMs = 350;

    struct Options {
        AppContainer::Options container;
        // Whether the system has decided on Bluetooth access. Linux asks no per-application
        // question, so it always has; the welcome flow still offers the screen when forced.
        std::function<bool()> isBluetoothAuthorizationDetermined = [] { return true; };
        // Where the colour scheme is applied; null: one that follows the desktop.
        BrandAppearance* appearance = nullptr;
        AppUpdater* updater = nullptr; // null: the shared one
    };

    // The permission screen's reasons, in order.
    static QList<BluetoothPermissionView::Reason> bluetoothReasons();
    // The screen the root content shows for these facts.
    static RootScreen chooseRootScreen(bool forceShowWelcome, bool introShown, bool needsBluetoothPrimer);

    explicit OstrelMacApp(OstrelAppDelegate& delegate);
    OstrelMacApp(OstrelAppDelegate& delegate, Options options);
    ~OstrelMacApp() override;

    // Builds the composition root on first use.
    AppContainer& container();
    bool hasContainer() const { return m_container != nullptr; }
    AppWindow* window() const { return m_window; }
    RootScreen currentScreen() const { return m_screen; }
    RootView* rootView() const;

    bool introShown() const;
    void setIntroShown(bool shown);
    bool bluetoothPrimerHandled() const { return m_bluetoothPrimerHandled; }
    // Whether the welcome screens were finished or skipped during this launch.
    bool welcomeCompleted() const { return m_welcomeCompleted; }
    bool needsBluetoothPrimer() const;

    // Shows the window with the root content.
    void show();
    // Chooses and builds the root content again.
    void evaluateRootContent();
    // The main window's start-up work, each time it is shown.
    void onRootAppear();

    // The detail screen of a section, built with the services it needs.
    QWidget* makeScreen(SidebarSection section, QWidget* parent);

    // Whether the window's first frame has gone to the screen; the work that nothing on it
    // needs starts then, and the user is told of a stored record that could not be read or a
    // change to the settings that could not be saved.
    bool firstFrameShown() const { return m_firstFrameShown; }

private:
    void onFirstFrameShown();
    void buildMenus();
    void fillRecentMenu();
    void showUpdateResult(const UpdateCheckResult& result, bool userInitiated);
    // Tells, in the window, the stored records found damaged and not yet told.
    void showDamagedStateNotices();
    // Tells, in the window, a change to the settings that could not be saved and is not yet told.
    void showSettingsSaveFailure();
    // Keeps a notice in the window for as long as changes to the settings are not being saved.
    void showSettingsNotSavedNotice();

    OstrelAppDelegate& m_delegate;
    Options m_options;
    AppUpdater* m_updater;
    std::unique_ptr<AppContainer> m_container;
    bool m_bluetoothPrimerHandled = false;
    // Not persisted: "dev.forceShowWelcome" shows the welcome screens once per launch, and once
    // they are done the root moves on as it would without the switch.
    bool m_welcomeCompleted = false;
    RootScreen m_screen = RootScreen::welcome;
    bool m_hasScreen = false;
    bool m_firstFrameShown = false;
    QPointer<AppWindow> m_window;
    QPointer<QMessageBox> m_damageBox;
    QPointer<QMessageBox> m_saveFailureBox;
    QPointer<QLabel> m_notSavedNotice;
    BrandAppearance* m_appearance = nullptr;
};

} // namespace ostrel
