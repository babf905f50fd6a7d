#pragma once

// The browser window's "more" menu driven with real input, and what its popover shows.
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include "chrome/MenuRow.h"
#include "shell/BrowserWindow.h"
#include "support/MainLoop.h"
#include "support/XInput.h"

namespace menuinput {

// The mapped item of a popover menu under `root` that shows `text`.
inline GtkWidget* item(GtkWidget* root, const std::string& text) {
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (gtk_widget_get_mapped(child) && std::string(G_OBJECT_TYPE_NAME(child)) == "GtkModelButton") {
            gchar* shown = nullptr;
            g_object_get(child, "text", &shown, nullptr);
            bool match = shown && text == shown;
            g_free(shown);
            if (match)
                return child;
        }
        if (GtkWidget* found = item(child, text))
            return found;
    }
    return nullptr;
}

// The mapped list row of a popover menu under `root` whose title is `title`.
inline chrome::MenuRow* row(GtkWidget* root, const std::string& title) {
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (auto* found = dynamic_cast<chrome::MenuRow*>(Glib::wrap(child));
            found && found->get_mapped() && found->titleLabel().get_text().raw() == title)
            return found;
        if (chrome::MenuRow* found = row(child, title))
            return found;
    }
    return nullptr;
}

// Whether the "more" menu's popover is on screen.
inline bool moreMenuShown(BrowserWindow& window) {
    Gtk::Widget& more = window.moreButton();
    for (GtkWidget* child = gtk_widget_get_first_child(more.gobj()); child;
         child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_POPOVER(child) && gtk_widget_get_visible(child))
            return true;
    return false;
}

inline void clickCentre(Gtk::Widget& widget) {
    // A freshly shown window lays its widgets out on a later frame.
    ASSERT_TRUE(testsupport::runUntil([&] { return widget.get_width() > 0; }));
    testsupport::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
}

// A submenu slides in: an item is clicked once its page stands still.
inline bool standsStill(Gtk::Widget& widget) {
    GtkWidget* page = widget.gobj();
    while (gtk_widget_get_parent(page) && !GTK_IS_STACK(gtk_widget_get_parent(page)))
        page = gtk_widget_get_parent(page);
    auto* stack = GTK_STACK(gtk_widget_get_parent(page));
    return stack && gtk_stack_get_visible_child(stack) == page && !gtk_stack_get_transition_running(stack);
}

inline void clickItem(Gtk::Widget& widget) {
    ASSERT_TRUE(testsupport::runUntil([&] { return standsStill(widget); }));
    // The menu follows the pointer: the item is hovered before it is clicked.
    testsupport::movePointer(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
    ASSERT_TRUE(testsupport::runUntil([&] {
        return !widget.is_sensitive() ||
               (widget.get_state_flags() & Gtk::StateFlags::PRELIGHT) == Gtk::StateFlags::PRELIGHT;
    }));
    clickCentre(widget);
}

// Opens the "more" menu with the pointer and clicks the items `path` leads to, in turn.
inline void open(BrowserWindow& window, std::initializer_list<std::string> path) {
    // The menu from the last command has closed.
    ASSERT_TRUE(testsupport::runUntil([&] { return !moreMenuShown(window); }));
    clickCentre(window.moreButton());
    for (const std::string& text : path) {
        GtkWidget* found = nullptr;
        ASSERT_TRUE(testsupport::runUntil([&] {
            found = item(GTK_WIDGET(window.gobj()), text);
            return found && gtk_widget_get_width(found) > 0;
        })) << text;
        clickItem(*Glib::wrap(found));
    }
}

} // namespace menuinput
