// Installed extensions across launches of the browser program: which stay loaded, what
// their stored items and lifecycle events are at the next launch, after a quit and after
// the process was killed. The extensions report to the loopback server.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>

#include <sys/prctl.h>

#include "BrowserProgram.h"
#include "data/Models.h"
#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionFingerprint.h"
#include "platform/Uuid.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"

namespace fs = std::filesystem;

namespace {

using relaunch::BrowserProgram;
using relaunch::launchTimeout;
using relaunch::UserFolders;

// A published extension's service worker: it initialises its storage at install and reads
// it back at each start of the browser, as extensions that keep settings do, and says what
// it found on `report`.
std::string reportingWorker(const std::string& report) {
    return R"js(
const report = (query) => fetch(')js" +
           report + R"js(?' + new URLSearchParams(query));

chrome.runtime.onInstalled.addListener(async ({reason, previousVersion}) => {
  await chrome.storage.local.set({kept: 'local'});
  await chrome.storage.sync.set({synced: 'sync'});
  await chrome.storage.session.set({passing: 'session'});
  await report({event: 'installed', reason, previous: String(previousVersion)});
});

chrome.runtime.onStartup.addListener(async () => {
  const {kept, written} = await chrome.storage.local.get(['kept', 'written']);
  const {synced} = await chrome.storage.sync.get('synced');
  const {passing} = await chrome.storage.session.get('passing');
  await chrome.storage.local.set({written: 'at a start'});
  await report({event: 'startup', kept: String(kept), synced: String(synced), passing: String(passing),
                written: String(written)});
});
)js";
}

// A tab manager's service worker: at its install it opens three pages in tabs and one that
// is still loading when the browser is killed, drags the third to the front, closes the
// second and selects the first. At each start it says which tab is active and
// how many there are.
std::string arrangingWorker(const std::string& base) {
    return "const base = '" + base + R"js(';
const report = (query) => fetch(base + '/arranged?' + new URLSearchParams(query));

chrome.runtime.onInstalled.addListener(async () => {
  const open = (name) => chrome.tabs.create({url: base + '/page?' + name, active: false});
  const a = await open('a');
  const b = await open('b');
  const c = await open('c');
  await chrome.tabs.create({url: base + '/slow', active: false});
  await chrome.tabs.move(c.id, {index: 0});
  await chrome.tabs.remove(b.id);
  await chrome.tabs.update(a.id, {active: true});
  await report({event: 'arranged'});
});

chrome.runtime.onStartup.addListener(async () => {
  const tabs = await chrome.tabs.query({});
  const [active] = await chrome.tabs.query({active: true, currentWindow: true});
  await report({event: 'startup', tabs: tabs.length, active: active.url.replace(base, '')});
});
)js";
}

std::string manifest(const std::string& name, const std::string& permissions = R"("storage")") {
    return R"({"manifest_version": 3, "name": ")" + name + R"(", "version": "1.0",
        "permissions": [)" +
           permissions + R"(], "host_permissions": ["http://127.0.0.1/*"],
        "background": {"service_worker": "worker.js"}})";
}

