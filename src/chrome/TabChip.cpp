/*
 * Builds and runs the widget for one tab. The constructor parents a title label, an icon, a
 * progress image and a close button to the chip, and attaches a motion controller and two drag
 * gestures whose handlers feed the public mouse methods. Each setter stores its state only on a
 * change, then updates CSS classes, accessible state or the icon, and queues a new allocation
 * where the close button or the dividers may change. Allocation asks tablayout::chipGeometry for
 * each part's rectangle, and drawing paints the chip with paintTabChip before the children. Drags
 * are reported to the owning strip through strip_, so no drag starts while it is null.
 */
#include "chrome/TabChip.h"

#include <cmath>

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include "chrome/ChromeStyle.h"
#include "chrome/TabLayout.h"
#include "chrome/TabStrip.h"
#include "platform/Text.h"

namespace chrome {

// The role is packed into the class-init data pointer as an integer, and classInit unpacks it.
AccessibleRoleInit::AccessibleRoleInit(int role)
    : Glib::ExtraClassInit(&AccessibleRoleInit::classInit, GINT_TO_POINTER(role)) {}

// The role is set on the widget class, not on each instance.
void AccessibleRoleInit::classInit(void* klass, void* role) {
    gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(klass),
                                         static_cast<GtkAccessibleRole>(GPOINTER_TO_INT(role)));
}

namespace {
// The close symbol is reused by setTitle, so the mark keeps the same look when its label changes.
const platform::SymbolConfiguration closeSymbol{9, platform::SymbolWeight::bold};
const platform::SymbolConfiguration iconSymbol{11, platform::SymbolWeight::regular};
const platform::SymbolConfiguration spinnerSymbol{12, platform::SymbolWeight::regular};

// Measures a child (the toolkit wants that before every allocation) and places it.
void place(Gtk::Widget& child, const tablayout::Rect& rect) {
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    // The horizontal minimum is measured first, so that a rectangle too narrow for the child can
    // hide it.
    child.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    int width = static_cast<int>(std::round(rect.width));
    // A label narrower than its ellipsis is not drawn at all.
    child.set_child_visible(width >= minimum);
    // The height is asked for at the width the child will get, but never below its minimum width.
    child.measure(Gtk::Orientation::VERTICAL, std::max(width, minimum), minimum, natural, ignored, ignored);
    // The height is raised to the child's minimum height so a label is never squeezed. For
    // example, a title rectangle 12.6 wide rounds to 13, and if its minimum is 20 it is hidden but
    // still allocated 13.
    Gtk::Allocation allocation(static_cast<int>(std::round(rect.x)), static_cast<int>(std::round(rect.y)),
                               std::max(width, 0),
                               std::max(static_cast<int>(std::round(rect.height)), minimum));
    child.size_allocate(allocation, -1);
}
} // namespace

