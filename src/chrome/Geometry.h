#pragma once

namespace chrome {

// A rectangle in a view's own coordinates, for the layout arithmetic of the views.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    bool operator==(const Rect&) const = default;
};

} // namespace chrome
