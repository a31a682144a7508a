#include "ui/render/RenderBudget.h"

#include "rx/MainThread.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>

namespace ostrel {

namespace {

// Forgets every kept picture when the application's fonts or palette change: either may paint
// every picture anew.
class RenderBudgetInvalidation : public QObject {
public:
    explicit RenderBudgetInvalidation(RenderBudget& budget) : QObject(qGuiApp), m_budget(budget) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qGuiApp &&
            (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::ApplicationPaletteChange))
            m_budget.forgetAll();
        return false;
    }

private:
    RenderBudget& m_budget;
};

void forgetOnPixelRatioChanges(RenderBudget& budget, QScreen* screen) {
    QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, qGuiApp, [&budget] { budget.forgetAll(); });
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, qGuiApp, [&budget] { budget.forgetAll(); });
}

} // namespace

RenderBudget& RenderBudget::shared() {
    static RenderBudget& budget = *[] {
        static RenderBudget made;
        if (QCoreApplication* app = qGuiApp) {
            // The watch belongs to the application's thread. The budget may be made first by a
            // painting thread of the pool, and a filter made there would be refused the
            // application as its parent (and never deleted) and could not watch its events; so
            // it is set up on the application's thread, now or at its next turn.
            const auto watch = [] {
                // Fonts added or removed may draw a picture's fonts from other faces.
                QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] { made.forgetAll(); });
                qGuiApp->installEventFilter(new RenderBudgetInvalidation(made));
                for (QScreen* screen : QGuiApplication::screens()) forgetOnPixelRatioChanges(made, screen);
                QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp,
                                 [](QScreen* screen) { forgetOnPixelRatioChanges(made, screen); });
            };
            if (QThread::currentThread() == app->thread()) watch();
            else rx::MainThread::post(watch);
        }
        return &made;
    }();
    return budget;
}

void RenderBudget::join(Member* member) {
    member->touch();
    const std::lock_guard lock(m_joiningMutex);
    m_joining.push_back(member);
}

void RenderBudget::leave(Member* member) {
    const std::lock_guard lock(m_mutex);
    takeInNewcomers();
    std::erase(m_members, member);
}

void RenderBudget::takeInNewcomers() const {
    const std::lock_guard lock(m_joiningMutex);
    m_members.insert(m_members.end(), m_joining.begin(), m_joining.end());
    m_joining.clear();
}

void RenderBudget::settle() {
    const std::lock_guard lock(m_mutex);
    takeInNewcomers();
    std::vector<std::pair<Member*, qint64>> kept;
    qint64 total = 0;
    for (Member* m : m_members) {
        const qint64 b = m->keptBytes();
        total += b;
        if (b > 0) kept.emplace_back(m, b);
    }
    if (total <= bytes) return;
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first->lastUsed() < b.first->lastUsed(); });
    for (const auto& [member, held] : kept) {
        const qint64 over = total - bytes;
        if (over <= 0) break;
        member->release(std::min(over, held));
        total -= held - member->keptBytes();
    }
}

void RenderBudget::forgetAll() {
    const std::lock_guard lock(m_mutex);
    takeInNewcomers();
    for (Member* m : m_members) m->forget();
}

qint64 RenderBudget::keptBytes() const {
    const std::lock_guard lock(m_mutex);
    takeInNewcomers();
    qint64 total = 0;
    for (const Member* m : m_members) total += m->keptBytes();
    return total;
}

} // namespace ostrel
