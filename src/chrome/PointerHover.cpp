/*
 * Keeps the origin, whether motion has begun and the row last reported, so that `moved` reports a
 * row only after real motion and only when that row changes.
 */
#include "chrome/PointerHover.h"

#include <cmath>

#include "chrome/SuggestionRules.h"

namespace chrome {

void PointerHover::reset(std::optional<Point> pointer) {
    origin_ = pointer;
    moving_ = false;
    row_.reset();
}

std::optional<std::size_t> PointerHover::moved(Point inWindow, double sheetY, std::size_t rowCount) {
    if (!origin_) {
        origin_ = inWindow;
        return std::nullopt;
    }
    if (!moving_) {
        // Coordinates come through two conversions; half a pixel is no motion.
        if (std::abs(inWindow.x - origin_->x) < 0.5 && std::abs(inWindow.y - origin_->y) < 0.5)
            return std::nullopt;
        moving_ = true;
    }
    std::optional<std::size_t> row = suggestionRowAt(sheetY, rowCount);
    // Once motion has begun, small jitters no longer matter; two reports inside the same row
    // highlight it once.
    if (row == row_)
        return std::nullopt;
    row_ = row;
    return row;
}

// Forgetting the row means that entering the same row again highlights it again.
void PointerHover::left() {
    row_.reset();
}

} // namespace chrome
