/*
 * Checks DefaultBrowser, which holds two callbacks: one asks whether the browser opens a URL
 * scheme, the other registers it for one. A fake Desktop records each call so the tests can pin
 * the order. isDefault asks about http and asks about https only after a yes. makeDefault
 * registers https first, then asks about http and registers it only when http is not handled yet.
 * Further tests drive the real GIO-backed hooks against the XDG folders named in the environment,
 * including a registration whose write fails, and one test passes the hooks to SettingsModel to
 * see a failure become its message.
 */
#include <set>

#include <gtest/gtest.h>

#include "settings/DefaultBrowser.h"
#include "settings/SettingsModel.h"
#include "support/Environment.h"

namespace fs = std::filesystem;

namespace {

// A desktop whose answers the test sets, recording every question and registration.
struct Desktop {
    // Schemes the fake reports as handled; a successful registration adds its scheme here, so a
    // later isDefault sees it.
    std::set<std::string> opens;
    // Schemes whose registration returns an error sentence; this set is checked before opens is
    // touched, so a failing scheme never becomes handled.
    std::set<std::string> failing;
    // Every probe and registration in call order, as "opens <scheme>" or "register <scheme>",
    // compared whole by the tests.
    std::vector<std::string> log;

    // Both lambdas capture this, so the Desktop must outlive any DefaultBrowser built from them;
    // the registrar returns nullopt on success.
    DefaultBrowser hooks() {
        return {[this](const std::string& scheme) {
                    log.push_back("opens " + scheme);
                    return opens.count(scheme) > 0;
                },
                [this](const std::string& scheme) -> std::optional<std::string> {
                    log.push_back("register " + scheme);
                    if (failing.count(scheme))
                        return "No " + scheme + " for you.";
                    opens.insert(scheme);
                    return std::nullopt;
                }};
    }
};

// The browser's desktop file in the process's own data folder, before GIO first looks.
void installDesktopFile() {
    // The test environment must set XDG_DATA_HOME; the entry claims the http and https scheme
    // handlers and text/html under the name DefaultBrowser::desktopID.
    testsupport::writeFile(fs::path(std::getenv("XDG_DATA_HOME")) / "applications" /
                               DefaultBrowser::desktopID,
                           "[Desktop Entry]\nType=Application\nName=Vannic Ostrel\nExec=/bin/true %U\n"
                           "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n");
}

} // namespace

// Each row gives the fake's starting state and what makeDefault must log and return. For opens
// {http}: isDefault asks http (yes) and then https (no), so it is false; makeDefault registers
// https, finds http already open and stops, so both are handled afterwards.
TEST(DefaultBrowser, ProbesAndRegistersInOrder) {
    struct Case {
        std::set<std::string> opens;
        std::set<std::string> failing;
        bool before;
        std::vector<std::string> makeDefaultLog;
        std::optional<std::string> failure;
        bool after;
    };
    // Row five: https registers and only then does http fail, so after stays false even though
    // https is now handled.
    const std::vector<Case> cases{
        {{}, {}, false, {"register https", "opens http", "register http"}, std::nullopt, true},
        {{"https"}, {}, false, {"register https", "opens http", "register http"}, std::nullopt, true},
        {{"http"}, {}, false, {"register https", "opens http"}, std::nullopt, true},
        {{}, {"https"}, false, {"register https"}, "No https for you.", false},
        {{}, {"http"}, false, {"register https", "opens http", "register http"}, "No http for you.", false},
        {{"http", "https"}, {}, true, {"register https", "opens http"}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // A fresh Desktop for each row, so logs and registrations never carry over between cases.
        Desktop desktop{c.opens, c.failing, {}};
        DefaultBrowser browser = desktop.hooks();
        EXPECT_EQ(browser.isDefault(), c.before);
        // https is asked only when http opens here.
        EXPECT_EQ(desktop.log.size(), c.opens.count("http") ? 2u : 1u);
        // Cleared so that only makeDefault's calls are compared with the expected log.
        desktop.log.clear();
        EXPECT_EQ(browser.makeDefault(), c.failure);
        EXPECT_EQ(desktop.log, c.makeDefaultLog);
        EXPECT_EQ(browser.isDefault(), c.after);
    }
    // A DefaultBrowser built with no hooks reports false.
    EXPECT_FALSE(DefaultBrowser{}.isDefault());
}

// When https fails to register, the model shows the error as its message. After the failure is
// cleared and the message dismissed, a second makeDefault succeeds.
TEST(DefaultBrowser, TheModelShowsAFailureAndAsksAgain) {
    testsupport::TempDir dir;
    PreferencesStore store(dir.path());
    BrowserProfiles profiles(dir.path());
    Desktop desktop{{}, {"https"}, {}};
    SettingsModel model({store, profiles, {}, {}, SettingsSection::general, desktop.hooks()});
    model.appear();
    EXPECT_FALSE(model.defaultBrowser());
    desktop.log.clear();
    model.makeDefault();
    EXPECT_EQ(model.message(), "No https for you.");
    // makeDefault itself logs only "register https" when that fails; the "opens http" after it is
    // the model asking isDefault again.
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"register https", "opens http"}));
    desktop.failing.clear();
    model.dismissMessage();
    model.makeDefault();
    EXPECT_TRUE(model.defaultBrowser());
    EXPECT_EQ(model.message(), std::nullopt);
}

