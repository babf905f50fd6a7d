#pragma once

// The fixture of the shell's GUI tests: a registered application, a fresh data directory
// and a browser that a test launches when it needs the window.
#include <functional>

#include <gtest/gtest.h>

#include "shell/BrowserApp.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"

class ShellTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::initGui();
        // One registered application per process; each test gets a new browser on it.
        static Glib::RefPtr<Gtk::Application> shared = [] {
            auto app =
                Gtk::Application::create("com.vannicostrel.BrowserTest", Gio::Application::Flags::NON_UNIQUE);
            app->register_application();
            return app;
        }();
        application = shared;
        data = std::make_unique<testsupport::ScopedEnv>("MARROWGATE_DATA_DIR", dataDir.path().string());
        // The profiles' caches too: the engine lists a site whose pages an earlier test left
        // in a shared cache folder among this test's website data.
        cache = std::make_unique<testsupport::ScopedEnv>("XDG_CACHE_HOME", cacheDir.path().string());
        browser = std::make_unique<BrowserApp>(application);
    }
    void TearDown() override {
        browser.reset();
        testsupport::drainMainLoop();
    }
    void launch() {
        browser->launch();
        ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->get_mapped(); }));
    }
    std::vector<std::string> tabTitles() const {
        std::vector<std::string> titles;
        for (const auto& tab : browser->tabs())
            titles.push_back(tab->title());
        return titles;
    }
    BrowserTab& selected() { return *browser->tabs().selected(); }
    bool finished(BrowserTab& tab, const std::string& title) {
        return testsupport::runUntil([&] { return !tab.isLoading() && tab.title() == title; });
    }
    // Changes the active profile's preferences as the settings window does.
    void setPreferences(const std::function<void(BrowserPreferences&)>& change) {
        BrowserPreferences values = browser->preferences().values();
        change(values);
        browser->preferences().setValues(values);
    }
    // Types an address into the field and opens it, as Return does.
    void type(const std::string& address) {
        browser->window()->addressBar().field().setText(address);
        browser->window()->address().open();
    }
    void writeSession(const std::string& json) {
        testsupport::writeFile(StateStore::baseDirectory() / "session.json", json);
    }

    testsupport::TempDir dataDir;
    testsupport::TempDir cacheDir;
    std::unique_ptr<testsupport::ScopedEnv> data;
    std::unique_ptr<testsupport::ScopedEnv> cache;
    Glib::RefPtr<Gtk::Application> application;
    std::unique_ptr<BrowserApp> browser;
};

// A page whose title is `title`.
inline std::string page(const std::string& title) {
    return "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
}
