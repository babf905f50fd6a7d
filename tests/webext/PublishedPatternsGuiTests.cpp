// Extensions written the way published ones are: service workers carrying the web's
// worker boilerplate.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "webext/RuntimeFixture.h"

namespace {

class PublishedPatternsGui : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        webext::WebExtensionController::Configuration configuration;
        configuration.dataDirectory = profile / "ExtensionData";
        controller = std::make_unique<webext::WebExtensionController>(std::move(configuration));
    }
    void TearDown() override {
        controller.reset();
        RuntimeFixture::TearDown();
    }
    webext::WebExtensionController& activeController() override { return *controller; }

    testsupport::TempDir profile;
    std::unique_ptr<webext::WebExtensionController> controller;
};

} // namespace

TEST_F(PublishedPatternsGui, AServiceWorkerWithTheWebsWorkerBoilerplateRunsOnAndHearsItsInstall) {
    auto context = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Boilerplate", "version": "1.0",
            "background": {"service_worker": "sw.js"}})"},
        // The listener that must hear the event which started the worker comes last, after
        // the calls a worker for the web makes at its top level and in its lifecycle events.
        {"sw.js", R"(
            self.lifecycle = [];
            self.installed = [];
            self.skipWaiting();
            self.addEventListener('install', (event) => {
                lifecycle.push('install');
                event.waitUntil(new Promise((resolve) => setTimeout(resolve, 20)).then(() => lifecycle.push('cached')));
                event.waitUntil(self.skipWaiting());
            });
            self.addEventListener('activate', (event) => {
                lifecycle.push('activate');
                event.waitUntil(self.clients.claim());
            });
            self.onactivate = (event) => lifecycle.push('onactivate:' + event.type);
            chrome.runtime.onInstalled.addListener((details) => installed.push(details.reason));
            chrome.runtime.onMessage.addListener((message, sender, sendResponse) => sendResponse('awake'));
        )"},
        {"page.html", "<p>page</p>"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    // Activation waits for what the install handed to waitUntil.
    EXPECT_TRUE(eventually(background, "return lifecycle.join()", "install,cached,activate,onactivate:activate"));
    EXPECT_TRUE(eventually(background, "return installed.join()", "install"));
    WebKitWebView* page = view();
    load(page, context->baseURL().string() + "page.html");
    EXPECT_EQ(js(page, "try { return await chrome.runtime.sendMessage('hi'); } catch (e) { return e.message; }"),
              "awake");
    // Background scripts are a page's, not a worker's: they get none of it.
    auto scripts = install({
        {"manifest.json", R"({"manifest_version": 2, "name": "Scripts", "version": "1.0",
            "background": {"scripts": ["background.js"]}})"},
        {"background.js", "self.seen = []; addEventListener('install', (event) => "
                          "seen.push(typeof event.waitUntil));"},
    });
    ASSERT_TRUE(scripts);
    WebKitWebView* scriptsView = backgroundView(*scripts);
    ASSERT_TRUE(scriptsView);
    EXPECT_EQ(js(scriptsView, "return [seen.join(), typeof self.skipWaiting, typeof self.clients].join()"),
              "undefined,undefined,undefined");
}
