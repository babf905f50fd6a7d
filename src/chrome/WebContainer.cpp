#include "chrome/WebContainer.h"

#include <algorithm>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace chrome {

namespace {

GtkWidgetClass* parentClass = nullptr;

gboolean focusWebArea(GtkWidget* area, GtkDirectionType direction) {
    GtkWidget* focusChild = gtk_widget_get_focus_child(area);
    // The focus is in a page that has come to the end of its elements: it leaves the area.
    if (focusChild && WEBKIT_IS_WEB_VIEW(focusChild))
        return FALSE;
    // From outside, a shown web view takes the focus itself.
    if (!focusChild)
        for (GtkWidget* child = gtk_widget_get_first_child(area); child;
             child = gtk_widget_get_next_sibling(child))
            if (WEBKIT_IS_WEB_VIEW(child) && gtk_widget_get_visible(child))
                return gtk_widget_grab_focus(child);
    return parentClass->focus(area, direction);
}

} // namespace

WebAreaFocusInit::WebAreaFocusInit() : Glib::ExtraClassInit(&WebAreaFocusInit::classInit) {}

void WebAreaFocusInit::classInit(void* klass, void*) {
    parentClass = GTK_WIDGET_CLASS(g_type_class_peek_parent(klass));
    GTK_WIDGET_CLASS(klass)->focus = focusWebArea;
}

WebContainer::WebContainer() : Glib::ObjectBase("MarrowgateWebContainer") {
    set_name("web-container");
    set_hexpand(true);
    set_vexpand(true);
    set_overflow(Gtk::Overflow::HIDDEN);
}

WebContainer::~WebContainer() {
    while (Gtk::Widget* child = get_first_child())
        child->unparent();
}

void WebContainer::add(Gtk::Widget& child) {
    child.set_parent(*this);
}

void WebContainer::remove(Gtk::Widget& child) {
    if (child.get_parent() == this)
        child.unparent();
}

Gtk::SizeRequestMode WebContainer::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void WebContainer::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                 int& minimumBaseline, int& naturalBaseline) const {
    // The web area asks for nothing: the window's size decides it.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
    (void)orientation;
}

void WebContainer::size_allocate_vfunc(int width, int height, int) {
    for (Gtk::Widget* child = get_first_child(); child; child = child->get_next_sibling())
        if (child->get_visible())
            child->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
}

} // namespace chrome
