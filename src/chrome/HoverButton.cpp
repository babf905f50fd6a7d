#include "chrome/HoverButton.h"

#include <algorithm>

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include "chrome/ChromeStyle.h"
#include "platform/toolkit/Shortcuts.h"

namespace chrome {

HoverButton::HoverButton() {
    ensureChromeStyle();
    add_css_class("hover-button");
    set_has_frame(false);
    set_focusable(false);
    set_focus_on_click(false);
    set_size_request(28, 28);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    image_.set_halign(Gtk::Align::CENTER);
    image_.set_valign(Gtk::Align::CENTER);
    set_child(image_);

    motion_ = Gtk::EventControllerMotion::create();
    motion_->signal_enter().connect([this](double, double) { setHovering(true); });
    motion_->signal_leave().connect([this] { setHovering(false); });
    add_controller(motion_);

    // Pressing and releasing change only the state flags; the fill depends on them.
    signal_state_flags_changed().connect([this](Gtk::StateFlags previous) {
        auto relevant =
            Gtk::StateFlags::ACTIVE | Gtk::StateFlags::INSENSITIVE | Gtk::StateFlags::FOCUS_VISIBLE;
        if (((previous ^ get_state_flags()) & relevant) != Gtk::StateFlags::NORMAL)
            queue_draw();
    });
    platform::Appearance::shared().signalChanged().connect(sigc::mem_fun(*this, &HoverButton::queue_draw));
}

HoverButton::~HoverButton() = default;

void HoverButton::applyRecipe(std::string_view symbol, const platform::SymbolConfiguration& configuration,
                              const std::string& description) {
    setSymbol(symbol, configuration, description);
    setToolTip(description);
    setAccessibilityLabel(description);
}

bool HoverButton::setSymbol(std::string_view symbol, const platform::SymbolConfiguration& configuration,
                            const std::string& description) {
    return platform::setSymbolImage(image_, symbol, configuration, description);
}

// The window sets its buttons' texts and states again at every change of the page's
// loading; each setter changes nothing when the value stays, since every change costs a
// repaint (and, with accessibility on, a message to its bus) while the page loads.
void HoverButton::setToolTip(std::string_view text) {
    const std::string shown = platform::shortcuts::withShortcutLabels(text);
    const char* current = gtk_widget_get_tooltip_text(GTK_WIDGET(gobj()));
    if (current && shown == current)
        return;
    set_tooltip_text(shown);
}

void HoverButton::setAccessibilityLabel(const std::string& text) {
    if (accessibilityLabel_ && *accessibilityLabel_ == text)
        return;
    accessibilityLabel_ = text;
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

void HoverButton::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    queue_draw();
}

void HoverButton::setEnabled(bool enabled) {
    // The hover flag keeps following the pointer while disabled, so the fill is back at
    // the redraw that the change of the insensitive state asks for.
    set_sensitive(enabled);
}

bool HoverButton::isHighlighted() const {
    return (get_state_flags() & Gtk::StateFlags::ACTIVE) == Gtk::StateFlags::ACTIVE;
}

HoverButtonLook HoverButton::look() const {
    return {isEnabled(), hovering_, isHighlighted(), cornerRadius_, hoverColor_};
}

void HoverButton::setHovering(bool hovering) {
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    queue_draw();
}

void HoverButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double width = get_width();
    const double height = get_height();
    HoverButtonLook current = look();
    if (current.enabled && (current.hovering || current.pressed)) {
        graphene_rect_t bounds =
            GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
        paintHoverButtonFill(cr, width, height, current, currentScheme());
        cairo_destroy(cr);
    }
    // The image, over the fill.
    Gtk::Button::snapshot_vfunc(snapshot);
    // The focus ring while the keyboard moved the focus here: the accent colour just inside
    // the rounded edge, as the address bar's ring is.
    if (has_visible_focus() && width > 4 && height > 4) {
        graphene_rect_t bounds =
            GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
        roundedRectanglePath(cr, 1, 1, width - 2, height - 2, std::max(0.0, cornerRadius_ - 1));
        Rgba ring = Theme::accent.resolve(currentScheme());
        ring.alpha = 0.8;
        setSourceColor(cr, ring);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        cairo_destroy(cr);
    }
}

} // namespace chrome
