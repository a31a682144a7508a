#include "app/OstrelMacApp.h"

#include "state/PreferenceRecord.h"
#include "storage/DamagedState.h"
#include "storage/SettingsFile.h"

#include "app/AppUpdater.h"
#include "app/SectionScreens.h"
#include "app/WindowPlacement.h"
#include "ui/kit/CrossFade.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/SheetPlacement.h"
#include "ui/main/RootView.h"
#include "ui/settings/WelcomeView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProxyStyle>
#include <QScreen>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTimer>

#include <utility>

namespace ostrel {

namespace {

// Calls `then` once, after the first paint of `window` has gone to the screen: the paint runs
// inside the backing store's sync, which flushes right after it, and `then` is posted behind it.
class AfterFirstFrame final : public QObject {
public:
    AfterFirstFrame(QWidget* window, std::function<void()> then)
        : QObject(window), m_window(window), m_then(std::move(then)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Paint && m_then) {
            m_window->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                const auto then = std::exchange(m_then, nullptr);
                deleteLater();
                then();
            });
        }
        return false;
    }

private:
    QWidget* m_window;
    std::function<void()> m_then;
};

} // namespace

// MARK: - AppWindow

namespace {

// The application's style in every respect but one: widgets are not animated into place. Only
// the main window asks a screen for that hint; the screen's children keep the application's own
// style.
class PlacedAtOnceStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_Widget_Animation_Duration) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

AppWindow::AppWindow(OstrelAppDelegate& delegate, QWidget* parent) : QMainWindow(parent), m_delegate(delegate) {
    setWindowTitle(QStringLiteral("Ostrel"));
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void AppWindow::setScreen(QWidget* screen) {
    if (screen) {
        // Over a fresh instance of the desktop style the application's style is named after (a
        // proxy owns its base, so it cannot share the application's), for as long as the screen
        // lives. Only the screen itself draws with it; its children keep the application's style.
        auto* style = new PlacedAtOnceStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(screen);
        screen->setStyle(style);
    }
    setCentralWidget(screen);
}

void AppWindow::closeEvent(QCloseEvent* event) {
    if (m_delegate.shouldCloseWindow()) {
        WindowPlacement::of(*this).store();
        event->accept();
    } else {
        event->ignore();
    }
}

// MARK: - OstrelMacApp

QList<BluetoothPermissionView::Reason> OstrelMacApp::bluetoothReasons() {
    return {
        {QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("Scan for nearby Bluetooth Low Energy devices")},
        {QStringLiteral("link"), QStringLiteral("Connect and read, write, and subscribe to characteristics")},
        {QStringLiteral("lock.shield"), QStringLiteral("Used only while the app is open — nothing leaves your computer")},
    };
}

RootScreen OstrelMacApp::chooseRootScreen(bool forceShowWelcome, bool introShown, bool needsBluetoothPrimer) {
    if (forceShowWelcome || !introShown) return RootScreen::welcome;
    if (needsBluetoothPrimer) return RootScreen::bluetoothPrimer;
    return RootScreen::main;
}

OstrelMacApp::OstrelMacApp(OstrelAppDelegate& delegate) : OstrelMacApp(delegate, Options{}) {}

OstrelMacApp::OstrelMacApp(OstrelAppDelegate& delegate, Options options)
    : m_delegate(delegate), m_options(std::move(options)),
      m_updater(m_options.updater ? m_options.updater : &AppUpdater::shared()) {
    m_appearance = m_options.appearance ? m_options.appearance : makeDesktopAppearance(this);
    SheetPlacement::install();
    connect(m_updater, &AppUpdater::finished, this,
            [this](const UpdateCheckResult& r, bool userInitiated) { showUpdateResult(r, userInitiated); });
    // Damage is found by whatever reads the record, on whichever thread; it is told here.
    QPointer<OstrelMacApp> self(this);
    setDamagedStateListener([self] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self) self->showDamagedStateNotices();
        }, Qt::QueuedConnection);
    });
    // A change is saved where it is made, often inside a store's own notification: the alert
    // waits for the event loop, as the workflows' save failure does.
    setSettingsSaveFailureListener([self] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self) self->showSettingsSaveFailure();
        }, Qt::QueuedConnection);
    });
    setSettingsSaveStateListener([self] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self) self->showSettingsNotSavedNotice();
        }, Qt::QueuedConnection);
    });
}

