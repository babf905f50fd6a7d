// Installing from the Chrome Web Store and the iCloud Passwords extension through the
// host's dialogs, against a loopback HTTPS stand-in for the store's hosts (a certificate
// authority and a store key made by the test), and the iCloud Passwords extension's native
// port through the project's own helper program.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gio/gio.h>
#include <gtkmm/entry.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "extensions/ChromeWebStore.h"
#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionHost.h"
#include "extensions/ExtensionInstaller.h"
#include "extensions/ExtensionLoader.h"
#include "extensions/ExtensionTab.h"
#include "extensions/PasswordExtension.h"
#include "platform/toolkit/WebViews.h"
#include "support/Crx3Builder.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"
#include "support/PageScript.h"
#include "support/TestCertificates.h"
#include "support/Windows.h"
#include "support/XInput.h"
#include "webext/ExtensionScheme.h"
#include "webext/PackageFixtures.h"

using testsupport::crx::Key;

namespace {

// Response ids passed to dialog->response; continue, install and download share 1 because each is
// used on a different dialog, and answerAlert(0) answers alerts that only need dismissing.
constexpr int continueButton = 1;
constexpr int cancelButton = 2;
constexpr int installButton = 1;
constexpr int downloadButton = 1;
constexpr const char* passwordsID = "pejdijmoenmkgeppbflobdenhhabjlaj";
constexpr const char* notVerified =
    "This iCloud Passwords release has not been verified by this build of Vannic Ostrel Browser.";

// Made once per process; the store key's digest is what the service is told to accept in SetUp.
struct Keys {
    Key extension = Key::ec();
    Key store = Key::ec();
};
const Keys& keys() {
    static Keys instance;
    return instance;
}

// Builds ZIP bytes from name and content pairs; std::map orders the entries by name.
std::string zipOf(const std::map<std::string, std::string>& files) {
    std::vector<fixtures::ZipEntry> entries;
    for (const auto& [name, bytes] : files)
        entries.push_back({name, bytes});
    return fixtures::zipBytes(entries);
}

// An extension whose content script marks every page.
std::string markerZip() {
    return zipOf({{"manifest.json", R"({"manifest_version": 3, "name": "Store Marker", "version": "1.0",
                    "content_scripts": [{"matches": ["<all_urls>"], "js": ["mark.js"], "run_at": "document_end"}]})"},
                  {"mark.js", "document.documentElement.dataset.marked = 'store';"}});
}

// Waits until exactly one message dialog is visible and returns it, or nullptr if the wait times
// out, so two dialogs at once also count as a failure.
Gtk::MessageDialog* shownDialog() {
    if (!testsupport::runUntil([] { return testsupport::visibleWindows<Gtk::MessageDialog>().size() == 1; }))
        return nullptr;
    return testsupport::visibleWindows<Gtk::MessageDialog>().front();
}

std::string texts(Gtk::MessageDialog* dialog) {
    return dialog->property_text().get_value() + " | " + dialog->property_secondary_text().get_value();
}

// Waits for the one alert on screen, returns its texts and answers it.
std::string answerAlert(int response) {
    auto* dialog = shownDialog();
    if (!dialog)
        return "no alert";
    std::string text = texts(dialog);
    // Waiting for the dialog to close keeps the next shownDialog call from finding this one again.
    dialog->response(response);
    testsupport::runUntil([] { return testsupport::visibleWindows<Gtk::MessageDialog>().empty(); });
    return text;
}

// The entry is looked for among the message area's direct children; the first Gtk::Entry wins,
// nullptr if none.
Gtk::Entry* fieldOf(Gtk::MessageDialog* dialog) {
    for (Gtk::Widget* child = dialog->get_message_area()->get_first_child(); child;
         child = child->get_next_sibling())
        if (auto* entry = dynamic_cast<Gtk::Entry*>(child))
            return entry;
    return nullptr;
}