// The chip registers its own type name so that the class can carry the tab role. The id stays
// fixed for the chip's life.
TabChip::TabChip(const platform::Uuid& id)
    : Glib::ObjectBase("MarrowgateTabChip"), AccessibleRoleInit(GTK_ACCESSIBLE_ROLE_TAB), id_(id) {
    ensureChromeStyle();
    add_css_class("tab-chip");
    set_overflow(Gtk::Overflow::HIDDEN);

    titleLabel_.set_ellipsize(Pango::EllipsizeMode::END);
    titleLabel_.set_single_line_mode(true);
    titleLabel_.set_xalign(0);
    titleLabel_.set_use_markup(false);
    titleLabel_.add_css_class("tab-title");
    // The title, icon and spinner are presentation only, because the chip itself carries the title
    // as its accessible label (see setTitle).
    titleLabel_.property_accessible_role() = Gtk::Accessible::Role::PRESENTATION;
    titleLabel_.set_parent(*this);

    icon_.add_css_class("tab-icon");
    icon_.property_accessible_role() = Gtk::Accessible::Role::PRESENTATION;
    icon_.set_parent(*this);

    // The progress symbol, turned by the chrome's style sheet: drawn like the other symbols
    // (a texture already in its colour) instead of the toolkit's spinner, whose icon is
    // the theme's SVG.
    spinner_.add_css_class("tab-spinner");
    platform::setSymbolImage(spinner_, "progress.indicator", spinnerSymbol);
    // It stays hidden until updateIcon shows it for a loading tab.
    spinner_.set_visible(false);
    spinner_.property_accessible_role() = Gtk::Accessible::Role::PRESENTATION;
    spinner_.set_parent(*this);

    closeButton_.applyRecipe("xmark", closeSymbol, "Close tab");
    closeButton_.setCornerRadius(8);
    closeButton_.set_size_request(18, 18);
    closeButton_.signal_clicked().connect([this] { closePressed(); });
    closeButton_.set_parent(*this); // last: above the others

    // The chip starts out not selected, so assistive tools see the state before any setter runs.
    // setSelected ignores a change from false to false, so this first value has to be set here.
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_SELECTED, FALSE, -1);
    // A new chip shows the globe, since no setter has run yet.
    updateIcon();

    motion_ = Gtk::EventControllerMotion::create();
    motion_->signal_enter().connect([this](double, double) { mouseEntered(); });
    motion_->signal_leave().connect([this] { mouseExited(); });
    add_controller(motion_);

    // The primary button selects on the press and may drag. The chip claims the press at
    // once so that the bar behind it never moves the window for it.
    press_ = Gtk::GestureDrag::create();
    press_->set_button(GDK_BUTTON_PRIMARY);
    press_->signal_drag_begin().connect([this](double x, double y) {
        // A press on the close button is the button's own.
        Gtk::Widget* picked = pick(x, y, Gtk::PickFlags::DEFAULT);
        // pick can return a child of the button, such as its image, so ancestry is checked as well
        // as identity.
        if (picked && (picked == &closeButton_ || picked->is_ancestor(closeButton_))) {
            // Denying the press leaves it to the close button's own click, and neither a selection
            // nor a drag begins.
            press_->set_state(Gtk::EventSequenceState::DENIED);
            return;
        }
        press_->set_state(Gtk::EventSequenceState::CLAIMED);
        mouseDown(x);
    });
    press_->signal_drag_update().connect([this](double dx, double dy) {
        double x = 0;
        double y = 0;
        // Adding the offsets to the start point gives the pointer's current position in chip
        // coordinates: a press at 40 with dx 7 gives 47.
        if (press_->get_start_point(x, y))
            mouseDragged(x + dx, y + dy);
    });
    // Also the way out when the toolkit cancels the press (a grab, or the chip leaving
    // its window), so a drag never outlives its press.
    press_->signal_drag_end().connect([this](double, double) { mouseUp(); });
    add_controller(press_);

    // The middle button closes the tab when it is released over the chip.
    middle_ = Gtk::GestureDrag::create();
    middle_->set_button(GDK_BUTTON_MIDDLE);
    middle_->signal_drag_begin().connect([this](double, double) {
        middleCancelled_ = false;
        // The middle press is claimed too, so the bar behind the chip does not act on it.
        middle_->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    // A cancelled middle press must not close the tab when its end arrives later.
    middle_->signal_cancel().connect([this](Gdk::EventSequence*) { middleCancelled_ = true; });
    middle_->signal_drag_end().connect([this](double dx, double dy) {
        double x = 0;
        double y = 0;
        // The release point goes to otherMouseUp, which closes the tab only if the point is inside
        // the chip. A press at (50, 17) dragged by dx 300 ends at x 350, outside a chip narrower
        // than that, so nothing closes.
        if (!middleCancelled_ && middle_->get_start_point(x, y))
            otherMouseUp(GDK_BUTTON_MIDDLE, x + dx, y + dy);
    });
    add_controller(middle_);

    // Painting reads currentScheme() on every draw, so a redraw is all that an appearance change
    // needs.
    appearanceWatch_ = platform::Appearance::shared().signalChanged().connect([this] { queue_draw(); });
}

// Disconnecting first keeps redraw requests from reaching a chip that is being torn down. The
// children were attached with set_parent, so they have to be unparented here.
TabChip::~TabChip() {
    appearanceWatch_.disconnect();
    titleLabel_.unparent();
    icon_.unparent();
    spinner_.unparent();
    closeButton_.unparent();
}

void TabChip::setTitle(const std::string& title) {
    if (title == title_)
        return;
    title_ = title;
    // The toolkit takes only valid UTF-8; a broken title shows with replacement marks.
    const std::string shown = platform::isValidUTF8(title_) ? title_ : platform::validUTF8(title_);
    // Page titles are plain text everywhere: label, tool tips and accessible names.
    titleLabel_.set_text(shown);
    set_tooltip_text(shown);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, shown.c_str(), -1);
    std::string close = "Close " + shown;
    // The close button's symbol, tool tip and accessible label all follow the title: a page titled
    // News gives "Close News".
    closeButton_.setSymbol("xmark", closeSymbol, close);
    closeButton_.set_tooltip_text(close);
    closeButton_.setAccessibilityLabel(close);
}

