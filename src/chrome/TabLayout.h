#pragma once

#include "chrome/Geometry.h"

// The arithmetic and the decisions behind the tab bar, the tab strip and the tab chips,
// as plain functions so they can be checked without a display. Coordinates are GTK's:
// x grows to the right, y grows downwards.

#include <optional>
#include <string_view>
#include <vector>

namespace chrome::tablayout {

inline constexpr double maxTabWidth = 228;
inline constexpr double minTabWidth = 112;
inline constexpr double barHeight = 40;
inline constexpr double chipHeight = 34;
inline constexpr double addButtonSize = 28;
inline constexpr double addButtonGap = 6;      // between the last tab and the new-tab button
inline constexpr double addButtonReserve = 42; // the button with room on both sides
inline constexpr double dragThreshold = 4;     // pointer travel before a press becomes a drag
inline constexpr double slideSeconds = 0.14;   // how long a chip takes to slide to its slot
inline constexpr double closeAlwaysShownWidth = 150;

using chrome::Rect;

// ---- Tab bar -------------------------------------------------------------------------

// Where the bar puts its parts. `leadingInset` is kept free at the start of the row (the
// window buttons there, or a small margin), `trailingInset` at its end (window buttons
// at the end of the row).
struct BarGeometry {
    double tabWidth = maxTabWidth;
    Rect scroll; // the scroll view around the strip, in bar coordinates
    double stripWidth = 0;
    Rect addButton; // the new-tab button, in bar coordinates
};

// Tabs share the free width up to `maxTabWidth` each and never get narrower than
// `minTabWidth`; beyond that the strip scrolls inside the room left of the new-tab
// button, which always follows the visible tabs (even past the bar's end when the bar
// is narrower than one tab).
BarGeometry barGeometry(double barWidth, double leadingInset, double trailingInset, int tabCount);

// The room kept at the start of the row: the window buttons there with a margin on both
// sides, or a plain margin when there are none (or they are hidden, as in full screen).
enum class ControlsShown { no, yes };
double leadingInsetFor(ControlsShown startControls, double startControlsWidth);

// The room kept at the end of the row for window buttons there.
double trailingInsetFor(ControlsShown endControls, double endControlsWidth);

// ---- Tab strip -----------------------------------------------------------------------

// The slot a dragged chip would drop into: its left edge over the tab width, rounded
// to the nearest slot (halves away from zero) and kept within 0 … count − 1.
int dragTargetIndex(double dragX, double tabWidth, int chipCount);

// The left edge of the dragged chip: the pointer's, kept between the first and the
// last slot.
double clampedDragX(double dragX, double tabWidth, int chipCount);

// The index reported for a drop that moved a tab from slot `from` to slot `to`: the
// insertion index counted in the order before the move, with the moved tab still in
// it. Nothing when the tab went back to its own slot.
std::optional<int> moveIndex(int from, int to);

// The order in which chips are shown: indexes into the strip's chip list, with the
// dragged chip (when there is one) taken out and put at `target`.
std::vector<int> displayOrder(int chipCount, std::optional<int> dragged, int target);

struct DividerInput {
    bool selected = false;
    bool hovered = false;
    bool dragged = false;
};

// Which chips (in display order) draw the divider at their right edge: none next to a
// selected, hovered or dragged chip, and none after the last chip.
std::vector<bool> dividers(const std::vector<DividerInput>& displayed);

// ---- Tab chip ------------------------------------------------------------------------

struct ChipGeometry {
    Rect icon; // the site icon and the spinner
    bool closeVisible = false;
    Rect close;
    Rect title;
};

// The parts of a chip of the given size. `titleHeight` is the title's own height.
enum class ChipSelected { no, yes };
enum class ChipHovered { no, yes };
ChipGeometry chipGeometry(double width, double height, ChipSelected selected, ChipHovered hovered,
                          double titleHeight);

// A press becomes a drag once the pointer has travelled more than the threshold.
bool dragBegins(double pressX, double x);

// ---- Scrolling -----------------------------------------------------------------------

// What a scroll's deltas count: a wheel's steps, or a touchpad's precise pixels.
enum class ScrollUnit { wheelSteps, pixels };

// A wheel turn over the strip. Mostly vertical motion scrolls the strip horizontally
// (downwards is to the right): by the delta for pixel deltas, twelve points a step for a
// wheel; the result is the new scroll offset, kept within the content. Any other motion
// returns nothing and scrolls as usual.
std::optional<double> wheelScrollOffset(double dx, double dy, ScrollUnit unit, double offset,
                                        double contentWidth, double viewWidth);

// The smallest change of the scroll offset that shows the whole item.
double revealOffset(double offset, double viewWidth, double itemStart, double itemEnd, double contentWidth);

// How fast the strip scrolls while a dragged chip's pointer is beyond the visible edge,
// in points per second (negative towards the start); zero inside.
double autoscrollSpeed(double pointerX, double viewWidth);

// Where a sliding chip is after `elapsed` seconds of its slide; `to` once it is over.
double slidePosition(double from, double to, double elapsed);

// ---- Clicks on the empty bar ---------------------------------------------------------

enum class BarClick { zoom, minimize, nothing, moveWindow };

// A press with `pressCount` clicks on the bar's own area: a double click does what the
// desktop's title-bar setting says ("minimize", "none", anything else zooms); every
// other press may move the window.
BarClick barClickAction(int pressCount, std::string_view titlebarDoubleClick);

} // namespace chrome::tablayout
