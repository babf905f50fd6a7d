// Extension actions as a user meets them: the run item of the Extensions menu opens the
// popup at the window's top right, as large as its content, with what it stored; an action
// without popup reaches its background, which sets the badge the run item shows; activeTab
// reaches the page only after the action ran there, and not after the tab left its origin;
// a popup lists the tabs and selects one; "Redden page" colours the page through scripting;
// a popup whose page loads images and fills itself at its load is first shown at its final size.
#include "ExtensionShellFixture.h"
#include "MenuInput.h"

#include <cstdlib>
#include <optional>
#include <set>

#include <gdkmm/frameclock.h>
#include <giomm/menu.h>
#include <gtkmm/box.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/popover.h>

#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionHost.h"
#include "extensions/ExtensionInstaller.h"
#include "extensions/ExtensionLoader.h"
#include "extensions/ExtensionTab.h"
#include "platform/UserDefaults.h"
#include "support/PageScript.h"
#include "support/PublishedPopups.h"
#include "support/ReadingListPopup.h"
#include "support/WidgetImage.h"
#include "support/Windows.h"
#include "webext/PopupBin.h"
#include "webext/WebExtensionAction.h"
#include "webext/WebExtensionController.h"
#include "webext/WebExtensionControllerDelegate.h"

namespace {

// What the test reads from an extension's run item: its action name, its tooltip, and whether a
// matching custom row was handed to the window.
struct RunItem {
    std::string action;
    std::string tooltip;
    // True only when some custom row carries the item's "custom" id and the same title, action and
    // tooltip.
    bool custom = false;
};

// Reads string attribute `name` of item `i`; a missing or non-string attribute gives an empty
// string.
std::string stringAttribute(const Glib::RefPtr<Gio::MenuModel>& model, int i, const std::string& name) {
    GVariant* value =
        g_menu_model_get_item_attribute_value(model->gobj(), i, name.c_str(), G_VARIANT_TYPE_STRING);
    if (!value)
        return "";
    std::string text = g_variant_get_string(value, nullptr);
    // The returned variant is owned by the caller and released once copied.
    g_variant_unref(value);
    return text;
}

class ActionsShellTest : public ExtensionShellTest {
protected:
    // Two plain pages whose titles, "Plain" and "Second", the tests wait for after loading.
    void SetUp() override {
        ExtensionShellTest::SetUp();
        server.page("/page", page("Plain"));
        server.page("/second", page("Second"));
    }

    // Launches, installs the folder (answering the review with Install) and returns its id.
    std::string installed(const std::map<std::string, std::string>& files) {
        launch();
        return installedFrom(source, files);
    }
    // The same in the launched browser, from a folder of its own.
    std::string installedFrom(const std::filesystem::path& folder,
                              const std::map<std::string, std::string>& files) {
        // The files are written into the folder before it is installed.
        for (const auto& [name, text] : files)
            testsupport::writeFile(folder / name, text);
        ExtensionHost& host = *browser->extensionHost();
        // Ids present before the install; the new extension is the entry missing from this set.
        std::set<std::string> before;
        for (const auto& entry : host.catalogue().entries())
            before.insert(entry.id);
        // The outer optional stays empty until the installer answers; the inner one holds its
        // error, if any.
        std::optional<std::optional<platform::Error>> outcome;
        host.installer().installFolder(folder,
                                       [&](const std::optional<platform::Error>& error) { outcome = error; });
        // The install review must come up as exactly one visible message dialog; otherwise no id
        // is returned.
        if (!testsupport::runUntil(
                [] { return testsupport::visibleWindows<Gtk::MessageDialog>().size() == 1; }))
            return "";
        testsupport::visibleWindows<Gtk::MessageDialog>().front()->response(1);
        // An empty id means the installer timed out or reported an error.
        if (!testsupport::runUntil([&] { return outcome.has_value(); }) || *outcome)
            return "";
        // If the install added no new entry, no id is found and the empty string is returned.
        for (const auto& entry : host.catalogue().entries())
            if (!before.count(entry.id))
                return entry.id;
        return "";
    }