void TabChip::setSelected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    if (selected_)
        add_css_class("selected");
    else
        remove_css_class("selected");
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_SELECTED, selected_, -1);
    // Selection changes whether the close button shows, and with it the title's width, so the
    // parts are laid out again.
    queue_allocate();
    queue_draw();
}

void TabChip::setLoading(bool loading) {
    if (loading == loading_)
        return;
    loading_ = loading;
    updateIcon();
}

void TabChip::setWaiting(bool waiting) {
    if (waiting == waiting_)
        return;
    waiting_ = waiting;
    // Only the CSS class changes here. The style sheet decides how a waiting spinner looks, and
    // visibility is still decided by loading alone.
    if (waiting_)
        spinner_.add_css_class("waiting");
    else
        spinner_.remove_css_class("waiting");
}

void TabChip::setBlank(bool blank) {
    if (blank == blank_)
        return;
    blank_ = blank;
    updateIcon();
}

void TabChip::setStopped(bool stopped) {
    if (stopped == stopped_)
        return;
    stopped_ = stopped;
    updateIcon();
}

void TabChip::updateIcon() {
    // Loading wins over the other states. Among the rest, stopped wins over blank, so a chip that
    // is both stopped and blank shows the warning triangle.
    if (loading_) {
        icon_.set_visible(false);
        spinner_.set_visible(true);
        spinner_.add_css_class("spinning");
        return;
    }
    // The turning class is removed whenever loading ends, so the style sheet stops turning the
    // hidden image.
    spinner_.remove_css_class("spinning");
    spinner_.set_visible(false);
    icon_.set_visible(true);
    platform::setSymbolImage(icon_,
                             stopped_ ? "exclamationmark.triangle"
                             : blank_ ? "moon"
                                      : "globe",
                             iconSymbol);
}

void TabChip::setShowsDivider(bool shows) {
    if (shows == showsDivider_)
        return;
    showsDivider_ = shows;
    queue_draw();
}

void TabChip::mouseEntered() {
    if (hovering_)
        return;
    hovering_ = true;
    queue_allocate(); // the close button may appear
    queue_draw();
    if (strip_)
        strip_->queue_allocate(); // the dividers beside this chip
}

void TabChip::mouseExited() {
    if (!hovering_)
        return;
    hovering_ = false;
    queue_allocate();
    queue_draw();
    if (strip_)
        strip_->queue_allocate();
}

void TabChip::mouseDown(double x) {
    dragging_ = false;
    mouseDownX_ = x;
    // The press point within the chip is kept as the grab offset, so that during a drag the chip's
    // left edge stays that far behind the pointer. Selection happens on the press, before anyone
    // knows whether a drag will follow.
    grabOffset_ = x;
    if (auto select = onSelect)
        select();
}

