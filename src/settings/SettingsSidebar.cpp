/*
 * Builds the sidebar's widgets, a search entry above a scrolled section list with an overlaid "No
 * results" label, and keeps them in step with the model. Typing writes the filter, and choosing a
 * row writes the selection. The model's change signal then drives rebuildRows for a filter change
 * and showSelection for a selection change. Both methods set updating_ while they alter the list,
 * so the selection signals they cause are not written back to the model.
 */
#include "settings/SettingsSidebar.h"

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/image.h>
#include <gtkmm/root.h>

#include "platform/toolkit/Symbols.h"
#include "settings/SettingsModel.h"

namespace {
constexpr int sidebarMinimumWidth = 170;
constexpr int fieldPadding = 10;
} // namespace

SettingsSidebar::SettingsSidebar(SettingsModel& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(model) {
    add_css_class("settings-sidebar");
    set_size_request(sidebarMinimumWidth, -1);

    // The wrapper's setter of this property targets a plain entry; the property works.
    g_object_set(search_.gobj(), "placeholder-text", "Find a setting", nullptr);
    search_.set_margin(fieldPadding);
    search_.signal_changed().connect([this] {
        if (!updating_)
            model_.updateFilter(search_.get_text());
    });
    // Escape in the field clears the search, as in other searchable lists; the window
    // decides what Escape does beyond that.
    search_.signal_stop_search().connect([this] {
        if (onEscape)
            onEscape();
        else
            clearSearch();
    });
    append(search_);

    list_.add_css_class("navigation-sidebar");
    list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
    list_.signal_row_selected().connect([this](Gtk::ListBoxRow* row) {
        if (updating_ || !row)
            return;
        // Row indexes map onto listed_, which rebuildRows fills in the same order as the rows; the
        // bounds check ignores a row with no matching section.
        auto index = static_cast<std::size_t>(row->get_index());
        if (index < listed_.size())
            model_.select(listed_[index]);
    });
    // The toolkit's list moves its focus row by row on Tab; here Tab leaves the list, so
    // that moving the focus never walks through the sections.
    auto keys = Gtk::EventControllerKey::create();
    // The capture phase sees Tab before the list's own key handling, and returning true keeps the
    // toolkit from moving the focus to the next row.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_KP_Tab && keyval != GDK_KEY_ISO_Left_Tab)
                return false;
            bool backward = keyval == GDK_KEY_ISO_Left_Tab ||
                            (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
            // Shift+Tab, a missing onTabForward, or an onTabForward that finds nothing to take the
            // focus all send the focus to the search field.
            if (backward || !onTabForward || !onTabForward())
                search_.grab_focus();
            return true;
        },
        false);
    list_.add_controller(keys);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_child(list_);
    scroller_.set_vexpand(true);
    overlay_.set_child(scroller_);
    noResults_.set_text("No results");
    noResults_.add_css_class("dim-label");
    noResults_.set_halign(Gtk::Align::CENTER);
    noResults_.set_valign(Gtk::Align::CENTER);
    // The label takes no pointer input, so clicks over it reach the list underneath.
    noResults_.set_can_target(false);
    overlay_.add_overlay(noResults_);
    overlay_.set_vexpand(true);
    append(overlay_);

    model_.changed().connect([this](SettingsModel::Change change) {
        if (change == SettingsModel::Change::filter)
            rebuildRows();
        else if (change == SettingsModel::Change::selection)
            showSelection();
    });
    // Fills the list once at construction; after that, only filter changes refill it.
    rebuildRows();
}

void SettingsSidebar::rebuildRows() {
    // A focused row goes with the old rows: the selected one of the new rows takes over.
    Gtk::Widget* focus = get_root() ? get_root()->get_focus() : nullptr;
    // Checked before the rows are removed, because removing a focused row takes the focus out of
    // the list.
    bool listFocused = focus && (focus == &list_ || focus->is_ancestor(list_));
    updating_ = true;
    while (Gtk::Widget* child = list_.get_first_child())
        list_.remove(*child);
    // listed_ is reassigned only here, together with the rows, so index i of listed_ names row i.
    listed_ = model_.filteredSections();
    for (SettingsSection section : listed_) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* icon = Gtk::make_managed<Gtk::Image>();
        platform::setSymbolImage(*icon, section.symbol(), {});
        auto* label = Gtk::make_managed<Gtk::Label>(std::string(section.title()));
        label->set_use_markup(false);
        label->set_use_underline(false);
        label->set_xalign(0);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        box->append(*icon);
        box->append(*label);
        auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
        row->set_child(*box);
        row->set_name(std::string(section.title()));
        list_.append(*row);
    }
    noResults_.set_visible(listed_.empty());
    updating_ = false;
    // The new rows start unselected; showSelection marks the model's selection among them, which
    // may be absent if the filter hides it.
    showSelection();
    if (listFocused) {
        if (Gtk::ListBoxRow* selected = list_.get_selected_row())
            selected->grab_focus();
        else
            search_.grab_focus();
    }
}

void SettingsSidebar::showSelection() {
    updating_ = true;
    const std::optional<SettingsSection>& selection = model_.selection();
    Gtk::ListBoxRow* selected = nullptr;
    for (std::size_t index = 0; index < listed_.size(); ++index) {
        Gtk::ListBoxRow* row = list_.get_row_at_index(static_cast<int>(index));
        // A selection outside the filtered list leaves no row selected, and unselect_all below
        // clears any selection left in the list.
        bool isSelected = selection && listed_[index] == *selection;
        if (isSelected)
            selected = row;
        // The selected row's icon is drawn in the text colour, the others dimmed.
        if (auto* icon = row->get_child() ? row->get_child()->get_first_child() : nullptr) {
            if (isSelected)
                icon->remove_css_class("dim-label");
            else
                icon->add_css_class("dim-label");
        }
    }
    if (selected)
        list_.select_row(*selected);
    else
        list_.unselect_all();
    updating_ = false;
}