class StoreInstall : public testing::Test {
protected:
    void SetUp() override {
        // GUI setup comes before any window or dialog is made.
        testsupport::initGui();
        session = platform::persistentNetworkSession(profile.path(), "store-install-test");
        webext::ExtensionScheme::install();
        pages.page("/page", "<html><head><title>Plain</title></head><body>plain page</body></html>");
        window = std::make_unique<Gtk::Window>();
        window->present();
        // Points the store service at the loopback endpoint with the test authority and the test
        // store key; TearDown resets it so later tests start without it.
        ChromeWebStore::setService({endpoint.get(), certificates.database(), keys().store.keyDigest()});
        // Reads package when each request arrives, so a test can change what is served between
        // downloads; every query is recorded for the counts below.
        store.route("/service/update2/crx", [this](const testsupport::LoopbackServer::Request& request,
                                                   testsupport::LoopbackServer::Response& response) {
            queries.push_back(request.query);
            response.contentType = "application/x-chrome-extension";
            response.body = package;
        });
        host = ExtensionHost::create(profile.path(), platform::Uuid::random(), session);
        // The lambdas read the members when called, so an activeTab set later in a test is seen.
        host->getWindow = [this] { return window.get(); };
        host->getActiveTab = [this] { return activeTab; };
    }
    // Deactivates the host, cancels leftover dialogs and drains the loop before restoring the
    // store service, release digest and helper, so no test's overrides reach the next.
    void TearDown() override {
        if (host)
            host->deactivate();
        for (auto* dialog : testsupport::visibleWindows<Gtk::MessageDialog>())
            dialog->response(Gtk::ResponseType::CANCEL);
        testsupport::drainMainLoop();
        ChromeWebStore::setService({});
        PasswordExtension::setReleaseDigest(std::string(PasswordExtension::builtInReleaseDigest()));
        PasswordExtension::setHelper(PasswordExtension::builtInHelper());
    }

    // Chooses an item of the Extensions menu, as it is built when it opens.
    void choose(const std::string& action) {
        // populate runs before the action is activated, matching a menu that is built and then
        // used; the menu object is otherwise unused.
        auto menu = Gio::Menu::create();
        host->populate(*menu);
        host->actionGroup()->activate_action(action);
    }
    // Opens the store dialog from the Extensions menu and continues with the text.
    void continueWith(const std::string& text) {
        // The ASSERTs here only return from this helper, so a caller continues and its next wait
        // for an alert fails instead.
        choose("install-from-store");
        auto* dialog = shownDialog();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(fieldOf(dialog));
        fieldOf(dialog)->set_text(text);
        dialog->response(continueButton);
        ASSERT_TRUE(testsupport::runUntil([&] {
            auto shown = testsupport::visibleWindows<Gtk::MessageDialog>();
            return std::find(shown.begin(), shown.end(), dialog) == shown.end();
        }));
    }

    // Whether a loopback page in a normal tab view shows the marker's content script.
    bool pageIsMarked() {
        // A fresh view with the host's user content manager and the shared session; the marker's
        // script sets data-marked to "store", and "no" comes back when it did not run.
        platform::WebViewConfiguration configuration;
        auto manager = host->controller().makeUserContentManager();
        configuration.userContentManager = manager.get();
        configuration.networkSession = session;
        auto view = platform::makeWebView(configuration);
        EXPECT_TRUE(testsupport::loadAndWait(view.get(), pages.url("/page")));
        return testsupport::evaluateScript(view.get(), "document.documentElement.dataset.marked || 'no'") ==
               "store";
    }

    // Where an installed store package is expected: the catalogue's extension directory plus
    // <id>.crx.
    std::filesystem::path packageFile(const std::string& id) const {
        return host->catalogue().extensionDirectory() / (id + ".crx");
    }

    testsupport::TempDir profile;
    testsupport::TempDir folder;
    testsupport::TestCertificates certificates{folder.path(),
                                               {"clients2.google.com", "clients2.googleusercontent.com"}};
    testsupport::LoopbackServer store{certificates.serverCertificate()};
    platform::GRef<GSocketConnectable> endpoint =
        platform::GRef<GSocketConnectable>::adopt(g_network_address_new("127.0.0.1", store.port()));
    testsupport::LoopbackServer pages;
    // Set in SetUp and shared by the host and every view made here.
    WebKitNetworkSession* session = nullptr;
    std::unique_ptr<Gtk::Window> window;
    std::shared_ptr<ExtensionHost> host;
    // Null unless a test sets it; getActiveTab hands it out as is.
    std::shared_ptr<ExtensionTab> activeTab;
    // What the stand-in serves, and the queries it was asked.
    std::string package;
    std::vector<std::string> queries;
};

