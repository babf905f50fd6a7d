#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <giomm/menu.h>
#include <glibmm/variant.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace chrome {

// The text to give a menu model's label so the menu shows `title` exactly: the toolkit
// reads "_" as the mark of a mnemonic, so each one is doubled.
std::string verbatimMenuLabel(std::string_view title);

// One entry of a popover menu, placed in the menu's custom slot (appendCustomEntry): the
// title exactly as given, a second line in the secondary colour when there is a detail
// (an entry's address, the reason behind a note), the same detail as tool tip, and
// insensitive when it has no action, so a note never looks like a command. A row with an
// action activates it with its target and closes its menu.
class MenuRow : public Gtk::Button {
public:
    struct Content {
        std::string title;
        std::string detail;
        // "group.name"; empty for a note.
        std::string action;
        std::optional<Glib::VariantBase> target;
    };

    explicit MenuRow(const Content& content);
    ~MenuRow() override;

    const Gtk::Label& titleLabel() const { return title_; }
    const Gtk::Label& detailLabel() const { return detail_; }

private:
    Gtk::Box box_{Gtk::Orientation::VERTICAL, 1};
    Gtk::Label title_;
    Gtk::Label detail_;
};

// Appends an entry whose place a popover menu fills with its custom child named `id`
// (Gtk::PopoverMenu::add_child).
void appendCustomEntry(const Glib::RefPtr<Gio::Menu>& menu, const std::string& id);

} // namespace chrome