    // The Extensions menu as it opens, and the custom rows it hands to the window.
    RunItem runItem(const std::string& id) {
        // A fresh menu that menuNeedsUpdate fills as the real menu is filled when it opens.
        auto menu = Gio::Menu::create();
        std::vector<BrowserActions::CustomRow> rows;
        // The current handler is wrapped so the rows are captured and still forwarded, then
        // restored right after; rows delivered later than this call are not seen.
        auto place = browser->actions().onCustomRows;
        browser->actions().onCustomRows = [&](const std::vector<BrowserActions::CustomRow>& made) {
            rows = made;
            if (place)
                place(made);
        };
        browser->actions().menuNeedsUpdate("Extensions", menu);
        browser->actions().onCustomRows = place;
        std::string title;
        // The label the menu uses, built from the catalogue entry and the loaded context's display
        // name; contexts().at throws if the extension isn't loaded.
        for (const auto& entry : browser->extensionHost()->catalogue().entries())
            if (entry.id == id)
                title = ExtensionEntries::title(
                    entry,
                    browser->extensionHost()->loader().contexts().at(id)->webExtension().displayName());
        // Looks one section deep for the first item labelled with that title.
        for (int i = 0; i < menu->get_n_items(); ++i) {
            auto section = menu->get_item_link(i, Gio::MenuModel::Link::SECTION);
            for (int j = 0; section && j < section->get_n_items(); ++j) {
                if (stringAttribute(section, j, "label") != title)
                    continue;
                RunItem item{stringAttribute(section, j, "action"), stringAttribute(section, j, "tooltip")};
                std::string custom = stringAttribute(section, j, "custom");
                // The custom flag is set if any captured row matches on id, detail, title and
                // action.
                for (const auto& row : rows)
                    item.custom =
                        item.custom || (row.id == custom && row.content.detail == item.tooltip &&
                                        row.content.title == title && row.content.action == item.action);
                return item;
            }
        }
        // An item that isn't found gives an empty action name, so activating it fails in choose.
        return {};
    }
    // Extensions ▸ <the extension>.
    void choose(const std::string& id) {
        // A fatal assertion here only returns from this helper.
        ASSERT_TRUE(browser->window()->activate_action(runItem(id).action));
        // Other tests' windows on the shared display take the focus, which closes a popover
        // that hides itself when its window goes inactive.
        if (Gtk::Popover* popup = browser->extensionHost()->popup())
            popup->set_autohide(false);
    }

    // Returns the host's popup once it is visible, or null if it isn't visible when the wait gives
    // up.
    Gtk::Popover* shownPopup() {
        Gtk::Popover* shown = nullptr;
        testsupport::runUntil([&] {
            shown = browser->extensionHost()->popup();
            return shown && shown->get_visible();
        });
        // Checked again, since the result of runUntil is not used.
        return shown && shown->get_visible() ? shown : nullptr;
    }

    BrowserTab& openPage(const std::string& path, const std::string& title) {
        BrowserTab& tab = browser->openTab(TabRequest::page(platform::Url::parse(server.url(path))));
        EXPECT_TRUE(finished(tab, title));
        return tab;
    }

    // Throws if the extension has no loaded context.
    webext::WebExtensionContext& context(const std::string& id) {
        return *browser->extensionHost()->loader().contexts().at(id);
    }

    std::filesystem::path source = sources / "extension";
};

// A counter popup with a 240-pixel body, so its width can be predicted.
const char* counterPopup = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="width: 240px; font: 14px sans-serif">
<p id="count">Count: …</p><button id="raise">Raise</button>
<script src="popup.js"></script></body></html>)";

// Reads the stored count with 0 as the default; each Raise stores count + 1, so a first view shows
// 0, one click shows 1, and a reopened popup reads 1.
const char* counterScript = R"(
const show = (count) => { document.getElementById('count').textContent = 'Count: ' + count; };
chrome.storage.local.get({count: 0}).then(({count}) => show(count));
document.getElementById('raise').addEventListener('click', async () => {
    const {count} = await chrome.storage.local.get({count: 0});
    await chrome.storage.local.set({count: count + 1});
    show(count + 1);
});)";

} // namespace

