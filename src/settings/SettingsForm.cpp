#include "settings/SettingsForm.h"

#include <optional>

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/frame.h>
#include <gtkmm/popover.h>
#include <gtkmm/root.h>
#include <gtkmm/stringlist.h>
#include <sigc++/adaptors/track_obj.h>

#include "settings/SettingsModel.h"

namespace {
// GtkWidget's own focus handling, for a list that moves its focus as any container does.
gboolean containerFocus(GtkWidget* widget, GtkDirectionType direction) {
    auto* widgetClass = static_cast<GtkWidgetClass*>(g_type_class_peek(GTK_TYPE_WIDGET));
    return widgetClass->focus(widget, direction);
}

// The list type of the form's sections. The toolkit's list treats each row as a stop of the
// keyboard focus and leaves the list at the first row that holds no control (a note, a
// disabled button); this one moves the focus through the rows' controls in order and skips
// the rows without one. The instance and class are the toolkit's list's own.
GType sectionListType() {
    static const GType type = [] {
        GTypeQuery query;
        g_type_query(GTK_TYPE_LIST_BOX, &query);
        return g_type_register_static_simple(
            GTK_TYPE_LIST_BOX, "MarrowgateSettingsSectionList", query.class_size,
            [](gpointer type, gpointer) { GTK_WIDGET_CLASS(type)->focus = containerFocus; },
            query.instance_size, nullptr, GTypeFlags(0));
    }();
    return type;
}

Gtk::Label* rowLabel(const std::string& text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->set_hexpand(true);
    label->set_wrap(true);
    return label;
}
} // namespace

SettingsForm::SettingsForm(SettingsModel& model) : Gtk::Box(Gtk::Orientation::VERTICAL, 18), model_(model) {
    set_margin_top(6);
    // The connections end with the form: a section change destroys it.
    model_.store().changed().connect(sigc::track_obj([this] { refresh(); }, *this));
    model_.changed().connect(sigc::track_obj([this](SettingsModel::Change) { refresh(); }, *this));
}

Gtk::ListBox& SettingsForm::addSection(const std::string& title) {
    auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    if (!title.empty()) {
        auto* heading = Gtk::make_managed<Gtk::Label>(title);
        heading->add_css_class("heading");
        heading->set_xalign(0);
        group->append(*heading);
    }
    auto* frame = Gtk::make_managed<Gtk::Frame>();
    auto* list = Gtk::manage(Glib::wrap(GTK_LIST_BOX(g_object_new(sectionListType(), nullptr))));
    list->set_focusable(false);
    list->set_selection_mode(Gtk::SelectionMode::NONE);
    // Up and Down go to the row above or below, across sections. The toolkit's list would
    // move a row cursor of its own, which with rows that take no focus moves nothing.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            bool up = keyval == GDK_KEY_Up || keyval == GDK_KEY_KP_Up;
            bool down = keyval == GDK_KEY_Down || keyval == GDK_KEY_KP_Down;
            const auto modifiers =
                Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK;
            if ((!up && !down) || (state & modifiers) != Gdk::ModifierType(0))
                return false;
            return moveFocusToRow(down ? 1 : -1);
        },
        false);
    list->add_controller(keys);
    sections_.push_back(list);
    list->add_css_class("rich-list");
    frame->set_child(*list);
    group->append(*frame);
    append(*group);
    return *list;
}

void SettingsForm::setSectionVisible(Gtk::ListBox& section, bool visible) {
    // The list sits in its frame, the frame in the group that also holds the heading.
    if (Gtk::Widget* frame = section.get_parent())
        if (Gtk::Widget* group = frame->get_parent())
            group->set_visible(visible);
}

Gtk::Label& SettingsForm::addClosingNote(const std::string& text) {
    auto* note = rowLabel(text);
    note->add_css_class("dim-label");
    note->set_margin_start(6);
    note->set_margin_end(6);
    append(*note);
    return *note;
}

void SettingsForm::addRow(Gtk::ListBox& section, Gtk::Widget& content, std::function<void()> refresh) {
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    row->set_activatable(false);
    // The row does nothing of its own: the focus goes straight to its controls.
    row->set_focusable(false);
    row->set_child(content);
    section.append(*row);
    if (refresh)
        addRefresher(std::move(refresh));
}

void SettingsForm::addRefresher(std::function<void()> refresh) {
    refreshers_.push_back(refresh);
    updating_ = true;
    refresh();
    updating_ = false;
}

