#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gtkmm/button.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/image.h>

#include "chrome/Painters.h"
#include "chrome/Theme.h"
#include "platform/toolkit/Symbols.h"

namespace chrome {

// The chrome's one borderless button: an image over a rounded fill that shows while the
// pointer is over the button (hover) or the button is held down (press). A click never
// takes the keyboard focus, so it leaves the focus in the address field or the page; an
// owner that puts the button in the Tab order makes it focusable, and the button then
// shows a focus ring while the keyboard moves the focus. It is 28 × 28 unless its owner
// asks for another size.
class HoverButton : public Gtk::Button {
public:
    HoverButton();
    ~HoverButton() override;

    // The chrome's button recipe: the symbol image (described by `description`), and the
    // same description as tool tip and accessible label.
    void applyRecipe(std::string_view symbol, const platform::SymbolConfiguration& configuration,
                     const std::string& description);
    // Replaces the image; returns whether the symbol has one (without one the button
    // draws no image, and that is no error).
    bool setSymbol(std::string_view symbol, const platform::SymbolConfiguration& configuration,
                   const std::string& description);
    // A tool tip; shortcuts written with signs ("New Tab (⌘T)") read as the toolkit
    // writes them ("New Tab (Ctrl+T)").
    void setToolTip(std::string_view text);
    void setAccessibilityLabel(const std::string& text);
    const std::optional<std::string>& accessibilityLabel() const { return accessibilityLabel_; }

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    const DynamicColor& hoverColor() const { return hoverColor_; }

    bool isEnabled() const { return get_sensitive(); }
    void setEnabled(bool enabled);

    bool isHovering() const { return hovering_; }
    // Held down with the pointer inside.
    bool isHighlighted() const;
    // What the button draws now, for the painter (and tests).
    HoverButtonLook look() const;

    Gtk::Image& image() { return image_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void setHovering(bool hovering);

    double cornerRadius_ = 6;
    DynamicColor hoverColor_ = Theme::buttonHover;
    bool hovering_ = false;
    // The accessible label last set (the toolkit has no getter for it).
    std::optional<std::string> accessibilityLabel_;
    Gtk::Image image_;
    Glib::RefPtr<Gtk::EventControllerMotion> motion_;
};

} // namespace chrome