TEST_F(ActionsShellTest, TheMenuOpensThePopupAtTheTopRightWithItsStoredCount) {
    std::string id =
        installed({{"manifest.json", R"({"manifest_version": 3, "name": "Counter", "version": "1",
        "permissions": ["storage"], "action": {"default_title": "Count", "default_popup": "popup.html"}})"},
                   {"popup.html", counterPopup},
                   {"popup.js", counterScript}});
    ASSERT_FALSE(id.empty());
    openPage("/page", "Plain");
    // With no badge, the tooltip is just the manifest's default_title.
    EXPECT_EQ(runItem(id).tooltip, "Count");

    choose(id);
    Gtk::Popover* popup = shownPopup();
    ASSERT_TRUE(popup);
    // The popup's child holds the extension page's view.
    auto* bin = dynamic_cast<webext::PopupBin*>(popup->get_child());
    ASSERT_TRUE(bin && bin->view());
    EXPECT_TRUE(testsupport::runUntil([&] {
        return testsupport::evaluateScript(bin->view(), "document.getElementById('count').textContent") ==
               "Count: 0";
    }));
    // As large as its content: the body's 240 pixels and its margins.
    // (On a busy machine it may have shown at the minimum first, and grown since.)
    EXPECT_EQ(bin->size().width, 256);
    // The widget's own width may lag the size it asks for, so it is polled. 256 is the 240-pixel
    // body plus an 8-pixel body margin on each side.
    EXPECT_TRUE(testsupport::runUntil([&] { return bin->get_width() == 256; })) << bin->get_width();
    // The page's height is rounded up after subtracting 0.01, so a layout height of 100.004 gives
    // 100 rather than 101.
    EXPECT_EQ(testsupport::evaluateScript(bin->view(), "String(Math.ceil(document.documentElement."
                                                       "getBoundingClientRect().height - 0.01))"),
              std::to_string(bin->size().height));
    // In the window's top right, pointing at the toolbar's menu button.
    Gtk::Widget* content = browser->window()->get_child();
    // The popup is attached to the window's content widget, in whose coordinates its anchor is
    // given.
    EXPECT_EQ(popup->get_parent(), content);
    Gdk::Rectangle anchor;
    ASSERT_TRUE(popup->get_pointing_to(anchor));
    double x = 0, y = 0;
    auto& more = browser->window()->moreButton();
    ASSERT_TRUE(more.translate_coordinates(*content, 0, 0, x, y));
    // The anchor must lie horizontally within the More button, and vertically between the button's
    // middle and 12 pixels below its bottom.
    EXPECT_GE(anchor.get_x(), x);
    EXPECT_LE(anchor.get_x(), x + more.get_width());
    EXPECT_GE(anchor.get_y(), y + more.get_height() / 2);
    EXPECT_LE(anchor.get_y(), y + more.get_height() + 12);
    // It draws its page: dark text on the light popup.
    testsupport::WidgetImage image;
    EXPECT_TRUE(testsupport::runUntil([&] {
        image = testsupport::renderWidget(GTK_WIDGET(popup->gobj()));
        // Looks for any opaque pixel whose three channels sum below 150, taken as dark text;
        // polled until the page has painted.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (auto pixel = image.at(x, y);
                    pixel.alpha == 255 && pixel.red + pixel.green + pixel.blue < 150)
                    return true;
        return false;
    })) << "the popup shows nothing";
    // When this environment variable is set, the rendering is also saved to the path it gives.
    if (const char* png = std::getenv("MARROWGATE_POPUP_PNG"))
        image.savePng(png);

    testsupport::evaluateScript(bin->view(), "document.getElementById('raise').click()");
    EXPECT_TRUE(testsupport::runUntil([&] {
        return testsupport::evaluateScript(bin->view(), "document.getElementById('count').textContent") ==
               "Count: 1";
    }));
    popup->popdown();
    // Closing the popup must release its view.
    EXPECT_TRUE(testsupport::runUntil([&] { return bin->view() == nullptr; }))
        << "the closed popup's view stays";

    // Opened again: a new view that reads the stored count.
    choose(id);
    Gtk::Popover* again = shownPopup();
    ASSERT_TRUE(again);
    auto* second = dynamic_cast<webext::PopupBin*>(again->get_child());
    ASSERT_TRUE(second && second->view());
    EXPECT_TRUE(testsupport::runUntil([&] {
        return testsupport::evaluateScript(second->view(), "document.getElementById('count').textContent") ==
               "Count: 1";
    }));

    // Chosen while open, the old popup is closed and goes; the new one takes its place.
    GtkWidget* old = GTK_WIDGET(again->gobj());
    g_object_add_weak_pointer(G_OBJECT(old), reinterpret_cast<gpointer*>(&old));
    choose(id);
    Gtk::Popover* third = nullptr;
    EXPECT_TRUE(testsupport::runUntil([&] {
        third = browser->extensionHost()->popup();
        return third && GTK_WIDGET(third->gobj()) != old && third->get_visible();
    }));
    // On failure, the message reports the old popup's reference count, whether it still has a
    // parent, and whether it is visible.
    EXPECT_TRUE(testsupport::runUntil([&] { return old == nullptr; }))
        << "the replaced popup stays " << (old ? G_OBJECT(old)->ref_count : 0) << " "
        << (old ? (gtk_widget_get_parent(old) != nullptr) : false)
        << (old ? gtk_widget_get_visible(old) : false);
    // Unregistered if the widget outlives the test, so finalisation cannot later write into this
    // stack variable.
    if (old)
        g_object_remove_weak_pointer(G_OBJECT(old), reinterpret_cast<gpointer*>(&old));

    // Disabled, the extension takes its popup along.
    browser->extensionHost()->setEnabled(id, ExtensionHost::Enabled::no);
    EXPECT_TRUE(testsupport::runUntil([&] { return browser->extensionHost()->popup() == nullptr; }));
}

