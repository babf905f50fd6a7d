// The browser program run as a user runs it: each launch is a new process on the same
// folders, quit the way the desktop ends it (SIGTERM), against a loopback server that sees
// which cookies arrive and what the pages read back from their storage.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include <gio/gio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BrowserProgram.h"
#include "StoragePages.h"
#include "data/BrowserProfiles.h"
#include "data/Models.h"
#include "data/PreferencesStore.h"
#include "platform/Date.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"

namespace fs = std::filesystem;

namespace {

using relaunch::BrowserProgram;
using relaunch::launchTimeout;
using relaunch::UserFolders;

const char* const secondProfileID = "5D1C3A52-7B0E-4C8A-9F43-2E6B8D1A0C77";

class RelaunchGui : public testing::Test {
protected:
    void SetUp() override {
        // The engine's processes outlive the program by a moment; they come to this process.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        server.route("/store", [this](const auto&, auto& response) {
            if (!storing) {
                response.body = "<html><head><title>Stored</title></head></html>";
                return;
            }
            response.headers["Set-Cookie"] = "kept=yes; Max-Age=86400; Path=/";
            response.body = storagepages::storing;
        });
        server.page("/stored", "");
        server.page("/check", storagepages::checking);
        server.page("/report", "");
    }
    enum class SecondProfile { no, yes };
    void expectStorageSurvives(SecondProfile secondProfile);

    // Launches the program on `address`, waits until the server saw `awaited`, and quits.
    void launchUntil(const UserFolders& folders, const std::string& address, const std::string& awaited) {
        std::size_t seen = server.count(awaited);
        BrowserProgram program(folders, server.url(address));
        EXPECT_TRUE(testsupport::runUntil([&] { return server.count(awaited) > seen || !program.running(); },
                                          launchTimeout))
            << awaited << " never came";
        EXPECT_TRUE(program.quit());
        if (HasFailure())
            std::cerr << "The program's output:\n" << program.output();
    }

    const testsupport::LoopbackServer::Request* last(const std::string& path) const {
        const testsupport::LoopbackServer::Request* found = nullptr;
        for (const auto& request : server.requests())
            if (request.path == path)
                found = &request;
        return found;
    }

    testsupport::LoopbackServer server;
    bool storing = true;
};

// Each folder and file under `root`, with those another account could read: an entry is
// open to others when it grants them reading and every folder on the way from `root`
// lets them pass. The entries named in `before` are not counted.
struct Listing {
    std::string all;
    std::vector<std::string> open;
};

Listing list(const fs::path& root, const std::set<std::string>& before = {}) {
    Listing listing;
    std::function<void(const fs::path&, bool)> walk = [&](const fs::path& folder, bool passable) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            struct stat status {};
            if (::lstat(entry.path().c_str(), &status) != 0)
                continue;
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", status.st_mode & 07777);
            std::string name = fs::relative(entry.path(), root).string();
            if (before.count(name) == 0) {
                listing.all += std::string(mode) + " " + name + "\n";
                if (passable && (status.st_mode & S_IROTH))
                    listing.open.push_back(name);
            }
            if (S_ISDIR(status.st_mode))
                walk(entry.path(), passable && (status.st_mode & S_IXOTH));
        }
    };
    walk(root, true);
    return listing;
}

int modeOf(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

// The addresses of the tabs in the built-in profile's session, blank tabs as "".
std::vector<std::string> savedAddresses(const UserFolders& folders) {
    std::vector<std::string> addresses;
    auto bytes = testsupport::readFile(folders.dataDirectory() / "session.json");
    for (const SavedTab& tab : decodeBrowserState(bytes).tabs)
        addresses.push_back(tab.url.value_or(""));
    return addresses;
}

// The built-in profile's session as written last; the empty session while it cannot be read.
BrowserState savedSession(const UserFolders& folders) {
    try {
        return decodeBrowserState(testsupport::readFile(folders.dataDirectory() / "session.json"));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// A site's cookie, local storage and IndexedDB record, stored at one launch, come back at
// the next; with `secondProfile` in an additional profile that the catalogue selects.
void RelaunchGui::expectStorageSurvives(SecondProfile secondProfile) {
    UserFolders folders;
    fs::path profileFolder = folders.dataDirectory();
    if (secondProfile == SecondProfile::yes) {
        testsupport::writeFile(folders.dataDirectory() / "profiles.json",
                               std::string(R"({"additional":[{"id":")") + secondProfileID +
                                   R"(","name":"Work"}],"selected":")" + secondProfileID + R"("})");
        profileFolder = folders.dataDirectory() / "Profiles" / secondProfileID;
    }
    storing = true;
    launchUntil(folders, "/store", "/stored");
    EXPECT_TRUE(fs::exists(profileFolder / "WebsiteData" / "cookies.sqlite"));
    EXPECT_EQ(modeOf(profileFolder), 0700);

    // The next launch: the tab restored from the first asks for /store again, and gets
    // nothing stored this time.
    storing = false;
    std::size_t reports = server.count("/report");
    launchUntil(folders, "/check", "/report");
    ASSERT_EQ(server.count("/report"), reports + 1);
    EXPECT_EQ(last("/check")->cookies(), "kept=yes");
    EXPECT_EQ(last("/report")->query, "ls=yes&idb=yes");
}

