#include "chrome/TabBar.h"

#include <cmath>

#include <gtk/gtk.h>
#include <gtkmm/image.h>
#include <gtkmm/settings.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include "chrome/ChromeStyle.h"
#include "chrome/TabPainters.h"
#include "platform/toolkit/Symbols.h"

namespace chrome {

namespace {
// Measures a child (the toolkit wants that before every allocation) and places it.
void place(Gtk::Widget& child, const tablayout::Rect& rect) {
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    child.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    int width = std::max(static_cast<int>(std::round(rect.width)), minimum);
    child.measure(Gtk::Orientation::VERTICAL, width, minimum, natural, ignored, ignored);
    int height = std::max(static_cast<int>(std::round(rect.height)), minimum);
    child.size_allocate(Gtk::Allocation(static_cast<int>(std::round(rect.x)),
                                        static_cast<int>(std::round(rect.y)), width, height),
                        -1);
}

Gtk::Requisition naturalSize(const Gtk::Widget& widget) {
    Gtk::Requisition minimum;
    Gtk::Requisition natural;
    widget.get_preferred_size(minimum, natural);
    return natural;
}
void useBuiltInWindowButtonIcons(Gtk::WindowControls& controls) {
    for (Gtk::Widget* button = controls.get_first_child(); button; button = button->get_next_sibling())
        if (auto* image = dynamic_cast<Gtk::Image*>(button->get_first_child()))
            platform::useBuiltInSymbol(*image);
}
} // namespace

TabBar::TabBar() {
    ensureChromeStyle();
    add_css_class("tab-bar");
    set_overflow(Gtk::Overflow::HIDDEN);

    startControls_.set_parent(*this);

    scroll_.setChild(strip_);
    scroll_.set_parent(*this);

    addButton_.applyRecipe("plus", {13, platform::SymbolWeight::medium}, "New Tab");
    addButton_.setToolTip("New Tab (⌘T)"); // the accessible label stays "New Tab"
    addButton_.signal_clicked().connect(sigc::mem_fun(*this, &TabBar::addPressed));
    addButton_.set_parent(*this);

    endControls_.set_parent(*this);
    // The window buttons' icons drawn like the chrome's symbols (the toolkit makes the
    // buttons once the controls are in the window, before they are shown).
    for (Gtk::WindowControls* controls : {&startControls_, &endControls_})
        controls->signal_map().connect([controls] { useBuiltInWindowButtonIcons(*controls); });

    // Presses that reach the bar itself (chips and buttons take their own): a double
    // click per the desktop's setting, the window menu on the secondary button.
    click_ = Gtk::GestureClick::create();
    click_->set_button(0);
    click_->signal_pressed().connect(sigc::mem_fun(*this, &TabBar::pressed));
    add_controller(click_);

    // Dragging the bar's own area moves the window. The move starts once the pointer has
    // travelled the drag threshold, so the second press of a double click still arrives.
    move_ = Gtk::GestureDrag::create();
    move_->set_button(GDK_BUTTON_PRIMARY);
    move_->signal_drag_begin().connect([this](double x, double y) {
        if (!isEmptyArea(x, y))
            move_->set_state(Gtk::EventSequenceState::DENIED);
    });
    move_->signal_drag_update().connect(sigc::mem_fun(*this, &TabBar::dragged));
    add_controller(move_);

    signal_realize().connect(sigc::mem_fun(*this, &TabBar::watchWindow));
    signal_unrealize().connect([this] { fullscreenWatch_.disconnect(); });
    platform::Appearance::shared().signalChanged().connect(sigc::mem_fun(*this, &TabBar::queue_draw));
}

TabBar::~TabBar() {
    fullscreenWatch_.disconnect();
    scroll_.unsetChild(); // the strip goes before the scroll view that holds it
    startControls_.unparent();
    scroll_.unparent();
    addButton_.unparent();
    endControls_.unparent();
}

void TabBar::addPressed() {
    if (auto add = onAdd)
        add();
}

tablayout::BarClick TabBar::clickAction(int pressCount) const {
    auto settings = Gtk::Settings::get_for_display(const_cast<TabBar*>(this)->get_display());
    Glib::ustring setting = settings ? settings->property_gtk_titlebar_double_click().get_value() : "";
    return tablayout::barClickAction(pressCount, setting.raw());
}

bool TabBar::isEmptyArea(double x, double y) {
    return gtk_widget_pick(GTK_WIDGET(gobj()), x, y, GTK_PICK_DEFAULT) == GTK_WIDGET(gobj());
}

void TabBar::pressed(int pressCount, double x, double y) {
    mayMoveWindow_ = false;
    if (!isEmptyArea(x, y)) {
        click_->set_state(Gtk::EventSequenceState::DENIED);
        return;
    }
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    GdkSurface* surface = window && window->get_surface() ? window->get_surface()->gobj() : nullptr;
    if (!window || !surface || !GDK_IS_TOPLEVEL(surface))
        return;
    const unsigned button = click_->get_current_button();
    if (button == GDK_BUTTON_SECONDARY) {
        click_->set_state(Gtk::EventSequenceState::CLAIMED);
        if (GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(click_->gobj())))
            gdk_toplevel_show_window_menu(GDK_TOPLEVEL(surface), event);
        return;
    }
    if (button != GDK_BUTTON_PRIMARY)
        return;
    switch (clickAction(pressCount)) {
    case tablayout::BarClick::zoom:
        click_->set_state(Gtk::EventSequenceState::CLAIMED);
        if (window->is_maximized())
            window->unmaximize();
        else
            window->maximize();
        break;
    case tablayout::BarClick::minimize:
        click_->set_state(Gtk::EventSequenceState::CLAIMED);
        window->minimize();
        break;
    case tablayout::BarClick::nothing:
        click_->set_state(Gtk::EventSequenceState::CLAIMED);
        break;
    case tablayout::BarClick::moveWindow:
        mayMoveWindow_ = true;
        break;
    }
}

