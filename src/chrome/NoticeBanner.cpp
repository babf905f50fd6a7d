/*
 * A revealer that slides a single warning row into view: an icon, a column with the message and an
 * optional detail, and a flat close button. `show` fills both labels and reveals the row.
 * `dismiss`, which the button also calls, only hides the row, so the last text stays in place
 * until the next `show`.
 */
#include "chrome/NoticeBanner.h"

#include <gtk/gtk.h>

#include "chrome/ChromeStyle.h"
#include "platform/toolkit/Symbols.h"

namespace chrome {

NoticeBanner::NoticeBanner() {
    ensureChromeStyle();
    add_css_class("notice-banner");
    set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    set_reveal_child(false);

    platform::setSymbolImage(icon_, "exclamationmark.triangle", {});
    icon_.add_css_class("notice-icon");
    icon_.set_valign(Gtk::Align::CENTER);
    for (Gtk::Label* label : {&message_, &detail_}) {
        // Markup is off so that messages containing angle brackets or ampersands appear exactly as
        // given.
        label->set_use_markup(false);
        label->set_wrap(true);
        label->set_xalign(0);
        label->set_selectable(false);
    }
    message_.add_css_class("notice-message");
    detail_.add_css_class("notice-detail");
    texts_.set_hexpand(true);
    texts_.set_valign(Gtk::Align::CENTER);
    texts_.append(message_);
    texts_.append(detail_);

    dismiss_.set_icon_name("window-close-symbolic");
    dismiss_.set_tooltip_text("Dismiss");
    // The button shows only an icon, so assistive tools get their label from this call.
    gtk_accessible_update_property(GTK_ACCESSIBLE(dismiss_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Dismiss",
                                   -1);
    dismiss_.add_css_class("flat");
    dismiss_.add_css_class("circular");
    dismiss_.set_valign(Gtk::Align::CENTER);
    dismiss_.signal_clicked().connect([this] { dismiss(); });

    row_.add_css_class("notice-row");
    row_.append(icon_);
    row_.append(texts_);
    row_.append(dismiss_);
    set_child(row_);
}

void NoticeBanner::show(const std::string& message, const std::string& detail) {
    message_.set_text(message);
    detail_.set_text(detail);
    detail_.set_visible(!detail.empty());
    set_reveal_child(true);
}

void NoticeBanner::dismiss() {
    set_reveal_child(false);
}

} // namespace chrome