void TabChip::mouseDragged(double x, double y) {
    // A drag update with no press recorded, after mouseUp or outside a strip, does nothing.
    if (!strip_ || !mouseDownX_)
        return;
    if (!dragging_) {
        // Movement at or below the threshold is ignored, so small jitter after a press stays a
        // click.
        if (!tablayout::dragBegins(*mouseDownX_, x))
            return;
        dragging_ = true;
        strip_->beginDrag(*this);
    }
    double stripX = 0;
    double stripY = 0;
    // If the point cannot be mapped into the strip, this update is dropped.
    if (!translate_coordinates(*strip_, x, y, stripX, stripY))
        return;
    // Only the chip that the strip is dragging moves itself; autoscroll runs either way. Example:
    // the pointer is at chip x 60, the chip sits at strip x 200 and the grab offset is 20, so
    // stripX is 260 and the chip's left edge goes to 240.
    if (strip_->dragChip() == this) {
        strip_->setDragX(stripX - grabOffset_);
        // The strip lays out at once, so the chip moves with this update.
        strip_->layoutNow();
    }
    strip_->autoscroll(stripX);
}

void TabChip::mouseUp() {
    // The press is cleared before the drag check, so a plain click also ends the press.
    mouseDownX_.reset();
    if (!dragging_)
        return;
    dragging_ = false;
    if (strip_)
        strip_->endDrag(*this);
}

void TabChip::otherMouseUp(unsigned button, double x, double y) {
    // contains() takes chip coordinates, which is how otherMouseUp receives the point.
    if (button != GDK_BUTTON_MIDDLE || !contains(x, y))
        return;
    if (auto close = onClose)
        close();
}

void TabChip::closePressed() {
    if (auto close = onClose)
        close();
}

Gtk::SizeRequestMode TabChip::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void TabChip::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                            int& minimumBaseline, int& naturalBaseline) const {
    // The strip gives every chip its frame; on its own a chip asks for the widest tab.
    minimum = 0;
    // The strip gives every chip its size; this natural size applies only where no frame is given.
    // Because the request mode is constant size, forSize is ignored.
    natural = orientation == Gtk::Orientation::HORIZONTAL ? static_cast<int>(tablayout::maxTabWidth)
                                                          : static_cast<int>(tablayout::chipHeight);
    minimumBaseline = -1;
    naturalBaseline = -1;
}

void TabChip::size_allocate_vfunc(int width, int height, int) {
    int minimum = 0;
    int labelHeight = 0;
    int ignored = 0;
    // The label's natural height is passed to the geometry so the title can be centred vertically.
    titleLabel_.measure(Gtk::Orientation::VERTICAL, -1, minimum, labelHeight, ignored, ignored);
    auto geometry = tablayout::chipGeometry(
        width, height, selected_ ? tablayout::ChipSelected::yes : tablayout::ChipSelected::no,
        hovering_ ? tablayout::ChipHovered::yes : tablayout::ChipHovered::no, labelHeight);
    place(icon_, geometry.icon);
    // The icon and the spinner share one rectangle; updateIcon makes sure only one of them is
    // visible.
    place(spinner_, geometry.icon);
    place(closeButton_, geometry.close);
    // This overrides the width test in place(), so a hidden close button still keeps its
    // allocation.
    closeButton_.set_child_visible(geometry.closeVisible);
    place(titleLabel_, geometry.title);
}

void TabChip::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double width = get_width();
    const double height = get_height();
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    // The cairo node covers the whole chip. look() and currentScheme() are read on each draw, so
    // hover, selection and theme always match the current state.
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
    paintTabChip(cr, width, height, look(), currentScheme());
    cairo_destroy(cr);
    Gtk::Widget::snapshot_vfunc(snapshot); // icon, title and close button over it
}

} // namespace chrome