void TabBar::dragged(double dx, double dy) {
    double startX = 0;
    double startY = 0;
    if (!mayMoveWindow_ || !move_->get_start_point(startX, startY))
        return;
    if (!gtk_drag_check_threshold(GTK_WIDGET(gobj()), static_cast<int>(startX), static_cast<int>(startY),
                                  static_cast<int>(startX + dx), static_cast<int>(startY + dy)))
        return;
    mayMoveWindow_ = false;
    move_->set_state(Gtk::EventSequenceState::CLAIMED);
    GtkNative* native = gtk_widget_get_native(GTK_WIDGET(gobj()));
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    if (!surface || !GDK_IS_TOPLEVEL(surface))
        return;
    double x = 0;
    double y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(gobj()), GTK_WIDGET(native), startX, startY, &x, &y);
    double surfaceX = 0;
    double surfaceY = 0;
    gtk_native_get_surface_transform(native, &surfaceX, &surfaceY);
    GtkEventController* controller = GTK_EVENT_CONTROLLER(move_->gobj());
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), gtk_event_controller_get_current_event_device(controller),
                            static_cast<int>(move_->get_current_button()), x + surfaceX, y + surfaceY,
                            gtk_event_controller_get_current_event_time(controller));
    move_->reset();
    click_->reset();
}

void TabBar::watchWindow() {
    fullscreenWatch_.disconnect();
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    if (!window)
        return;
    auto follow = [this, window] {
        bool fullscreen = window->is_fullscreen();
        if (fullscreen == fullscreen_)
            return;
        fullscreen_ = fullscreen;
        queue_allocate();
    };
    fullscreenWatch_ = window->property_fullscreened().signal_changed().connect(follow);
    follow();
}

Gtk::SizeRequestMode TabBar::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void TabBar::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                           int& minimumBaseline, int& naturalBaseline) const {
    if (orientation == Gtk::Orientation::VERTICAL) {
        minimum = natural = static_cast<int>(tablayout::barHeight);
    } else {
        // The bar never holds the window open: it takes any width and lets tabs scroll.
        minimum = 0;
        natural = static_cast<int>(leadingInset_ + tablayout::maxTabWidth + tablayout::addButtonReserve);
    }
    minimumBaseline = -1;
    naturalBaseline = -1;
}

