#include "state/RxFramePacer.h"

#include "rx/MainThread.h"

namespace ostrel {

RxFramePacer::RxFramePacer(QObject* parent) : QObject(parent) {
    m_frameWait.setSingleShot(true);
    m_frameWait.setTimerType(Qt::PreciseTimer);
    connect(&m_frameWait, &QTimer::timeout, this, &RxFramePacer::check);
}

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
    if (frameDue || (!m_framesOnly && !rx::MainThread::hasPendingWork())) {
        sample();
    } else if (m_framesOnly) {
        m_checkPosted = true;
        m_frameWait.start(int(frameMs - m_sinceSample.elapsed()));
    } else {
        // Looked at once a turn: a check costs one posted event, however many publications came.
        postCheck();
    }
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
