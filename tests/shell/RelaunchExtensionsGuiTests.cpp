// Installed extensions across launches of the browser program: which stay loaded, what
// their stored items and lifecycle events are at the next launch, after a quit and after
// the process was killed. The extensions report to the loopback server.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>

#include <sys/prctl.h>

#include "BrowserProgram.h"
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

std::string manifest(const std::string& name) {
    return R"({"manifest_version": 3, "name": ")" + name + R"(", "version": "1.0",
        "permissions": ["storage"], "host_permissions": ["http://127.0.0.1/*"],
        "background": {"service_worker": "worker.js"}})";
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
    ExtensionEntry unpacked(const UserFolders& folders, const std::string& name, const std::string& report,
                            Enabled enabled) {
        ExtensionEntry entry;
        entry.id = platform::Uuid::random().string();
        fs::path folder = folders.dataDirectory() / "Extensions" / entry.id;
        testsupport::writeFile(folder / "manifest.json", manifest(name));
        testsupport::writeFile(folder / "worker.js", reportingWorker(server.url(report)));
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

    // Launches the program and waits until `path` has had one report more.
    std::unique_ptr<BrowserProgram> launchUntilReport(const UserFolders& folders, const std::string& path) {
        std::size_t seen = server.count(path);
        auto program = std::make_unique<BrowserProgram>(folders, server.url("/start"));
        EXPECT_TRUE(testsupport::runUntil([&] { return server.count(path) > seen || !program->running(); },
                                          launchTimeout))
            << "no report on " << path << "; the program's output:\n"
            << program->output();
        return program;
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
    std::vector<ExtensionEntry> installed = {unpacked(folders, "Off", "/disabled", Enabled::no),
                                             unpacked(folders, "Kept", "/kept", Enabled::yes)};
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
