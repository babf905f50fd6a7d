/*
 * Builds the page shown when a load fails. The constructor lays out a centred vertical column
 * once: a picture, a heading, an explanation, the address, the engine's reason and a Reload
 * button. `show` only refills that column from a `LoadFailedPage` and can be called again for each
 * new failure. The button calls `onReload` when it is set.
 */
#include "chrome/LoadFailedView.h"

#include <gtk/gtk.h>

#include "chrome/ChromeStyle.h"

namespace chrome {

LoadFailedView::LoadFailedView() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    ensureChromeStyle();
    add_css_class("load-failed-page");
    set_overflow(Gtk::Overflow::HIDDEN);

    // The desktop's large status pictures are drawn from the icon theme: the page is rare,
    // and the built-in symbols are drawn only at the toolbar's sizes.
    picture_.set_pixel_size(96);
    picture_.add_css_class("load-failed-picture");
    picture_.set_margin_bottom(12);
    // The picture gets an empty accessible label; the heading and the texts below it carry what it
    // shows.
    gtk_accessible_update_property(GTK_ACCESSIBLE(picture_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "", -1);
    heading_.add_css_class("load-failed-heading");
    heading_.set_wrap(true);
    heading_.set_justify(Gtk::Justification::CENTER);
    for (Gtk::Label* label : {&explanation_, &reason_}) {
        label->set_wrap(true);
        label->set_justify(Gtk::Justification::CENTER);
        label->set_max_width_chars(60);
    }
    explanation_.add_css_class("load-failed-explanation");
    reason_.add_css_class("load-failed-reason");
    reason_.set_selectable(true);
    address_.add_css_class("load-failed-address");
    address_.set_selectable(true);
    address_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    address_.set_max_width_chars(60);
    // Selectable labels take the focus before the button otherwise.
    address_.set_focusable(false);
    reason_.set_focusable(false);
    reload_.set_label("_Reload");
    reload_.set_use_underline(true);
    reload_.add_css_class("suggested-action");
    reload_.add_css_class("pill");
    reload_.set_halign(Gtk::Align::CENTER);
    reload_.set_margin_top(16);
    reload_.set_tooltip_text("Load this address again (Ctrl+R)");
    // `onReload` is optional: with none set, a click does nothing.
    reload_.signal_clicked().connect([this] {
        if (onReload)
            onReload();
    });

    group_.set_valign(Gtk::Align::CENTER);
    group_.set_halign(Gtk::Align::CENTER);
    // Vertical expansion with centre alignment keeps the group in the middle of the web area. The
    // bottom margin of 48 moves that middle up by half of it.
    group_.set_vexpand(true);
    group_.set_margin_start(24);
    group_.set_margin_end(24);
    group_.set_margin_bottom(48);
    group_.append(picture_);
    group_.append(heading_);
    group_.append(explanation_);
    group_.append(address_);
    group_.append(reason_);
    group_.append(reload_);
    append(group_);
}

void LoadFailedView::show(const LoadFailedPage& page) {
    // Every picture other than `notSecure`, `network` included, takes the network error icon.
    picture_.set_from_icon_name(page.picture == LoadFailedPage::Picture::notSecure
                                    ? "channel-insecure-symbolic"
                                    : "network-error-symbolic");
    heading_.set_text(page.heading);
    explanation_.set_text(page.explanation);
    address_.set_text(page.address);
    // An empty address or reason hides its label, so no blank line takes room in the column.
    address_.set_visible(!page.address.empty());
    reason_.set_text(page.reason);
    reason_.set_visible(!page.reason.empty());
}

} // namespace chrome