TEST_F(RelaunchGui, ASitesCookieStorageAndDatabaseSurviveARelaunch) {
    expectStorageSurvives(SecondProfile::no);
}

TEST_F(RelaunchGui, ASitesCookieStorageAndDatabaseSurviveARelaunchOfASecondProfile) {
    expectStorageSurvives(SecondProfile::yes);
}

TEST_F(RelaunchGui, NothingTheBrowserWritesIsOpenToOtherAccounts) {
    UserFolders folders;
    ASSERT_FALSE(fs::exists(folders.dataDirectory()));
    std::set<std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(folders.root.path()))
        before.insert(fs::relative(entry.path(), folders.root.path()).string());
    launchUntil(folders, "/store", "/stored");

    Listing listing = list(folders.root.path(), before);
    SCOPED_TRACE("What the browser wrote:\n" + listing.all);
    EXPECT_EQ(listing.open, std::vector<std::string>{});
    // Its own folders and documents are its owner's alone, whatever the engine makes inside.
    fs::path cache = folders.cacheFolder() / BrowserProfile::primaryID().string();
    for (const fs::path& folder :
         {folders.dataDirectory(), folders.dataDirectory() / "WebsiteData", folders.cacheFolder(), cache})
        EXPECT_EQ(modeOf(folder), 0700) << folder;
    for (const char* document : {"session.json"})
        EXPECT_EQ(modeOf(folders.dataDirectory() / document), 0600) << document;
    EXPECT_TRUE(fs::exists(folders.dataDirectory() / "WebsiteData" / "cookies.sqlite"));
}

// A launch in the same desktop session hands its address to the running browser and ends,
// which opens it; the one browser writes the documents.
TEST_F(RelaunchGui, ALaunchOnTheRunningBrowsersBusHandsItsAddressOver) {
    UserFolders folders;
    server.page("/first", "<html><head><title>First</title></head></html>");
    server.page("/second", "<html><head><title>Second</title></head></html>");
    BrowserProgram first(folders, server.url("/first"));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/first") > 0; }, launchTimeout));
    std::string bus = first.busAddress();
    ASSERT_FALSE(bus.empty());
    {
        BrowserProgram second(folders, server.url("/second"), bus);
        EXPECT_TRUE(testsupport::runUntil([&] { return !second.running(); }, launchTimeout));
        EXPECT_EQ(second.exitStatus(), 0);
    }
    EXPECT_TRUE(testsupport::runUntil([&] { return server.count("/second") > 0; }, launchTimeout));
    EXPECT_TRUE(first.quit());
    EXPECT_EQ(savedAddresses(folders),
              (std::vector<std::string>{"", server.url("/first"), server.url("/second")}));
    if (HasFailure())
        std::cerr << "The program's output:\n" << first.output();
}

// Each launch here has a session bus of its own, as launches have that share no bus: a
// second one cannot hand its address to the running browser, and it must not become a
// second writer of the same documents, each save undoing the other's.
TEST_F(RelaunchGui, ALaunchThatCannotReachTheRunningBrowserLeavesItsDocumentsAlone) {
    UserFolders folders;
    server.page("/first", "<html><head><title>First</title></head></html>");
    server.page("/second", "<html><head><title>Second</title></head></html>");
    server.page("/third", "<html><head><title>Third</title></head></html>");
    auto first = std::make_unique<BrowserProgram>(folders, server.url("/first"));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/first") > 0; }, launchTimeout));
    {
        BrowserProgram second(folders, server.url("/second"));
        EXPECT_TRUE(testsupport::runUntil([&] { return !second.running(); }, launchTimeout));
        EXPECT_EQ(second.exitStatus(), 1);
        EXPECT_NE(second.output().find("another copy of it is using the data folder"), std::string::npos)
            << second.output();
    }
    EXPECT_EQ(server.count("/second"), 0u);
    EXPECT_EQ(savedAddresses(folders), (std::vector<std::string>{"", server.url("/first")}));

    // However the running one ends, the next launch takes the folder over at once.
    EXPECT_TRUE(first->kill());
    first.reset();
    launchUntil(folders, "/third", "/third");
    EXPECT_EQ(savedAddresses(folders),
              (std::vector<std::string>{"", server.url("/first"), server.url("/third")}));
}

