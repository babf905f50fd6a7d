// The tab and window adapters over real web views, and the Extensions menu as the window
// shows it.
#include <gtest/gtest.h>

#include <gtkmm/label.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/window.h>

#include "extensions/ExtensionHost.h"
#include "extensions/ExtensionInstaller.h"
#include "extensions/ExtensionTab.h"
#include "extensions/ExtensionWindow.h"
#include "platform/toolkit/WebViews.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"

namespace {
// Depth-first walk over the widget tree that appends the text of every Label it reaches, in child
// order.
void collectLabels(Gtk::Widget& widget, std::vector<std::string>& out) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget))
        out.push_back(label->get_text());
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
        collectLabels(*child, out);
}
} // namespace

TEST(ExtensionAdapters, TabsAndTheWindowAnswerFromTheViewsAndTheHooks) {
    testsupport::initGui();
    testsupport::TempDir profile;
    testsupport::LoopbackServer server;
    server.page("/a", "<html><head><title>Page A</title></head><body>a</body></html>");
    server.page("/b", "<html><head><title>Page B</title></head><body>b</body></html>");
    // Each test uses a fresh temporary profile, so no extension state carries over between tests.
    auto host = ExtensionHost::create(profile.path(), platform::Uuid::random(), nullptr);

    auto first = platform::makeWebView({});
    auto second = platform::makeWebView({});
    auto tabA = std::make_shared<ExtensionTab>(first.get(), host);
    auto tabB = std::make_shared<ExtensionTab>(second.get(), host);
    // The tab strip order gives the tabs their window indexes, so tabA is 0 and tabB is 1.
    std::vector<std::shared_ptr<ExtensionTab>> strip = {tabA, tabB};
    // The hooks capture `strip` by reference and are asked each time, so the tabs and active tab
    // always reflect the current list.
    host->getTabs = [&] { return strip; };
    host->getActiveTab = [&] { return tabB; };
    int activated = 0, closed = 0;
    // Only tabA gets shell closures; tabB keeps its defaults.
    tabA->activateTab = [&] { ++activated; };
    tabA->closeTab = [&] { ++closed; };
    // The controller learns of each tab before it is used, and the test closes them again before
    // deactivating the host.
    for (auto& tab : strip)
        host->controller().didOpenTab(tab);

    // The smallest manifest that yields a context; the adapters take a context on every call.
    auto context = std::make_shared<webext::WebExtensionContext>(
        webext::WebExtension::fromResources(webext::ExtensionResources::fromFiles(
            {{"manifest.json", R"({"manifest_version": 3, "name": "A", "version": "1"})"}})));
    auto url = *platform::Url::parse(server.url("/a"));
    // The outer optional stays empty until the completion runs, and an empty inner value means the
    // load started without error.
    std::optional<std::optional<platform::Error>> loaded;
    tabA->loadURL(url, *context, [&](const std::optional<platform::Error>& error) { loaded = error; });
    // No loop runs between loadURL and this check, so the completion must have run before loadURL
    // returned.
    ASSERT_TRUE(loaded && !*loaded);
    // The title and loading state only change as the main loop runs, hence the polling.
    ASSERT_TRUE(testsupport::runUntil([&] { return tabA->title(*context) == "Page A"; }));
    EXPECT_TRUE(testsupport::runUntil([&] { return tabA->isLoadingComplete(*context); }));
    EXPECT_EQ(tabA->url(*context)->string(), url.string());
    EXPECT_EQ(tabA->webView(*context), first.get());
    // tabB never loaded anything, so it has no URL.
    EXPECT_FALSE(tabB->url(*context));
    EXPECT_EQ(tabA->indexInWindow(*context), 0u);
    EXPECT_EQ(tabB->indexInWindow(*context), 1u);

    auto window = host->browserWindow();
    EXPECT_EQ(tabA->window(*context), window);
    EXPECT_EQ(window->tabs(*context).size(), 2u);
    EXPECT_EQ(window->activeTab(*context), tabB);

    std::optional<platform::Error> failure;
    // Both calls must reach tabA's closures and report success.
    tabA->activate(*context, [&](const std::optional<platform::Error>& error) { failure = error; });
    tabA->close(*context, [&](const std::optional<platform::Error>& error) { failure = error; });
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(failure);
    // Until the shell sets them the closures do nothing.
    tabB->close(*context, [&](const std::optional<platform::Error>& error) { failure = error; });
    EXPECT_FALSE(failure);

    // Once its view is gone a tab answers nothing.
    first.reset();
    EXPECT_EQ(tabA->webView(*context), nullptr);
    EXPECT_FALSE(tabA->title(*context));
    // Tabs are closed without closing the window, then the host is deactivated to end the test.
    for (auto& tab : strip)
        host->controller().didCloseTab(tab, webext::WindowClosing::no);
    host->deactivate();
}

TEST(ExtensionAdapters, TheMenuShowsNamesAsTheyStand) {
    testsupport::initGui();
    testsupport::TempDir profile;
    auto host = ExtensionHost::create(profile.path(), platform::Uuid::random(), nullptr);
    // The entry has no display name, so the menu's title comes from the last path component,
    // underscore included.
    host->installer().remember(
        {platform::Uuid::random().string(), "/x/My_Extension", "d", true, std::nullopt, std::nullopt});
    auto menu = Gio::Menu::create();
    host->populate(*menu);

    Gtk::Window window;
    // The group is inserted as "extensions", which matches the prefix of the menu items' action
    // names, so the items can resolve their actions.
    window.insert_action_group("extensions", host->actionGroup());
    Gtk::PopoverMenu popover(menu);
    popover.set_parent(window);
    window.present();
    popover.popup();
    std::vector<std::string> labels;
    // The popover builds its rows asynchronously, so the labels are collected again on each pass
    // until the name appears.
    ASSERT_TRUE(testsupport::runUntil([&] {
        labels.clear();
        collectLabels(popover, labels);
        return std::find(labels.begin(), labels.end(), "My_Extension") != labels.end();
    })) << testing::PrintToString(labels);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Remove My_Extension"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Install Unpacked Extension…"), labels.end());
    // Under GTK 4, a widget given a parent with set_parent must be unparented before that parent
    // is destroyed, so this teardown happens before the window goes out of scope.
    popover.popdown();
    popover.unparent();
    host->deactivate();
}
