// Menu entries built from page titles and addresses, in a real popover menu.
#include <gtest/gtest.h>

#include <algorithm>

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtk/gtk.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/window.h>

#include "chrome/MenuRow.h"
#include "support/Environment.h"
#include "support/MainLoop.h"
#include "support/WidgetImage.h"

namespace {

// The texts of every label under `widget` that is drawn now.
void shownLabels(GtkWidget* widget, std::vector<std::string>& out) {
    if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget))
        out.push_back(pango_layout_get_text(gtk_label_get_layout(GTK_LABEL(widget))));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        shownLabels(child, out);
}

// A window with a menu button whose popover menu shows `model`, the actions named
// "test.…" in it taken from `actions`.
struct MenuWindow {
    MenuWindow(const Glib::RefPtr<Gio::Menu>& model, const Glib::RefPtr<Gio::SimpleActionGroup>& actions) {
        window.set_default_size(480, 360);
        window.insert_action_group("test", actions);
        button.set_menu_model(model);
        window.set_child(button);
        popover = dynamic_cast<Gtk::PopoverMenu*>(button.get_popover());
    }

    Gtk::Window window;
    Gtk::MenuButton button;
    Gtk::PopoverMenu* popover = nullptr;
};

} // namespace

TEST(MenuRow, TitlesForAMenuModelAreShownVerbatim) {
    EXPECT_EQ(chrome::verbatimMenuLabel("snake_case_title"), "snake__case__title");
    EXPECT_EQ(chrome::verbatimMenuLabel("__init__"), "____init____");
    EXPECT_EQ(chrome::verbatimMenuLabel("Plain — title"), "Plain — title");
    EXPECT_EQ(chrome::verbatimMenuLabel(""), "");
}

// An open popover menu holds the display's pointer and keyboard: these tests run alone
// (the *InputGui suites), or one's menu closes another's as it opens.
TEST(MenuRowInputGui, EntriesShowTitlesVerbatimTheirDetailAndNotesDisabled) {
    testsupport::initGui();
    std::vector<std::string> opened;
    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action_with_parameter(
        "open", Glib::VARIANT_TYPE_STRING, [&](const Glib::VariantBase& value) {
            opened.push_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get());
        });

    const std::string address = "https://e.example/a_b?c_d";
    auto model = Gio::Menu::create();
    auto plain = Gio::Menu::create();
    plain->append(chrome::verbatimMenuLabel("model_item_title"), "test.open::plain");
    model->append_section(plain);
    auto custom = Gio::Menu::create();
    for (const char* id : {"entry", "note", "failure"})
        chrome::appendCustomEntry(custom, id);
    model->append_section(custom);

    MenuWindow shown(model, actions);
    ASSERT_TRUE(shown.popover);
    chrome::MenuRow entry(
        {"snake_case_title", address, "test.open", Glib::Variant<Glib::ustring>::create(address)});
    chrome::MenuRow note({"No history yet", "", "", std::nullopt});
    chrome::MenuRow failure(
        {"iCloud Tabs unavailable — see README", "The tabs cache could not be read.", "", std::nullopt});
    ASSERT_TRUE(shown.popover->add_child(entry, "entry"));
    ASSERT_TRUE(shown.popover->add_child(note, "note"));
    ASSERT_TRUE(shown.popover->add_child(failure, "failure"));

    shown.window.present();
    shown.button.popup();
    ASSERT_TRUE(
        testsupport::runUntil([&] { return entry.get_mapped() && failure.detailLabel().get_mapped(); }));

    // What the rendered popover draws: every title as given, the address and the reason as
    // second lines, nothing taken for a mnemonic.
    std::vector<std::string> labels;
    shownLabels(GTK_WIDGET(shown.popover->gobj()), labels);
    for (const std::string& shown :
         {std::string("model_item_title"), std::string("snake_case_title"), address,
          std::string("No history yet"), std::string("iCloud Tabs unavailable — see README"),
          std::string("The tabs cache could not be read.")})
        EXPECT_NE(std::find(labels.begin(), labels.end(), shown), labels.end()) << shown;
    EXPECT_EQ(entry.get_tooltip_text().raw(), address);
    EXPECT_EQ(failure.get_tooltip_text().raw(), "The tabs cache could not be read.");
    // Notes have no action and look it; the entry is a command.
    EXPECT_TRUE(entry.is_sensitive());
    EXPECT_FALSE(note.is_sensitive());
    EXPECT_FALSE(failure.is_sensitive());
    EXPECT_FALSE(note.detailLabel().get_mapped());

    // The popover's own surface holds the menu: render its outermost drawn part.
    GtkWidget* menu = GTK_WIDGET(entry.gobj());
    while (gtk_widget_get_parent(menu) && gtk_widget_get_parent(menu) != GTK_WIDGET(shown.popover->gobj()))
        menu = gtk_widget_get_parent(menu);
    ASSERT_TRUE(testsupport::runUntil([&] { return gtk_widget_get_width(menu) > 0; }));
    auto image = testsupport::renderWidget(menu);
    ASSERT_FALSE(image.empty());
    image.savePng(testsupport::screenshotFolder() / "menu-rows.png");

    // Choosing the entry opens its address and closes the menu.
    entry.activate();
    ASSERT_TRUE(testsupport::runUntil([&] { return !opened.empty() && !shown.popover->get_visible(); }));
    EXPECT_EQ(opened, std::vector<std::string>{address});
}

