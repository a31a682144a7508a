#include "ui/editor/run/RunRowHeights.h"

namespace ostrel {

long long RunRowHeights::prefix(int rows) const {
    long long sum = 0;
    for (int i = rows; i > 0; i -= i & -i) sum += m_tree[std::size_t(i - 1)];
    return sum;
}

void RunRowHeights::append(int height) {
    m_heights.push_back(height);
    const int i = count(); // 1-based index of the new row
    // The new node covers the rows (i - lowbit(i), i]: its own height plus the rows before it.
    m_tree.push_back(height + prefix(i - 1) - prefix(i - (i & -i)));
}

void RunRowHeights::set(int row, int height) {
    const long long delta = height - m_heights[std::size_t(row)];
    m_heights[std::size_t(row)] = height;
    if (delta == 0) return;
    for (int i = row + 1; i <= count(); i += i & -i) m_tree[std::size_t(i - 1)] += delta;
}

int RunRowHeights::rowAt(long long y) const {
    if (y < 0 || y >= total()) return -1;
    int pos = 0;
    int step = 1;
    while (step * 2 <= count()) step *= 2;
    long long left = y;
    for (; step > 0; step /= 2) {
        const int next = pos + step;
        if (next <= count() && m_tree[std::size_t(next - 1)] <= left) {
            pos = next;
            left -= m_tree[std::size_t(next - 1)];
        }
    }
    return pos; // rows before it sum to at most y
}

} // namespace ostrel