// Popups as published extensions write them (no doctype, every box the viewport's height,
// a least size, content that arrives after the load), chosen from the Extensions menu: each
// is first shown at its content's size and keeps it, all of it in view.
TEST_F(ActionsShellTest, PublishedPopupsOpenOnceAtTheirContentsSizeAndKeepIt) {
    launch();
    openPage("/page", "Plain");
    for (const auto& published : testsupport::publishedPopups()) {
        SCOPED_TRACE(published.name);
        auto files = published.files;
        // Each published popup gets a generated manifest carrying only its name and a default
        // popup.
        files["manifest.json"] = R"({"manifest_version": 3, "name": ")" + std::string(published.name) +
                                 R"(", "version": "1", "action": {"default_popup": "popup.html"}})";
        // Each is installed from a folder of its own, so the files of different popups don't mix.
        std::string id = installedFrom(sources / published.name, files);
        ASSERT_FALSE(id.empty());
        choose(id);
        Gtk::Popover* popup = browser->extensionHost()->popup();
        ASSERT_TRUE(popup);
        auto* bin = dynamic_cast<webext::PopupBin*>(popup->get_child());
        ASSERT_TRUE(bin);
        // Not on screen before its page has measured itself.
        ASSERT_FALSE(popup->get_mapped());
        std::optional<webext::PopupBin::Size> mapped;
        // Records the size asked for at the first map only; any later map keeps that first value.
        popup->signal_map().connect([&] { mapped = mapped ? mapped : bin->size(); });
        ASSERT_EQ(shownPopup(), popup);
        ASSERT_TRUE(bin->view());
        // The popup's own "done" expression is wrapped in String() so its result can be compared
        // with "true".
        std::string done = std::string("String(") + published.done + ")";
        ASSERT_TRUE(testsupport::runUntil(
            [&] { return testsupport::evaluateScript(bin->view(), done.c_str()) == "true"; }));
        // The size is sampled for two seconds; exactly one distinct value means the popup never
        // resized.
        auto sizes = testsupport::valuesOver([&] { return bin->size(); }, std::chrono::milliseconds(2000));
        EXPECT_EQ(sizes.size(), 1u) << "resized to " << sizes.back().width << "x" << sizes.back().height;
        webext::PopupBin::Size size = bin->size();
        ASSERT_TRUE(mapped);
        // Only popups that keep their content after load must be first shown at their final size.
        if (published.afterLoad == testsupport::PublishedPopup::AfterLoad::stays) {
            EXPECT_TRUE(*mapped == size) << "first shown at " << mapped->width << "x" << mapped->height;
        }
        // A zero expected dimension is not checked.
        if (published.at.width) {
            EXPECT_EQ(size.width, published.at.width);
        }
        if (published.at.height) {
            EXPECT_EQ(size.height, published.at.height);
        }
        EXPECT_LE(size.width, published.atMost.width);
        EXPECT_LE(size.height, published.atMost.height);
        EXPECT_TRUE(testsupport::runUntil(
            [&] { return bin->get_width() == size.width && bin->get_height() == size.height; }));
        // Nothing scrolls, and the page's viewport equals the popup's size.
        EXPECT_EQ(testsupport::evaluateScript(
                      bin->view(), "const page = document.scrollingElement;"
                                   "[page.scrollWidth <= innerWidth, page.scrollHeight <= innerHeight,"
                                   " innerWidth, innerHeight].join()"),
                  "true,true," + std::to_string(size.width) + "," + std::to_string(size.height));
        testsupport::WidgetImage image = testsupport::renderWidget(GTK_WIDGET(popup->gobj()));
        image.savePng(testsupport::screenshotFolder() /
                      (std::string("menu-popup-") + published.name + ".png"));
        // Each popup is closed and its view released before the next one is installed.
        popup->popdown();
        ASSERT_TRUE(testsupport::runUntil([&] { return bin->view() == nullptr; }));
    }
}

