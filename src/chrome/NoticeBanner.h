#pragma once

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

namespace chrome {

// A strip across the window under the toolbar that tells of a problem the user should
// know about while they go on browsing: a warning sign, a sentence, a smaller line with
// the system's reason and a button that dismisses it. Hidden until `show`.
class NoticeBanner : public Gtk::Revealer {
public:
    NoticeBanner();

    // Shows the sentence and the detail (no detail line when it is empty); plain text.
    void show(const std::string& message, const std::string& detail);
    void dismiss();
    bool shown() const { return get_reveal_child(); }

    const Gtk::Label& message() const { return message_; }
    const Gtk::Label& detail() const { return detail_; }
    Gtk::Button& dismissButton() { return dismiss_; }

private:
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Image icon_;
    Gtk::Box texts_{Gtk::Orientation::VERTICAL, 2};
    Gtk::Label message_;
    Gtk::Label detail_;
    Gtk::Button dismiss_;
};

} // namespace chrome