// Uses the real GIO hooks. The registration must also write the text/html association into
// mimeapps.list under XDG_CONFIG_HOME, and the file's text is printed if that check fails.
TEST(DefaultBrowser, RegistersWithTheDesktopThroughGio) {
    installDesktopFile();
    DefaultBrowser browser = DefaultBrowser::system();
    EXPECT_FALSE(browser.isDefault());
    EXPECT_EQ(browser.makeDefault(), std::nullopt);
    EXPECT_TRUE(browser.isDefault());
    EXPECT_TRUE(browser.opensScheme("http"));
    EXPECT_TRUE(browser.opensScheme("https"));
    std::string mimeapps = testsupport::readFile(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list");
    EXPECT_NE(mimeapps.find("text/html=" + DefaultBrowser::desktopID), std::string::npos) << mimeapps;

    // Another desktop id is never taken for this browser, nor is an empty one.
    EXPECT_FALSE(DefaultBrowser::system("org.example.Other.desktop").isDefault());
    EXPECT_FALSE(DefaultBrowser::system("").isDefault());
}

// A directory put where mimeapps.list must be written makes the real registration fail. The
// wrapper records which schemes makeDefault tried.
TEST(DefaultBrowser, AFailedHttpsRegistrationNeverTriesHttp) {
    installDesktopFile();
    // A folder where the desktop's association list must be written.
    fs::path config(std::getenv("XDG_CONFIG_HOME"));
    // Any existing list file is removed first so the directory can take its name.
    fs::remove_all(config / "mimeapps.list");
    fs::create_directories(config / "mimeapps.list");
    DefaultBrowser real = DefaultBrowser::system();
    std::vector<std::string> tried;
    DefaultBrowser browser{real.opensScheme, [&](const std::string& scheme) {
                               tried.push_back(scheme);
                               return real.registerScheme(scheme);
                           }};
    std::optional<std::string> failure = browser.makeDefault();
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->empty());
    EXPECT_EQ(tried, std::vector<std::string>{"https"});
    // Removed again so later tests can write a real list there.
    fs::remove_all(config / "mimeapps.list");

    // Without the desktop file there is nothing to register.
    EXPECT_EQ(DefaultBrowser::system("org.example.Missing.desktop").registerScheme("https"),
              "The browser\u2019s desktop file org.example.Missing.desktop is not installed. Install the "
              "browser with \u201Ccmake --install build\u201D, then try again.");
}
