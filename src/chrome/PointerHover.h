#pragma once

#include <cstddef>
#include <optional>

namespace chrome {

// Tells real pointer motion over the popup from the crossing the toolkit may report when
// the popup opens under a still pointer. Positions are compared in the window's
// coordinates: the pointer's place when the popup opened (when known) is the origin, and
// otherwise the first position reported after opening is. A row highlights when the
// pointer, having moved off the origin, enters it (staying in one row highlights it
// once, as entering a row does).
class PointerHover {
public:
    struct Point {
        double x = 0;
        double y = 0;
    };
    // The popup opened afresh with the pointer at `pointer` (none: not known).
    void reset(std::optional<Point> pointer = std::nullopt);
    // The pointer is at `inWindow`, which is `sheetY` below the sheet's top; returns the
    // row to highlight, if it entered one.
    std::optional<std::size_t> moved(Point inWindow, double sheetY, std::size_t rowCount);
    // The pointer left the sheet.
    void left();

private:
    std::optional<Point> origin_;
    bool moving_ = false;
    std::optional<std::size_t> row_;
};

} // namespace chrome