// Real keys: the user types the id into the dialog's field and presses Return.
class StoreInstallInputGui : public StoreInstall {};

} // namespace

TEST_F(StoreInstallInputGui, ATypedIdInstallsTheVerifiedPackageWhoseContentScriptRuns) {
    // Typing needs the X test extension; without it the test is skipped rather than failed.
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    const std::string id = keys().extension.id();
    package = testsupport::crx::signedPackage(keys().extension, keys().store, markerZip());
    host->restore();

    choose("install-from-store");
    auto* dialog = shownDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(texts(dialog), "Install from Chrome Web Store | Paste an extension’s Chrome Web Store link or "
                             "32-character ID. You’ll review its permissions before installing.");
    Gtk::Entry* field = fieldOf(dialog);
    ASSERT_TRUE(field);
    EXPECT_EQ(std::string(field->get_placeholder_text()), "Chrome Web Store link or extension ID");
    EXPECT_EQ(std::string(field->get_text()), "");
    // The field holds the keyboard (through its inner text widget).
    ASSERT_TRUE(testsupport::runUntil([&] {
        Gtk::Widget* focus = dialog->get_focus();
        return dialog->is_active() && focus && focus->is_ancestor(*field);
    }));
    // The leading spaces must be trimmed for the install to go ahead.
    testsupport::typeText(("  " + id).c_str());
    ASSERT_TRUE(testsupport::runUntil([&] { return std::string(field->get_text()) == "  " + id; }));
    // Return has to act as Continue: the wait fails unless the dialog closes.
    testsupport::tapKey(GDK_KEY_Return);
    ASSERT_TRUE(testsupport::runUntil([&] {
        auto shown = testsupport::visibleWindows<Gtk::MessageDialog>();
        return std::find(shown.begin(), shown.end(), dialog) == shown.end();
    })) << "Return chooses Continue";

    // The review of the downloaded package, then the entry, the file and the running script.
    EXPECT_EQ(
        answerAlert(installButton),
        "Install Store Marker? | Install only if you trust this extension.\n\nPermissions: None\nSites: "
        "<all_urls>\n\nSource: Chrome Web Store (verified)");
    // The entry records the id, the package file, the package digest and the manifest name.
    ASSERT_TRUE(testsupport::runUntil([&] { return host->catalogue().entries().size() == 1; }));
    EXPECT_EQ(host->catalogue().entries().front(),
              (ExtensionEntry{id, packageFile(id).string(), ChromeWebStore::digest(package), true, true,
                              "Store Marker"}));
    EXPECT_EQ(testsupport::readFile(packageFile(id)), package);
    // Exactly one update query, carrying this id.
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_NE(queries.front().find("x=id%3D" + id + "%26uc"), std::string::npos) << queries.front();
    EXPECT_TRUE(pageIsMarked());
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::MessageDialog>().empty());
}

