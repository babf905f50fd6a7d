#pragma once

#include <gtkmm/widget.h>

namespace chrome {

// How much of the line is filled: at least 4 % while a page loads, all of it at the end.
double progressFillWidth(double width, double progress);

// The thin accent line that shows how far the selected page has loaded.
class ProgressLine : public Gtk::Widget {
public:
    static constexpr int height = 2;

    ProgressLine();
    ~ProgressLine() override;

    double progress() const { return progress_; }
    void setProgress(double progress);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    double progress_ = 0;
};

} // namespace chrome
