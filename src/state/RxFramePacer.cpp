#include "state/RxFramePacer.h"

#include "rx/MainThread.h"

namespace ostrel {

RxFramePacer::RxFramePacer(QObject* parent) : QObject(parent) {}

RxFramePacer::~RxFramePacer() {
    for (const rx::Disposable& d : m_subscriptions) d.dispose();
}

void RxFramePacer::changed(Source& source) {
    source.changed = true;
    postCheck();
}

void RxFramePacer::postCheck() {
    if (m_checkPosted) return;
    m_checkPosted = true;
    QMetaObject::invokeMethod(this, &RxFramePacer::check, Qt::QueuedConnection);
}

void RxFramePacer::check() {
    m_checkPosted = false;
    const bool frameDue = !m_sinceSample.isValid() || m_sinceSample.elapsed() >= frameMs;
    // Looked at once a turn: a check costs one posted event, however many publications came.
    if (frameDue || !rx::MainThread::hasPendingWork()) sample();
    else postCheck();
}

void RxFramePacer::sample() {
    m_sinceSample.start();
    ++m_samples;
    std::vector<QPointer<RxObservedValueBase>> taken;
    for (const auto& source : m_sources) {
        if (!source->changed) continue;
        source->changed = false;
        if (RxObservedValueBase* mirror = source->take()) taken.emplace_back(mirror);
    }
    for (const QPointer<RxObservedValueBase>& mirror : taken)
        if (mirror) emit mirror->changed();
}

} // namespace ostrel
