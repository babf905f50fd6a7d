/*
 * Keeps one TabChip per tab item in strip order, places the chips side by side at the shared tab
 * width, and reports selection, closing and reordering through onSelect, onClose and onMove.
 * update reconciles the chips with a new item list: it reuses chips by id and retires the rest. A
 * drag runs between beginDrag and endDrag, with dragX_ holding the dragged chip's left edge.
 * placeChips sets each chip's frame and starts slides, and a frame-clock tick advances those
 * slides and autoscrolling until everything rests; restack then returns the children to strip
 * order. Reveal requests wait for the next allocation and run from the main loop.
 */
#include "chrome/TabStrip.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <gdkmm/frameclock.h>
#include <gtk/gtk.h>

#include "chrome/TabLayout.h"
#include "chrome/TabScrollView.h"

namespace chrome {

TabStrip::TabStrip()
    : Glib::ObjectBase("MarrowgateTabStrip"), AccessibleRoleInit(GTK_ACCESSIBLE_ROLE_TAB_LIST) {
    add_css_class("tab-strip");
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Tabs", -1);
}

TabStrip::~TabStrip() {
    // The tick callback captures this, so it is removed first. Each chip loses its back pointer
    // before it is unparented, so late events from a chip find no strip.
    if (tickID_)
        remove_tick_callback(tickID_);
    dragChip_ = nullptr;
    for (auto& chip : chips_) {
        chip->strip_ = nullptr;
        chip->unparent();
    }
}

std::unique_ptr<TabChip> TabStrip::makeChip(const platform::Uuid& id) {
    auto chip = std::make_unique<TabChip>(id);
    chip->strip_ = this;
    // Each callback reads the strip's handler when it is called, not when the chip is made, and
    // calls a copy of that handler.
    chip->onSelect = life_.guard([this, id] {
        if (auto select = onSelect)
            select(id);
    });
    chip->onClose = life_.guard([this, id] {
        if (auto close = onClose)
            close(id);
    });
    return chip;
}

void TabStrip::retire(std::unique_ptr<TabChip> chip) {
    // Cut the chip off first: its press ends as it leaves the window, and that release
    // must find no strip to report to.
    chip->strip_ = nullptr;
    chip->onSelect = nullptr;
    chip->onClose = nullptr;
    chip->slide_.reset();
    chip->unparent();
    // Retired chips stay alive until the posted task runs on the main loop. Only the first
    // retirement in a batch posts that task; later ones join the same list.
    bool first = retired_.empty();
    retired_.push_back(std::move(chip));
    if (first)
        platform::postToMain(life_.guard([this] { retired_.clear(); }));
}

void TabStrip::update(const std::vector<TabItem>& items, const std::optional<platform::Uuid>& selected) {
    // Most updates change only what chips show (a title, the spinner), which each chip
    // redraws itself; only a new count or order asks for the strip's layout again.
    bool sameOrder = items.size() == chips_.size();
    for (std::size_t i = 0; sameOrder && i < items.size(); ++i)
        sameOrder = chips_[i]->id() == items[i].id;
    // Old chips are indexed by id so each item takes back its own chip. Chips A B C with items C A
    // D keep C and A, make D, and retire B.
    std::unordered_map<platform::Uuid, std::unique_ptr<TabChip>> index;
    std::vector<std::unique_ptr<TabChip>> gone;
    for (auto& chip : chips_) {
        auto [slot, inserted] = index.try_emplace(chip->id());
        if (inserted)
            slot->second = std::move(chip);
        else
            gone.push_back(std::move(chip)); // a second chip for one id (from a list that repeated it)
    }
    chips_.clear();

    std::vector<std::unique_ptr<TabChip>> next;
    std::vector<TabChip*> fresh;
    next.reserve(items.size());
    for (const auto& item : items) {
        std::unique_ptr<TabChip> chip;
        if (auto found = index.find(item.id); found != index.end()) {
            chip = std::move(found->second);
            index.erase(found);
        } else {
            chip = makeChip(item.id);
            fresh.push_back(chip.get());
        }
        chip->setTitle(item.title);
        chip->setLoading(item.isLoading);
        // A chip can be waiting only while it is loading.
        chip->setWaiting(item.isLoading && item.isWaiting);
        chip->setBlank(item.isBlank);
        chip->setStopped(item.isStopped);
        // With no selection, every chip is unselected.
        chip->setSelected(selected && *selected == item.id);
        next.push_back(std::move(chip));
    }

    for (auto& [id, chip] : index)
        gone.push_back(std::move(chip));
    bool lostDrag = false;
    for (auto& chip : gone) {
        // If the dragged chip is among the removed ones, the drag ends only after the new list is
        // in place.
        if (chip.get() == dragChip_) {
            lostDrag = true;
            dragChip_ = nullptr; // before the chip goes, so nothing reaches it through the strip
        }
        retire(std::move(chip));
    }
    chips_ = std::move(next);

    // New chips start just past the right end.
    const double n = static_cast<double>(chips_.size());
    for (TabChip* chip : fresh) {
        // For tab width 200 and three chips after the update, every new chip starts at x 600 with
        // the full width. placeChips later moves it to its slot, sliding only while animateLayout_
        // is on.
        chip->frameX_ = tabWidth_ * n;
        chip->frameWidth_ = tabWidth_;
        chip->set_parent(*this);
    }
    // leaveDrag runs after chips_ holds the new list, so its layout places only the surviving
    // chips.
    if (lostDrag)
        leaveDrag();
    // The tab bar works out the tab width again for the new count.
    if (!sameOrder)
        queue_resize();
}

void TabStrip::leaveDrag() {
    // The dragged tab was closed: the drag is over without a drop, and the other chips
    // slide to their slots.
    dragChip_ = nullptr;
    dragX_ = 0;
    autoscrollPointer_.reset();
    // Layout runs while animation is still on, so the other chips slide. Turning it off afterwards
    // makes later layouts jump. restack waits while slides run, and tick calls it again when they
    // end.
    layoutNow();
    animateLayout_ = false;
    restack();
}

void TabStrip::setSelected(const platform::Uuid& id) {
    for (auto& chip : chips_)
        chip->setSelected(chip->id() == id);
    // The reveal waits for the next allocation, which posts it once a chip with this id exists.
    revealID_ = id;
    queue_allocate();
}

void TabStrip::revealSelected() {
    for (const auto& chip : chips_)
        if (chip->isSelected()) {
            revealID_ = chip->id();
            queue_allocate();
            return;
        }
}

void TabStrip::setTabWidth(double width) {
    // Zero, negative and NaN widths are ignored.
    if (!(width > 0) || width == tabWidth_)
        return;
    tabWidth_ = width;
    queue_allocate();
}

std::vector<TabChip*> TabStrip::chips() const {
    std::vector<TabChip*> list;
    list.reserve(chips_.size());
    for (const auto& chip : chips_)
        list.push_back(chip.get());
    return list;
}

TabChip* TabStrip::chip(const platform::Uuid& id) const {
    for (const auto& chip : chips_)
        if (chip->id() == id)
            return chip.get();
    return nullptr;
}

void TabStrip::beginDrag(TabChip& chip) {
    // Only a chip of this strip can start a drag; a retired chip has no strip.
    if (chip.strip_ != this)
        return;
    dragChip_ = &chip;
    // dragX_ starts at the chip's current left edge, so the chip does not jump when the drag
    // begins.
    dragX_ = chip.frameX_;
    animateLayout_ = true;
    chip.insert_at_end(*this); // above all its siblings
    layoutNow();
}

void TabStrip::endDrag(TabChip& chip) {
    if (&chip != dragChip_)
        return;
    // If the dragged chip is missing from the list, the drag ends without a move.
    auto found = std::find_if(chips_.begin(), chips_.end(), [&](const auto& c) { return c.get() == &chip; });
    if (found == chips_.end()) {
        leaveDrag();
        return;
    }
    const int from = static_cast<int>(found - chips_.begin());
    // For example, width 200 and dragX_ 290 over five chips gives slot round(1.45) = 1.
    const int to = tablayout::dragTargetIndex(dragX_, tabWidth_, static_cast<int>(chips_.size()));
    dragChip_ = nullptr;
    autoscrollPointer_.reset();
    // The chip is erased and then inserted at `to` in the shortened list, so it ends at index `to`
    // of the final list. For from 1 and to 3, it ends fourth.
    if (from != to) {
        auto moved = std::move(*found);
        chips_.erase(found);
        chips_.insert(chips_.begin() + to, std::move(moved));
    }
    layoutNow(); // the dropped chip slides into its slot
    animateLayout_ = false;
    restack();
    // The id and the handler are copied before the call, so they stay valid whatever the handler
    // does to the strip.
    if (auto index = tablayout::moveIndex(from, to)) {
        platform::Uuid id = chip.id();
        if (auto move = onMove)
            move(id, *index);
    }
}

std::int64_t TabStrip::frameTime() const {
    auto clock = const_cast<TabStrip*>(this)->get_frame_clock();
    // Without a frame clock the time is 0, and placeChips then starts no slide.
    return clock ? clock->get_frame_time() : 0;
}

void TabStrip::layoutNow() {
    placeChips();
    queue_allocate();
}

void TabStrip::placeChips() {
    const int n = static_cast<int>(chips_.size());
    const double w = tabWidth_;
    std::optional<int> dragged;
    for (int i = 0; i < n; ++i)
        if (chips_[i].get() == dragChip_)
            dragged = i;
    // Without a drag the target is unused, and 0 is passed.
    const int target = dragged ? tablayout::dragTargetIndex(dragX_, w, n) : 0;
    const std::vector<int> order = tablayout::displayOrder(n, dragged, target);
    const std::int64_t now = frameTime();

    std::vector<tablayout::DividerInput> dividerInput;
    dividerInput.reserve(order.size());
    for (int j = 0; j < static_cast<int>(order.size()); ++j) {
        TabChip& chip = *chips_[order[j]];
        // Divider inputs are gathered in display order, so dividers fall between neighbours on
        // screen rather than in list order.
        dividerInput.push_back({chip.isSelected(), chip.hovering(), &chip == dragChip_});
        if (&chip == dragChip_) {
            // The dragged chip follows dragX_ directly, clamped to the slots, and never slides.
            chip.frameX_ = tablayout::clampedDragX(dragX_, w, n);
            chip.frameWidth_ = w;
            chip.slide_.reset();
            continue;
        }
        const double slot = w * j;
        // A slide already heading for this slot at this width is left alone, because restarting it
        // would reset its start time.
        if (chip.slide_ && chip.slide_->to == slot && chip.frameWidth_ == w)
            continue; // already on its way there
        // A slide needs animation on, a frame time, an unchanged width and a different position.
        // With width 200, a chip at x 400 now shown at j = 1 slides from 400 to 200.
        if (animateLayout_ && now > 0 && chip.frameWidth_ == w && chip.frameX_ != slot) {
            chip.slide_ = TabChip::Slide{chip.frameX_, slot, now};
        } else {
            // Not animating, or the width changed: the chip jumps.
            chip.frameX_ = slot;
            chip.frameWidth_ = w;
            chip.slide_.reset();
        }
    }
    const std::vector<bool> shown = tablayout::dividers(dividerInput);
    for (std::size_t k = 0; k < order.size(); ++k)
        chips_[order[k]]->setShowsDivider(shown[k]);

    if (isSliding())
        ensureTicking();
}

bool TabStrip::isSliding() const {
    return std::any_of(chips_.begin(), chips_.end(),
                       [](const auto& chip) { return chip->slide_.has_value(); });
}

void TabStrip::ensureTicking() {
    // At most one tick callback runs, and none without a frame clock. lastTick_ starts at the
    // current frame, so the first autoscroll step does not count earlier time.
    if (tickID_ || !get_frame_clock())
        return;
    lastTick_ = frameTime();
    tickID_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) { return tick(clock); });
}

