// The start view, the hover button and symbol images in a real window under the test
// display. Screenshots of the start view go to the build folder for a person to look at.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/window.h>

#include "PixelMatch.h"
#include "chrome/FlatFillButton.h"
#include "chrome/HoverButton.h"
#include "chrome/StartView.h"
#include "chrome/Theme.h"
#include "platform/toolkit/Appearance.h"
#include "platform/toolkit/Symbols.h"
#include "support/Environment.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/WidgetImage.h"

using platform::AppearancePreference;
using testsupport::WidgetImage;

namespace {
// Returns the widget's box in the coordinates of `in`; when GTK cannot relate the two, the failure
// is recorded and the test carries on.
graphene_rect_t boundsIn(const Gtk::Widget& widget, const Gtk::Widget& in) {
    graphene_rect_t bounds;
    EXPECT_TRUE(gtk_widget_compute_bounds(const_cast<GtkWidget*>(widget.gobj()),
                                          const_cast<GtkWidget*>(in.gobj()), &bounds));
    return bounds;
}

// Renders until the picture satisfies `check` (the first frames after a change may still
// be on their way).
WidgetImage renderUntil(Gtk::Widget& widget, const std::function<bool(const WidgetImage&)>& check) {
    WidgetImage image;
    // Each pass renders afresh; if the loop stops before the check holds, the last (maybe empty)
    // image is returned, which is why callers check it again.
    testsupport::runUntil([&] {
        image = testsupport::renderWidget(widget.gobj());
        return !image.empty() && check(image);
    });
    return image;
}
} // namespace

TEST(StartViewGui, GroupLayoutAndRedrawOnAppearanceChange) {
    testsupport::initGui();
    auto& appearance = platform::Appearance::shared();
    // The shared appearance is process-wide state, so each test sets the preference it needs
    // before building widgets.
    appearance.setPreference(AppearancePreference::light);
    Gtk::Window window;
    window.set_default_size(800, 600);
    chrome::StartView view;
    window.set_child(view);
    window.present();
    // Allocation happens on the main loop, so geometry is only read once the view has taken the
    // window's 800 × 600.
    ASSERT_TRUE(testsupport::runUntil([&] { return view.get_width() == 800 && view.get_height() == 600; }));

    EXPECT_EQ(view.caption().get_text(), "Vannic Ostrel Browser");
    EXPECT_EQ(view.hint().get_text(), "Type an address or search above · Ctrl+L");

    graphene_rect_t group = boundsIn(view.group(), view);
    // The group is centred across (400 is half of 800), but its vertical centre is expected at
    // 270, above the 300 midpoint.
    EXPECT_NEAR(group.origin.x + group.size.width / 2, 400, 1);
    EXPECT_NEAR(group.origin.y + group.size.height / 2, 270, 1);
    graphene_rect_t mark = boundsIn(view.mark(), view);
    graphene_rect_t caption = boundsIn(view.caption(), view);
    graphene_rect_t hint = boundsIn(view.hint(), view);
    EXPECT_EQ(mark.size.width, 56);
    EXPECT_EQ(mark.size.height, 56);
    // With the mark 56 wide, its origin plus 28 is its horizontal centre.
    EXPECT_NEAR(mark.origin.x + 28, 400, 1);
    EXPECT_EQ(caption.origin.y - (mark.origin.y + mark.size.height), 16);
    EXPECT_EQ(hint.origin.y - (caption.origin.y + caption.size.height), 8);
    EXPECT_NEAR(caption.origin.x + caption.size.width / 2, 400, 1);
    EXPECT_NEAR(hint.origin.x + hint.size.width / 2, 400, 1);

    // A point on the mark's vertical centre line, 2 pixels below its top; its colour is matched
    // with a looser tolerance of 6 in both appearances.
    const int discX = static_cast<int>(mark.origin.x) + 28;
    const int discY = static_cast<int>(mark.origin.y) + 2;
    // Waiting on the pixel at (5, 5) makes sure the frame already shows the light surface before
    // the mark is sampled.
    WidgetImage light = renderUntil(
        view, [](const WidgetImage& image) { return near(image.at(5, 5), chrome::Theme::surface.light); });
    ASSERT_FALSE(light.empty());
    EXPECT_TRUE(near(light.at(5, 5), chrome::Theme::surface.light));
    EXPECT_TRUE(near(light.at(discX, discY), chrome::rgb(0xF1D6B6), 6));
    light.savePng(testsupport::screenshotFolder() / "start-view-light.png");

    appearance.setPreference(AppearancePreference::dark);
    // Setting the preference is also expected to turn on GTK's global prefer-dark setting, read
    // back here as a gboolean.
    gboolean preferDark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &preferDark, nullptr);
    EXPECT_TRUE(preferDark);
    WidgetImage dark = renderUntil(
        view, [](const WidgetImage& image) { return near(image.at(5, 5), chrome::Theme::surface.dark); });
    ASSERT_FALSE(dark.empty());
    EXPECT_TRUE(near(dark.at(5, 5), chrome::Theme::surface.dark));
    EXPECT_TRUE(near(dark.at(discX, discY), chrome::rgb(0xF3DCC0), 6));
    dark.savePng(testsupport::screenshotFolder() / "start-view-dark.png");

    // Restores light so later tests in this process start from it.
    appearance.setPreference(AppearancePreference::light);
}