// Each refusal or declined review must leave no catalogue entry, no .crx file, no loaded context
// and no dialog.
TEST_F(StoreInstall, RefusedPackagesAndDeclinedReviewsLeaveNoEntryAndNoFile) {
    const std::string id = keys().extension.id();
    const std::string good = testsupport::crx::signedPackage(keys().extension, keys().store, markerZip());
    struct Case {
        const char* what;
        std::string served;
        std::string alert; // empty: none
    };
    std::string tampered = good;
    // Flips the low bit of the byte 30 from the end, inside the archive, so the signature check
    // fails.
    tampered[tampered.size() - 30] ^= 0x01;
    // A fresh store key whose digest the service was not told to accept.
    Key otherStore = Key::ec();
    const std::vector<Case> cases = {
        {"a byte of the archive changed", tampered,
         "Could not install from Chrome Web Store | A required Chrome Web Store signature is invalid."},
        {"signed by another store key",
         testsupport::crx::signedPackage(keys().extension, otherStore, markerZip()),
         "Could not install from Chrome Web Store | The package is missing the required extension and Chrome "
         "Web Store proofs."},
        {"no package at all", "",
         "Could not install from Chrome Web Store | Invalid Chrome Web Store CRX3 package."},
        {"declined review", good, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        package = c.served;
        continueWith(id);
        // In the declined case the review appears and is cancelled; its first 20 characters name
        // the extension.
        if (c.alert.empty())
            EXPECT_EQ(answerAlert(cancelButton).substr(0, 20), "Install Store Marker");
        else
            EXPECT_EQ(answerAlert(0), c.alert);
        // Lets any pending install work finish before checking that nothing was kept.
        testsupport::drainMainLoop();
        EXPECT_TRUE(host->catalogue().entries().empty());
        EXPECT_FALSE(std::filesystem::exists(packageFile(id)));
        EXPECT_TRUE(host->loader().contexts().empty());
        EXPECT_TRUE(testsupport::visibleWindows<Gtk::MessageDialog>().empty());
    }
    // The flag is cleared every time: a good package installs afterwards.
    package = good;
    continueWith(id);
    answerAlert(installButton);
    EXPECT_TRUE(testsupport::runUntil([&] { return host->catalogue().entries().size() == 1; }));
}

TEST_F(StoreInstall, TheDialogsTextRulesAndItsPrefill) {
    // The active tab's address fills the field when it is a store listing.
    platform::WebViewConfiguration configuration;
    auto view = platform::makeWebView(configuration);
    // The tab wraps a view whose address is set below; the host reaches it through getActiveTab.
    activeTab = std::make_shared<ExtensionTab>(view.get(), host);
    const std::string listing = "https://chromewebstore.google.com/detail/marker/" + keys().extension.id();
    struct Case {
        std::string address;
        std::string filled;
    };
    for (const Case& shown : std::vector<Case>{{listing, listing}, {pages.url("/page"), ""}}) {
        const std::string& address = shown.address;
        // Alternate HTML with a base URI makes the view report that address without fetching it;
        // the wait ensures the host reads the new address.
        webkit_web_view_load_alternate_html(view.get(), "<html></html>", address.c_str(), nullptr);
        ASSERT_TRUE(testsupport::runUntil([&] {
            const char* uri = webkit_web_view_get_uri(view.get());
            return uri && address == uri;
        }));
        host->installFromStore();
        auto* dialog = shownDialog();
        ASSERT_TRUE(dialog);
        // A second request while it is up shows no second dialog.
        host->installFromStore();
        testsupport::drainMainLoop();
        EXPECT_EQ(testsupport::visibleWindows<Gtk::MessageDialog>().size(), 1u);
        EXPECT_EQ(std::string(fieldOf(dialog)->get_text()), shown.filled);
        // The dialog is transient for the host's window.
        EXPECT_EQ(dialog->get_transient_for(), window.get());
        // Cancel at the left, Continue (Return's button) at the right end.
        Gtk::Widget* continueShown = dialog->get_widget_for_response(continueButton);
        Gtk::Widget* cancelShown = dialog->get_widget_for_response(cancelButton);
        ASSERT_TRUE(continueShown && cancelShown);
        // Coordinates are read only after layout has given Continue a width.
        ASSERT_TRUE(testsupport::runUntil([&] { return continueShown->get_width() > 0; }));
        double continueX = 0, cancelX = 0, y = 0;
        ASSERT_TRUE(continueShown->translate_coordinates(*dialog, 0, 0, continueX, y));
        ASSERT_TRUE(cancelShown->translate_coordinates(*dialog, 0, 0, cancelX, y));
        EXPECT_LT(cancelX, continueX);
        EXPECT_EQ(dialog->get_default_widget(), continueShown);
        answerAlert(cancelButton);
    }
    activeTab.reset();
    EXPECT_TRUE(queries.empty()) << "cancelled: nothing is fetched";

    // A listing path on another host is refused before any fetch with the invalid-link alert.
    continueWith("https://example.com/detail/" + keys().extension.id());
    EXPECT_EQ(answerAlert(0), "Invalid Chrome Web Store link | Use a Chrome Web Store listing URL or its "
                              "32-character extension ID.");
    // The iCloud Passwords id leads to its own confirmation.
    continueWith(std::string("https://chrome.google.com/webstore/detail/") + passwordsID);
    EXPECT_TRUE(answerAlert(cancelButton).starts_with("Download Apple’s iCloud Passwords extension? | "));
    // An installed id is refused before anything is fetched.
    host->installer().remember(
        {keys().extension.id(), packageFile(keys().extension.id()).string(), "d", true, true, std::nullopt});
    continueWith(keys().extension.id());
    EXPECT_EQ(answerAlert(0),
              "Extension already installed | Remove the installed extension before installing it again.");
    EXPECT_TRUE(queries.empty());

    // A package of another listing than the one asked for is refused.
    package = testsupport::crx::signedPackage(keys().extension, keys().store, markerZip());
    // A new random id is asked for while the served package is signed for the marker's id, so the
    // listing check refuses it.
    continueWith(Key::ec().id());
    EXPECT_EQ(answerAlert(0), "Could not install from Chrome Web Store | The signed package belongs to a "
                              "different Chrome Web Store listing.");
    // While a store install is under way (here: at its review), the dialog does not open again.
    host->remove(keys().extension.id());
    continueWith(keys().extension.id());
    Gtk::MessageDialog* review = shownDialog();
    ASSERT_TRUE(review);
    choose("install-from-store");
    testsupport::drainMainLoop();
    EXPECT_EQ(testsupport::visibleWindows<Gtk::MessageDialog>(), std::vector<Gtk::MessageDialog*>{review});
    EXPECT_TRUE(texts(review).starts_with("Install Store Marker? | "));
    answerAlert(cancelButton);

    // Inactive, the host shows none of its alerts.
    host->deactivate();
    // The input dialog still opens, as continueWith requires; only the alert for the unparsable
    // text is left out.
    continueWith("not an id");
    testsupport::drainMainLoop();
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::MessageDialog>().empty());
}

