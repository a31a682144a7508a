#include "workspace/WorkflowWorkspace.h"

#include "rx/MainThread.h"
#include "rx/ThreadHandOff.h"
#include "storage/LocalItems.h"
#include "storage/OutsidePath.h"
#include "storage/SafeFileWriter.h"
#include "workflow/model/WorkflowBundle.h"
#include "workspace/WorkspaceSaveLeftovers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace {

const QString kBundleExtension = QStringLiteral("ostrel");
const QString kWarningSymbol = QStringLiteral("exclamationmark.triangle.fill");
const QString kImportedSymbol = QStringLiteral("tray.and.arrow.down.fill");

// Why the file at `path`, handed in from outside, is plainly no workflow to open: it is not
// there, or it is JSON of something else (the document reader forgives what a workflow holds, so
// it would open as an empty one; every workflow written has its list of steps). Asked before
// anything is copied into the workspace. None otherwise: what cannot be read at all is imported
// and told by the opening, as before.
std::optional<QString> whyNoWorkflow(const QString& path) {
    const QString file = absoluteOutsidePath(path);
    if (!QFileInfo::exists(file)) return QStringLiteral("There is no such file.");
    if (isBundlePath(path) || !isRegularFile(path)) return std::nullopt;
    QFile reading(file);
    if (!reading.open(QIODevice::ReadOnly)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(reading.readAll(), &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    if (!json.isObject() || !json.object().value(QLatin1String("nodes")).isArray())
        return QStringLiteral("It is JSON, but not an Ostrel workflow.");
    return std::nullopt;
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

Error fileError(WorkflowFileError kind, const QString& what, const QString& path, const QString& reason) {
    return makeWorkflowFileError(kind, QStringLiteral("Couldn't %1 \u201C%2\u201D: %3").arg(what, path, reason));
}

// Removes the item at `path` (removeItem), a failure given as a workflow file's write error.
rx::Result<rx::Unit> removeWorkspaceItem(const QString& path) {
    if (const auto failure = removeItem(path))
        return fileError(WorkflowFileError::writeFailed, QStringLiteral("remove"), path, *failure);
    return rx::Unit{};
}

// Copies the item at the native path `from` to `to`, a folder with everything in it. Names are
// read as bytes (readNativeNames), so every item comes along whatever its name. Links are copied
// as links (never read through, so a bundle cannot pull in files from elsewhere and a link cycle
// cannot recurse). Pipes, devices and sockets are refused: reading them could block for ever.
rx::Result<rx::Unit> copyNativeTree(const QByteArray& from, const QByteArray& to) {
    const auto shown = [](const QByteArray& path) { return QFile::decodeName(path); };
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0)
        return fileError(WorkflowFileError::readFailed, QStringLiteral("read"), shown(from), systemReason(errno));
    if (S_ISLNK(st.st_mode)) {
        if (const int failure = copyNativeLink(from, to))
            return fileError(WorkflowFileError::writeFailed, QStringLiteral("copy"), shown(from), systemReason(failure));
        return rx::Unit{};
    }
    if (S_ISREG(st.st_mode)) {
        if (const int failure = copyNativeFile(from, to, st.st_mode & 0777))
            return fileError(WorkflowFileError::writeFailed, QStringLiteral("copy"), shown(from), systemReason(failure));
        return rx::Unit{};
    }
    if (!S_ISDIR(st.st_mode))
        return fileError(WorkflowFileError::readFailed, QStringLiteral("copy"), shown(from), QStringLiteral("Not a regular file"));
    if (::mkdir(to.constData(), 0755) != 0)
        return fileError(WorkflowFileError::writeFailed, QStringLiteral("create"), shown(to), systemReason(errno));
    std::vector<QByteArray> names;
    if (const int failure = readNativeNames(from, names))
        return fileError(WorkflowFileError::readFailed, QStringLiteral("read"), shown(from), systemReason(failure));
    for (const QByteArray& name : names) {
        if (auto r = copyNativeTree(from + '/' + name, to + '/' + name); !r) return r;
    }
    return rx::Unit{};
}

// Copies a file or a folder tree (copyNativeTree); the item at `from` itself is followed when it
// is a link.
rx::Result<rx::Unit> copyTree(const QString& from, const QString& to) {
    QByteArray source = QFile::encodeName(from);
    struct stat st {};
    if (::lstat(source.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* resolved = ::realpath(source.constData(), nullptr);
        if (!resolved) return fileError(WorkflowFileError::readFailed, QStringLiteral("read"), from, systemReason(errno));
        source = QByteArray(resolved);
        ::free(resolved);
    }
    return copyNativeTree(source, QFile::encodeName(to));
}

// Copies `from` to the free location `to`; a copy that fails half-way is removed again.
rx::Result<rx::Unit> copyItem(const QString& from, const QString& to) {
    // A folder copied into itself would never end.
    const QString source = WorkflowWorkspace::normalizedPath(from) + QLatin1Char('/');
    if (WorkflowWorkspace::normalizedPath(to).startsWith(source))
        return fileError(WorkflowFileError::writeFailed, QStringLiteral("copy"), from,
                         QStringLiteral("A folder can't be copied into itself"));
    auto copied = copyTree(from, to);
    if (!copied && itemExists(to)) (void)removeItem(to);
    return copied;
}

rx::Result<rx::Unit> moveItem(const QString& from, const QString& to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return rx::Unit{};
    const int error = errno;
    if (error != EXDEV) return fileError(WorkflowFileError::writeFailed, QStringLiteral("move"), from, systemReason(error));
    // Another file system: copy, then remove the original only once the copy is complete.
    if (auto r = copyItem(from, to); !r) return r;
    return removeWorkspaceItem(from);
}

// A name the user typed for a workflow, made into one visible file name: blanks trimmed, "/" and
// ":" (and NUL) replaced by "_", and leading dots dropped, since a hidden file would vanish from
// the listing and could take the place of the sync state. Empty when nothing is left.
QString cleanedWorkflowName(const QString& typed) {
    QString name = typed.trimmed();
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char(':') || c.unicode() == 0) c = QLatin1Char('_');
    }
    qsizetype start = 0;
    while (start < name.size() && (name[start] == QLatin1Char('.') || name[start].isSpace())) ++start;
    return name.mid(start);
}

QString extensionOrBundle(const QString& path) {
    const QString suffix = QFileInfo(QDir::cleanPath(path)).suffix();
    return suffix.isEmpty() ? kBundleExtension : suffix;
}

QString baseNameOf(const QString& path) {
    return QFileInfo(QDir::cleanPath(path)).completeBaseName();
}

QString fileNameOf(const QString& path) {
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

} // namespace

std::shared_ptr<WorkflowWorkspace> WorkflowWorkspace::create(Services services) {
    auto workspace = std::make_shared<WorkflowWorkspace>(Passkey{}, std::move(services));
    workspace->createFolderIfNeeded();
    workspace->reload();
    return workspace;
}

std::shared_ptr<WorkflowWorkspace> WorkflowWorkspace::createListingAside(Services services) {
    auto workspace = std::make_shared<WorkflowWorkspace>(Passkey{}, std::move(services));
    workspace->createFolderIfNeeded();
    // What `reload` does, away from the GUI thread. Nothing writes the folder until the listing
    // is taken, so what looks like a save's temporary files is left over from an earlier run.
    auto task = std::make_shared<std::packaged_task<QList<WorkflowFile>()>>(
        [folder = workspace->m_workspaceURL, cache = &workspace->m_cache] {
            removeSaveLeftovers(folder);
            return cache->list(folder);
        });
    workspace->m_listing = task->get_future();
    rx::startOnPool(*QThreadPool::globalInstance(), [task] { (*task)(); });
    return workspace;
}

WorkflowWorkspace::~WorkflowWorkspace() {
    // The pool thread uses the cache until it is done.
    if (m_listing.valid()) m_listing.wait();
}

void WorkflowWorkspace::finishListing() {
    if (!m_listing.valid()) return;
    savedFiles.accept(m_listing.get());
}

WorkflowWorkspace::WorkflowWorkspace(Passkey, Services services)
    : m_bleDevice(std::move(services.bleDevice)),
      m_toasts(std::move(services.toasts)),
      m_recent(services.recentWorkflows ? std::move(services.recentWorkflows) : std::make_shared<RecentWorkflows>()),
      m_scheduler(services.scheduler ? std::move(services.scheduler) : rx::mainScheduler()),
      m_workspaceURL(cleanOutsidePath(services.workspaceFolder.isEmpty() ? defaultWorkspaceURL()
                                                                         : services.workspaceFolder)) {}

QString WorkflowWorkspace::defaultWorkspaceURL() {
    QString base;
    if (!QCoreApplication::applicationName().isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty()) {
        QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
        base = data + QStringLiteral("/OstrelMac");
    }
    return base + QStringLiteral("/Workflows");
}

void WorkflowWorkspace::createFolderIfNeeded() {
    // A failure shows later: the list stays empty and saves report the file system's error.
    (void)QDir().mkpath(m_workspaceURL);
}

QString WorkflowWorkspace::normalizedPath(const QString& path) {
    const QString absolute = cleanOutsidePath(path);
    QString existing = absolute;
    QStringList missing;
    while (true) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            missing.prepend(canonical);
            return QDir::cleanPath(missing.join(QLatin1Char('/')));
        }
        const QFileInfo info(existing);
        const QString parent = info.path();
        if (parent == existing || info.fileName().isEmpty()) return absolute;
        missing.prepend(info.fileName());
        existing = parent;
    }
}