TEST(HoverButtonGui, FillsFollowHoverPressAndEnabledWithoutTakingFocus) {
    testsupport::initGui();
    platform::Appearance::shared().setPreference(AppearancePreference::light);
    Gtk::Window window;
    Gtk::Box box(Gtk::Orientation::HORIZONTAL, 4);
    Gtk::Entry entry;
    chrome::HoverButton button;
    button.applyRecipe("plus", {13, platform::SymbolWeight::medium}, "New Tab");
    button.setToolTip("New Tab (⌘T)");
    box.append(entry);
    box.append(button);
    window.set_child(box);
    window.present();
    // Waits for mapping and the 28-pixel allocation before any check that depends on layout.
    ASSERT_TRUE(testsupport::runUntil([&] { return button.get_mapped() && button.get_width() == 28; }));
    EXPECT_EQ(button.get_height(), 28);
    // The tooltip was given with ⌘ and is expected to read Ctrl in its place.
    EXPECT_EQ(button.get_tooltip_text(), "New Tab (Ctrl+T)");
    EXPECT_NE(button.image().get_storage_type(), Gtk::Image::Type::EMPTY);
    EXPECT_EQ(platform::shownSymbolIcon(button.image()), "list-add-symbolic");
    // A symbol asked for at 13 points is shown as a 16-pixel icon.
    EXPECT_EQ(button.image().get_pixel_size(), 16);

    // Neither a click nor a request moves the focus out of the field.
    auto fieldHasFocus = [&] {
        Gtk::Widget* focus = window.get_focus();
        // The focus may sit on a widget inside the entry rather than on the entry itself, so
        // descendants count too.
        return focus && (focus == &entry || focus->is_ancestor(entry));
    };
    entry.grab_focus();
    ASSERT_TRUE(fieldHasFocus());
    EXPECT_FALSE(button.get_focus_on_click());
    // grab_focus returning false means the button turned the request down.
    EXPECT_FALSE(button.grab_focus());
    EXPECT_TRUE(fieldHasFocus());

    // A point near the left edge at the vertical middle of the 28-high button, read for the fill
    // colour.
    auto edge = [&](const WidgetImage& image) { return image.at(2, 14); };
    const chrome::Rgba clear{0, 0, 0, 0};
    WidgetImage rest =
        renderUntil(button, [&](const WidgetImage& image) { return near(edge(image), clear); });
    EXPECT_TRUE(near(edge(rest), clear));

    // Walks the widget's controller list until get_item returns null past the end; each item comes
    // back with a reference that is dropped at once, while the widget keeps the motion controller
    // alive.
    GtkEventController* motion = nullptr;
    for (guint i = 0; GObject* controller = static_cast<GObject*>(g_list_model_get_item(
                          gtk_widget_observe_controllers(GTK_WIDGET(button.gobj())), i));
         ++i) {
        if (GTK_IS_EVENT_CONTROLLER_MOTION(controller))
            motion = GTK_EVENT_CONTROLLER(controller);
        g_object_unref(controller);
    }
    ASSERT_NE(motion, nullptr);
    // Emitting enter on the controller at (14, 14), the button's centre, stands in for a real
    // pointer moving in.
    g_signal_emit_by_name(motion, "enter", 14.0, 14.0);
    EXPECT_TRUE(button.isHovering());
    WidgetImage hovered = renderUntil(button, [&](const WidgetImage& image) {
        return near(edge(image), chrome::Theme::buttonHover.light);
    });
    EXPECT_TRUE(near(edge(hovered), chrome::Theme::buttonHover.light));

    // FALSE adds ACTIVE to the current flags instead of replacing them, so the flags already set
    // stay.
    gtk_widget_set_state_flags(GTK_WIDGET(button.gobj()), GTK_STATE_FLAG_ACTIVE, FALSE);
    EXPECT_TRUE(button.isHighlighted());
    WidgetImage pressed = renderUntil(button, [&](const WidgetImage& image) {
        return near(edge(image), chrome::Theme::buttonPress.light);
    });
    EXPECT_TRUE(near(edge(pressed), chrome::Theme::buttonPress.light));
    // ACTIVE is removed again so the steps below see hover alone.
    gtk_widget_unset_state_flags(GTK_WIDGET(button.gobj()), GTK_STATE_FLAG_ACTIVE);

    // Disabled, the button shows no fill although it is still hovered; enabling it again brings
    // the hover fill back.
    button.setEnabled(false);
    WidgetImage disabled =
        renderUntil(button, [&](const WidgetImage& image) { return near(edge(image), clear); });
    EXPECT_TRUE(near(edge(disabled), clear));
    button.setEnabled(true);
    WidgetImage again = renderUntil(button, [&](const WidgetImage& image) {
        return near(edge(image), chrome::Theme::buttonHover.light);
    });
    EXPECT_TRUE(near(edge(again), chrome::Theme::buttonHover.light));

    // The hover fill follows a live appearance change without hovering again.
    platform::Appearance::shared().setPreference(AppearancePreference::dark);
    WidgetImage dark = renderUntil(
        button, [&](const WidgetImage& image) { return near(edge(image), chrome::Theme::buttonHover.dark); });
    EXPECT_TRUE(near(edge(dark), chrome::Theme::buttonHover.dark));
    platform::Appearance::shared().setPreference(AppearancePreference::light);

    g_signal_emit_by_name(motion, "leave");
    EXPECT_FALSE(button.isHovering());
    WidgetImage left =
        renderUntil(button, [&](const WidgetImage& image) { return near(edge(image), clear); });
    EXPECT_TRUE(near(edge(left), clear));
}

