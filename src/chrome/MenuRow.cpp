/*
 * Builds the custom rows of popover menus. Each row is a flat button with a title and an optional
 * dimmed detail line, and it is bound to a menu action. `appendCustomEntry` puts a placeholder
 * item into a menu model, where a row can later be placed by its id. `verbatimMenuLabel` escapes a
 * title for labels that read underscores as mnemonics.
 */
#include "chrome/MenuRow.h"

#include <giomm/menuitem.h>
#include <gtk/gtk.h>

#include "chrome/ChromeStyle.h"

namespace chrome {

namespace {
// Long addresses keep their start and their end, like the address field's tool tips.
constexpr int titleCharacters = 48;
constexpr int detailCharacters = 56;
} // namespace

// Doubles each underscore so that a mnemonic-reading label shows the title as written: "a_b"
// becomes "a__b".
std::string verbatimMenuLabel(std::string_view title) {
    std::string out;
    out.reserve(title.size() + 4);
    for (char c : title) {
        if (c == '_')
            out.push_back('_');
        out.push_back(c);
    }
    return out;
}

MenuRow::MenuRow(const Content& content) {
    ensureChromeStyle();
    add_css_class("flat");
    add_css_class("marrowgate-menu-row");
    set_focus_on_click(false);
    title_.set_text(content.title);
    // With underline off, an underscore in a page title shows as itself and makes no mnemonic.
    title_.set_use_underline(false);
    title_.set_xalign(0);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.set_max_width_chars(titleCharacters);
    box_.append(title_);
    // Without a detail the row is a single line and has no tool tip.
    if (!content.detail.empty()) {
        detail_.set_text(content.detail);
        detail_.set_use_underline(false);
        detail_.set_xalign(0);
        detail_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        detail_.set_max_width_chars(detailCharacters);
        detail_.add_css_class("dim-label");
        detail_.add_css_class("caption");
        box_.append(detail_);
        set_tooltip_text(content.detail);
    }
    set_child(box_);
    // A row with no action still shows, but it is disabled.
    if (content.action.empty()) {
        set_sensitive(false);
    } else {
        set_action_name(content.action);
        if (content.target)
            set_action_target_value(*content.target);
        // A custom child does not close its menu by itself.
        signal_clicked().connect([this] {
            // Closes the nearest popover around the row. Outside a popover the click only fires
            // the action.
            if (GtkWidget* popover = gtk_widget_get_ancestor(GTK_WIDGET(gobj()), GTK_TYPE_POPOVER))
                gtk_popover_popdown(GTK_POPOVER(popover));
        });
    }
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   content.title.c_str(), -1);
    if (!content.detail.empty())
        gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                       content.detail.c_str(), -1);
}

MenuRow::~MenuRow() = default;

void appendCustomEntry(const Glib::RefPtr<Gio::Menu>& menu, const std::string& id) {
    // The item is empty apart from its "custom" attribute, which names the id under which a
    // popover menu takes a child widget in this place.
    auto item = Gio::MenuItem::create("", "");
    item->set_attribute_value("custom", Glib::Variant<Glib::ustring>::create(id));
    menu->append_item(item);
}

} // namespace chrome