void TabBar::size_allocate_vfunc(int width, int height, int) {
    // Window buttons, centred on the tabs' middle.
    const double middle = height - tablayout::chipHeight / 2;
    const bool startShown = !fullscreen_ && !startControls_.get_empty();
    const bool endShown = !fullscreen_ && !endControls_.get_empty();
    Gtk::Requisition start = naturalSize(startControls_);
    Gtk::Requisition end = naturalSize(endControls_);
    startControls_.set_child_visible(startShown);
    endControls_.set_child_visible(endShown);
    place(startControls_, {8, std::round(middle - start.get_height() / 2.0), double(start.get_width()),
                           double(start.get_height())});
    place(endControls_, {width - 8.0 - end.get_width(), std::round(middle - end.get_height() / 2.0),
                         double(end.get_width()), double(end.get_height())});

    using tablayout::ControlsShown;
    leadingInset_ =
        tablayout::leadingInsetFor(startShown ? ControlsShown::yes : ControlsShown::no, start.get_width());
    const double trailingInset =
        tablayout::trailingInsetFor(endShown ? ControlsShown::yes : ControlsShown::no, end.get_width());
    const auto geometry =
        tablayout::barGeometry(width, leadingInset_, trailingInset, static_cast<int>(strip_.chipCount()));
    strip_.setTabWidth(geometry.tabWidth);
    scroll_.setContentWidth(geometry.stripWidth);
    scroll_.set_child_visible(geometry.scroll.width > 0);
    // The window was resized: the selected tab stays in view (its chip at the right end
    // of a strip that scrolls would otherwise slide out as the view narrows).
    if (geometry.scroll.width != scrollWidth_) {
        scrollWidth_ = geometry.scroll.width;
        strip_.revealSelected();
    }
    place(scroll_, geometry.scroll);
    place(addButton_, geometry.addButton);
}

void TabBar::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double width = get_width();
    const double height = get_height();
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
    paintTabBar(cr, width, height, currentScheme());
    paintWindowButtonDiscs(cr);
    cairo_destroy(cr);
    Gtk::Widget::snapshot_vfunc(snapshot);
}

void TabBar::paintWindowButtonDiscs(cairo_t* cr) {
    // The faint disc behind each window button at rest is drawn with the bar's own
    // background rather than as the image's rounded style background: a rounded clip
    // would be the only one of the window's first frame, and on a software renderer that
    // costs a program of its own. A hovered or pressed button keeps its style's disc.
    for (Gtk::WindowControls* controls : {&startControls_, &endControls_}) {
        if (!controls->get_child_visible() || !controls->get_visible())
            continue;
        for (Gtk::Widget* button = controls->get_first_child(); button; button = button->get_next_sibling()) {
            if (!button->get_visible())
                continue;
            watchWindowButton(*button);
            Gtk::Widget* image = button->get_first_child();
            if (!image || !image->get_visible() ||
                (button->get_state_flags() & (Gtk::StateFlags::PRELIGHT | Gtk::StateFlags::ACTIVE)) !=
                    Gtk::StateFlags::NORMAL)
                continue;
            graphene_rect_t box;
            if (!gtk_widget_compute_bounds(image->gobj(), gobj(), &box))
                continue;
            const Gdk::RGBA color = image->get_style_context()->get_color();
            paintWindowButtonDisc(cr, box.origin.x, box.origin.y, box.size.width, box.size.height,
                                  {color.get_red(), color.get_green(), color.get_blue(),
                                   color.get_alpha() * windowButtonDiscAlpha});
        }
    }
}

void TabBar::watchWindowButton(Gtk::Widget& button) {
    // The toolkit makes the buttons (again, when the desktop's layout changes): each is
    // watched once, so the bar draws its disc again when the button's state changes.
    static const GQuark watched = g_quark_from_static_string("marrowgate-tab-bar-watched");
    GObject* object = G_OBJECT(button.gobj());
    if (g_object_get_qdata(object, watched))
        return;
    g_object_set_qdata(object, watched, GINT_TO_POINTER(1));
    g_signal_connect_object(
        object, "state-flags-changed",
        G_CALLBACK(+[](GtkWidget*, GtkStateFlags, gpointer bar) { gtk_widget_queue_draw(GTK_WIDGET(bar)); }),
        gobj(), G_CONNECT_DEFAULT);
}

} // namespace chrome