// The built-in profile's session as written last; the empty session while it cannot be read.
BrowserState savedSession(const UserFolders& folders) {
    try {
        return decodeBrowserState(testsupport::readFile(folders.dataDirectory() / "session.json"));
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> ids(const std::vector<SavedTab>& tabs) {
    std::vector<std::string> found;
    for (const SavedTab& tab : tabs)
        found.push_back(tab.id.string());
    return found;
}

std::vector<std::string> addresses(const std::vector<SavedTab>& tabs) {
    std::vector<std::string> found;
    for (const SavedTab& tab : tabs)
        found.push_back(tab.url.value_or(""));
    return found;
}

enum class Enabled { no, yes };

class RelaunchExtensionsGui : public testing::Test {
protected:
    void SetUp() override {
        // The engine's processes outlive the program by a moment; they come to this process.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        server.page("/start", "<html><head><title>Start</title></head></html>");
        server.page("/kept", "");
        server.page("/disabled", "");
    }

    // Copies an unpacked extension into the profile's folder as an install does and
    // returns its entry.
    ExtensionEntry unpacked(const UserFolders& folders, const std::string& manifest,
                            const std::string& worker, Enabled enabled) {
        ExtensionEntry entry;
        entry.id = platform::Uuid::random().string();
        fs::path folder = folders.dataDirectory() / "Extensions" / entry.id;
        testsupport::writeFile(folder / "manifest.json", manifest);
        testsupport::writeFile(folder / "worker.js", worker);
        entry.path = folder.string();
        entry.digest = ExtensionFingerprint::fingerprint(folder);
        entry.enabled = enabled == Enabled::yes;
        return entry;
    }

    // The queries of the reports on `path` from `first` on, in the order they came.
    std::vector<std::string> reports(const std::string& path, std::size_t first = 0) const {
        std::vector<std::string> queries;
        std::size_t seen = 0;
        for (const auto& request : server.requests())
            if (request.path == path && seen++ >= first)
                queries.push_back(request.query);
        return queries;
    }

    // Launches the program (with `address` handed over, none when empty) and waits until
    // `path` has had one report more.
    std::unique_ptr<BrowserProgram> launchUntilReport(const UserFolders& folders, const std::string& path,
                                                      const std::string& address = "/start") {
        std::size_t seen = server.count(path);
        auto program = std::make_unique<BrowserProgram>(folders, address.empty() ? "" : server.url(address));
        EXPECT_TRUE(testsupport::runUntil([&] { return server.count(path) > seen || !program->running(); },
                                          launchTimeout))
            << "no report on " << path << "; the program's output:\n"
            << program->output();
        return program;
    }

    std::string last(const std::string& path) const {
        auto found = reports(path);
        return found.empty() ? "" : found.back();
    }

    testsupport::LoopbackServer server;
};

} // namespace

// The list of installed extensions and each one's switch stay as they were left; the
// extension's local and sync items stay, its session items go; the next
// launch is a start, not an install, whether the browser was quit or killed; and what a
// start writes is there at the next one even when the process was killed right after.
TEST_F(RelaunchExtensionsGui, ExtensionsKeepTheirStateAndStartAgainAtEachLaunch) {
    UserFolders folders;
    std::vector<ExtensionEntry> installed = {
        unpacked(folders, manifest("Off"), reportingWorker(server.url("/disabled")), Enabled::no),
        unpacked(folders, manifest("Kept"), reportingWorker(server.url("/kept")), Enabled::yes)};
    {
        ExtensionCatalogue catalogue(folders.dataDirectory(), nullptr);
        catalogue.commit(installed);
    }

    auto program = launchUntilReport(folders, "/kept");
    EXPECT_EQ(reports("/kept"),
              (std::vector<std::string>{"event=installed&reason=install&previous=undefined"}));
    EXPECT_TRUE(program->quit());
    program.reset();

    program = launchUntilReport(folders, "/kept");
    EXPECT_EQ(reports("/kept", 1),
              (std::vector<std::string>{
                  "event=startup&kept=local&synced=sync&passing=undefined&written=undefined"}));
    // Killed once the start's own write is done (its report comes after it).
    EXPECT_TRUE(program->kill());
    program.reset();

    program = launchUntilReport(folders, "/kept");
    EXPECT_EQ(reports("/kept", 2),
              (std::vector<std::string>{
                  "event=startup&kept=local&synced=sync&passing=undefined&written=at+a+start"}));
    EXPECT_TRUE(program->quit());
    program.reset();

    EXPECT_EQ(server.count("/disabled"), 0u);
    ExtensionCatalogue after(folders.dataDirectory(), nullptr);
    EXPECT_EQ(after.entries(), installed);
    for (const auto& entry : installed)
        EXPECT_TRUE(fs::exists(entry.path)) << entry.path;
}

// Tabs as an extension left them (one dragged to the front, one closed, one selected, one
// still loading) come back in that order with that tab selected after the browser was
// killed, and the closed one stays in the recently closed list.
TEST_F(RelaunchExtensionsGui, TabsComeBackAsTheyWereLeftWhenTheBrowserIsKilled) {
    UserFolders folders;
    server.page("/page", "<html><head><title>Page</title></head></html>");
    server.page("/arranged", "");
    server.route("/slow", [](const auto&, auto& response) { response.hold = true; });
    {
        ExtensionCatalogue catalogue(folders.dataDirectory(), nullptr);
        catalogue.commit({unpacked(folders, manifest("Arranger", R"("tabs")"),
                                   arrangingWorker(server.url("")), Enabled::yes)});
    }
    const std::string a = server.url("/page?a");
    const std::string b = server.url("/page?b");
    const std::string c = server.url("/page?c");
    const std::string slow = server.url("/slow");

    auto program = launchUntilReport(folders, "/arranged", "");
    BrowserState left;
    auto arranged = [&] {
        left = savedSession(folders);
        return addresses(left.tabs) == std::vector<std::string>{c, "", a, slow} &&
               left.selectedID == left.tabs[2].id &&
               addresses(left.recentlyClosed) == std::vector<std::string>{b};
    };
    ASSERT_TRUE(testsupport::runUntil(arranged, launchTimeout))
        << "tabs " << testing::PrintToString(addresses(left.tabs)) << ", closed "
        << testing::PrintToString(addresses(left.recentlyClosed));
    EXPECT_TRUE(program->kill());
    program.reset();

    // The restored tab that was loading asks again; once it has its page the extension starts.
    std::size_t slowRequests = server.count("/slow");
    std::size_t reports = server.count("/arranged");
    program = std::make_unique<BrowserProgram>(folders, "");
    EXPECT_TRUE(testsupport::runUntil([&] { return server.count("/slow") > slowRequests; }, launchTimeout));
    server.release("/slow");
    EXPECT_TRUE(testsupport::runUntil([&] { return server.count("/arranged") > reports; }, launchTimeout));
    EXPECT_EQ(last("/arranged"), "event=startup&tabs=4&active=%2Fpage%3Fa");
    BrowserState restored = savedSession(folders);
    EXPECT_EQ(addresses(restored.tabs), addresses(left.tabs));
    EXPECT_EQ(ids(restored.tabs), ids(left.tabs));
    EXPECT_EQ(restored.selectedID, left.selectedID);
    EXPECT_EQ(addresses(restored.recentlyClosed), std::vector<std::string>{b});
    EXPECT_TRUE(program->quit());
    if (HasFailure())
        std::cerr << "The program's output:\n" << program->output();
}
