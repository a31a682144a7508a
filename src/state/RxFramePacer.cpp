#include "state/RxFramePacer.h"

#include "rx/MainThread.h"

#include <algorithm>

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
    m_anyChanged = true;
    if (m_checkPosted) return;
    // Inside a frame, a steady stream's next change comes before the latest sample is due: it is
    // left to that change, or to the timer if none comes, and costs no posted event.
    if (m_framesOnly && !frameDue()) {
        waitForLatestSample();
        return;
    }
    postCheck();
}

bool RxFramePacer::frameDue() const {
    return !m_sinceSample.isValid() || m_sinceSample.elapsed() >= (m_framesOnly ? streamFrameMs : frameMs);
}

void RxFramePacer::waitForLatestSample() {
    if (!m_frameWait.isActive()) m_frameWait.start(int(std::max<qint64>(0, latestMs - m_sinceSample.elapsed())));
}

void RxFramePacer::postCheck() {
    if (m_checkPosted) return;
    m_checkPosted = true;
    QMetaObject::invokeMethod(this, &RxFramePacer::check, Qt::QueuedConnection);
}

void RxFramePacer::check() {
    m_checkPosted = false;
    // The timer and a posted check may both come for one change: the first takes it.
    if (!m_anyChanged) return;
    if (frameDue() || (!m_framesOnly && !rx::MainThread::hasPendingWork())) {
        sample();
    } else if (m_framesOnly) {
        waitForLatestSample();
    } else {
        // Looked at once a turn: a check costs one posted event, however many publications came.
        postCheck();
    }
}

void RxFramePacer::sample() {
    m_frameWait.stop();
    m_anyChanged = false;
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