OstrelMacApp::~OstrelMacApp() {
    setDamagedStateListener({});
    setSettingsSaveFailureListener({});
    setSettingsSaveStateListener({});
    delete m_window.data();
}

AppContainer& OstrelMacApp::container() {
    if (!m_container) {
        // Nothing on the first frame shows the account: the keychain is read once the window
        // is out, and the settings screen waits for that read.
        AppContainer::Options options = m_options.container;
        options.readStoredSessionNow = false;
        m_container = std::make_unique<AppContainer>(std::move(options));
        if (m_firstFrameShown) m_container->account->loadStoredSession();
    }
    return *m_container;
}

void OstrelMacApp::onFirstFrameShown() {
    m_firstFrameShown = true;
    // The window manager has framed the window by now: frame and all, it keeps to the screen.
    if (m_window) WindowPlacement::keepInside(*m_window);
    if (m_container) m_container->account->loadStoredSession();
    showDamagedStateNotices();
    showSettingsSaveFailure();
    showSettingsNotSavedNotice();
}

void OstrelMacApp::showDamagedStateNotices() {
    // Kept until the window is out to show them.
    if (!m_window || !m_firstFrameShown) return;
    const QStringList notices = takeDamagedStateNotices();
    if (notices.isEmpty()) return;
    if (!m_damageBox) {
        m_damageBox = new QMessageBox(m_window);
        m_damageBox->setAttribute(Qt::WA_DeleteOnClose);
        m_damageBox->setIcon(QMessageBox::Warning);
        m_damageBox->setWindowTitle(QStringLiteral("Ostrel"));
        m_damageBox->setText(QStringLiteral("Some of what Ostrel stored could not be read."));
        m_damageBox->setTextFormat(Qt::PlainText);
        m_damageBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    QStringList told = m_damageBox->informativeText().isEmpty() ? QStringList() : QStringList{m_damageBox->informativeText()};
    told += notices;
    m_damageBox->setInformativeText(told.join(QStringLiteral("\n\n")));
    m_damageBox->open();
}

void OstrelMacApp::showSettingsSaveFailure() {
    // Kept until the window is out to show it.
    if (!m_window || !m_firstFrameShown) return;
    const std::optional<QString> failure = takeSettingsSaveFailure();
    if (!failure) return;
    // One alert: a later failure, told while it is open, takes its place in it.
    if (!m_saveFailureBox) {
        const QString title = QStringLiteral("Couldn't save settings");
        m_saveFailureBox = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, m_window);
        m_saveFailureBox->setObjectName(QStringLiteral("settingsSaveFailedAlert"));
        m_saveFailureBox->setAttribute(Qt::WA_DeleteOnClose);
        m_saveFailureBox->setWindowModality(Qt::WindowModal);
    }
    m_saveFailureBox->setInformativeText(*failure);
    // The reason is the system's words and the path the user's.
    showPlainTexts(*m_saveFailureBox);
    m_saveFailureBox->open();
}

void OstrelMacApp::showSettingsNotSavedNotice() {
    if (!m_window || !m_firstFrameShown) return;
    const std::optional<QString> notice = settingsNotBeingSaved();
    if (!notice && !m_notSavedNotice) return;
    if (!m_notSavedNotice) {
        m_notSavedNotice = new QLabel(m_window);
        m_notSavedNotice->setObjectName(QStringLiteral("settingsNotSavedNotice"));
        m_notSavedNotice->setAccessibleName(QStringLiteral("Settings are not being saved"));
        m_notSavedNotice->setTextFormat(Qt::PlainText);
        m_notSavedNotice->setWordWrap(true);
        m_window->statusBar()->addWidget(m_notSavedNotice, 1);
        m_window->statusBar()->setSizeGripEnabled(false);
    }
    if (notice) m_notSavedNotice->setText(*notice);
    m_notSavedNotice->setAccessibleDescription(notice.value_or(QString()));
    m_window->statusBar()->setVisible(notice.has_value());
}

RootView* OstrelMacApp::rootView() const {
    return m_window ? qobject_cast<RootView*>(m_window->centralWidget()) : nullptr;
}

bool OstrelMacApp::introShown() const { return readSetting(introShownKey).value_or(false).toBool(); }

void OstrelMacApp::setIntroShown(bool shown) {
    (void)storeSetting(introShownKey, shown);
    evaluateRootContent();
}