bool WorkflowWorkspace::contains(const QString& path) const {
    QString folder = normalizedPath(m_workspaceURL);
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return normalizedPath(path).startsWith(folder);
}

QString WorkflowWorkspace::uniqueFileURL(const QString& baseName, const QString& pathExtension) const {
    // Generated names come from other files' names; they stay one visible name in this folder.
    QString base = baseName;
    for (QChar& c : base) {
        if (c == QLatin1Char('/') || c.unicode() == 0) c = QLatin1Char('_');
    }
    while (base.startsWith(QLatin1Char('.'))) base.remove(0, 1);
    if (base.isEmpty()) base = QStringLiteral("Workflow");
    const QString dot = pathExtension.isEmpty() ? QString() : QStringLiteral(".") + pathExtension;
    // Joined as names of this folder: a base such as ":flow" is no resource of the program's.
    QString candidate = joinOutsideName(m_workspaceURL, base + dot);
    for (int n = 2; itemExists(candidate); ++n)
        candidate = joinOutsideName(m_workspaceURL, base + QLatin1Char(' ') + QString::number(n) + dot);
    return candidate;
}

WorkflowEditorTabPtr WorkflowWorkspace::tab(const QUuid& id) const {
    for (const auto& t : openTabs.value())
        if (t->id == id) return t;
    return nullptr;
}

