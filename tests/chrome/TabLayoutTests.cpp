/*
 * Checks, with exact worked numbers, the tab bar's layout and interaction math: sharing the bar
 * among tabs, chip geometry, drag slots and reordering, dividers, scrolling and sliding, and
 * double clicks on the bar. Every function under test is called with plain values and its return
 * value is compared directly, so no state carries from one case to the next. The table-driven
 * tests wrap each call in SCOPED_TRACE with its inputs, so a failure names its case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "chrome/TabLayout.h"

using namespace chrome::tablayout;

// The room for tabs is the width less both insets and 42 more: 800 − 80 − 42 = 678. Each tab gets
// the room divided by the count, rounded down and kept within 112 through 228, and with no tabs it
// reads as 228. The scroll view shows the strip (tabs × width) up to the room, which never counts
// as less than one 112 tab. The button sits 6 past the scroll view: 80 + 675 + 6 = 761 for five
// tabs.
TEST(TabBarGeometry, SharesTheWidthBetweenTabsAndPlacesTheNewTabButton) {
    struct Case {
        double width, inset, trailing;
        int tabs;
        double tabWidth, scrollWidth, stripWidth, buttonX;
    };
    const Case cases[] = {
        // 800 wide with the room for the window buttons: 678 points for tabs.
        {800, 80, 0, 0, 228, 0, 0, 86},
        {800, 80, 0, 1, 228, 228, 228, 314},
        {800, 80, 0, 5, 135, 675, 675, 761},   // 678 / 5 = 135.6, rounded down
        {800, 80, 0, 10, 112, 678, 1120, 764}, // too many: the strip scrolls
        {800, 80, 0, 3, 226, 678, 678, 764},   // 678 / 3 = 226
        {800, 10, 0, 0, 228, 0, 0, 16},        // no tabs: 6 points right of the inset
        {800, 10, 0, 4, 187, 748, 748, 764},   // full screen: 748 / 4 = 187
        // So narrow that the room counts as one minimum tab, and the button runs past
        // the bar's end.
        {150, 80, 0, 1, 112, 112, 112, 198},
        {150, 80, 0, 3, 112, 112, 336, 198},
        // Window buttons at the end of the row take their room too.
        {800, 10, 60, 4, 172, 688, 688, 704},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " wide, inset " << c.inset << ", " << c.tabs << " tabs");
        auto g = barGeometry(c.width, c.inset, c.trailing, c.tabs);
        EXPECT_EQ(g.tabWidth, c.tabWidth);
        EXPECT_EQ(g.stripWidth, c.stripWidth);
        // The scroll view always starts at the leading inset, whatever the tab count.
        EXPECT_EQ(g.scroll, (Rect{c.inset, 6, c.scrollWidth, 34})); // the bottom 34 of the 40
        EXPECT_EQ(g.addButton, (Rect{c.buttonX, 9, 28, 28}));
    }
}

// Shown buttons make the leading inset 16 wider than them (64 gives 80) and the trailing one 8
// wider (30 gives 38). Hidden or zero-width buttons leave 10 at the start and nothing at the end.
TEST(TabBarGeometry, InsetsFollowTheWindowButtons) {
    using enum ControlsShown;
    EXPECT_EQ(leadingInsetFor(yes, 64), 80);
    EXPECT_EQ(leadingInsetFor(no, 64), 10); // hidden, as in full screen
    EXPECT_EQ(leadingInsetFor(yes, 0), 10); // the layout puts none at the start
    EXPECT_EQ(trailingInsetFor(yes, 30), 38);
    EXPECT_EQ(trailingInsetFor(no, 30), 0);
    EXPECT_EQ(trailingInsetFor(yes, 0), 0);
}

// The slot is dragX over the 112-point chip width, rounded with halves up, then clamped to 0
// through chips − 1. So 56 / 112 = 0.5 gives 1, 168 / 112 = 1.5 gives 2, −57 / 112 ≈ −0.51 rounds
// to −1 and clamps to 0, and 10000 clamps to 4. No chips, one chip and NaN all give 0.
TEST(TabStripDrag, TargetSlotRoundsHalvesUpAndStaysInTheStrip) {
    struct Case {
        double dragX;
        int chips, slot;
    };
    const Case cases[] = {
        {0, 5, 0},   {55, 5, 0},  {56, 5, 1},    {150, 5, 1}, {150.5, 5, 1}, {168, 5, 2}, // 1.5 → 2
        {-80, 5, 0}, {-57, 5, 0}, {10000, 5, 4}, {448, 5, 4}, {300, 1, 0}, // one chip: nowhere to go
        {300, 0, 0}, {NAN, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dragX " << c.dragX << ", " << c.chips << " chips");
        EXPECT_EQ(dragTargetIndex(c.dragX, 112, c.chips), c.slot);
    }
}

// The upper stop is the last slot's left edge, 112 × 3 = 336 for four chips; with no chips the
// range collapses to 0.
TEST(TabStripDrag, DraggedChipStopsAtBothEnds) {
    EXPECT_EQ(clampedDragX(-30, 112, 4), 0);
    EXPECT_EQ(clampedDragX(150.5, 112, 4), 150.5);
    EXPECT_EQ(clampedDragX(900, 112, 4), 336); // left edge at w × (n − 1)
    EXPECT_EQ(clampedDragX(50, 112, 0), 0);
}

// The result is the index, in the order before the move, that the chip is placed in front of.
// Moving right lands one past the target (0 → 2 gives 3), moving left lands on it (3 → 1 gives 1),
// and an unchanged position gives no move.
TEST(TabStripDrag, MoveIndexCountsTheOrderBeforeTheMove) {
    struct Case {
        int from, to;
        std::optional<int> index;
    };
    const Case cases[] = {
        {0, 2, 3}, {3, 1, 1}, {0, 1, 2}, {1, 0, 0}, {4, 0, 0}, {0, 4, 5}, {2, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " → " << c.to);
        EXPECT_EQ(moveIndex(c.from, c.to), c.index);
    }
}

// The dragged chip is taken out and reinserted at the target slot while the others keep their
// relative order: with 4, 0, 2, chip 0 moves behind 1 and 2. With nothing dragged, or a target
// equal to its own place, the order is unchanged.
TEST(TabStripDrag, DisplayOrderPutsTheDraggedChipAtItsTarget) {
    EXPECT_EQ(displayOrder(4, std::nullopt, 0), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(displayOrder(4, 0, 2), (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(displayOrder(4, 3, 1), (std::vector<int>{0, 3, 1, 2}));
    EXPECT_EQ(displayOrder(4, 1, 1), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(displayOrder(4, 1, 3), (std::vector<int>{0, 2, 3, 1}));
    EXPECT_EQ(displayOrder(0, std::nullopt, 0), (std::vector<int>{}));
}

// Divider i follows chip i and is hidden when that chip or the next one is selected, hovered or
// dragged; the last chip's divider is always hidden. With a selected middle chip of three, all
// three dividers are hidden.
TEST(TabStripDividers, NoneBesideSelectedHoveredOrDraggedChipsNorAfterTheLast) {
    const DividerInput plain{}, selected{true, false, false}, hovered{false, true, false},
        dragged{false, false, true};
    struct Case {
        std::vector<DividerInput> chips;
        std::vector<bool> shown;
    };
    const Case cases[] = {
        {{plain, plain, plain}, {true, true, false}},
        {{plain, selected, plain}, {false, false, false}},
        {{selected, plain, plain}, {false, true, false}},
        {{plain, plain, hovered}, {true, false, false}},
        {{plain, dragged, plain, plain}, {false, false, true, false}},
        {{plain}, {false}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chips.size() << " chips");
        EXPECT_EQ(dividers(c.chips), c.shown);
    }
}

// The close button shows on chips at least 150 wide, or on narrower ones when selected or hovered.
// The title starts at 34 and ends 28 + 4 before the chip's end when the button shows, and only 10
// before when it does not. A chip too narrow for either gets a title width of 0.
TEST(TabChipGeometry, CloseButtonAndTitleFollowWidthAndState) {
    constexpr auto selected = ChipSelected::yes;
    constexpr auto unselected = ChipSelected::no;
    constexpr auto over = ChipHovered::yes;
    constexpr auto away = ChipHovered::no;
    struct Case {
        double width;
        ChipSelected selected;
        ChipHovered hovered;
        bool closeVisible;
        double titleWidth;
    };
    const Case cases[] = {
        {228, unselected, away, true, 228 - 28 - 4 - 34}, // wide: always a close button
        {150, unselected, away, true, 150 - 28 - 4 - 34}, // exactly 150 still shows it
        {149, unselected, away, false, 149 - 10 - 34},    // narrow at rest: the title runs on
        {112, selected, away, true, 112 - 28 - 4 - 34},
        {112, unselected, over, true, 112 - 28 - 4 - 34},
        {20, unselected, away, false, 0}, // never a negative width
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << (c.selected == selected ? " selected" : "")
                                        << (c.hovered == over ? " hovered" : ""));
        auto g = chipGeometry(c.width, 34, c.selected, c.hovered, 15);
        EXPECT_EQ(g.closeVisible, c.closeVisible);
        // The close button's frame sits 28 from the end even while it is hidden.
        EXPECT_EQ(g.close, (Rect{c.width - 28, 8, 18, 18}));
        EXPECT_EQ(g.icon, (Rect{12, 9, 16, 16}));
        EXPECT_EQ(g.title, (Rect{34, 9.5, c.titleWidth, 15}));
    }
}

// Movement must exceed 4 points in either direction: exactly 4 starts no drag, 4.5 does.
TEST(TabChipGeometry, DragNeedsMoreThanFourPoints) {
    EXPECT_FALSE(dragBegins(50, 54));
    EXPECT_FALSE(dragBegins(50, 46));
    EXPECT_TRUE(dragBegins(50, 54.5));
    EXPECT_TRUE(dragBegins(50, 45.5));
}

// Only mostly vertical scrolling is taken: |dy| must exceed |dx|, so equal or zero deltas return
// nullopt and leave the event to scroll as usual. Each wheel step counts 12 points, pixel deltas
// are used as they come, and the new offset is clamped to 0 through content − view, 1120 − 678 =
// 442.
TEST(TabScrolling, VerticalWheelScrollsSideways) {
    constexpr auto steps = ScrollUnit::wheelSteps;
    constexpr auto pixels = ScrollUnit::pixels;
    struct Case {
        double dx, dy;
        ScrollUnit unit;
        double offset;
        std::optional<double> result;
    };
    // Content 1120 wide in a 678 view: offsets 0 … 442.
    const Case cases[] = {
        {0, 3, steps, 0, 36},                                  // three wheel steps: 36 points to the right
        {0, -3, steps, 100, 64},        {0, -3, steps, 10, 0}, // never before the start
        {0, 50, steps, 400, 442},                              // nor past the end
        {0, 7.5, pixels, 100, 107.5},                          // a touchpad's pixel deltas as they come
        {1, 3, steps, 0, 36},           {3, 1, steps, 0, std::nullopt}, // mostly horizontal: scrolls as usual
        {2, 2, steps, 0, std::nullopt}, {0, 0, steps, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "dx " << c.dx << " dy " << c.dy << (c.unit == pixels ? " pixels" : ""));
        EXPECT_EQ(wheelScrollOffset(c.dx, c.dy, c.unit, c.offset, 1120, 678), c.result);
    }
    // Content narrower than the view leaves no room to scroll, so the offset stays at 0 instead of
    // going negative.
    EXPECT_EQ(wheelScrollOffset(0, 3, steps, 0, 300, 678), 0); // nothing to scroll
}

// A tab left of the view brings its start to the left edge. A tab past the right edge brings its
// end to the right edge: 784 − 678 = 106. A tab wider than the view shows its start, and one
// already visible keeps the offset.
TEST(TabScrolling, RevealScrollsAsLittleAsNeeded) {
    // View 678 over content 1120, tabs 112 wide.
    EXPECT_EQ(revealOffset(0, 678, 112, 224, 1120), 0);     // already visible
    EXPECT_EQ(revealOffset(0, 678, 1008, 1120, 1120), 442); // the last tab: to the end
    EXPECT_EQ(revealOffset(300, 678, 224, 336, 1120), 224); // left of the view
    EXPECT_EQ(revealOffset(0, 678, 672, 784, 1120), 106);   // partly right of it
    EXPECT_EQ(revealOffset(0, 100, 0, 112, 1120), 0);       // wider than the view: its start
}

// The speed is zero while the position stays within 0 through the view width, negative left of it
// and positive right of it. It grows with the distance past the edge and has the same cap in both
// directions.
TEST(TabScrolling, AutoscrollOnlyBeyondTheEdges) {
    EXPECT_EQ(autoscrollSpeed(0, 678), 0);
    EXPECT_EQ(autoscrollSpeed(678, 678), 0);
    EXPECT_LT(autoscrollSpeed(-1, 678), 0);
    EXPECT_GT(autoscrollSpeed(679, 678), 0);
    EXPECT_GT(autoscrollSpeed(778, 678), autoscrollSpeed(688, 678));
    EXPECT_EQ(autoscrollSpeed(100000, 678), -autoscrollSpeed(-100000, 678)); // capped alike
}

// The slide eases out: a quarter of the time covers more than a quarter of the distance. Times
// past slideSeconds end exactly on the target, and negative times stay at the start.
TEST(TabScrolling, SlideStartsQuicklyAndLandsOnTime) {
    EXPECT_EQ(slidePosition(0, 112, 0), 0);
    double early = slidePosition(0, 112, slideSeconds / 4);
    EXPECT_GT(early, 112.0 / 4); // eases out
    EXPECT_LT(early, 112);
    // A slide from 224 down to 112 moves below its start by half time, so the easing also runs
    // toward smaller positions.
    EXPECT_LT(slidePosition(224, 112, slideSeconds / 2), 224);
    EXPECT_EQ(slidePosition(0, 112, slideSeconds), 112);
    EXPECT_EQ(slidePosition(0, 112, 10), 112);
    EXPECT_EQ(slidePosition(0, 112, -1), 0);
}

// Only exactly two presses consult the setting; one or three presses move the window. The setting
// must match exactly: "minimize" minimizes and "none" does nothing. Any other text zooms,
// including an empty one, "lower", and "Minimize" with a capital.
TEST(TabBarClicks, DoubleClickFollowsTheTitlebarSetting) {
    struct Case {
        int presses;
        const char* setting;
        BarClick action;
    };
    const Case cases[] = {
        {2, "toggle-maximize", BarClick::zoom}, {2, "", BarClick::zoom},
        {2, "minimize", BarClick::minimize},    {2, "none", BarClick::nothing},
        {2, "lower", BarClick::zoom},           {2, "Minimize", BarClick::zoom},
        {1, "minimize", BarClick::moveWindow},  {3, "toggle-maximize", BarClick::moveWindow},
        {1, "none", BarClick::moveWindow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.presses << " presses, setting \"" << c.setting << "\"");
        EXPECT_EQ(barClickAction(c.presses, c.setting), c.action);
    }
}