TEST(SymbolsGui, AnUnknownSymbolLeavesTheImageEmptyQuietly) {
    testsupport::initGui();
    Gtk::Window window;
    Gtk::Image image;
    window.set_child(image);
    window.present();
    // Catches warnings from here on, so any message caused by an unknown name would show up.
    testsupport::WarningCapture warnings;
    EXPECT_TRUE(platform::setSymbolImage(image, "lock.fill", {11, platform::SymbolWeight::medium},
                                         "Secure connection"));
    EXPECT_EQ(platform::shownSymbolIcon(image), "channel-secure-symbolic");
    // An 11-point request is shown at 14 pixels.
    EXPECT_EQ(image.get_pixel_size(), 14);
    // An unknown name replaces whatever was shown with nothing.
    EXPECT_FALSE(
        platform::setSymbolImage(image, "no.such.symbol", {11, platform::SymbolWeight::medium}, "Nothing"));
    EXPECT_EQ(image.get_storage_type(), Gtk::Image::Type::EMPTY);

    chrome::HoverButton button;
    EXPECT_FALSE(button.setSymbol("sparkles.rectangle.stack", {13, platform::SymbolWeight::medium}, "New"));
    EXPECT_EQ(button.image().get_storage_type(), Gtk::Image::Type::EMPTY);
    // Runs pending main-loop work so that deferred warnings are emitted before they are counted.
    testsupport::drainMainLoop();
    // The streamed front() is evaluated only when the expectation fails, that is, when the list is
    // not empty.
    EXPECT_TRUE(warnings.lines().empty()) << warnings.lines().front();
}

TEST(FlatFillButtonGui, FillsItsWholeBoxAtRestAndOnceWhenHovered) {
    testsupport::initGui();
    platform::Appearance::shared().setPreference(AppearancePreference::light);
    Gtk::Window window;
    window.set_default_size(200, 60);
    Gtk::Box box;
    box.add_css_class("fill-test");
    chrome::FlatFillButton button;
    button.set_label("Default");
    button.set_halign(Gtk::Align::CENTER);
    button.set_valign(Gtk::Align::CENTER);
    box.append(button);
    window.set_child(box);
    // Known colours under and in the button, so the fill's share can be computed.
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider,
                                    ".fill-test { background: rgb(255,255,255); } "
                                    ".fill-test button { color: rgb(0,0,0); }",
                                    -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    window.present();
    ASSERT_TRUE(testsupport::runUntil([&] { return button.get_width() > 0; }));
    const graphene_rect_t b = boundsIn(button, box);
    // Where the button's padding is, beside its label: the fill covers the border box, as
    // a style background would, and has rounded corners.
    const int x = static_cast<int>(b.origin.x) + 2;
    const int y = static_cast<int>(b.origin.y + b.size.height / 2);
    // The grey expected where a black fill of `alpha` lies over the white box: alpha 0.12 gives
    // 255 × 0.88 + 0.5 = 224.9, so 224.
    auto grey = [](double alpha) { return static_cast<int>(255 * (1 - alpha) + 0.5); };
    // Compares colour channels only, within 3, and shadows the alpha-checking near() from
    // PixelMatch.h.
    auto near = [](WidgetImage::Pixel p, int value) {
        return std::abs(p.red - value) <= 3 && std::abs(p.green - value) <= 3 &&
               std::abs(p.blue - value) <= 3;
    };
    const int corner = static_cast<int>(b.origin.x);
    const int top = static_cast<int>(b.origin.y);
    WidgetImage rest = renderUntil(box, [&](const WidgetImage& image) {
        return near(image.at(x, y), grey(chrome::FlatFillButton::restingAlpha));
    });
    EXPECT_TRUE(near(rest.at(x, y), grey(chrome::FlatFillButton::restingAlpha)));
    // The button's own top-left pixel stays white because the fill's corner is rounded.
    EXPECT_TRUE(near(rest.at(corner, top), 255));
    // Hovered, the style sheet's fill alone.
    button.set_state_flags(Gtk::StateFlags::PRELIGHT, false);
    WidgetImage hovered =
        renderUntil(box, [&](const WidgetImage& image) { return !near(image.at(x, y), grey(0.07)); });
    EXPECT_TRUE(near(hovered.at(x, y), grey(0.12)));
    // The provider stays on the display until removed, so it is taken off before later tests build
    // their widgets.
    gtk_style_context_remove_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider));
    g_object_unref(provider);
    window.destroy();
}
