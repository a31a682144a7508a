/*
 * Handles what the application shell is asked to do from outside its windows: open files, list and
 * reopen recent ones, and agree to quit or close. Files to open are queued and announced by a
 * signal, and the receiver then takes the whole queue. Quitting and closing both collect the tabs
 * with unsaved changes and, if there are some, ask in a modal alert whose outcome decides. The
 * workspace is held weakly, so it may be gone at each use.
 */
#include "app/OstrelAppDelegate.h"

#include "app/CrashReporter.h"
#include "ui/kit/PlainText.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace ostrel {

namespace {

// Control-D answers "Don't Save" wherever the focus is inside the alert, also when the desktop's
// shortcut machinery does not see the key (an alert without an active parent window).
class DontSaveKey final : public QObject {
public:
    DontSaveKey(QAbstractButton* button, QObject* parent) : QObject(parent), m_button(button) {}

protected:
    // Key presses that the focused child leaves unhandled travel up to the alert, where this
    // filter sits. The keypad flag is ignored, but a further modifier such as Shift makes it
    // another key. Returning true keeps the press from being handled a second time.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_D && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
                m_button->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractButton* m_button;
};

} // namespace

OstrelAppDelegate::OstrelAppDelegate(QObject* parent) : QObject(parent) {}

// The result is not looked at: when the report folder cannot be made, the launch goes on without
// crash reports.
void OstrelAppDelegate::finishLaunching(const QString& dataFolder) { CrashReporter::install(dataFolder); }

void OstrelAppDelegate::openURLs(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    // Queued before the signal, so a slot can take the addresses at once. Without a listener yet,
    // they wait here until taken.
    m_pendingOpenURLs.append(urls);
    emit openRequested();
}

// Empties the queue as it reads it, so each address is handed out once.
QList<QUrl> OstrelAppDelegate::takePendingOpenURLs() { return std::exchange(m_pendingOpenURLs, {}); }

// The limit counts entries that made it into the list, so a missing file does not use up a place
// and later paths move up.
QList<OstrelAppDelegate::RecentEntry> OstrelAppDelegate::recentEntries(const QStringList& recentPaths) {
    QList<RecentEntry> entries;
    for (const QString& path : recentPaths) {
        if (entries.size() == recentMenuLimit) break;
        if (path.isEmpty() || !QFileInfo::exists(path)) continue;
        // The title drops the last suffix only: "pump.v2.json" shows as "pump.v2". Cleaning the
        // path removes a trailing slash, which would otherwise leave the name empty. The entry
        // keeps the path as it was given.
        entries.append({QFileInfo(QDir::cleanPath(path)).completeBaseName(), path});
    }
    return entries;
}

void OstrelAppDelegate::openRecent(const QString& path) {
    // Brought forward first, so the file opens in a window the user is looking at.
    if (QWidget* window = QApplication::activeWindow()) {
        window->raise();
        window->activateWindow();
    } else {
        // With no active window, the first visible window without a parent is raised, which passes
        // over dialogs that belong to another window. If there is none, the file is still queued
        // below.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->isWindow() && !w->parentWidget()) {
                w->raise();
                w->activateWindow();
                break;
            }
        }
    }
    openURLs({QUrl::fromLocalFile(path)});
}

QList<WorkflowEditorTabPtr> OstrelAppDelegate::dirtyTabs() const {
    QList<WorkflowEditorTabPtr> dirty;
    const WorkflowWorkspacePtr ws = m_workspace.lock();
    // Without a workspace there is nothing to ask about, so the callers go ahead without an alert.
    if (!ws) return dirty;
    for (const WorkflowEditorTabPtr& tab : ws->openTabs.value())
        if (tab && tab->bloc->isDirty.value()) dirty.append(tab);
    return dirty;
}

bool OstrelAppDelegate::shouldTerminate() { return answerWithPrompt(false); }

bool OstrelAppDelegate::shouldCloseWindow() { return answerWithPrompt(true); }

bool OstrelAppDelegate::answerWithPrompt(bool closing) {
    const QList<WorkflowEditorTabPtr> dirty = dirtyTabs();
    if (dirty.isEmpty()) return true;
    // Relies on the declaration order of UnsavedChangesOutcome: values before `cancelled` let the
    // quit or close go on, `cancelled` and those after it stop it. A new value must be placed
    // accordingly.
    return confirmUnsavedChanges(dirty, closing) < UnsavedChangesOutcome::cancelled;
}

