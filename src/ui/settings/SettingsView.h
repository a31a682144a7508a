#pragma once

// The settings screen, the detail of the main window's Settings section: six cards in two
// columns, the account on the left; Appearance, Connection, Keyboard Shortcuts, Updates and
// About on the right. Every control reads the screen's mirror of the settings relay and writes at
// once through the settings store (there is no Save step), or changes the update controller's
// own automatic-check setting. The screen's title and subtitle reach the window through its
// window title and `RootView::subtitleProperty`.
//
// Main thread only. The stores outlive the screen; the screen keeps no state of its own besides
// whether the shortcuts card is open.

#include "state/RxObservedValue.h"
#include "state/SettingsStore.h"
#include "ui/settings/UpdateControls.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace ostrel {

class AccountSettingsSection;
class AccountStore;
class AppearancePicker;
class BrandCheckbox;
class DisclosureChevron;
class SettingsCard;
class ShortcutsList;
class TimeoutStepper;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Settings");
    static inline const QString subtitle = QStringLiteral("Connection behavior and app information");

    // `homepage`: the product's web site; the About card has no Homepage row when it is not a
    // valid address. Its default is the web site address of the account service's settings.
    SettingsView(SettingsStore& settings, AccountStore& account, UpdateControls& updates, QWidget* parent = nullptr);
    SettingsView(SettingsStore& settings, AccountStore& account, UpdateControls& updates, const QUrl& homepage,
                 QWidget* parent = nullptr);
    ~SettingsView() override;

    // The web site address the About card links to by default.
    static QUrl defaultHomepage();

    const RxObservedValue<SettingsStore::State>& observed() const { return *m_observed; }

    // The cards, for the screen's own tests and screenshots.
    QList<SettingsCard*> leftColumn() const { return m_left; }
    QList<SettingsCard*> rightColumn() const { return m_right; }
    QScrollArea* scrollArea() const { return m_scroll; }
    AccountSettingsSection* accountSection() const { return m_accountSection; }
    AppearancePicker* appearancePicker() const { return m_picker; }
    BrandCheckbox* autoReconnectBox() const { return m_autoReconnect; }
    BrandCheckbox* retryBox() const { return m_retry; }
    TimeoutStepper* timeoutStepper() const { return m_stepper; }
    QAbstractButton* shortcutsHeader() const;
    DisclosureChevron* shortcutsChevron() const { return m_chevron; }
    bool shortcutsExpanded() const { return m_shortcutsExpanded; }
    // Null while the shortcuts card is closed.
    ShortcutsList* shortcutsList() const { return m_shortcuts; }
    QAbstractButton* checkForUpdatesButton() const { return m_checkButton; }
    BrandCheckbox* autoCheckBox() const { return m_autoCheck; }
    QLabel* versionLine() const { return m_versionLine; }
    QLabel* updatesNote() const { return m_updatesNote; }
    // The line under the version: what a check does, or that none can be made without a feed.
    static QString updatesNoteText(bool hasFeed);
    QLabel* versionPill() const { return m_versionPill; }
    // Null when there is no Homepage row.
    QAbstractButton* homepageLink() const { return m_homepage; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showSettings();
    void setShortcutsExpanded(bool expanded);
    // Reads the store's current record, changes one field and hands the whole record back.
    void write(const std::function<void(SettingsStore::State&)>& change);

    SettingsCard* makeAppearanceCard();
    SettingsCard* makeConnectionCard();
    SettingsCard* makeShortcutsCard();
    SettingsCard* makeUpdatesCard();
    SettingsCard* makeAboutCard(const QUrl& homepage);

    SettingsStore& m_settings;
    QPointer<UpdateControls> m_updates;
    std::unique_ptr<RxObservedValue<SettingsStore::State>> m_observed;
    bool m_shortcutsExpanded = false;

    QScrollArea* m_scroll = nullptr;
    QList<SettingsCard*> m_left;
    QList<SettingsCard*> m_right;
    AccountSettingsSection* m_accountSection = nullptr;
    AppearancePicker* m_picker = nullptr;
    BrandCheckbox* m_autoReconnect = nullptr;
    BrandCheckbox* m_retry = nullptr;
    TimeoutStepper* m_stepper = nullptr;
    SettingsCard* m_shortcutsCard = nullptr;
    DisclosureChevron* m_chevron = nullptr;
    ShortcutsList* m_shortcuts = nullptr;
    QAbstractButton* m_checkButton = nullptr;
    BrandCheckbox* m_autoCheck = nullptr;
    QLabel* m_versionLine = nullptr;
    QLabel* m_updatesNote = nullptr;
    QLabel* m_versionPill = nullptr;
    QAbstractButton* m_homepage = nullptr;
};

} // namespace ostrel
