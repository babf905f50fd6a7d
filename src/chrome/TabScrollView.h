#pragma once

#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/widget.h>

#include "chrome/TabLayout.h"

namespace chrome {

// The clipping view around the tab strip. It shows the part of its content that starts
// at `offset()`, has no scroll bars, and turns mostly vertical wheel motion into
// horizontal scrolling; horizontal motion scrolls as it comes.
class TabScrollView : public Gtk::Widget {
public:
    TabScrollView();
    ~TabScrollView() override;
    TabScrollView(const TabScrollView&) = delete;
    TabScrollView& operator=(const TabScrollView&) = delete;

    void setChild(Gtk::Widget& child);
    void unsetChild();
    Gtk::Widget* child() const { return child_; }

    // The width the content is laid out with (the tab bar sets it).
    double contentWidth() const { return contentWidth_; }
    void setContentWidth(double width);

    // The scroll offset, kept within 0 … max(content − view width, 0).
    double offset() const { return offset_; }
    void setOffset(double offset);
    double viewWidth() const { return get_width(); }
    double maxOffset() const;

    // Scrolls as little as needed to show the content between `start` and `end`.
    void reveal(double start, double end);

    // One wheel or touchpad scroll over the view. Returns whether it scrolled the view.
    bool scrollWheel(double dx, double dy, tablayout::ScrollUnit unit);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    Gtk::Widget* child_ = nullptr;
    double contentWidth_ = 0;
    double offset_ = 0;
    Glib::RefPtr<Gtk::EventControllerScroll> scroll_;
};

} // namespace chrome
