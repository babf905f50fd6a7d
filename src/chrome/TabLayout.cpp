/*
 * Computes the tab bar's geometry and its pointer decisions as plain functions of sizes, counts
 * and positions, with no widget state, so each result depends only on the arguments. barGeometry
 * splits the bar among the insets, the tabs and the new-tab button. The drag helpers turn a
 * dragged chip's position into a slot, a display order and a move index. The remaining functions
 * place a chip's parts and decide dividers, wheel and reveal scrolling, autoscroll speed, slide
 * easing and what a click on the bar does.
 */
#include "chrome/TabLayout.h"

#include <algorithm>
#include <cmath>

namespace chrome::tablayout {

BarGeometry barGeometry(double barWidth, double leadingInset, double trailingInset, int tabCount) {
    int n = std::max(tabCount, 0);
    // The available room never drops below minTabWidth, so even a very narrow bar keeps room for
    // one tab.
    double avail = std::max(barWidth - leadingInset - trailingInset - addButtonReserve, minTabWidth);
    double per = avail / std::max(n, 1);
    BarGeometry geometry;
    // Tabs share the room equally, capped at maxTabWidth and floored to whole points. When the
    // room is too small, each tab gets minTabWidth and the strip becomes wider than its view. With
    // zero tabs the room is divided by one, and the strip width is 0.
    geometry.tabWidth = per >= minTabWidth ? std::floor(std::min(per, maxTabWidth)) : minTabWidth;
    geometry.stripWidth = geometry.tabWidth * n;
    // The view is the smaller of the room and the strip, so when the tabs do not fill the row the
    // add button follows the last tab.
    geometry.scroll = {leadingInset, barHeight - chipHeight, std::min(avail, geometry.stripWidth),
                       chipHeight};
    // The button sits 3 points above the bar's bottom edge.
    geometry.addButton = {geometry.scroll.right() + addButtonGap, barHeight - 3 - addButtonSize,
                          addButtonSize, addButtonSize};
    return geometry;
}

double leadingInsetFor(ControlsShown startControls, double startControlsWidth) {
    if (startControls == ControlsShown::no || startControlsWidth <= 0)
        return 10;
    // Start buttons 60 wide give an inset of 8 + 60 + 8 = 76.
    return 8 + startControlsWidth + 8;
}

double trailingInsetFor(ControlsShown endControls, double endControlsWidth) {
    if (endControls == ControlsShown::no || endControlsWidth <= 0)
        return 0;
    // End buttons 100 wide give 108; there is no margin without them.
    return endControlsWidth + 8;
}

int dragTargetIndex(double dragX, double tabWidth, int chipCount) {
    // With fewer than two chips, a width that is not positive or is NaN, or an x that is not
    // finite, the slot is 0.
    if (chipCount < 2 || !(tabWidth > 0) || !std::isfinite(dragX))
        return 0;
    // With a tab width of 200, a dragX of 250 gives 1.25 and slot 1, while 300 gives 1.5 and slot
    // 2.
    double slot = std::round(dragX / tabWidth); // halves away from zero
    return static_cast<int>(std::clamp(slot, 0.0, static_cast<double>(chipCount - 1)));
}

double clampedDragX(double dragX, double tabWidth, int chipCount) {
    // The last slot's left edge: 3 chips of width 200 give 400. Negative counts clamp to 0.
    double last = std::max(tabWidth * chipCount - tabWidth, 0.0);
    if (!std::isfinite(dragX))
        return 0;
    return std::clamp(dragX, 0.0, last);
}

std::optional<int> moveIndex(int from, int to) {
    if (from == to)
        return std::nullopt;
    // The index counts the moved chip still in its old place: moving 1 to 3 gives 4, and moving 3
    // to 1 gives 1.
    return from < to ? to + 1 : to;
}

// The dragged chip is removed and reinserted at the target among the others: 4 chips with chip 0
// dragged to target 2 give 1, 2, 0, 3. A dragged index out of range is neither skipped nor
// inserted, which leaves the order unchanged.
std::vector<int> displayOrder(int chipCount, std::optional<int> dragged, int target) {
    std::vector<int> order;
    order.reserve(std::max(chipCount, 0));
    for (int i = 0; i < chipCount; ++i)
        if (!dragged || i != *dragged)
            order.push_back(i);
    if (dragged && *dragged >= 0 && *dragged < chipCount)
        order.insert(order.begin() + std::clamp(target, 0, static_cast<int>(order.size())), *dragged);
    return order;
}

std::vector<bool> dividers(const std::vector<DividerInput>& displayed) {
    std::vector<bool> shown(displayed.size(), false);
    // Entry k is the divider between chips k and k+1, hidden when either neighbour is selected,
    // hovered or dragged. The last entry is always false.
    for (std::size_t k = 0; k + 1 < displayed.size(); ++k) {
        const auto& chip = displayed[k];
        const auto& next = displayed[k + 1];
        if (chip.selected || chip.hovered || chip.dragged || next.selected || next.hovered || next.dragged)
            continue;
        shown[k] = true;
    }
    return shown;
}

ChipGeometry chipGeometry(double width, double height, ChipSelected selected, ChipHovered hovered,
                          double titleHeight) {
    double mid = height / 2;
    ChipGeometry geometry;
    geometry.icon = {12, mid - 8, 16, 16};
    // The close button shows on a selected or hovered chip, and on any chip at least
    // closeAlwaysShownWidth wide.
    geometry.closeVisible =
        selected == ChipSelected::yes || hovered == ChipHovered::yes || width >= closeAlwaysShownWidth;
    geometry.close = {width - 28, mid - 9, 18, 18};
    // The title ends 4 points before the close button, or 10 points before the right edge when the
    // button is hidden.
    double limit = geometry.closeVisible ? geometry.close.x - 4 : width - 10;
    geometry.title = {34, mid - titleHeight / 2, std::max(limit - 34, 0.0), titleHeight};
    return geometry;
}

bool dragBegins(double pressX, double x) {
    return std::abs(x - pressX) > dragThreshold;
}

std::optional<double> wheelScrollOffset(double dx, double dy, ScrollUnit unit, double offset,
                                        double contentWidth, double viewWidth) {
    // Only wheel motion that is more vertical than horizontal scrolls the strip, as a horizontal
    // offset; a tie returns nothing. Line units count 12 points each.
    if (!(std::abs(dx) < std::abs(dy)) || !std::isfinite(dy))
        return std::nullopt;
    double factor = unit == ScrollUnit::pixels ? 1 : 12;
    double end = std::max(contentWidth - viewWidth, 0.0);
    return std::clamp(offset + dy * factor, 0.0, end);
}

// The item's end is revealed first and its start second, so an item wider than the view shows its
// start. With offset 0, a view of 300 and an item from 250 to 450, the result is 150.
double revealOffset(double offset, double viewWidth, double itemStart, double itemEnd, double contentWidth) {
    double value = offset;
    if (itemEnd > value + viewWidth)
        value = itemEnd - viewWidth;
    if (itemStart < value)
        value = itemStart;
    return std::clamp(value, 0.0, std::max(contentWidth - viewWidth, 0.0));
}

double autoscrollSpeed(double pointerX, double viewWidth) {
    // Faster the further the pointer goes, from a gentle crawl to a brisk run.
    auto speed = [](double beyond) { return std::clamp(beyond * 15, 120.0, 1500.0); };
    if (pointerX < 0)
        return -speed(-pointerX);
    if (pointerX > viewWidth)
        return speed(pointerX - viewWidth);
    return 0;
}

double slidePosition(double from, double to, double elapsed) {
    // Once the elapsed time reaches slideSeconds, or is NaN, the slide ends at `to`.
    if (!(elapsed < slideSeconds))
        return to;
    double t = std::max(elapsed, 0.0) / slideSeconds;
    // Halfway through the slide (t = 0.5), eased is 0.875.
    double eased = 1 - std::pow(1 - t, 3); // ease out: quick start, soft landing
    return from + (to - from) * eased;
}

BarClick barClickAction(int pressCount, std::string_view titlebarDoubleClick) {
    // A single or triple press moves the window. A double press maps "minimize" and "none" to
    // their actions, and any other setting zooms.
    if (pressCount != 2)
        return BarClick::moveWindow;
    if (titlebarDoubleClick == "minimize")
        return BarClick::minimize;
    if (titlebarDoubleClick == "none")
        return BarClick::nothing;
    return BarClick::zoom;
}

} // namespace chrome::tablayout
