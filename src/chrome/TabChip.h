#pragma once

#include <functional>
#include <optional>
#include <string>

#include <glibmm/extraclassinit.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include "chrome/HoverButton.h"
#include "chrome/TabPainters.h"
#include "platform/Uuid.h"

namespace chrome {

class TabStrip;

// Gives a custom widget class its accessible role (set once, when the class is made).
class AccessibleRoleInit : public Glib::ExtraClassInit {
protected:
    explicit AccessibleRoleInit(int role);

private:
    static void classInit(void* klass, void* role);
};

// The view of one tab in the tab strip: a 34-high cell with the site icon (or a spinner
// while loading), the title and a close button. It draws the selected, hovered and plain
// looks and the divider to the next tab, and turns pointer input into three reports:
// select this tab, close this tab, and the start, progress and end of a drag that the
// strip carries out. Only the strip makes, places and drops chips.
class TabChip : public AccessibleRoleInit, public Gtk::Widget {
public:
    explicit TabChip(const platform::Uuid& id);
    ~TabChip() override;
    TabChip(const TabChip&) = delete;
    TabChip& operator=(const TabChip&) = delete;

    const platform::Uuid& id() const { return id_; }

    // A press on the chip (outside its close button).
    std::function<void()> onSelect;
    // The close button, or a middle click on the chip.
    std::function<void()> onClose;

    // Each setter acts only on a real change.
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isLoading() const { return loading_; }
    void setLoading(bool loading);
    // While loading: the spinner holds still until the engine begins the load.
    bool isWaiting() const { return waiting_; }
    void setWaiting(bool waiting);
    bool isBlank() const { return blank_; }
    void setBlank(bool blank);
    // The page's web process ended: the icon warns of it.
    bool isStopped() const { return stopped_; }
    void setStopped(bool stopped);

    // Written by the strip's layout.
    bool showsDivider() const { return showsDivider_; }
    // The pointer is over the chip.
    bool hovering() const { return hovering_; }
    // Where the chip was grabbed, in chip coordinates, for as long as it is dragged.
    double grabOffset() const { return grabOffset_; }
    bool isDragging() const { return dragging_; }

    // Pointer input, in chip coordinates. The chip's own controllers call these; they
    // are public so that a press, a drag and a release can be driven exactly.
    void mouseEntered();
    void mouseExited();
    void mouseDown(double x);
    void mouseDragged(double x, double y);
    void mouseUp();
    void otherMouseUp(unsigned button, double x, double y);

    // What the chip draws now.
    TabChipLook look() const { return {selected_, hovering_, showsDivider_}; }

    // The parts, for the owner's tests.
    const HoverButton& closeButton() const { return closeButton_; }
    HoverButton& closeButton() { return closeButton_; }
    const Gtk::Label& titleLabel() const { return titleLabel_; }
    const Gtk::Image& icon() const { return icon_; }
    // The loading indicator: the progress symbol, turning (CSS class "spinning") while the
    // tab loads, still while it waits for the engine.
    const Gtk::Image& spinner() const { return spinner_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    friend class TabStrip;

    // A slide of the chip's left edge towards its slot, on the frame clock.
    struct Slide {
        double from = 0;
        double to = 0;
        std::int64_t start = 0; // frame time, microseconds
    };

    void updateIcon();
    void setShowsDivider(bool shows);
    void closePressed();

    const platform::Uuid id_;
    TabStrip* strip_ = nullptr; // the owning strip while the chip is in it
    std::string title_;
    bool selected_ = false;
    bool loading_ = false;
    bool waiting_ = false;
    bool blank_ = false;
    bool stopped_ = false;
    bool showsDivider_ = false;
    bool hovering_ = false;
    std::optional<double> mouseDownX_;
    double grabOffset_ = 0;
    bool dragging_ = false;
    bool middleCancelled_ = false;

    // The frame the strip gives the chip (x within the strip, and width).
    double frameX_ = 0;
    double frameWidth_ = 228;
    std::optional<Slide> slide_;

    Gtk::Label titleLabel_;
    Gtk::Image icon_;
    Gtk::Image spinner_;
    HoverButton closeButton_;
    Glib::RefPtr<Gtk::EventControllerMotion> motion_;
    Glib::RefPtr<Gtk::GestureDrag> press_;
    Glib::RefPtr<Gtk::GestureDrag> middle_;
    sigc::connection appearanceWatch_;
};

} // namespace chrome