// A page behind the latest one that retitles itself (a mail page's unread count in a tab
// left behind) has its new title in the session soon, not only at a quit: killed then,
// the browser reopens the tab under it.
TEST_F(RelaunchGui, ATitleAPageSetsLaterIsWrittenBeforeTheBrowserIsKilled) {
    UserFolders folders;
    server.page("/mail", R"(<html><head><title>Inbox</title></head><body><script>
onload = () => fetch('/mail-arrives').then(() => { document.title = 'Inbox (3)'; fetch('/retitled'); });
</script></body></html>)");
    server.route("/mail-arrives", [](const auto&, auto& response) { response.hold = true; });
    server.route("/other", [](const auto&, auto& response) {
        response.body = "<html><head><title>Other</title></head></html>";
        response.hold = true;
    });
    server.page("/retitled", "");
    BrowserState state;
    state.tabs = {SavedTab{platform::Uuid::random(), "Other", server.url("/other")}};
    state.selectedID = state.tabs.front().id;
    testsupport::writeFile(folders.dataDirectory() / "session.json", encodeBrowserState(state));

    BrowserProgram program(folders, server.url("/mail"));
    auto newestVisit = [&](const std::string& path, const std::string& title) {
        BrowserState saved = savedSession(folders);
        return !saved.history.empty() && saved.history.front().url == server.url(path) &&
               saved.history.front().title == title;
    };
    // The mail page is in the history, then the other tab's page after it, under its title
    // (which the engine may report after the load).
    EXPECT_TRUE(testsupport::runUntil([&] { return newestVisit("/mail", "Inbox"); }, launchTimeout));
    server.release("/other");
    EXPECT_TRUE(testsupport::runUntil([&] { return newestVisit("/other", "Other"); }, launchTimeout));
    server.release("/mail-arrives");
    EXPECT_TRUE(testsupport::runUntil([&] { return server.count("/retitled") > 0; }, launchTimeout));
    auto mailTitle = [&] {
        for (const SavedTab& tab : savedSession(folders).tabs)
            if (tab.url == server.url("/mail"))
                return tab.title;
        return std::string();
    };
    EXPECT_TRUE(testsupport::runUntil([&] { return mailTitle() == "Inbox (3)"; }, launchTimeout))
        << mailTitle();
    EXPECT_TRUE(program.kill());
    EXPECT_EQ(mailTitle(), "Inbox (3)");
    if (HasFailure())
        std::cerr << "The program's output:\n" << program.output();
}

// A launch follows the preferences the settings left: it opens the homepage in place of the
// saved tabs, and keeps only the history the retention allows (and the closed tabs).
TEST_F(RelaunchGui, ALaunchOpensTheHomepageAndPrunesTheHistoryAsThePreferencesSay) {
    UserFolders folders;
    server.page("/home", "<html><head><title>Home</title></head></html>");
    {
        PreferencesStore preferences(folders.dataDirectory());
        BrowserPreferences values = preferences.values();
        values.startup = StartupPage::homepage;
        values.homepage = server.url("/home");
        values.historyRetention = HistoryRetention::week;
        preferences.setValues(values);
    }
    const platform::Date now = platform::now();
    const platform::Date day = 24 * 60 * 60;
    BrowserState state;
    state.tabs = {SavedTab{platform::Uuid::random(), "Left open", server.url("/stored")}};
    state.history = {PageRecord{"Recent", "http://recent.test/", now - day},
                     PageRecord{"Old", "http://old.test/", now - 8 * day}};
    state.recentlyClosed = {SavedTab{platform::Uuid::random(), "Closed", "http://closed.test/"}};
    testsupport::writeFile(folders.dataDirectory() / "session.json", encodeBrowserState(state));

    BrowserProgram program(folders, "");
    BrowserState saved;
    EXPECT_TRUE(testsupport::runUntil(
        [&] {
            saved = savedSession(folders);
            return !saved.history.empty() && saved.history.front().url == server.url("/home");
        },
        launchTimeout));
    EXPECT_TRUE(program.quit());
    saved = savedSession(folders);
    EXPECT_EQ(savedAddresses(folders), std::vector<std::string>{server.url("/home")});
    std::vector<std::string> history;
    for (const PageRecord& record : saved.history)
        history.push_back(record.url);
    EXPECT_EQ(history, (std::vector<std::string>{server.url("/home"), "http://recent.test/"}));
    ASSERT_EQ(saved.recentlyClosed.size(), 1u);
    EXPECT_EQ(saved.recentlyClosed.front().url, "http://closed.test/");
    EXPECT_EQ(server.count("/stored"), 0u);
    if (HasFailure())
        std::cerr << "The program's output:\n" << program.output();
}