QString OstrelAppDelegate::tabTitle(const WorkflowEditorTab& tab) {
    const std::optional<QString> file = tab.bloc->currentFileURL.value();
    if (!file || file->isEmpty()) return QStringLiteral("Untitled");
    return QFileInfo(QDir::cleanPath(*file)).completeBaseName();
}

// Both values go into one arg() call, which fills them in a single pass; chained calls would also
// replace a "%2" that is part of a file name.
QString OstrelAppDelegate::unsavedChangesMessage(const QList<WorkflowEditorTabPtr>& dirtyTabs, bool closing) {
    if (dirtyTabs.size() == 1)
        return QStringLiteral("Save changes to \"%1\" before %2?")
            .arg(tabTitle(*dirtyTabs.first()), closing ? QStringLiteral("closing") : QStringLiteral("quitting"));
    return QStringLiteral("You have %1 workflows with unsaved changes.").arg(dirtyTabs.size());
}

QString OstrelAppDelegate::unsavedChangesInformativeText() {
    return QStringLiteral("Your changes will be lost if you don't save them.");
}

// Blocks until the user has answered, then acts on the answer: it marks the tabs clean, saves them
// in order, or leaves them as they are.
UnsavedChangesOutcome OstrelAppDelegate::confirmUnsavedChanges(const QList<WorkflowEditorTabPtr>& dirtyTabs,
                                                               bool closing) {
    QMessageBox box(QMessageBox::Warning, QString(), unsavedChangesMessage(dirtyTabs, closing), QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("unsavedChangesAlert"));
    box.setInformativeText(unsavedChangesInformativeText());
    // The question names the workflow's file.
    showPlainTexts(box);
    // One role for all three keeps them in this order whatever the desktop's button layout.
    QPushButton* save = box.addButton(dirtyTabs.size() == 1 ? QStringLiteral("Save") : QStringLiteral("Save All"),
                                      QMessageBox::ActionRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::ActionRole);
    QPushButton* dontSave = box.addButton(QStringLiteral("Don't Save"), QMessageBox::ActionRole);
    box.setDefaultButton(save);
    // Needed because all three buttons share one role, so the box cannot tell by itself which one
    // Escape or closing the alert stands for.
    box.setEscapeButton(cancel);
    dontSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // The filter is owned by the box, as is the button it points to, so neither outlives the
    // alert.
    box.installEventFilter(new DontSaveKey(dontSave, &box));
    box.exec();

    if (box.clickedButton() == dontSave) {
        // Nothing is written: the tabs only stop counting as changed.
        for (const WorkflowEditorTabPtr& tab : dirtyTabs) tab->bloc->markClean();
        return UnsavedChangesOutcome::discarded;
    }
    // Everything but an explicit Save counts as cancelling, so no unexpected way out of the alert
    // can lose changes.
    if (box.clickedButton() != save) return UnsavedChangesOutcome::cancelled;

    // Locked only after the alert has closed, since the workspace may go away while it is open;
    // the lock then keeps it alive through all the saves. If it is gone, the first tab already
    // takes the failure path.
    const WorkflowWorkspacePtr ws = m_workspace.lock();
    for (const WorkflowEditorTabPtr& tab : dirtyTabs) {
        rx::Result<QString> saved = ws ? ws->save(*tab) : rx::Result<QString>(Error{QStringLiteral("OstrelApp"), 1,
                                                                                QStringLiteral("The workspace is gone.")});
        // Stops at the first failure. Of three tabs where the second fails, the first stays saved
        // and the third is not tried.
        if (!saved) {
            // The tabs after the failed one stay unsaved; the quit or close is called off.
            QMessageBox failure(QMessageBox::Warning, QString(), QStringLiteral("Couldn't save workflow"),
                                QMessageBox::Ok, QApplication::activeWindow());
            failure.setObjectName(QStringLiteral("saveFailedAlert"));
            failure.setInformativeText(saved.error().message);
            showPlainTexts(failure);
            failure.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
            failure.exec();
            return UnsavedChangesOutcome::saveFailed;
        }
    }
    return UnsavedChangesOutcome::saved;
}

} // namespace ostrel