bool TabStrip::tick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const std::int64_t now = clock->get_frame_time();
    for (auto& chip : chips_) {
        if (!chip->slide_)
            continue;
        const auto& slide = *chip->slide_;
        // Frame times are in microseconds. A slide started 70000 earlier has run 0.07 s, half of
        // slideSeconds.
        double elapsed = static_cast<double>(now - slide.start) / 1e6;
        chip->frameX_ = tablayout::slidePosition(slide.from, slide.to, elapsed);
        if (elapsed >= tablayout::slideSeconds)
            chip->slide_.reset();
    }
    stepAutoscroll(now);
    lastTick_ = now;
    queue_allocate();
    // The tick keeps running while any chip slides or an autoscroll is pending. After the last
    // tick, the children are restacked.
    if (isSliding() || autoscrollPointer_)
        return true;
    tickID_ = 0;
    restack();
    return false;
}

void TabStrip::autoscroll(double stripX) {
    TabScrollView* view = scrollView();
    if (!dragChip_ || !view)
        return;
    // The pointer is stored in view coordinates: strip x 900 with offset 300 becomes 600 in the
    // view.
    autoscrollPointer_ = stripX - view->offset();
    // Inside the view the speed is 0 and nothing is kept. Outside it, the tick does the scrolling.
    if (tablayout::autoscrollSpeed(*autoscrollPointer_, view->viewWidth()) == 0)
        autoscrollPointer_.reset();
    else
        ensureTicking();
}

