/*
 * Builds and draws one row of the address suggestions popup: a frameless, unfocusable button
 * holding a symbol icon and a single-line label whose text comes from suggestionRowText. The
 * address part of the label gets smaller, secondary-coloured Pango attributes, which are rebuilt
 * whenever the appearance changes. When the owner sets the highlight, it is painted with cairo
 * beneath the button's own drawing. A click reports the row's index through onChoose.
 */
#include "chrome/SuggestionRow.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <pangomm/attrlist.h>

#include "chrome/AddressBarStyle.h"
#include "chrome/Painters.h"
#include "platform/toolkit/Symbols.h"

namespace chrome {

void paintSuggestionHighlight(cairo_t* cr, double width, double height, platform::ColorScheme scheme) {
    // Saving and restoring keeps this path and source colour from leaking into the caller's cairo
    // context.
    cairo_save(cr);
    // For a 300×30 row this fills the rounded rectangle at (5, 1), 290×28, with radius 6.
    roundedRectanglePath(cr, 5, 1, width - 10, height - 2, 6);
    setSourceColor(cr, Theme::selection.resolve(scheme));
    cairo_fill(cr);
    cairo_restore(cr);
}

SuggestionRow::SuggestionRow(std::size_t index, const Suggestion& suggestion)
    : index_(index), text_(suggestionRowText(suggestion)) {
    add_css_class("suggestion-row");
    set_has_frame(false);
    set_focusable(false);
    set_focus_on_click(false);
    // Clicking a row leaves the keyboard focus where it was.
    set_can_focus(false);

    icon_.add_css_class("suggestion-icon");
    if (suggestion.isBookmark)
        icon_.add_css_class("bookmark");
    platform::setSymbolImage(icon_, text_.iconSymbol, {11, platform::SymbolWeight::medium},
                             text_.iconDescription);
    // A fixed 14-point icon column makes the labels of bookmark and history rows start at the same
    // x.
    icon_.set_size_request(14, -1);

    label_.set_text(text_.labelText());
    // With markup off, a page title is shown literally and never parsed.
    label_.set_use_markup(false);
    label_.set_ellipsize(Pango::EllipsizeMode::END);
    label_.set_single_line_mode(true);
    label_.set_xalign(0);
    label_.set_hexpand(true);
    applyAttributes();

    box_.set_margin_start(12);
    box_.set_margin_end(12);
    box_.set_valign(Gtk::Align::CENTER);
    box_.append(icon_);
    box_.append(label_);
    set_child(box_);

    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   text_.accessibilityLabel.c_str(), -1);
    signal_clicked().connect(sigc::mem_fun(*this, &SuggestionRow::clicked));
    platform::Appearance::shared().signalChanged().connect(
        sigc::mem_fun(*this, &SuggestionRow::applyAttributes));
}

SuggestionRow::~SuggestionRow() = default;

void SuggestionRow::clicked() {
    if (onChoose)
        onChoose(index_);
}

void SuggestionRow::applyAttributes() {
    // The address after the title: a point smaller and in the secondary colour.
    Rgba secondary = SystemColors::secondaryLabel.current();
    // Maps a 0…1 channel onto Pango's 16-bit range; for example, 0.5 becomes lround(32767.5) =
    // 32768.
    auto channel = [](double value) { return static_cast<guint16>(std::lround(value * 65535)); };
    const auto start = static_cast<unsigned>(text_.addressOffset());
    // Each attribute runs from the address's opening isolate mark to the end of the text.
    const unsigned end = G_MAXUINT;
    Pango::AttrList attributes;
    Pango::AttrFloat scale = Pango::Attribute::create_attr_scale(12.0 / 13.0);
    Pango::AttrColor color = Pango::Attribute::create_attr_foreground(
        channel(secondary.red), channel(secondary.green), channel(secondary.blue));
    Pango::AttrInt alpha = Pango::Attribute::create_attr_foreground_alpha(channel(secondary.alpha));
    for (Pango::Attribute* attribute :
         {static_cast<Pango::Attribute*>(&scale), static_cast<Pango::Attribute*>(&color),
          static_cast<Pango::Attribute*>(&alpha)}) {
        attribute->set_start_index(start);
        attribute->set_end_index(end);
        attributes.insert(*attribute);
    }
    label_.set_attributes(attributes);
}

void SuggestionRow::setHighlighted(bool highlighted) {
    if (isHighlighted_ == highlighted)
        return;
    isHighlighted_ = highlighted;
    queue_draw();
}

void SuggestionRow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (isHighlighted_) {
        const double width = get_width();
        const double height = get_height();
        graphene_rect_t bounds =
            GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
        paintSuggestionHighlight(cr, width, height, currentScheme());
        cairo_destroy(cr);
    }
    // The base class draws afterwards, so the icon and label sit on top of the highlight.
    Gtk::Button::snapshot_vfunc(snapshot);
}

} // namespace chrome
