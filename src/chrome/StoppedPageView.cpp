/*
 * Builds the view shown when a page's web process has ended. A vertical box, centred in the web
 * area, holds a heading, an explanation, the page's address and a Reload button. The button
 * forwards to the owner's onReload callback when one is set.
 */
#include "chrome/StoppedPageView.h"

#include "chrome/ChromeStyle.h"

namespace chrome {

StoppedPageView::StoppedPageView() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    ensureChromeStyle();
    add_css_class("stopped-page");
    set_overflow(Gtk::Overflow::HIDDEN);

    heading_.set_text("This page stopped working");
    heading_.add_css_class("stopped-heading");
    explanation_.set_text("Something went wrong while the page was open. Reload it to open it again.");
    explanation_.add_css_class("stopped-explanation");
    explanation_.set_wrap(true);
    explanation_.set_justify(Gtk::Justification::CENTER);
    address_.add_css_class("stopped-address");
    address_.set_selectable(true);
    // A long address is cut in the middle, so the label stays near 60 characters wide while
    // keeping its start and its end visible.
    address_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    address_.set_max_width_chars(60);
    reload_.set_label("Reload");
    reload_.set_halign(Gtk::Align::CENTER);
    reload_.set_margin_top(8);
    reload_.signal_clicked().connect([this] {
        if (onReload)
            onReload();
    });

    group_.set_valign(Gtk::Align::CENTER);
    group_.set_halign(Gtk::Align::CENTER);
    group_.set_vexpand(true);
    group_.set_margin_start(24);
    group_.set_margin_end(24);
    group_.append(heading_);
    group_.append(explanation_);
    group_.append(address_);
    group_.append(reload_);
    append(group_);
}

void StoppedPageView::setAddress(const std::string& address) {
    address_.set_text(address);
    // An empty address hides the label rather than leaving a blank line in the group.
    address_.set_visible(!address.empty());
}

} // namespace chrome
