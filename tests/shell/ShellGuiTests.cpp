#include <gtest/gtest.h>

#include "platform/Appearance.h"
#include "shell/BrowserApp.h"
#include "support/Environment.h"
#include "support/MainLoop.h"

namespace {

class ShellTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::initGui();
        // One registered application per process; each test gets a new browser on it.
        static Glib::RefPtr<Gtk::Application> shared = [] {
            auto app = Gtk::Application::create("com.vannicostrel.BrowserTest", Gio::Application::Flags::NON_UNIQUE);
            app->register_application();
            return app;
        }();
        application = shared;
        browser = std::make_unique<BrowserApp>(application);
    }
    void TearDown() override {
        browser.reset();
        testsupport::drainMainLoop();
    }
    Glib::RefPtr<Gtk::Application> application;
    std::unique_ptr<BrowserApp> browser;
};

} // namespace

TEST_F(ShellTest, ConstructionTouchesNoDocumentAndLaunchShowsTheWindow) {
    auto data = StateStore::baseDirectory();
    EXPECT_EQ(browser->store().fileURL(), data / "session.json");
    EXPECT_FALSE(std::filesystem::exists(data / "session.json"));
    EXPECT_FALSE(std::filesystem::exists(data / "profiles.json"));
    EXPECT_FALSE(browser->launched());

    browser->applicationDidFinishLaunching();
    ASSERT_TRUE(browser->window());
    EXPECT_TRUE(testsupport::runUntil([&] { return browser->window()->get_mapped(); }));
    EXPECT_EQ(browser->backButton().get_tooltip_text(), "Back (Ctrl+[)");
    EXPECT_EQ(browser->readerButton().get_tooltip_text(), "Show Reader (Shift+Ctrl+R)");
    EXPECT_EQ(browser->moreButton().get_tooltip_text(), "History, Bookmarks, iPhone Tabs and Extensions");
    EXPECT_EQ(BrowserApp::acceleratorFor("newPrivateTab"), "<Control><Alt>t");
    auto accels = application->get_accels_for_action("browser.selectNextTab");
    EXPECT_EQ(std::vector<Glib::ustring>(accels.begin(), accels.end()),
              (std::vector<Glib::ustring>{"<Control>braceright", "<Control>Tab"}));
    EXPECT_EQ(application->get_accels_for_action("browser.selectTabByNumber(9)").size(), 1u);
    // Edit shortcuts are labels only: the field and the page keep those keys.
    EXPECT_TRUE(application->get_accels_for_action("browser.copy").empty());
}

TEST_F(ShellTest, AddressesBeforeLaunchWaitAndOnlyWebSchemesAreTaken) {
    browser->applicationOpen({"https://a.example/", "file:///etc/passwd", "mailto:x@y", "http://b.example/x"});
    ASSERT_EQ(browser->pendingExternalURLs().size(), 2u);
    EXPECT_EQ(browser->pendingExternalURLs()[1].string(), "http://b.example/x");
}

TEST_F(ShellTest, ReopenShowsAHiddenWindow) {
    browser->applicationDidFinishLaunching();
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->get_mapped(); }));
    browser->window()->set_visible(false);
    EXPECT_TRUE(browser->applicationShouldHandleReopen());
    EXPECT_TRUE(browser->window()->get_visible());
}