bool OstrelMacApp::needsBluetoothPrimer() const {
    if (m_bluetoothPrimerHandled) return false;
    if (readSetting(forceShowBluetoothPrimerKey).value_or(false).toBool()) return true;
    return !m_options.isBluetoothAuthorizationDetermined();
}

void OstrelMacApp::show() {
    const bool made = !m_window;
    if (made) {
        m_window = new AppWindow(m_delegate);
        new AfterFirstFrame(m_window, [this] { onFirstFrameShown(); });
        // Quitting from the menu ends the event loop without closing the window.
        connect(qApp, &QCoreApplication::aboutToQuit, m_window.data(), [window = m_window] {
            if (window && window->isVisible()) WindowPlacement::of(*window).store();
        });
    }
    evaluateRootContent();
    // The menu bar asks the session bus whether the desktop shows the menus itself, and waits for
    // the answer; made after the root content, it finds the bus already reached on another thread
    // (see BrandAppearance).
    if (made) buildMenus();
    // Placed once the screen it shows has set its minimum size.
    if (made) WindowPlacement::apply(*m_window, QSize(defaultWidth, defaultHeight));
    m_window->show();
}

void OstrelMacApp::evaluateRootContent() {
    if (!m_window) return;
    // The welcome screens need no service: the composition root (the keychain's answer among
    // it) is built when a screen after them needs it, not before their first frame.
    const bool forceWelcome =
        !m_welcomeCompleted && readSetting(forceShowWelcomeKey).value_or(false).toBool();
    const RootScreen next = chooseRootScreen(forceWelcome, introShown(), needsBluetoothPrimer());
    // The main window is built once per showing; only a change of screen replaces it.
    if (m_hasScreen && next == m_screen && next == RootScreen::main) return;
    m_screen = next;
    m_hasScreen = true;

    // What the window showed until now dissolves into the new screen.
    QPixmap before;
    QRect area;
    if (QWidget* old = m_window->centralWidget(); old && m_window->isVisible()) {
        before = old->grab();
        area = old->geometry();
    }

    switch (next) {
    case RootScreen::welcome: {
        m_window->setMinimumSize(900, 480);
        m_window->setScreen(new WelcomeView([this] {
            m_welcomeCompleted = true;
            setIntroShown(true);
        }));
        m_window->setWindowTitle(QStringLiteral("Ostrel"));
        break;
    }
    case RootScreen::bluetoothPrimer: {
        std::shared_ptr<BLEDevice> device = container().bleDevice;
        auto* view = new BluetoothPermissionView(
            [this, device] {
                device->prepare();
                m_bluetoothPrimerHandled = true;
                evaluateRootContent();
            },
            [this] {
                m_bluetoothPrimerHandled = true;
                evaluateRootContent();
            },
            bluetoothReasons());
        m_window->setMinimumSize(900, 480);
        m_window->setScreen(view);
        m_window->setWindowTitle(QStringLiteral("Ostrel"));
        break;
    }
    case RootScreen::main: {
        AppContainer& services = container();
        RootView::Services rs;
        rs.settings = services.settings;
        rs.makeScreen = [this](SidebarSection s, QWidget* parent) { return makeScreen(s, parent); };
        std::weak_ptr<WorkflowWorkspace> weakWorkspace = services.workflowWorkspace;
        rs.openWorkflow = [weakWorkspace](const QUrl& url) {
            if (auto ws = weakWorkspace.lock()) ws->open(url.toLocalFile());
        };
        QPointer<OstrelAppDelegate> delegate(&m_delegate);
        rs.takePendingOpenURLs = [delegate] { return delegate ? delegate->takePendingOpenURLs() : QList<QUrl>(); };
        rs.appearance = m_appearance;
        auto* root = new RootView(std::move(rs));
        connect(root, &RootView::navigationTitleChanged, m_window.data(), &QWidget::setWindowTitle);
        connect(&m_delegate, &OstrelAppDelegate::openRequested, root, &RootView::openPendingURLs);
        m_window->setMinimumSize(RootView::minimumWidth, RootView::minimumHeight);
        // The start-up work runs before the view's own appearance takes the queued files, so the
        // delegate already knows the workspace when they open.
        onRootAppear();
        m_window->setScreen(root);
        m_window->setWindowTitle(root->navigationTitle());
        break;
    }
    }
    if (!before.isNull()) CrossFadeCover::start(m_window, area, before, screenChangeMs);
}