namespace {

// The mapped label under `widget` that shows `text`.
GtkWidget* shownLabel(GtkWidget* widget, const std::string& text) {
    if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget) &&
        text == pango_layout_get_text(gtk_label_get_layout(GTK_LABEL(widget))))
        return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = shownLabel(child, text))
            return found;
    return nullptr;
}

} // namespace

TEST(MenuRowInputGui, EntriesLineUpWithTheMenusOwnItems) {
    testsupport::initGui();
    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("open", [] {});
    auto model = Gio::Menu::create();
    auto plain = Gio::Menu::create();
    plain->append("Reopen Closed Tab", "test.open");
    model->append_section(plain);
    auto custom = Gio::Menu::create();
    chrome::appendCustomEntry(custom, "entry");
    model->append_section(custom);

    MenuWindow shown(model, actions);
    ASSERT_TRUE(shown.popover);
    chrome::MenuRow entry({"A page", "https://e.example/", "test.open", std::nullopt});
    ASSERT_TRUE(shown.popover->add_child(entry, "entry"));
    shown.window.present();
    shown.button.popup();
    GtkWidget* item = nullptr;
    ASSERT_TRUE(testsupport::runUntil([&] {
        item = shownLabel(GTK_WIDGET(shown.popover->gobj()), "Reopen Closed Tab");
        return item && entry.get_mapped() && gtk_widget_get_width(item) > 0;
    }));

    // The entry's title and the item's label start at the same distance from the menu's
    // edge, and the entry's highlight spans the same width as the item's.
    graphene_point_t itemStart, titleStart;
    const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    ASSERT_TRUE(gtk_widget_compute_point(item, GTK_WIDGET(shown.popover->gobj()), &origin, &itemStart));
    ASSERT_TRUE(gtk_widget_compute_point(const_cast<GtkWidget*>(GTK_WIDGET(entry.titleLabel().gobj())),
                                         GTK_WIDGET(shown.popover->gobj()), &origin, &titleStart));
    EXPECT_EQ(titleStart.x, itemStart.x);
    GtkWidget* itemButton = gtk_widget_get_ancestor(item, g_type_from_name("GtkModelButton"));
    ASSERT_TRUE(itemButton);
    EXPECT_EQ(entry.get_width(), gtk_widget_get_width(itemButton));
    // Closed, so that no menu holds the pointer for the tests that follow.
    shown.button.popdown();
    EXPECT_TRUE(testsupport::runUntil([&] { return !shown.popover->get_visible(); }));
}
