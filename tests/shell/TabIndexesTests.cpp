#include <gtest/gtest.h>

#include "shell/TabIndexes.h"

TEST(TabIndexes, ClosingSelectsTheTabThatTookThePlaceOrTheNewLast) {
    struct Case {
        std::size_t closed, remaining, selected;
    } cases[] = {
        {1, 2, 1}, // A, B*, C: closing B selects C
        {2, 2, 1}, // A, B, C*: closing C selects B
        {0, 2, 0}, // A*, B, C: closing A selects B, now first
        {0, 1, 0}, // the last but one tab
        {7, 3, 2}, // an index past the end still lands on the last tab
    };
    for (const Case& c : cases)
        EXPECT_EQ(indexAfterClosing(c.closed, c.remaining), c.selected) << c.closed << " of " << c.remaining;
}

TEST(TabIndexes, MovingCountsTheTargetBeforeTheTabIsTakenOut) {
    struct Case {
        std::size_t from;
        long target;
        std::size_t remaining, at;
    } cases[] = {
        {0, 3, 2, 2},  // A to after C: B, C, A
        {2, 0, 2, 0},  // C to the front: C, A, B
        {0, 1, 2, 0},  // A dropped on its own right edge stays
        {0, 0, 2, 0},  // and on its own left edge
        {1, 2, 2, 1},  // B onto the slot after itself stays
        {0, 2, 2, 1},  // A between B and C
        {0, 99, 2, 2}, // beyond the end: last
        {2, -5, 2, 0}, // before the start: first
        {0, 5, 0, 0},  // the only tab
    };
    for (const Case& c : cases)
        EXPECT_EQ(insertionIndexForMove(c.from, c.target, c.remaining), c.at) << c.from << " to " << c.target;
}

TEST(TabIndexes, CyclingWrapsAtBothEnds) {
    struct Case {
        std::size_t selected;
        int offset;
        std::size_t count, result;
    } cases[] = {
        {0, 1, 3, 1}, {2, 1, 3, 0}, {0, -1, 3, 2}, {1, -1, 3, 0}, {0, 1, 1, 0}, {0, -1, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cycledIndex(c.selected, c.offset, c.count), c.result) << c.selected << " by " << c.offset;
}

TEST(TabIndexes, NumberNineIsAlwaysTheLastTab) {
    struct Case {
        int number;
        std::size_t count;
        std::optional<std::size_t> index;
    } cases[] = {
        {9, 4, 3},
        {5, 4, std::nullopt},
        {1, 4, 0},
        {4, 4, 3},
        {9, 1, 0},
        {9, 12, 11},
        {8, 12, 7},
        {1, 0, std::nullopt},
        {9, 0, std::nullopt},
        {0, 3, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indexForTabNumber(c.number, c.count), c.index) << c.number << " of " << c.count;
}
