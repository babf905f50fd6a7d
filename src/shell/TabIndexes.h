#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>

// The index arithmetic of the tab commands, kept apart from the window so that it can be
// checked on its own. Indexes count tabs in strip order.

// The tab to select after the selected tab at `closedIndex` was closed and `remaining`
// tabs are left (at least one): the one that took its place, or the new last tab.
inline std::size_t indexAfterClosing(std::size_t closedIndex, std::size_t remaining) {
    return std::min(closedIndex, remaining - 1);
}

// Where a tab taken out of `from` goes back in, for a drop `target` that counts slots
// before the tab was taken out (a move to the right names the slot after the drop).
// `remaining` is the number of tabs without it; the result is always a valid slot.
inline std::size_t insertionIndexForMove(std::size_t from, long target, std::size_t remaining) {
    long index = static_cast<long>(from) < target ? target - 1 : target;
    return static_cast<std::size_t>(std::clamp(index, 0L, static_cast<long>(remaining)));
}

// The tab `offset` places away from `selected` among `count` tabs, wrapping at both ends.
inline std::size_t cycledIndex(std::size_t selected, int offset, std::size_t count) {
    long n = static_cast<long>(count);
    return static_cast<std::size_t>(((static_cast<long>(selected) + offset) % n + n) % n);
}

// The tab a numbered shortcut (1 to 9) selects among `count` tabs: 9 always means the
// last one; a number past the end selects nothing.
inline std::optional<std::size_t> indexForTabNumber(int number, std::size_t count) {
    if (count == 0)
        return std::nullopt;
    std::size_t position = number == 9 ? count : static_cast<std::size_t>(std::max(number, 0));
    if (position < 1 || position > count)
        return std::nullopt;
    return position - 1;
}
