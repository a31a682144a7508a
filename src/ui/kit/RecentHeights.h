#pragma once

// The heights a label's wrapped text took at the last few widths asked. Laying wrapped text out is
// the costly part of a label's measures, and the layouts that place one ask at several widths in
// turn (for their minimum height and for their own) each time they run: the answers are kept for
// the text and look measured, and dropped by the owner when those change.

#include <QVarLengthArray>

#include <utility>

namespace ostrel {

class RecentHeights {
public:
    // The height at `width`, measured with `measure(width)` only the first time it is asked.
    template <typename Measure>
    int at(int width, Measure&& measure) {
        for (const auto& [measuredWidth, height] : m_heights)
            if (measuredWidth == width) return height;
        const int height = measure(width);
        if (m_heights.size() == kept) m_heights.erase(m_heights.begin());
        m_heights.append({width, height});
        return height;
    }
    void clear() { m_heights.clear(); }

private:
    static constexpr qsizetype kept = 4;
    QVarLengthArray<std::pair<int, int>, kept> m_heights; // width, height
};

} // namespace ostrel