void WorkflowWorkspace::reload() {
    finishListing();
    // Every write of the workspace runs on this thread, so none is under way now: what its
    // temporary files look like is left over from a program that was killed while saving.
    removeSaveLeftovers(m_workspaceURL);
    savedFiles.accept(m_cache.list(m_workspaceURL));
}

WorkflowEditorTabPtr WorkflowWorkspace::makeTab() const {
    return std::make_shared<WorkflowEditorTab>(m_bleDevice, m_scheduler);
}

void WorkflowWorkspace::postToast(const QString& message, const QString& symbol) const {
    if (!m_toasts) return;
    // Shown on a later turn of the loop, after the operation that caused it has returned.
    rx::MainThread::postLater([toasts = m_toasts, message, symbol] { toasts->show(message, symbol); });
}

void WorkflowWorkspace::observeTab(const WorkflowEditorTabPtr& tab) {
    std::weak_ptr<WorkflowWorkspace> weak = weak_from_this();
    m_bag += tab->bloc->currentFileURL.asObservable().observeOnMain().subscribe(
        [weak](const std::optional<QString>&) {
            if (auto self = weak.lock()) self->reload();
        });
}

void WorkflowWorkspace::appendAndActivate(const WorkflowEditorTabPtr& tab) {
    observeTab(tab);
    auto tabs = openTabs.value();
    tabs.append(tab);
    openTabs.accept(tabs);
    activeTabId.accept(tab->id);
}

