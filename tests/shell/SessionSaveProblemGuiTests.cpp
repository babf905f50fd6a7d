// A session the browser cannot save is told in its window, once for each run of failures.
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "support/LogCapture.h"
#include "support/WidgetImage.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* problemText =
    "Your tabs, history and bookmarks can’t be saved. Changes you make now will be lost when you quit.";
constexpr const char* websiteDataText =
    "This profile’s data can’t be kept on this computer. Nothing you do now will be kept when you quit.";

} // namespace

class SessionSaveProblemGui : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // As root no mode stops a write: a file stands where a folder of the data
        // directory must be.
        testsupport::writeFile(blocker, "in the way");
        browser.reset();
        data.reset();
        data = std::make_unique<testsupport::ScopedEnv>("MARROWGATE_DATA_DIR", folder.string());
        browser = std::make_unique<BrowserApp>(application);
    }
    fs::path blocker = dataDir / "blocker";
    fs::path folder = blocker / "data";
};

TEST_F(SessionSaveProblemGui, IsShownOnceUntilASaveSucceedsAndAgainAtTheNextFailure) {
    testsupport::LogCapture log;
    launch();
    chrome::NoticeBanner& notice = browser->window()->notice();
    ASSERT_TRUE(notice.shown());
    // A data folder that cannot be made says first that nothing of the profile is kept.
    EXPECT_EQ(notice.message().get_text(), websiteDataText);
    // The system's reason, for whoever can mend it.
    std::string detail = notice.detail().get_text();
    EXPECT_NE(detail.find(folder.string()), std::string::npos) << detail;
    {
        testsupport::WidgetImage image;
        ASSERT_TRUE(testsupport::runUntil([&] {
            image = testsupport::renderWidget(GTK_WIDGET(browser->window()->gobj()));
            return !image.empty() && notice.get_child_revealed();
        }));
        fs::create_directories(testsupport::screenshotFolder());
        image.savePng(testsupport::screenshotFolder() / "session-save-problem.png");
    }

    // Dismissed, it stays away while the saves go on failing.
    g_signal_emit_by_name(notice.dismissButton().gobj(), "clicked");
    EXPECT_FALSE(notice.shown());
    browser->newTab();
    browser->openTab(TabRequest{});
    EXPECT_TRUE(browser->session().saveFailing());
    EXPECT_FALSE(notice.shown());

    // A save that succeeds ends the run, and writes everything the session holds.
    fs::remove(blocker);
    browser->newTab();
    EXPECT_FALSE(browser->session().saveFailing());
    EXPECT_FALSE(notice.shown());
    EXPECT_EQ(decodeBrowserState(testsupport::readFile(folder / "session.json")).tabs.size(),
              browser->tabs().size());

    // The next failure is shown again.
    fs::remove(folder / "session.json");
    fs::create_directories(folder / "session.json" / "in the way");
    browser->newTab();
    EXPECT_TRUE(notice.shown());
    EXPECT_EQ(notice.message().get_text(), problemText);
}