void TabStrip::stepAutoscroll(std::int64_t now) {
    TabScrollView* view = scrollView();
    if (!autoscrollPointer_ || !dragChip_ || !view) {
        autoscrollPointer_.reset();
        return;
    }
    double speed = tablayout::autoscrollSpeed(*autoscrollPointer_, view->viewWidth());
    // Time between ticks is capped at 0.05 s, so a stalled frame at 600 points per second moves
    // the strip at most 30.
    double seconds = std::clamp(static_cast<double>(now - lastTick_) / 1e6, 0.0, 0.05);
    double before = view->offset();
    view->setOffset(before + speed * seconds);
    // Autoscroll stops when the pointer is back inside, or when a step with elapsed time left the
    // offset unchanged because the view is at its end.
    if (speed == 0 || (view->offset() == before && seconds > 0)) {
        autoscrollPointer_.reset(); // inside again, or at the end: the next motion resumes it
        return;
    }
    // The strip moved under a pointer that stayed: the chip follows the pointer.
    dragX_ = *autoscrollPointer_ + view->offset() - dragChip_->grabOffset();
    // dragX_ has just become the pointer's strip position (its view position plus the offset)
    // minus the chip's grabOffset, and this layout moves the chip with it.
    layoutNow();
}

void TabStrip::restack() {
    // After a drop the dropped chip was put above the others; once everything is at rest
    // the children follow the strip order again (the order assistive tools read).
    if (dragChip_ || isSliding())
        return;
    // The check walks the children alongside chips_. Only on a mismatch is every chip reinserted
    // at the end, which leaves them all in strip order.
    Gtk::Widget* child = get_first_child();
    bool inOrder = true;
    for (const auto& chip : chips_) {
        if (child != chip.get()) {
            inOrder = false;
            break;
        }
        child = child->get_next_sibling();
    }
    if (inOrder)
        return;
    for (const auto& chip : chips_)
        chip->insert_at_end(*this);
}

