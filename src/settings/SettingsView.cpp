#include "settings/SettingsView.h"

#include "settings/SettingsModel.h"

namespace {
constexpr int sidebarIdealWidth = 200;
constexpr int sidebarMaximumWidth = 240;
} // namespace

SettingsView::SettingsView(SettingsModel& model)
    : Gtk::Paned(Gtk::Orientation::HORIZONTAL), sidebar_(model), detail_(model) {
    set_start_child(sidebar_);
    set_end_child(detail_);
    set_resize_start_child(false);
    set_shrink_start_child(false);
    set_resize_end_child(true);
    set_shrink_end_child(false);
    set_position(sidebarIdealWidth);
    // Tab in the section list goes on to the first control of the pane.
    sidebar_.onTabForward = [this] { return detail_.child_focus(Gtk::DirectionType::TAB_FORWARD); };
    // Paned has no maximum for a child: the divider is held back instead.
    property_position().signal_changed().connect([this] {
        if (get_position() > sidebarMaximumWidth)
            set_position(sidebarMaximumWidth);
    });
}
