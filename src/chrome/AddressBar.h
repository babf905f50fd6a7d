#pragma once

#include "chrome/Geometry.h"

#include <optional>
#include <string>

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/widget.h>

#include "chrome/AddressField.h"
#include "chrome/HoverButton.h"
#include "chrome/Theme.h"
#include "platform/Url.h"

typedef struct _cairo cairo_t;

namespace chrome {

// The pure rules of the address bar, testable without a display.

inline constexpr int addressBarHeight = 30;

// The modes the bar's look and layout depend on.
enum class Focused { no, yes };
enum class Hovering { no, yes };
enum class Bookmarked { no, yes };
enum class StarEnabled { no, yes };
enum class StarButton { hidden, shown };

// What is known of the page's connection beyond its address: a certificate that was
// refused makes it not secure whatever its scheme.
enum class Connection { asAddressSays, notSecure };

// The security glyph: a magnifying glass while the field is focused or there is no page,
// a broken lock for a connection that is not secure, a lock for an HTTPS page, a puzzle
// piece for an extension's own page, a warning triangle for any other address.
struct SecurityGlyph {
    std::string symbol;
    std::string description; // accessible description and tool tip
    bool operator==(const SecurityGlyph&) const = default;
};
SecurityGlyph securityGlyph(Focused focused, const std::optional<platform::Url>& pageURL,
                            Connection connection = Connection::asAddressSays);

// The bookmark star for the current page.
struct StarState {
    std::string symbol;
    std::string text; // accessible description, tool tip and label
    DynamicColor tint;
    bool enabled = true;
};
StarState starState(Bookmarked bookmarked, StarEnabled enabled);

using LayoutRect = Rect;

// Where the glyph, the field and the star go in a bar `width` wide (and
// `addressBarHeight` high) when the field is `fieldHeight` high: the glyph 11 from the
// left edge, the field 8 after it, the star 4 from the right edge, and the field ending
// 4 before the star, or 4 before the bar's edge when the star is hidden.
struct AddressBarLayout {
    LayoutRect glyph;
    LayoutRect field;
    LayoutRect star;
};
AddressBarLayout addressBarLayout(double width, double fieldHeight, StarButton star);

// The capsule: the surface colour with the accent ring just inside its edge while
// focused, else the field colour, darker under the pointer.
void paintAddressBar(cairo_t* cr, double width, double height, Focused focused, Hovering hovering,
                     platform::ColorScheme scheme);

// The capsule in the navigation bar that holds the security glyph, the address field and
// the bookmark star. It takes no navigation decisions: its owner sets the page address,
// the star's state and visibility, reacts to the star's clicks and to the field's
// callbacks, and calls `syncFocus()` whenever the window's focus widget changes.
class AddressBar : public Gtk::Widget {
public:
    AddressBar();
    ~AddressBar() override;

    AddressField& field() { return field_; }
    HoverButton& starButton() { return star_; }
    const Gtk::Image& glyph() const { return glyph_; }

    const std::optional<platform::Url>& pageURL() const { return pageURL_; }
    void setPageURL(std::optional<platform::Url> url, Connection connection = Connection::asAddressSays);
    Connection connection() const { return connection_; }

    // The field has the keyboard focus; only `syncFocus()` changes it.
    bool isFocused() const { return isFocused_; }
    void syncFocus();

    bool showsBookmarkButton() const { return showsBookmarkButton_; }
    void setShowsBookmarkButton(bool shows);
    void setBookmarked(Bookmarked bookmarked, StarEnabled enabled);
    bool isBookmarked() const { return bookmarked_; }

    bool isHovering() const { return hovering_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void updateGlyph();
    void fieldFocusChanged();
    void pointerEntered(double x, double y);
    void pointerLeft();
    void setHovering(bool hovering);
    StarButton starPlacement() const { return showsBookmarkButton_ ? StarButton::shown : StarButton::hidden; }
    void pressed(int presses, double x, double y);

    AddressField field_;
    Gtk::Image glyph_;
    HoverButton star_;
    bool hovering_ = false;
    bool isFocused_ = false;
    bool showsBookmarkButton_ = true;
    bool bookmarked_ = false;
    std::optional<platform::Url> pageURL_;
    Connection connection_ = Connection::asAddressSays;
    Glib::RefPtr<Gtk::EventControllerMotion> motion_;
    Glib::RefPtr<Gtk::GestureClick> click_;
};

} // namespace chrome