// With no release pinned, the download completes and its verification refuses it.
TEST_F(StoreInstall, ThePasswordsReleaseIsRefusedUnlessThisBuildPinsIt) {
    ASSERT_TRUE(PasswordExtension::releaseDigest().empty()) << "the default build pins no release";
    const std::string zip = markerZip();
    package = testsupport::crx::package("any header", zip);
    choose("install-passwords");
    EXPECT_EQ(
        answerAlert(downloadButton),
        "Download Apple’s iCloud Passwords extension? | For compatibility testing. On the tested Mac, WebKit "
        "lacks a navigation event required by iCloud Passwords 3.4.0, and the macOS helper must recognize "
        "Vannic Ostrel Browser. Autofill is currently unavailable. Download this release from the Chrome Web "
        "Store and review its permissions?");
    EXPECT_EQ(answerAlert(0), std::string("Could not install iCloud Passwords | ") + notVerified);
    // One query shows the download ran before the refusal.
    EXPECT_EQ(queries.size(), 1u);
    EXPECT_TRUE(host->catalogue().entries().empty());
    EXPECT_FALSE(std::filesystem::exists(host->catalogue().extensionDirectory() / "iCloud Passwords.zip"));

    // Cancelled, nothing is fetched.
    host->installPasswords();
    answerAlert(cancelButton);
    testsupport::drainMainLoop();
    EXPECT_EQ(queries.size(), 1u);
    // Installed, it is not offered again.
    host->installer().remember({passwordsID,
                                (host->catalogue().extensionDirectory() / "iCloud Passwords.zip").string(),
                                "d", true, std::nullopt, std::nullopt});
    host->installPasswords();
    testsupport::drainMainLoop();
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::MessageDialog>().empty());
}

