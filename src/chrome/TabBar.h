#pragma once

#include <functional>

#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/widget.h>
#include <gtkmm/windowcontrols.h>

#include "chrome/HoverButton.h"
#include "chrome/TabLayout.h"
#include "chrome/TabPainters.h"
#include "chrome/TabScrollView.h"
#include "chrome/TabStrip.h"

namespace chrome {

// The row across the top of the browser window: the window buttons at its start and end
// (as the desktop's decoration layout places them), the tabs in a horizontally
// scrolling strip, and the new-tab button just after the last tab. The bar's own area
// moves the window when dragged, and a double click on it does what the desktop's
// title-bar setting says. It is 40 high; the chips take its bottom 34.
class TabBar : public Gtk::Widget {
public:
    TabBar();
    ~TabBar() override;
    TabBar(const TabBar&) = delete;
    TabBar& operator=(const TabBar&) = delete;

    TabStrip& strip() { return strip_; }
    const TabStrip& strip() const { return strip_; }
    HoverButton& addButton() { return addButton_; }
    const TabScrollView& scrollView() const { return scroll_; }
    TabScrollView& scrollView() { return scroll_; }
    const Gtk::WindowControls& startControls() const { return startControls_; }
    const Gtk::WindowControls& endControls() const { return endControls_; }

    // The new-tab button was clicked.
    std::function<void()> onAdd;

    // The room kept free at the start of the row: it follows the window buttons there,
    // and shrinks to a margin in full screen, where they are hidden.
    double leadingInset() const { return leadingInset_; }

    // What a press with `pressCount` clicks on the bar's own area does under the
    // desktop's current title-bar setting.
    tablayout::BarClick clickAction(int pressCount) const;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void addPressed();
    bool isEmptyArea(double x, double y);
    void pressed(int pressCount, double x, double y);
    void dragged(double dx, double dy);
    void watchWindow();
    void updateControls();
    void paintWindowButtonDiscs(cairo_t* cr);
    void watchWindowButton(Gtk::Widget& button);

    TabScrollView scroll_;
    TabStrip strip_;
    HoverButton addButton_;
    Gtk::WindowControls startControls_{Gtk::PackType::START};
    Gtk::WindowControls endControls_{Gtk::PackType::END};
    double leadingInset_ = 80;
    // The width the strip's view was last given.
    double scrollWidth_ = 0;
    bool fullscreen_ = false;
    bool mayMoveWindow_ = false;
    Glib::RefPtr<Gtk::GestureClick> click_;
    Glib::RefPtr<Gtk::GestureDrag> move_;
    sigc::connection fullscreenWatch_;
};

} // namespace chrome