// Actions chosen from the menu with the real pointer, which these tests have to themselves.
class ActionsInputGui : public ActionsShellTest {};

// A popup that shows a logo of no declared size and fills its list once the page has
// loaded: chosen from the menu with the pointer, it is first shown at the size it keeps.
TEST_F(ActionsInputGui, ChosenFromTheMenuAPopupIsFirstShownAtItsFinalSize) {
    // Real pointer input needs the X test extension; without it the test is skipped.
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    std::string id = installed(testsupport::readingListPopupFiles());
    ASSERT_FALSE(id.empty());
    openPage("/page", "Plain");
    // The window must be active before the pointer opens its menu.
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->is_active(); }));

    menuinput::open(*browser->window(), {"Extensions"});
    chrome::MenuRow* row = nullptr;
    // The row is awaited until it has a width, so the click lands on a laid-out row.
    ASSERT_TRUE(testsupport::runUntil([&] {
        row = menuinput::row(GTK_WIDGET(browser->window()->gobj()), "Reading List");
        return row && row->get_width() > 0;
    }));
    menuinput::clickItem(*row);
    Gtk::Popover* popup = nullptr;
    // The assignment inside the condition keeps the popup found for the following steps.
    ASSERT_TRUE(testsupport::runUntil([&] { return (popup = browser->extensionHost()->popup()); }));
    // Other tests' windows on the shared display take the focus, which closes a popover
    // that hides itself when its window goes inactive.
    popup->set_autohide(false);
    auto* bin = dynamic_cast<webext::PopupBin*>(popup->get_child());
    ASSERT_TRUE(bin);
    // The size it asks for as it is mapped, and the one its first frame is painted at.
    std::optional<webext::PopupBin::Size> mapped, drawn;
    sigc::connection painted;
    // Only the first map counts: it records the requested size and hooks the next paint, which
    // stores the widget's real size and disconnects itself.
    popup->signal_map().connect([&] {
        if (mapped)
            return;
        mapped = bin->size();
        painted = popup->get_frame_clock()->signal_paint().connect([&] {
            drawn = webext::PopupBin::Size{bin->get_width(), bin->get_height()};
            painted.disconnect();
        });
    });
    bool shown = testsupport::runUntil([&] { return drawn.has_value(); });
    // Disconnected in case no paint came before the wait ended, so the handler cannot later touch
    // these locals.
    painted.disconnect();
    ASSERT_TRUE(shown) << "no popup shown";
    ASSERT_TRUE(bin->view());
    // The list is filled after the page loads; four entries mean the content is complete.
    EXPECT_TRUE(testsupport::runUntil([&] {
        return testsupport::evaluateScript(bin->view(), "document.querySelectorAll('li').length") == "4";
    }));

    // What the page measures once everything is in: the logo's 300 pixels and the body's
    // margins wide; the logo, the heading and the four entries tall.
    std::string measured =
        testsupport::evaluateScript(bin->view(),
                                    "const box = document.documentElement.getBoundingClientRect();"
                                    "Math.ceil(box.width - 0.01) + 'x' + Math.ceil(box.height - 0.01)")
            .value_or("");
    webext::PopupBin::Size final = bin->size();
    EXPECT_EQ(final.width, 324);
    // At least 160 pixels tall, the bound from the logo and four 20-pixel entries.
    EXPECT_GT(final.height, 80 + 4 * 20);
    EXPECT_EQ(measured, std::to_string(final.width) + "x" + std::to_string(final.height));
    // Both the size requested at the first map and the size of the first painted frame must equal
    // the final size.
    EXPECT_EQ(*mapped, final) << "first shown at " << mapped->width << "x" << mapped->height;
    EXPECT_EQ(*drawn, final) << "first drawn at " << drawn->width << "x" << drawn->height;

    // It draws its logo and its list.
    testsupport::WidgetImage image;
    // The pixel at (150, 50) must be strongly green with little red, showing the logo has been
    // drawn.
    EXPECT_TRUE(testsupport::runUntil([&] {
        image = testsupport::renderWidget(GTK_WIDGET(bin->gobj()));
        auto logo = image.empty() ? testsupport::WidgetImage::Pixel{} : image.at(150, 50);
        return logo.green > 100 && logo.red < 100;
    })) << "the logo is not drawn";
    image.savePng(testsupport::screenshotFolder() / "action-popup.png");
}

