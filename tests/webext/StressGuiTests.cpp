// Two extensions at full tilt in one controller: one stores values of several megabytes and
// keeps asking for more than its quota, the other runs scripts in eleven tabs over and over.
// scripts/test-asan-gui runs this under AddressSanitizer, where a use of freed memory or a
// double release anywhere on these paths stops the run.
#include <gtest/gtest.h>

#include "support/PageScript.h"
#include "webext/Bridge.h"
#include "webext/ManualClock.h"
#include "webext/RuntimeFixture.h"
#include "webext/ViewTab.h"
#include "webext/WebExtensionTab.h"

namespace {

// Fixture that owns a controller of its own, with its data directory under a temporary profile and
// a manual clock; activeController hands this controller to the base fixture's helpers.
class ExtensionStress : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        webext::WebExtensionController::Configuration configuration;
        configuration.dataDirectory = profile / "ExtensionData";
        // A ManualClock stands in for real time; nothing in this test advances it.
        configuration.clock = std::make_shared<fixtures::ManualClock>();
        controller = std::make_unique<webext::WebExtensionController>(std::move(configuration));
    }
    void TearDown() override {
        // Teardown runs in reverse of construction: the tabs the controller was told about go
        // first, then the controller, then the base fixture.
        tabs.clear();
        controller.reset();
        RuntimeFixture::TearDown();
    }
    webext::WebExtensionController& activeController() override { return *controller; }

    testsupport::TempDir profile;
    std::unique_ptr<webext::WebExtensionController> controller;
    // Shared with the controller through didOpenTab and held here so each tab stays alive until
    // teardown or an explicit clear.
    std::vector<std::shared_ptr<ViewTab>> tabs;
};

} // namespace

TEST_F(ExtensionStress, LargeValuesRefusedWritesAndScriptsInManyTabs) {
    // Each round writes 5,000,000 characters under big0 or big1 in turn, reads the key back and
    // records its length; then it twice tries to store 11,000,000 characters, recording either
    // 'stored' or the error message.
    auto storer = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Storer", "version": "1",
            "permissions": ["storage"], "background": {"service_worker": "worker.js"}})"},
        {"worker.js", R"(
            self.report = [];
            self.run = async (rounds) => {
                const value = (c) => c.repeat(5000000);
                for (let i = 0; i < rounds; ++i) {
                    await chrome.storage.local.set({['big' + (i % 2)]: value(String(i % 10))});
                    const got = await chrome.storage.local.get('big' + (i % 2));
                    report.push(got['big' + (i % 2)].length);
                }
                for (let i = 0; i < 2; ++i) {
                    try {
                        await chrome.storage.local.set({over: 'y'.repeat(11000000)});
                        report.push('stored');
                    } catch (e) {
                        report.push(e.message);
                    }
                }
                return report.join();
            };)"},
    });
    // Each round runs one script in every tab at once; the script returns the title followed by
    // the round number, so a tab counts only when it answers 'Stress page' plus that round, giving
    // 11 × 3 = 33 at most.
    auto injector = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Injector", "version": "1",
            "permissions": ["scripting"], "host_permissions": ["http://127.0.0.1/*"],
            "background": {"service_worker": "worker.js"}})"},
        {"worker.js", R"(
            self.poll = async (tabIds, rounds) => {
                let titles = 0;
                for (let round = 0; round < rounds; ++round)
                    await Promise.all(tabIds.map(async (tabId) => {
                        const results = await chrome.scripting.executeScript(
                            {target: {tabId}, func: (n) => document.title + n, args: [round]});
                        if (results[0].result === 'Stress page' + round)
                            ++titles;
                    }));
                return String(titles);
            };)"},
    });
    ASSERT_TRUE(storer && injector);
    WebKitWebView* storing = backgroundView(*storer);
    WebKitWebView* injecting = backgroundView(*injector);
    ASSERT_TRUE(storing && injecting);

    // This title is the text the injector's script compares against.
    server.page("/stress", "<html><head><title>Stress page</title></head><body></body></html>");
    std::string ids;
    for (int i = 0; i < 11; ++i) {
        WebKitWebView* tab = view();
        tabs.push_back(std::make_shared<ViewTab>(tab));
        controller->didOpenTab(tabs.back());
        load(tab, server.url("/stress"));
        // Builds the comma-separated identifier list that is spliced into the poll call, with no
        // comma before the first.
        ids += (ids.empty() ? "" : ",") + std::to_string(*controller->tabIdentifier(*tabs.back()));
    }

    // Both run at once: the storing calls and the injections interleave on the main thread.
    struct Outcome {
        bool done = false;
        std::string text;
    };
    // The callback captures outcome by reference, which holds because runUntil below waits for
    // both answers before stored and injected go out of scope; a failure is prefixed with 'error:
    // ' so it shows in the comparison rather than passing silently.
    auto start = [](WebKitWebView* view, const std::string& body, Outcome& outcome) {
        testsupport::startFunction(view, body, [&outcome](testsupport::FunctionAnswer answer) {
            outcome.text = answer.failed ? "error: " + answer.text : answer.text;
            outcome.done = true;
        });
    };
    Outcome stored, injected;
    start(storing, "return await run(4)", stored);
    start(injecting, "return await poll([" + ids + "], 3)", injected);
    // The generous limit allows for four 5,000,000-character writes and reads plus two refused
    // 11,000,000-character writes under AddressSanitizer.
    ASSERT_TRUE(
        testsupport::runUntil([&] { return stored.done && injected.done; }, std::chrono::seconds(240)));

    // Four rounds each report 5000000, then both oversized writes report the quota error, joined
    // by commas as report.join() does.
    std::string expected;
    for (int i = 0; i < 4; ++i)
        expected += "5000000,";
    expected += "QUOTA_BYTES quota exceeded,QUOTA_BYTES quota exceeded";
    EXPECT_EQ(stored.text, expected);
    EXPECT_EQ(injected.text, std::to_string(11 * 3));

    // Unloading both while tabs still hold their scripts leaves nothing behind that runs.
    controller->unloadExtensionContext(injector);
    controller->unloadExtensionContext(storer);
    tabs.clear();
    testsupport::drainMainLoop();
}