TEST_F(StoreInstall, ThePasswordsExtensionsNativePortReachesTheHelper) {
    // A release this test pins, and the project's own helper, which echoes every message.
    const std::string zip =
        zipOf({{"manifest.json", R"({"manifest_version": 3, "name": "Passwords", "version": "3.4.0",
           "permissions": ["nativeMessaging"], "background": {"service_worker": "worker.js"}})"},
               {"worker.js", R"(
            self.log = [];
            const port = chrome.runtime.connectNative('com.apple.passwordmanager');
            port.onMessage.addListener((message) => log.push('port ' + JSON.stringify(message)));
            port.onDisconnect.addListener(() => log.push('ended'));
            port.postMessage({hello: 'helper'});
            chrome.runtime.sendNativeMessage('com.apple.passwordmanager', {once: [1, 2]}).then(
                (answer) => log.push('answer ' + JSON.stringify(answer)),
                (error) => log.push('failed ' + error.message));
            chrome.runtime.connectNative('com.example.other').onDisconnect.addListener(
                () => log.push('other ' + chrome.runtime.lastError.message));)"}});
    // Pinning this ZIP's digest lets the release verify; TearDown restores the built-in digest and
    // helper.
    PasswordExtension::setReleaseDigest(ChromeWebStore::digest(zip));
    // NATIVE_MESSAGING_HELPER is supplied by the build; the worker's port and its one-shot message
    // go to it.
    PasswordExtension::setHelper(NATIVE_MESSAGING_HELPER);
    package = testsupport::crx::package("unread header", zip);

    // Download confirmation, then the review; the password context appearing shows the extension
    // loaded.
    host->installPasswords();
    answerAlert(downloadButton);
    EXPECT_EQ(answerAlert(installButton).substr(0, 18), "Install Passwords?");
    ASSERT_TRUE(testsupport::runUntil([&] { return host->loader().passwordContext() != nullptr; }));
    ASSERT_EQ(host->catalogue().entries().size(), 1u);
    EXPECT_EQ(host->catalogue().entries().front().id, passwordsID);
    // The stored file holds the ZIP part only, not the CRX3 wrapper.
    EXPECT_EQ(testsupport::readFile(host->catalogue().extensionDirectory() / "iCloud Passwords.zip"), zip);

    WebKitWebView* background = nullptr;
    // Reads the background view's log sorted and joined, since the three entries may arrive in any
    // order; empty until the view and its log exist.
    auto logged = [&] {
        background = host->controller().backgroundWebView(*host->loader().passwordContext());
        return background
                   ? testsupport::evaluateScript(background, "self.log ? self.log.sort().join('|') : ''")
                         .value_or("")
                   : "";
    };
    // The echo returns both messages, while com.example.other is refused as not authorized.
    const std::string expected = R"(answer {"once":[1,2]}|other This extension or native host is not )"
                                 R"(authorized.|port {"hello":"helper"})";
    std::string last;
    EXPECT_TRUE(testsupport::runUntil([&] { return (last = logged()) == expected; })) << last;
    // A second message on the open port comes back too.
    testsupport::evaluateScript(background, "port.postMessage('again'); 0");
    EXPECT_TRUE(testsupport::runUntil([&] { return logged().find("port \"again\"") != std::string::npos; }));

    // A helper that cannot be started: the port ends with the host's sentence.
    PasswordExtension::setHelper(folder / "no-such-helper");
    testsupport::evaluateScript(background, "chrome.runtime.connectNative('com.apple.passwordmanager')"
                                            ".onDisconnect.addListener(() => log.push('unstarted ' + "
                                            "chrome.runtime.lastError.message)); 0");
    EXPECT_TRUE(testsupport::runUntil([&] {
        return logged().find("unstarted macOS could not start the iCloud Passwords helper for Vannic Ostrel "
                             "Browser. Apple must recognize this browser before autofill can work.") !=
               std::string::npos;
    })) << logged();
    // Removing the extension ends its ports and their helpers.
    host->remove(passwordsID);
    // The loaded context and the stored ZIP are both gone.
    EXPECT_FALSE(host->loader().passwordContext());
    EXPECT_FALSE(std::filesystem::exists(host->catalogue().extensionDirectory() / "iCloud Passwords.zip"));
}