// The worker toggles the badge on each click: "ON" with a green background, then empty with grey.
TEST_F(ActionsShellTest, AClickWithoutPopupReachesTheBackgroundWhoseBadgeTheRunItemShows) {
    std::string id = installed({{"manifest.json", R"({"manifest_version": 3, "name": "Switch", "version": "1",
        "background": {"service_worker": "worker.js"}, "action": {"default_title": "Turn on"}})"},
                                {"worker.js", R"(
chrome.action.onClicked.addListener(async () => {
    const on = (await chrome.action.getBadgeText({})) === 'ON';
    await chrome.action.setBadgeText({text: on ? '' : 'ON'});
    await chrome.action.setBadgeBackgroundColor({color: on ? '#888' : [0, 128, 0, 255]});
});)"}});
    ASSERT_FALSE(id.empty());
    openPage("/page", "Plain");
    RunItem before = runItem(id);
    EXPECT_EQ(before.tooltip, "Turn on");
    // The run item is already drawn by a custom row before any badge is set.
    EXPECT_TRUE(before.custom);

    choose(id);
    webext::WebExtensionAction& action = context(id).action();
    // Waits until the colour also differs from {217, 0, 0, 255}, so the next check sees the colour
    // the worker set after its text.
    EXPECT_TRUE(testsupport::runUntil([&] {
        return action.badgeText() == "ON" &&
               action.badgeBackgroundColor() != webext::ActionColour{217, 0, 0, 255};
    }));
    EXPECT_EQ(action.badgeBackgroundColor(), (webext::ActionColour{0, 128, 0, 255}));
    RunItem on = runItem(id);
    // Once a badge is set, the tooltip appends its text to the title.
    EXPECT_EQ(on.tooltip, "Turn on — Badge “ON”");
    EXPECT_TRUE(on.custom) << "the run item is drawn by a row that shows its detail";
    // An action without a popup opens none.
    EXPECT_EQ(browser->extensionHost()->popup(), nullptr);

    // A second click turns the badge off again.
    choose(id);
    EXPECT_TRUE(testsupport::runUntil([&] { return action.badgeText().empty(); }));
    EXPECT_EQ(runItem(id).tooltip, "Turn on");
}

// The worker puts the clicked tab's address into the action title, so the title shows what reached
// the worker.
TEST_F(ActionsShellTest, ActiveTabReachesThePageOnlyAfterTheActionRanThereAndUntilItLeavesTheOrigin) {
    std::string id = installed({{"manifest.json", R"({"manifest_version": 3, "name": "Reader", "version": "1",
        "permissions": ["activeTab"], "background": {"service_worker": "worker.js"}, "action": {}})"},
                                {"worker.js", R"(
chrome.action.onClicked.addListener((tab) => {
    chrome.action.setTitle({title: tab ? (tab.url || 'no address') : 'no tab'});
});)"}});
    ASSERT_FALSE(id.empty());
    BrowserTab& tab = openPage("/page", "Plain");
    auto adapter = browser->extensions().adapter(tab.id());
    ASSERT_TRUE(adapter);
    webext::WebExtensionContext& reader = context(id);
    auto page = *platform::Url::parse(server.url("/page"));
    // activeTab grants nothing until the action has been run on this tab.
    EXPECT_FALSE(reader.hasAccess(page, adapter.get()));

    choose(id);
    // The title equals the page address once the worker has handled the click.
    EXPECT_TRUE(testsupport::runUntil([&] { return reader.action().title() == page.string(); }))
        << reader.action().title();
    EXPECT_TRUE(reader.hasAccess(page, adapter.get()));

    // The same origin keeps it; another origin ends it, also for a way back.
    tab.load(*platform::Url::parse(server.url("/second")));
    ASSERT_TRUE(finished(tab, "Second"));
    EXPECT_TRUE(reader.hasAccess(*platform::Url::parse(server.url("/second")), adapter.get()));
    std::string elsewhere = server.url("/page");
    elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
    tab.load(*platform::Url::parse(elsewhere));
    ASSERT_TRUE(finished(tab, "Plain"));
    // Returning to the first origin does not bring the access back.
    tab.load(page);
    ASSERT_TRUE(finished(tab, "Plain"));
    EXPECT_FALSE(reader.hasAccess(page, adapter.get()));

    // A private tab has no adapter: the click comes without a tab.
    reader.action().setTitle(std::nullopt);
    // An immediately invoked lambda builds the private request in place.
    BrowserTab& privateTab = browser->openTab([&] {
        TabRequest request = TabRequest::page(platform::Url::parse(server.url("/page")));
        request.privacy = TabPrivacy::privateBrowsing;
        return request;
    }());
    ASSERT_TRUE(finished(privateTab, "Plain"));
    choose(id);
    EXPECT_TRUE(testsupport::runUntil([&] { return reader.action().title() == "no tab"; }))
        << reader.action().title();
}

TEST_F(ActionsShellTest, WithoutAWindowThePopupIsUnavailableAndItGoesWithItsWindow) {
    std::string id =
        installed({{"manifest.json", R"({"manifest_version": 3, "name": "Counter", "version": "1",
        "action": {"default_popup": "popup.html"}})"},
                   {"popup.html", "<p>popup</p>"}});
    ASSERT_FALSE(id.empty());
    ExtensionHost& host = *browser->extensionHost();
    webext::WebExtensionContext& counter = context(id);
    Gtk::Window empty;
    // The host's window provider, saved so it can be restored at the end.
    auto shell = host.getWindow;
    // With no window and with a window that was never presented, presenting the popup fails with
    // the same message and leaves no popup.
    for (Gtk::Window* window : {static_cast<Gtk::Window*>(nullptr), &empty}) {
        host.getWindow = [window] { return window; };
        std::optional<std::string> message;
        // Calls the delegate directly, as the controller would; the callback turns the outcome
        // into a message.
        host.controller().delegate()->presentPopup(host.controller(), counter.action(), counter,
                                                   [&](const std::optional<platform::Error>& error) {
                                                       message = error ? error->message() : "no error";
                                                   });
        EXPECT_EQ(message, "Extension popup unavailable");
        EXPECT_EQ(host.popup(), nullptr);
    }

    // A window that goes while its popup is shown takes the popup along.
    auto window = std::make_unique<Gtk::Window>();
    // The popup attaches to this child, as it does to the browser window's content.
    window->set_child(*Gtk::make_managed<Gtk::Box>());
    window->present();
    host.getWindow = [&window] { return window.get(); };
    host.controller().delegate()->presentPopup(host.controller(), counter.action(), counter,
                                               [](const std::optional<platform::Error>&) {});
    ASSERT_NE(host.popup(), nullptr);
    EXPECT_EQ(host.popup()->get_parent(), window->get_child());
    // Destroying the window must also remove the popup from the host.
    window.reset();
    EXPECT_EQ(host.popup(), nullptr);
    // Restores the saved provider for the rest of the fixture.
    host.getWindow = shell;
}

TEST_F(ActionsShellTest, APopupListsTheOpenTabsByTitleAndSelectsTheOneClicked) {
    std::string id =
        installed({{"manifest.json", R"({"manifest_version": 3, "name": "Tab list", "version": "1",
        "permissions": ["tabs"], "action": {"default_popup": "popup.html"}})"},
                   {"popup.html", R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="width: 200px"><ul id="tabs"></ul><script src="popup.js"></script></body></html>)"},
                   {"popup.js", R"(
chrome.tabs.query({currentWindow: true}).then((tabs) => {
    const list = document.getElementById('tabs');
    for (const tab of tabs) {
        const item = document.createElement('li');
        const button = document.createElement('button');
        button.textContent = tab.title;
        button.addEventListener('click', () => chrome.tabs.update(tab.id, {active: true}).then(() => window.close()));
        item.appendChild(button);
        list.appendChild(item);
    }
    document.body.dataset.ready = 'yes';
});)"}});
    ASSERT_FALSE(id.empty());
    BrowserTab& first = openPage("/page", "Plain");
    openPage("/second", "Second");
    // The second tab is selected, so selecting the first is a visible change.
    ASSERT_NE(browser->tabs().selected(), &first);

    choose(id);
    Gtk::Popover* popup = shownPopup();
    ASSERT_TRUE(popup);
    auto* bin = dynamic_cast<webext::PopupBin*>(popup->get_child());
    ASSERT_TRUE(bin && bin->view());
    // The page sets this flag only after it has filled its list.
    ASSERT_TRUE(testsupport::runUntil([&] {
        return testsupport::evaluateScript(bin->view(), "document.body.dataset.ready || ''") == "yes";
    }));
    // Every tab of the window by its title, in strip order.
    std::string titles = *testsupport::evaluateScript(
        bin->view(), "[...document.querySelectorAll('button')].map((b) => b.textContent).join('|')");
    // Searched rather than compared whole, since the window may hold other tabs.
    EXPECT_NE(titles.find("Plain|Second"), std::string::npos) << titles;

    // The popup's own handler activates the tab and then closes the popup window.
    testsupport::evaluateScript(bin->view(), "[...document.querySelectorAll('button')]"
                                             ".find((b) => b.textContent === 'Plain').click()");
    EXPECT_TRUE(testsupport::runUntil([&] { return browser->tabs().selected() == &first; }));
    // Closing must hide the popover and release its view.
    EXPECT_TRUE(testsupport::runUntil([&] { return !popup->get_visible() && bin->view() == nullptr; }))
        << "the popup stays open";
}

TEST_F(ActionsShellTest, ReddenPageFromTheMenuTurnsTheCurrentPageRed) {
    std::string id =
        installed({{"manifest.json", R"({"manifest_version": 3, "name": "Redden page", "version": "1",
        "permissions": ["activeTab", "scripting"], "background": {"service_worker": "worker.js"},
        "action": {"default_title": "Redden page"}})"},
                   {"worker.js", R"(
chrome.action.onClicked.addListener((tab) => {
    chrome.scripting.executeScript({target: {tabId: tab.id},
                                    func: () => { document.body.style.backgroundColor = 'red'; }});
});)"}});
    ASSERT_FALSE(id.empty());
    BrowserTab& tab = openPage("/page", "Plain");
    // An empty string stands for no result from the script.
    auto colour = [&] {
        return testsupport::evaluateScript(tab.webView(), "getComputedStyle(document.body).backgroundColor")
            .value_or("");
    };
    // The page must not already be red, or the check below would prove nothing.
    EXPECT_NE(colour(), "rgb(255, 0, 0)");

    choose(id);
    // The worker injects the script into the clicked tab; its computed colour turns red.
    EXPECT_TRUE(testsupport::runUntil([&] { return colour() == "rgb(255, 0, 0)"; })) << colour();
}