void OstrelMacApp::onRootAppear() {
    AppContainer& services = container();
    // The window's size and place are its own (WindowPlacement): the first launch fills the
    // screen's usable area, later ones come back as the user left it.
    if (m_options.isBluetoothAuthorizationDetermined()) services.bleDevice->prepare();
    if (services.appBloc->bluetoothState.value() == BluetoothState::on &&
        services.appBloc->state.value() == AppState::initial)
        services.appBloc->startScan(false);
    m_delegate.setWorkspace(services.workflowWorkspace);
}

QWidget* OstrelMacApp::makeScreen(SidebarSection section, QWidget* parent) {
    return makeSectionScreen(section, container(), *m_updater, parent);
}

void OstrelMacApp::buildMenus() {
    QMenuBar* bar = m_window->menuBar();
    // No New command: workflows are created from the workspace window.
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    m_window->m_recentMenu = file->addMenu(QStringLiteral("Recent Workflows"));
    connect(m_window->m_recentMenu, &QMenu::aboutToShow, this, &OstrelMacApp::fillRecentMenu);
    connect(file, &QMenu::aboutToShow, this, &OstrelMacApp::fillRecentMenu);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit Ostrel"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [this] {
        if (m_delegate.shouldTerminate()) QApplication::quit();
    });

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    QAction* about = help->addAction(QStringLiteral("About Ostrel"));
    connect(about, &QAction::triggered, this, [this] {
        QMessageBox::about(m_window, QStringLiteral("About Ostrel"),
                           QStringLiteral("<b>Ostrel</b><br>Version %1<br>A workbench for Bluetooth Low Energy devices.")
                               .arg(QApplication::applicationVersion().toHtmlEscaped()));
    });
    QAction* check = help->addAction(QStringLiteral("Check for Updates…"));
    connect(check, &QAction::triggered, this, [this] { m_updater->checkForUpdates(); });
    // The recent list is filled as the File menu or the submenu opens, from the workspace then.
}

void OstrelMacApp::fillRecentMenu() {
    if (!m_window || !m_window->m_recentMenu) return;
    QMenu* menu = m_window->m_recentMenu;
    menu->clear();
    const QStringList paths = container().workflowWorkspace->recentWorkflows()->paths.value();
    const auto entries = OstrelAppDelegate::recentEntries(paths);
    for (const auto& entry : entries) {
        QAction* action = menu->addAction(entry.title);
        action->setData(entry.path);
        action->setToolTip(entry.path);
        const QString path = entry.path;
        connect(action, &QAction::triggered, this, [this, path] { m_delegate.openRecent(path); });
    }
    menu->setEnabled(!entries.isEmpty());
}

void OstrelMacApp::showUpdateResult(const UpdateCheckResult& result, bool userInitiated) {
    const QString current = QApplication::applicationVersion();
    auto* box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::RichText);
    switch (result.result) {
    case UpdateCheckResult::Case::updateAvailable: {
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("A new version of Ostrel is available."));
        QString info = QStringLiteral("Ostrel %1 is available — you have %2.")
                           .arg(result.release.version.toHtmlEscaped(), current.toHtmlEscaped());
        if (result.release.link.isValid())
            info += QStringLiteral("<br><a href=\"%1\">See what's new and download it</a>")
                        .arg(result.release.link.toString(QUrl::FullyEncoded).toHtmlEscaped());
        box->setInformativeText(info);
        break;
    }
    case UpdateCheckResult::Case::upToDate:
        if (!userInitiated) {
            delete box;
            return;
        }
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("You're up to date!"));
        box->setInformativeText(QStringLiteral("Ostrel %1 is the newest version available.").arg(current.toHtmlEscaped()));
        break;
    case UpdateCheckResult::Case::noFeed:
        if (!userInitiated) {
            delete box;
            return;
        }
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("Ostrel is updated with the package or build it came from."));
        box->setInformativeText(result.message.toHtmlEscaped());
        break;
    case UpdateCheckResult::Case::failed:
        if (!userInitiated) {
            delete box;
            return;
        }
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("Couldn't check for updates."));
        box->setInformativeText(result.message.toHtmlEscaped());
        break;
    }
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    for (QLabel* label : box->findChildren<QLabel*>()) label->setOpenExternalLinks(true);
    box->open();
}

} // namespace ostrel
