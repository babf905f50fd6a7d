// Data the browser cannot read or keep: it starts all the same, and the window says what
// became of it.
#include <gtest/gtest.h>

#include <iostream>

#include <sys/prctl.h>

#include "BrowserProgram.h"
#include "ShellFixture.h"
#include "data/PreferencesStore.h"
#include "support/LoopbackServer.h"
#include "support/WidgetImage.h"

namespace fs = std::filesystem;

namespace {

void saveScreenshot(Gtk::Window& window, const std::string& name) {
    testsupport::WidgetImage image;
    EXPECT_TRUE(testsupport::runUntil([&] {
        image = testsupport::renderWidget(GTK_WIDGET(window.gobj()));
        return !image.empty();
    }));
    image.savePng(testsupport::screenshotFolder() / name);
}

} // namespace

using UnreadableDocumentsTest = ShellTest;

// Each way a session document can be unreadable is said once, in the window, with where
// the copy went; the browser starts a fresh session.
TEST_F(UnreadableDocumentsTest, AnUnreadableSessionIsToldInTheWindowWithTheCopyKeptAside) {
    const fs::path document = StateStore::baseDirectory() / "session.json";
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"cut short", [&] { writeSession("{\"tabs\": [{\"id\": \"A"); }},
        {"a wrong type", [&] { writeSession("[1, 2, 3]"); }},
        {"empty", [&] { writeSession(""); }},
        {"a folder", [&] { fs::create_directories(document / "inside"); }},
        {"a dangling link",
         [&] {
             fs::create_directories(document.parent_path());
             fs::create_symlink(document.parent_path() / "nowhere", document);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        browser.reset();
        testsupport::drainMainLoop();
        std::error_code ignored;
        fs::remove_all(document, ignored);
        fs::remove_all(fs::path(document.string() + ".unreadable"), ignored);
        c.make();
        browser = std::make_unique<BrowserApp>(application);
        launch();
        chrome::NoticeBanner& notice = browser->window()->notice();
        EXPECT_TRUE(notice.shown());
        EXPECT_EQ(std::string(notice.message().get_text()),
                  "Your tabs, history and bookmarks couldn’t be read, so a new session was started.");
        EXPECT_EQ(std::string(notice.detail().get_text()),
                  "The unreadable file was kept as “" + document.string() + ".unreadable”.");
        EXPECT_TRUE(fs::exists(fs::symlink_status(fs::path(document.string() + ".unreadable"))));
        EXPECT_EQ(browser->tabs().size(), 1u);
        browser->shutdown();
    }
}

TEST_F(UnreadableDocumentsTest, UnreadableSettingsAndProfilesAreToldToo) {
    testsupport::writeFile(StateStore::baseDirectory() / "preferences.json", "{ not json");
    testsupport::writeFile(StateStore::baseDirectory() / "profiles.json", "[ also not");
    launch();
    chrome::NoticeBanner& notice = browser->window()->notice();
    EXPECT_TRUE(notice.shown());
    EXPECT_EQ(
        notice.message().get_text(),
        "Your settings couldn’t be read, so the defaults are in use. The list of profiles couldn’t be read, "
        "so only the main profile is shown.");
    EXPECT_NE(std::string(notice.detail().get_text()).find("preferences.json.unreadable"), std::string::npos);
    EXPECT_NE(std::string(notice.detail().get_text()).find("profiles.json"), std::string::npos);
    saveScreenshot(*browser->window(), "unreadable-documents-notice.png");
}

TEST_F(UnreadableDocumentsTest, ReadableDocumentsSayNothing) {
    // The documents a first run wrote.
    launch();
    browser->preferences().setValues(browser->preferences().values());
    browser->shutdown();
    browser.reset();
    testsupport::drainMainLoop();
    ASSERT_TRUE(fs::exists(StateStore::baseDirectory() / "session.json"));
    browser = std::make_unique<BrowserApp>(application);
    launch();
    EXPECT_FALSE(browser->window()->notice().shown());
}

// A file where the data folder must be: the browser runs with website data in memory, says
// so, loads pages and quits cleanly.
TEST(UnusableDataFolderGui, AFileInPlaceOfTheDataFolderLeavesWebsiteDataInMemory) {
    // The engine's processes outlive the program by a moment; they come to this process.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    testsupport::LoopbackServer server;
    server.page("/page", "<html><head><title>Page</title></head><body><script>"
                         "addEventListener('load', () => fetch('/loaded'));</script></body></html>");
    server.page("/loaded", "");
    relaunch::UserFolders folders;
    testsupport::writeFile(folders.dataDirectory(), "not a folder");
    // With the engine's sandbox, as a user runs it: the sandbox is what cannot hand a
    // missing folder to the engine's processes.
    auto sandboxed =
        std::make_unique<testsupport::ScopedEnv>("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", std::nullopt);
    relaunch::BrowserProgram program(folders, server.url("/page"));
    sandboxed.reset();
    // The page's script ran: its web process lived.
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/loaded") > 0 || !program.running(); },
                                      relaunch::launchTimeout))
        << program.output();
    EXPECT_TRUE(program.running()) << program.output();
    EXPECT_NE(program.output().find("keeps website data in memory only"), std::string::npos)
        << program.output();
    EXPECT_TRUE(program.quit()) << program.output();
    EXPECT_EQ(testsupport::readFile(folders.dataDirectory()), "not a folder");
    if (HasFailure())
        std::cerr << "The program's output:\n" << program.output();
}

TEST_F(UnreadableDocumentsTest, AProfileWhoseFolderCannotBeMadeSaysNothingWillBeKept) {
    browser.reset();
    testsupport::drainMainLoop();
    testsupport::writeFile(dataDir / "taken", "a file");
    testsupport::ScopedEnv blocked("MARROWGATE_DATA_DIR", (dataDir / "taken").string());
    browser = std::make_unique<BrowserApp>(application);
    launch();
    chrome::NoticeBanner& notice = browser->window()->notice();
    EXPECT_TRUE(notice.shown());
    EXPECT_EQ(
        notice.message().get_text(),
        "This profile’s data can’t be kept on this computer. Nothing you do now will be kept when you quit.");
    EXPECT_FALSE(notice.detail().get_text().empty());
    EXPECT_TRUE(browser->profile().websiteDataProblem());
    EXPECT_TRUE(webkit_network_session_is_ephemeral(browser->profile().session()));
    saveScreenshot(*browser->window(), "website-data-in-memory-notice.png");
    browser->shutdown();
    browser.reset();
}
