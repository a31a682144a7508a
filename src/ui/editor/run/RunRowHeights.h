#pragma once

// Heights of a long list of rows of differing heights, kept so that appending a row, changing
// one row's height, finding a row's top and finding the row at a height each cost a logarithm
// of the row count: a run log of a hundred thousand entries scrolls and grows as cheaply as one
// of a thousand. (A binary indexed tree over the heights.)

#include <vector>

namespace ostrel {

class RunRowHeights {
public:
    int count() const { return int(m_heights.size()); }
    int height(int row) const { return m_heights[std::size_t(row)]; }
    long long total() const { return prefix(count()); }
    // The sum of the heights of the rows before `row`.
    long long top(int row) const { return prefix(row); }
    // The row that covers `y` (0 ... total()-1); -1 outside.
    int rowAt(long long y) const;

    void append(int height);
    void set(int row, int height);
    void clear() {
        m_heights.clear();
        m_tree.clear();
    }

private:
    long long prefix(int rows) const;

    std::vector<int> m_heights;
    std::vector<long long> m_tree; // 1-based partial sums
};

} // namespace ostrel