rx::Result<QString> WorkflowWorkspace::save(WorkflowEditorTab& tab, const std::optional<QString>& name) {
    const std::optional<QString> file = tab.bloc->currentFileURL.value();
    if (!file) {
        QString base = name ? cleanedWorkflowName(*name) : QString();
        if (base.isEmpty()) base = QStringLiteral("Workflow");
        const QString target = uniqueFileURL(base, kBundleExtension);
        if (auto r = tab.bloc->save(target); !r) return r.error();
        reload();
        return target;
    }
    if (isBundlePath(*file)) {
        if (auto r = tab.bloc->save(*file); !r) return r.error();
        reload();
        return *file;
    }
    // A plain JSON workflow becomes a bundle beside it, or under a free name in the folder.
    const QFileInfo info(*file);
    const QString candidate = joinOutsideName(info.path(), info.completeBaseName() + QLatin1Char('.') + kBundleExtension);
    const QString target = itemExists(candidate) ? uniqueFileURL(info.completeBaseName(), kBundleExtension) : candidate;
    if (auto r = tab.bloc->save(target); !r) return r.error();
    // Only the workspace's own copy gives way to the bundle: a file elsewhere belongs to the user.
    if (contains(*file)) (void)QFile::remove(*file);
    reload();
    return target;
}

WorkflowEditorTabPtr WorkflowWorkspace::open(const QString& path) {
    const QString location = cleanOutsidePath(path);
    QString target = location;
    if (!contains(location)) {
        // A file that is no workflow is refused as it is, and nothing is added to the workspace.
        if (const auto why = whyNoWorkflow(location)) {
            postToast(QStringLiteral("Couldn't open ") + fileNameOf(location) + QStringLiteral(": ") + *why,
                      kWarningSymbol);
            return nullptr;
        }
        target = importCleanPath(location).value_or(location);
    }

    const QString normalized = normalizedPath(target);
    for (const auto& t : openTabs.value()) {
        const auto file = t->bloc->currentFileURL.value();
        if (file && normalizedPath(*file) == normalized) {
            activeTabId.accept(t->id);
            return t;
        }
    }

    auto created = makeTab();
    if (auto r = created->bloc->open(target); !r) {
        // The reason names the file read by its whole path; the toast names it from the
        // workflow's own name on, not through the user's home folder.
        QString why = r.error().message;
        why.replace(QFileInfo(target).absolutePath() + QLatin1Char('/'), QString());
        postToast(QStringLiteral("Couldn't open ") + fileNameOf(target) + QStringLiteral(": ") + why, kWarningSymbol);
        return nullptr;
    }
    appendAndActivate(created);
    m_recent->add(target);
    return created;
}

WorkflowEditorTabPtr WorkflowWorkspace::newTab() {
    auto created = makeTab();
    appendAndActivate(created);
    return created;
}

WorkflowEditorTabPtr WorkflowWorkspace::openTemplate(const WorkflowTemplate& workflowTemplate) {
    auto created = makeTab();
    const WorkflowDocument document =
        workflowTemplate.buildDocument ? workflowTemplate.buildDocument() : WorkflowDocument();
    created->bloc->load(WorkflowTemplate::instantiate(document));
    created->bloc->markOpenedFromTemplate();
    appendAndActivate(created);
    return created;
}