TabScrollView* TabStrip::scrollView() const {
    // A parent that is not a TabScrollView gives null, and reveals and autoscroll then do nothing.
    return dynamic_cast<TabScrollView*>(const_cast<TabStrip*>(this)->get_parent());
}

void TabStrip::revealNow(const platform::Uuid& id) {
    TabChip* found = chip(id);
    TabScrollView* view = scrollView();
    if (!found || !view)
        return;
    // The slot the chip is going to, not a point of its slide.
    double x = found->slide_ ? found->slide_->to : found->frameX_;
    view->reveal(x, x + found->frameWidth_);
}

Gtk::SizeRequestMode TabStrip::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void TabStrip::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                             int& minimumBaseline, int& naturalBaseline) const {
    minimum = 0;
    // Horizontally, natural is tab width times chip count with minimum 0. Vertically, both are the
    // chip height, 34.
    natural = orientation == Gtk::Orientation::HORIZONTAL
                  ? static_cast<int>(tabWidth_ * static_cast<double>(chips_.size()))
                  : static_cast<int>(tablayout::chipHeight);
    if (orientation == Gtk::Orientation::VERTICAL)
        minimum = natural;
    minimumBaseline = -1;
    naturalBaseline = -1;
}

// The allocated width is ignored: chips sit at their frames even beyond it.
void TabStrip::size_allocate_vfunc(int, int height, int) {
    placeChips();
    for (const auto& chip : chips_) {
        int minimum = 0;
        int natural = 0;
        int ignored = 0;
        // Each chip is measured before it is allocated, as GTK expects; the measured sizes
        // themselves are not used.
        chip->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        chip->measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
        // Whole points keep the titles sharp while chips slide.
        Gtk::Allocation allocation(static_cast<int>(std::round(chip->frameX_)), 0,
                                   static_cast<int>(std::round(chip->frameWidth_)), height);
        chip->size_allocate(allocation, -1);
    }
    // A reveal for an id that has no chip yet stays pending until a later allocation finds that
    // chip.
    if (revealID_ && chip(*revealID_)) {
        platform::Uuid id = *revealID_;
        revealID_.reset();
        // After this layout pass, once the scroll view knows the strip's new width.
        platform::postToMain(life_.guard([this, id] { revealNow(id); }));
    }
}

} // namespace chrome
