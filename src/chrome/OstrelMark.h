#pragma once

#include <gtkmm/widget.h>

namespace chrome {

// The logo mark, drawn in code at whatever size its owner gives it.
class OstrelMark : public Gtk::Widget {
public:
    OstrelMark();

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

} // namespace chrome