Gtk::Switch& SettingsForm::addToggle(Gtk::ListBox& section, const std::string& label,
                                     std::function<bool()> read, std::function<void(bool)> write) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* toggle = Gtk::make_managed<Gtk::Switch>();
    toggle->set_valign(Gtk::Align::CENTER);
    box->append(*rowLabel(label));
    box->append(*toggle);
    addRow(section, *box, [toggle, read] { toggle->set_active(read()); });
    toggle->property_active().signal_changed().connect([this, toggle, write] {
        if (!updating_)
            write(toggle->get_active());
    });
    return *toggle;
}

Gtk::DropDown& SettingsForm::addPicker(Gtk::ListBox& section, const std::string& title,
                                       const std::vector<std::string>& rows,
                                       std::function<std::optional<std::size_t>()> read,
                                       std::function<void(std::size_t)> write) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    std::vector<Glib::ustring> strings(rows.begin(), rows.end());
    // Made with its rows and filled in under the guard: the drop-down selects its first
    // row on its own when it gets a model.
    auto* picker = Gtk::make_managed<Gtk::DropDown>(strings);
    picker->set_valign(Gtk::Align::CENTER);
    box->append(*rowLabel(title));
    box->append(*picker);
    addRow(section, *box, [picker, read] {
        std::optional<std::size_t> index = read();
        guint position = index ? static_cast<guint>(*index) : GTK_INVALID_LIST_POSITION;
        if (picker->get_selected() != position)
            picker->set_selected(position);
    });
    picker->property_selected().signal_changed().connect([this, picker, write, count = rows.size()] {
        guint position = picker->get_selected();
        if (!updating_ && position != GTK_INVALID_LIST_POSITION && position < count)
            write(position);
    });
    return *picker;
}

Gtk::Label& SettingsForm::addValue(Gtk::ListBox& section, const std::string& label,
                                   std::function<std::string()> read) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* value = Gtk::make_managed<Gtk::Label>();
    value->add_css_class("dim-label");
    box->append(*rowLabel(label));
    box->append(*value);
    addRow(section, *box, [value, read] { value->set_text(read()); });
    return *value;
}

Gtk::Button& SettingsForm::addButton(Gtk::ListBox& section, const std::string& title,
                                     std::function<bool()> enabled, std::function<void()> pressed) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* button = Gtk::make_managed<Gtk::Button>(title);
    button->set_halign(Gtk::Align::START);
    box->append(*button);
    addRow(section, *box, [button, enabled] { button->set_sensitive(enabled()); });
    button->signal_clicked().connect(pressed);
    return *button;
}

Gtk::Label& SettingsForm::addNote(Gtk::ListBox& section, const std::string& text) {
    auto* note = rowLabel(text);
    note->add_css_class("dim-label");
    addRow(section, *note);
    return *note;
}

bool SettingsForm::moveFocusToRow(int step) {
    Gtk::Root* root = get_root();
    Gtk::Widget* focus = root ? root->get_focus() : nullptr;
    std::vector<Gtk::ListBoxRow*> rows;
    std::optional<std::size_t> current;
    for (Gtk::ListBox* section : sections_)
        for (Gtk::Widget* child = section->get_first_child(); child; child = child->get_next_sibling())
            if (auto* row = dynamic_cast<Gtk::ListBoxRow*>(child)) {
                if (focus && focus->is_ancestor(*row))
                    current = rows.size();
                rows.push_back(row);
            }
    if (!current)
        return false;
    // A drop-down's open list is not in a row's own widgets: it keeps its keys.
    for (Gtk::Widget* widget = focus; widget && widget != rows[*current]; widget = widget->get_parent())
        if (dynamic_cast<Gtk::Popover*>(widget))
            return false;
    // The first control of the nearest row that has one; at either end the focus stays.
    for (auto index = static_cast<std::ptrdiff_t>(*current) + step;
         index >= 0 && index < static_cast<std::ptrdiff_t>(rows.size()); index += step) {
        Gtk::ListBoxRow* row = rows[static_cast<std::size_t>(index)];
        if (row->is_drawable() && row->is_sensitive() && row->child_focus(Gtk::DirectionType::TAB_FORWARD))
            return true;
    }
    return true;
}

void SettingsForm::refresh() {
    updating_ = true;
    for (const auto& refresher : refreshers_)
        refresher();
    updating_ = false;
}
