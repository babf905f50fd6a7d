#pragma once

// The browser of `ExtensionShellTest` with the helpers of tests that install their own
// extensions and use them: the active host, an install of files written by the test (its
// review answered with Install), the extension's background once its script has run, and a
// page opened in a new tab.
#include "ExtensionShellFixture.h"

#include <map>
#include <memory>
#include <string>

#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionHost.h"
#include "extensions/ExtensionInstaller.h"
#include "extensions/ExtensionLoader.h"
#include "support/PageScript.h"
#include "webext/WebExtensionController.h"

class ExtensionInstallTest : public ExtensionShellTest {
protected:
    ExtensionHost& host() { return *browser->extensionHost(); }

    // Installs the files as an unpacked extension, the review answered with Install.
    std::shared_ptr<webext::WebExtensionContext> install(const std::string& name,
                                                         const std::map<std::string, std::string>& files) {
        std::filesystem::path folder = sources / name;
        for (const auto& [file, bytes] : files)
            testsupport::writeFile(folder / file, bytes);
        std::optional<std::optional<platform::Error>> outcome;
        host().installer().installFolder(
            folder, [&](const std::optional<platform::Error>& error) { outcome = error; });
        answerAlert(1);
        EXPECT_TRUE(testsupport::runUntil([&] { return outcome.has_value(); }));
        if (!outcome || *outcome) {
            ADD_FAILURE() << name << " was not installed";
            return nullptr;
        }
        return host().loader().contexts().at(host().catalogue().entries().back().id);
    }

    // The background once its top-level script has run (the tests' scripts set `started`).
    WebKitWebView* background(const webext::WebExtensionContext& context) {
        WebKitWebView* view = nullptr;
        EXPECT_TRUE(testsupport::runUntil([&] {
            view = host().controller().backgroundWebView(context);
            return view && testsupport::evaluateScript(view, "String(self.started)") == "true";
        }));
        return view;
    }

    BrowserTab& open(const std::string& address, const std::string& title) {
        BrowserTab& tab = browser->openTab(TabRequest::page(platform::Url::parse(address)));
        EXPECT_TRUE(finished(tab, title)) << address;
        return tab;
    }
};