void WorkflowWorkspace::closeTab(const QUuid& id) {
    auto tabs = openTabs.value();
    const auto it = std::find_if(tabs.begin(), tabs.end(), [&](const auto& t) { return t->id == id; });
    if (it == tabs.end()) return;
    const qsizetype index = it - tabs.begin();
    const WorkflowEditorTabPtr closed = *it;
    tabs.removeAt(index);
    closed->executor->stop();
    // Closing neither saves nor asks: a pending save, or a later edit through anything that still
    // holds the tab, must not write the file.
    closed->bloc->forgetFile();
    openTabs.accept(tabs);
    if (activeTabId.value() == id) {
        std::optional<QUuid> next;
        if (index > 0) next = tabs[index - 1]->id;
        else if (!tabs.isEmpty()) next = tabs.first()->id;
        activeTabId.accept(next);
    }
    reload();
}

void WorkflowWorkspace::selectTab(const std::optional<QUuid>& id) { activeTabId.accept(id); }

std::optional<QString> WorkflowWorkspace::importFile(const QString& chosen) {
    return importCleanPath(cleanOutsidePath(chosen));
}

std::optional<QString> WorkflowWorkspace::importCleanPath(const QString& path) {
    const QString base = baseNameOf(path);
    const QString destination = uniqueFileURL(base, extensionOrBundle(path));
    if (auto r = copyItem(path, destination); !r) {
        postToast(QStringLiteral("Couldn't import ") + fileNameOf(path) + QStringLiteral(": ") + r.error().message,
                  kWarningSymbol);
        return std::nullopt;
    }
    reload();
    postToast(QStringLiteral("Imported ") + fileNameOf(destination) + QStringLiteral(" into your workspace"),
              kImportedSymbol);
    return destination;
}

rx::Result<QString> WorkflowWorkspace::rename(const QString& path, const QString& newName) {
    const QString name = cleanedWorkflowName(newName);
    if (name.isEmpty()) return path;
    const QString extension = extensionOrBundle(path);
    const QString candidate = joinOutsideName(m_workspaceURL, name + QLatin1Char('.') + extension);
    const QString old = normalizedPath(path);
    if (normalizedPath(candidate) == old) return path;
    const QString destination = itemExists(candidate) ? uniqueFileURL(name, extension) : candidate;
    if (auto r = moveItem(path, destination); !r) return r.error();
    // Tabs are matched by normalised path, so a tab that reached the file by another spelling
    // follows it too instead of autosaving to the old name. A save still pending reads the tab's
    // file when it runs, so it writes the new name; closed tabs have forgotten their file.
    for (const auto& t : openTabs.value()) {
        const auto file = t->bloc->currentFileURL.value();
        if (file && normalizedPath(*file) == old) t->bloc->setCurrentFileURL(destination);
    }
    reload();
    return destination;
}

rx::Result<QString> WorkflowWorkspace::duplicate(const QString& path) {
    const QString destination = uniqueFileURL(baseNameOf(path) + QStringLiteral(" copy"), extensionOrBundle(path));
    if (auto r = copyItem(path, destination); !r) return r.error();
    reload();
    return destination;
}

rx::Result<rx::Unit> WorkflowWorkspace::deleteFile(const QString& path) {
    // Matched before the item goes: resolving the links of a removed path is no longer possible.
    const QString target = normalizedPath(path);
    QList<WorkflowEditorTabPtr> showing;
    for (const auto& t : openTabs.value()) {
        const auto file = t->bloc->currentFileURL.value();
        if (file && normalizedPath(*file) == target) showing.append(t);
    }
    if (auto r = removeWorkspaceItem(path); !r) return r.error();
    if (!showing.isEmpty()) {
        const auto active = activeTabId.value();
        if (active && std::any_of(showing.begin(), showing.end(), [&](const auto& t) { return t->id == *active; }))
            activeTabId.accept(std::nullopt);
        for (const auto& t : showing) {
            t->executor->stop();
            // Whatever still holds the tab must not write the deleted file back.
            t->bloc->forgetFile();
        }
        auto tabs = openTabs.value();
        tabs.removeIf([&](const WorkflowEditorTabPtr& t) { return showing.contains(t); });
        openTabs.accept(tabs);
    }
    reload();
    return rx::Unit{};
}

} // namespace ostrel
