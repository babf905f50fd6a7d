#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtkmm/widget.h>

#include "chrome/TabChip.h"
#include "chrome/TabItem.h"
#include "platform/MainThread.h"
#include "platform/Uuid.h"

namespace chrome {

class TabScrollView;

// The row of tab chips inside the tab bar's scroll view. The owner pushes the whole tab
// list as items and says which tab is selected; the strip keeps one chip per tab
// (reusing chips by id), sizes and places them, draws the dividers through the chips,
// slides them on the frame clock while a tab is dragged to a new place, and reports
// selection, closing and reordering through callbacks.
class TabStrip : public AccessibleRoleInit, public Gtk::Widget {
public:
    TabStrip();
    ~TabStrip() override;
    TabStrip(const TabStrip&) = delete;
    TabStrip& operator=(const TabStrip&) = delete;

    // A dragged tab was dropped at a new place. The index counts the order before the
    // move, with the moved tab still in it: the drop slot when it moved left, the slot
    // plus one when it moved right. The strip's own chips are already in the new order.
    std::function<void(const platform::Uuid&, int)> onMove;
    // A chip was pressed (before any drag).
    std::function<void(const platform::Uuid&)> onSelect;
    // A chip's close button was clicked or the chip was middle-clicked.
    std::function<void(const platform::Uuid&)> onClose;

    // Makes the chips match the list (every tab, in strip order) and marks the selected
    // one. Chips of tabs that stay are reused; new chips start just past the right end.
    void update(const std::vector<TabItem>& items, const std::optional<platform::Uuid>& selected);
    // Marks that tab's chip selected and all others not, and scrolls it into view after
    // the next layout (waiting for the chip if it does not exist yet).
    void setSelected(const platform::Uuid& id);
    // Scrolls the selected chip (if any) into view after the next layout: the tab bar asks
    // for it when the strip's view changes width, so a narrower window keeps it in sight.
    void revealSelected();

    // The width of every chip; the tab bar computes it.
    double tabWidth() const { return tabWidth_; }
    void setTabWidth(double width);

    // The chips in strip order.
    std::vector<TabChip*> chips() const;
    std::size_t chipCount() const { return chips_.size(); }
    TabChip* chip(const platform::Uuid& id) const;

    // Dragging, driven by the chips.
    TabChip* dragChip() const { return dragChip_; }
    double dragX() const { return dragX_; }
    void setDragX(double x) { dragX_ = x; }
    void beginDrag(TabChip& chip);
    void endDrag(TabChip& chip);
    // The dragged chip's pointer is at `stripX`: while it is beyond the visible part of
    // the strip, the scroll view scrolls towards it.
    void autoscroll(double stripX);

    // Places the chips now: the dragged one under the pointer, the others in their slots
    // (sliding there while a drag is under way), and sets the dividers.
    void layoutNow();

    // Whether any chip is still sliding to its slot.
    bool isSliding() const;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    std::unique_ptr<TabChip> makeChip(const platform::Uuid& id);
    void retire(std::unique_ptr<TabChip> chip);
    void leaveDrag();
    // Works out every chip's frame (starting slides as needed) and the dividers.
    void placeChips();
    void ensureTicking();
    bool tick(const Glib::RefPtr<Gdk::FrameClock>& clock);
    void stepAutoscroll(std::int64_t now);
    void restack();
    void revealNow(const platform::Uuid& id);
    TabScrollView* scrollView() const;
    std::int64_t frameTime() const;

    std::vector<std::unique_ptr<TabChip>> chips_;
    // Chips of vanished tabs, kept until the main loop comes round again: a chip may be
    // dropped while one of its own handlers is still running.
    std::vector<std::unique_ptr<TabChip>> retired_;
    double tabWidth_ = 228;
    TabChip* dragChip_ = nullptr;
    double dragX_ = 0;
    std::optional<platform::Uuid> revealID_;
    bool animateLayout_ = false;
    std::optional<double> autoscrollPointer_; // in scroll view coordinates
    std::int64_t lastTick_ = 0;
    guint tickID_ = 0;
    platform::LifeToken life_;
};

} // namespace chrome
