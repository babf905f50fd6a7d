// Extensions in the browser as a user meets them: installed from the Extensions menu through
// the folder chooser and the review, running in normal tabs only, restored at the next
// launch, refused when their copy was edited, removed from the menu; the tab adapters the
// host sees; extension pages in tabs.
#include "ExtensionShellFixture.h"

#include <fstream>

#include <giomm/menu.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/messagedialog.h>

#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionErrors.h"
#include "extensions/ExtensionHost.h"
#include "extensions/ExtensionLoader.h"
#include "extensions/ExtensionTab.h"
#include "platform/UserDefaults.h"
#include "support/PageScript.h"
#include "support/Windows.h"
#include "webext/WebExtensionController.h"

namespace {

// The response answerAlert gives to the review to accept the install; chooseFromMenu answers every
// alert with it, a failure alert included.
constexpr int installButton = 1;

// One entry of the flattened menu. The action keeps its group prefix, so activate_action can take
// it unchanged, while an action group lookup needs the part after the first dot.
struct MenuItem {
    std::string label;
    std::string action;
};

// The Extensions menu as it is about to open, sections flattened.
std::vector<MenuItem> extensionsMenu(BrowserApp& browser) {
    // The menu is built anew and filled by menuNeedsUpdate on each call, so it shows the
    // extensions as they are at that moment.
    auto menu = Gio::Menu::create();
    browser.actions().menuNeedsUpdate("Extensions", menu);
    std::vector<MenuItem> items;
    // An attribute that is absent leaves its field empty, and the item is still pushed, so indexes
    // into the result follow the menu's order.
    auto read = [&](const Glib::RefPtr<Gio::MenuModel>& model, int i) {
        MenuItem item;
        // get_item_attribute yields a null variant when the attribute is missing or not a string;
        // the if keeps the cast from running on it.
        if (auto label =
                model->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING))
            item.label = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get();
        if (auto action =
                model->get_item_attribute(i, Gio::MenuModel::Attribute::ACTION, Glib::VARIANT_TYPE_STRING))
            item.action = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(action).get();
        items.push_back(item);
    };
    // Sections are flattened one level deep: an item that links a section is replaced by that
    // section's items, and links inside a section are not followed.
    for (int i = 0; i < menu->get_n_items(); ++i) {
        if (auto section = menu->get_item_link(i, Gio::MenuModel::Link::SECTION))
            for (int j = 0; j < section->get_n_items(); ++j)
                read(section, j);
        else
            read(menu, i);
    }
    return items;
}

// Keeps the menu's order, so one EXPECT_EQ compares the whole sequence of labels.
std::vector<std::string> labels(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.label);
    return out;
}

// Each test gets an unpacked extension whose script marks a page and whose stylesheet colours it,
// plus two pages of its own, of which only open.html is web-accessible.
class ExtensionsShellTest : public ExtensionShellTest {
protected:
    void SetUp() override {
        ExtensionShellTest::SetUp();
        // The title "Plain" is the one that finished() waits for in pageIsColoured.
        server.page("/page", page("Plain"));
        // The name is a message key resolved through default_locale, so a review showing "Page
        // Colourer" shows that the locale was read. Scripts match every URL, but host access
        // covers only the loopback server.
        testsupport::writeFile(source / "manifest.json", R"({
  "manifest_version": 3, "name": "__MSG_extName__", "version": "1.0", "default_locale": "en",
  "permissions": ["storage"], "host_permissions": ["http://127.0.0.1/*"],
  "content_scripts": [{"matches": ["<all_urls>"], "js": ["colour.js"], "css": ["colour.css"],
                       "run_at": "document_end"}],
  "web_accessible_resources": [{"resources": ["open.html"], "matches": ["<all_urls>"]}]
})");
        testsupport::writeFile(source / "_locales" / "en" / "messages.json",
                               R"({"extName": {"message": "Page Colourer"}})");
        // !important keeps the page's own style from winning; isColoured compares the computed
        // colour with exactly this value.
        testsupport::writeFile(source / "colour.css",
                               "html { background-color: rgb(0, 128, 0) !important; }");
        testsupport::writeFile(source / "colour.js", "document.documentElement.dataset.coloured = 'yes';");
        testsupport::writeFile(source / "page.html", page("Extension Page"));
        testsupport::writeFile(source / "open.html", page("Open Page"));
    }

    // The old browser is destroyed and its pending main-loop work is drained before a second
    // BrowserApp starts on the same application; launchAndRestore then hooks the change counter to
    // the new browser.
    void relaunch() {
        browser.reset();
        testsupport::drainMainLoop();
        browser = std::make_unique<BrowserApp>(application);
        launchAndRestore();
    }

    // Extensions ▸ Install Unpacked Extension… and the chooser on `folder`; returns the
    // texts of the alert that follows (the review, or the failure), answered with Install.
    std::string chooseFromMenu(const std::filesystem::path& folder) {
        // Found by label rather than position, since entries for installed extensions follow the
        // fixed ones.
        auto items = extensionsMenu(*browser);
        auto item = std::find_if(items.begin(), items.end(),
                                 [](const MenuItem& i) { return i.label == "Install Unpacked Extension…"; });
        // activate_action returns false for an unknown action. Each early return gives its own
        // text, so a failing EXPECT_EQ shows where the flow stopped.
        if (item == items.end() || !browser->window()->activate_action(item->action))
            return "no menu item";
        if (!testsupport::runUntil(
                [] { return testsupport::visibleWindows<Gtk::FileChooserDialog>().size() == 1; }))
            return "no chooser";
        auto* chooser = testsupport::visibleWindows<Gtk::FileChooserDialog>().front();
        // With nothing selected, a folder chooser answers its current folder.
        chooser->set_current_folder(Gio::File::create_for_path(folder.string()));
        // The chooser may not report the new folder at once, so the test waits until get_file
        // answers before accepting.
        if (!testsupport::runUntil([&] { return chooser->get_file() != nullptr; }))
            return "no folder";
        chooser->response(Gtk::ResponseType::ACCEPT);
        // After ACCEPT an alert follows either way, the review or the failure, so both outcomes
        // come back as texts.
        return answerAlert(installButton);
    }

    // The same, with the review answered, once the extension is loaded.
    std::string installFromMenu(const std::filesystem::path& folder) {
        std::string review = chooseFromMenu(folder);
        // Not asserted: after a refused install this wait times out, and the caller checks the
        // returned texts instead. It waits for exactly one context.
        testsupport::runUntil([&] { return browser->extensionHost()->loader().contexts().size() == 1; });
        return review;
    }

    // Opens the page in a new tab and tells whether the extension coloured it.
    bool pageIsColoured(TabPrivacy privacy) {
        // The request's privacy decides whether the new tab is normal or private.
        TabRequest request = TabRequest::page(platform::Url::parse(server.url("/page")));
        request.privacy = privacy;
        BrowserTab& tab = browser->openTab(request);
        EXPECT_TRUE(finished(tab, "Plain"));
        return isColoured(tab);
    }
    // Both marks must agree. If only the script or only the stylesheet took effect, the EXPECT
    // fails and the result is false.
    bool isColoured(BrowserTab& tab) {
        auto marked =
            testsupport::evaluateScript(tab.webView(), "document.documentElement.dataset.coloured || 'no'");
        auto colour = testsupport::evaluateScript(
            tab.webView(), "getComputedStyle(document.documentElement).backgroundColor");
        bool coloured = marked == "yes" && colour == "rgb(0, 128, 0)";
        // evaluateScript returns an optional; a failed evaluation of the mark equals neither "yes"
        // nor "no", so it counts as neither coloured nor plain.
        bool plain = marked == "no" && colour != "rgb(0, 128, 0)";
        EXPECT_TRUE(coloured || plain) << marked.value_or("?") << " " << colour.value_or("?");
        return coloured;
    }

    // Reads the first catalogue entry. The empty path when nothing is installed lets the function
    // be called after a removal.
    std::filesystem::path installedCopy() const {
        const auto& entries = browser->extensionHost()->catalogue().entries();
        return entries.empty() ? std::filesystem::path() : std::filesystem::path(entries.front().path);
    }

    // sources is a member of the base class and is built first, so this path is ready when the
    // fixture's SetUp runs.
    std::filesystem::path source = sources / "colourer";
};

} // namespace

// Starting from an empty profile, the menu holds only its three fixed entries.
TEST_F(ExtensionsShellTest, InstalledFromTheMenuRunsInNormalTabsIsRestoredAndRemoved) {
    launchAndRestore();
    EXPECT_EQ(labels(extensionsMenu(*browser)),
              (std::vector<std::string>{"Install from Chrome Web Store…", "Install Unpacked Extension…",
                                        "Install iCloud Passwords…"}));

    int before = changeCount;
    // The review's Source line names the copy in the profile, not the chosen folder, so the copy
    // already exists when the review is shown.
    std::string review = installFromMenu(source);
    EXPECT_EQ(review, "Install Page Colourer? | Install only if you trust this extension.\n\n"
                      "Permissions: storage\nSites: <all_urls>, http://127.0.0.1/*\n\nSource: " +
                          installedCopy().string());
    ASSERT_EQ(browser->extensionHost()->loader().contexts().size(), 1u);
    // changeCount is counted by the fixture's connection to signalExtensionsChanged.
    EXPECT_GT(changeCount, before) << "the change is announced";
    EXPECT_EQ(installedCopy().parent_path(), StateStore::baseDirectory() / "Extensions");

    // The same extension runs in the normal tab but not in the private one.
    EXPECT_TRUE(pageIsColoured(TabPrivacy::normal));
    EXPECT_FALSE(pageIsColoured(TabPrivacy::privateBrowsing));
    // A window the page opens is a tab of the same kind, reached by the extension too.
    server.page("/opener", "<html><head><title>Opener</title></head><body>"
                           "<a id='link' href='/page' target='_blank'>page</a></body></html>");
    // The link opens /page in a new window, which the browser must turn into a tab.
    BrowserTab& opener = browser->openTab(TabRequest::page(platform::Url::parse(server.url("/opener"))));
    ASSERT_TRUE(finished(opener, "Opener"));
    std::size_t tabs = browser->tabs().size();
    testsupport::evaluateScript(opener.webView(), "document.getElementById('link').click()");
    // The new tab is appended, so back() is the popup.
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == tabs + 1; }));
    BrowserTab& popup = *browser->tabs().back();
    ASSERT_TRUE(finished(popup, "Plain"));
    EXPECT_TRUE(isColoured(popup));
    // A popup that has an adapter is one the host tracks, like any normal tab.
    EXPECT_TRUE(browser->extensions().adapter(popup.id()));

    auto items = extensionsMenu(*browser);
    // Five entries: the three fixed ones, then the extension's name and its Remove item.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[3].label, "Page Colourer");
    EXPECT_EQ(items[4].label, "Remove Page Colourer");

    relaunch();
    // No alert at relaunch means the stored copy passed the check made at restore.
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::MessageDialog>().empty());
    ASSERT_EQ(browser->extensionHost()->loader().contexts().size(), 1u);
    EXPECT_TRUE(pageIsColoured(TabPrivacy::normal));

    // Extensions ▸ Remove Page Colourer.
    items = extensionsMenu(*browser);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[4].label, "Remove Page Colourer");
    auto copy = installedCopy();
    // Removal takes effect at once: the catalogue is checked right after activation, with no wait.
    ASSERT_TRUE(browser->window()->activate_action(items[4].action));
    EXPECT_TRUE(browser->extensionHost()->catalogue().entries().empty());
    // The copy inside the profile is deleted; the source folder is left alone.
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(pageIsColoured(TabPrivacy::normal));
    EXPECT_EQ(extensionsMenu(*browser).size(), 3u);
    relaunch();
    EXPECT_TRUE(browser->extensionHost()->catalogue().entries().empty());
    EXPECT_FALSE(pageIsColoured(TabPrivacy::normal));
}

// Each case writes its own numbered folder, so files from one case cannot reach another.
TEST_F(ExtensionsShellTest, HostilePackagesAreRefusedAtInstallWithTheReason) {
    launchAndRestore();
    const std::string head = R"({"manifest_version": 3, "name": "Hostile", "version": "1")";
    struct Case {
        const char* what;
        std::string manifest;
        std::map<std::string, std::string> files;
        const char* reason;
    };
    const Case cases[] = {
        {"nested 100 000 levels deep",
         head + R"(, "deep": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
         {},
         "The manifest is nested more than 512 levels deep."},
        {"a manifest of 2 MB",
         head + R"(, "description": ")" + std::string(2 * 1024 * 1024, 'x') + "\"}",
         {},
         "The manifest is larger than 1 MB."},
        {"a content script of 17 MB",
         head + R"(, "content_scripts": [{"matches": ["<all_urls>"], "js": ["big.js"]}]})",
         {{"big.js", std::string(17 * 1024 * 1024, ';')}},
         "The script “big.js” is larger than 16 MB."},
        {"inline and remote script in the more specific directives",
         head + R"(, "content_security_policy": {"extension_pages":
             "script-src 'self'; script-src-elem 'self' 'unsafe-inline' http://127.0.0.1; script-src-attr 'unsafe-inline'"}})",
         {},
         "The extension's content security policy allows scripts that are not part of the extension."},
        // An engine takes the comma for the boundary of a second policy, whose first
        // script-src is the permissive one.
        {"a second policy after a comma",
         head + R"(, "content_security_policy": {"extension_pages":
             "img-src 'self', script-src 'self' 'unsafe-inline' 'unsafe-eval' http://127.0.0.1 blob:; script-src 'self'"}})",
         {},
         "The extension's content security policy allows scripts that are not part of the extension."},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto folder = sources / ("hostile" + std::to_string(index++));
        testsupport::writeFile(folder / "manifest.json", c.manifest);
        for (const auto& [name, bytes] : c.files)
            testsupport::writeFile(folder / name, bytes);
        // Every refusal uses the same alert heading, and afterwards both the catalogue and the
        // loader are empty, so a refused package leaves nothing installed or loaded.
        EXPECT_EQ(chooseFromMenu(folder), std::string("Could not install extension | ") + c.reason);
        EXPECT_TRUE(browser->extensionHost()->catalogue().entries().empty());
        EXPECT_TRUE(browser->extensionHost()->loader().contexts().empty());
    }
    // The browser goes on: a sound extension still installs and runs.
    installFromMenu(source);
    // The extension is installed after five refusals and still colours pages.
    EXPECT_TRUE(pageIsColoured(TabPrivacy::normal));
}

TEST_F(ExtensionsShellTest, AnEditedCopyIsRefusedAtTheNextLaunch) {
    launchAndRestore();
    installFromMenu(source);
    ASSERT_EQ(browser->extensionHost()->loader().contexts().size(), 1u);
    std::filesystem::path copy = installedCopy();

    // The browser is gone before the edit, so the change lands while nothing is running.
    browser.reset();
    testsupport::drainMainLoop();
    // Appending one space changes the copy's bytes, so the check of its contents at the next
    // restore fails.
    std::ofstream(copy / "colour.js", std::ios::app) << " ";
    browser = std::make_unique<BrowserApp>(application);
    launchAndRestore();
    // Response 0 only closes the failure alert; the expected text comes from ExtensionErrors.
    EXPECT_EQ(answerAlert(0),
              std::string("Could not restore an extension | ") + ExtensionErrors::folderChanged);
    EXPECT_TRUE(browser->extensionHost()->loader().contexts().empty());
    EXPECT_FALSE(pageIsColoured(TabPrivacy::normal));
    // Still installed, shown as not running.
    auto items = extensionsMenu(*browser);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[3].label, "Page Colourer");
    // The entry's action carries a group prefix; the part after the first dot names the action in
    // the host's group, which is disabled because the extension is not running.
    EXPECT_FALSE(browser->extensionHost()->actionGroup()->get_action_enabled(
        items[3].action.substr(items[3].action.find('.') + 1)));
}

TEST_F(ExtensionsShellTest, TheHostSeesTheNormalTabsInStripOrder) {
    launchAndRestore();
    ExtensionHost& host = *browser->extensionHost();
    webext::WebExtensionController& controller = host.controller();
    BrowserTab& first = selected();
    // A default TabRequest opens a normal tab, and the last tab opened becomes the active one.
    BrowserTab& second = browser->openTab(TabRequest{});
    TabRequest hidden;
    hidden.privacy = TabPrivacy::privateBrowsing;
    BrowserTab& secret = browser->openTab(hidden);
    BrowserTab& third = browser->openTab(TabRequest{});

    auto adapter = [&](BrowserTab& tab) { return browser->extensions().adapter(tab.id()); };
    ASSERT_TRUE(adapter(first) && adapter(second) && adapter(third));
    // Only the private tab has no adapter.
    EXPECT_FALSE(adapter(secret)) << "private tabs stay out of the extensions' sight";
    // getTabs follows strip order and skips private tabs.
    EXPECT_EQ(host.getTabs(),
              (std::vector<std::shared_ptr<ExtensionTab>>{adapter(first), adapter(second), adapter(third)}));
    EXPECT_EQ(controller.openTabs().size(), 3u);
    EXPECT_EQ(host.getActiveTab(), adapter(third));
    EXPECT_EQ(controller.activeTab(), adapter(third));
    EXPECT_EQ(host.getWindow(), browser->window());

    // With the private tab selected, the host reports no active tab, while the controller keeps
    // the last normal one.
    browser->tabs().select(secret.id());
    EXPECT_EQ(host.getActiveTab(), nullptr);
    EXPECT_EQ(controller.activeTab(), adapter(third)) << "a private tab is never reported";

    // A move reorders what the host reads; the extension's own requests select and close.
    browser->tabs().move(third.id(), 0);
    EXPECT_EQ(host.getTabs().front(), adapter(third));
    // activateTab is the extension's own request: it selects the tab in the strip, and the
    // controller follows.
    adapter(first)->activateTab();
    EXPECT_EQ(browser->tabs().selected(), &first);
    EXPECT_EQ(controller.activeTab(), adapter(first));
    // The id is kept before closing because the tab goes away with the close.
    platform::Uuid secondID = second.id();
    auto closing = adapter(second);
    closing->closeTab();
    EXPECT_FALSE(browser->tabs().withID(secondID));
    EXPECT_EQ(controller.openTabs().size(), 2u);

    // Opening a tab for an extension gives a selected normal tab and its adapter.
    auto opened = host.openTab(platform::Url::parse(server.url("/page")));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened, host.getActiveTab());
    EXPECT_TRUE(finished(selected(), "Plain"));
    EXPECT_FALSE(selected().isPrivate());

    // A profile switch drops the host: its adapters go and it opens nothing any more.
    std::shared_ptr<ExtensionHost> old = host.shared_from_this();
    // A weak pointer shows whether the host released its adapter.
    std::weak_ptr<ExtensionTab> kept = adapter(first);
    BrowserProfile work = browser->profiles().create("Work");
    browser->profiles().select(work.id);
    browser->activateProfile(work, ActivationMoment::profileSwitch);
    EXPECT_FALSE(old->isActive());
    EXPECT_NE(browser->extensionHost(), old.get());
    EXPECT_TRUE(kept.expired());
    std::size_t tabs = browser->tabs().size();
    // An inactive host opens nothing, so the tab count stays the same.
    EXPECT_EQ(old->openTab(platform::Url::parse(server.url("/page"))), nullptr);
    EXPECT_EQ(browser->tabs().size(), tabs);
    ASSERT_TRUE(browser->extensionHost());
    EXPECT_EQ(browser->extensionHost()->getTabs().size(), tabs) << "the new profile's tabs have adapters";
}

TEST_F(ExtensionsShellTest, ExtensionPagesOpenForTheUserAndOnlyWebAccessibleOnesForWebPages) {
    launchAndRestore();
    installFromMenu(source);
    ASSERT_EQ(browser->extensionHost()->loader().contexts().size(), 1u);
    // The single context gives the host part of the extension-scheme URLs built below.
    std::string base =
        "chrome-extension://" + browser->extensionHost()->loader().contexts().begin()->second->baseHost();

    // Typed (the shell's own load): the extension's page opens in the tab.
    BrowserTab& typed = browser->openTab(TabRequest::page(platform::Url::parse(base + "/page.html")));
    EXPECT_TRUE(finished(typed, "Extension Page"));

    // A web page may open the file the extension makes web-accessible ...
    server.page("/to-open", "<html><head><title>Web</title><script>location.href = '" + base +
                                "/open.html';</script></head></html>");
    // A script redirect from a web page reaches the file listed in web_accessible_resources.
    BrowserTab& allowed = browser->openTab(TabRequest::page(platform::Url::parse(server.url("/to-open"))));
    EXPECT_TRUE(finished(allowed, "Open Page"));

    // ... but not its private pages: the browser drops the navigation and the web page
    // stays. The engine asks about it only after the page has finished, so the test waits
    // for the question and then for the page's process once more.
    struct Asked {
        // The hook sees decisions for every web view, so only those for this view count.
        WebKitWebView* view = nullptr;
        bool asked = false;
        std::vector<std::string> started;
    } asked;
    // An emission hook observes every decide-policy emission without being one of the view's
    // handlers; returning TRUE keeps it installed for later emissions.
    guint decidePolicy = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    gulong hook = g_signal_add_emission_hook(
        decidePolicy, 0,
        +[](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
            auto* out = static_cast<Asked*>(data);
            auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
            auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&values[1]));
            // Only navigation decisions matter; response decisions are skipped.
            if (view == out->view && WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) {
                auto* action = webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                // rfind at position 0 tests for a prefix; once a navigation to the extension
                // scheme has been asked about, asked stays true.
                out->asked = out->asked || uri.rfind("chrome-extension:", 0) == 0;
            }
            return TRUE;
        },
        &asked, nullptr);
    server.page("/to-private", "<html><head><title>Web</title><script>location.href = '" + base +
                                   "/page.html';</script></head></html>");
    // The tab opens with no URL, so the view and the load-changed handler are set before its first
    // load.
    BrowserTab& refused = browser->openTab(TabRequest::page(std::nullopt));
    asked.view = refused.webView();
    auto started =
        g_signal_connect(refused.webView(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                             const char* uri = webkit_web_view_get_uri(view);
                             if (event == WEBKIT_LOAD_STARTED && uri)
                                 static_cast<Asked*>(data)->started.push_back(uri);
                         }),
                         &asked);
    refused.load(*platform::Url::parse(server.url("/to-private")));
    EXPECT_TRUE(testsupport::runUntil([&] { return asked.asked; }));
    // A trivial script makes a round trip to the page's process before the loading state is read.
    testsupport::evaluateScript(refused.webView(), "1");
    EXPECT_TRUE(testsupport::runUntil([&] { return !refused.isLoading(); }));
    // The hook and the handler are removed while asked, whose address both hold, is still in
    // scope.
    g_signal_remove_emission_hook(decidePolicy, hook);
    g_signal_handler_disconnect(refused.webView(), started);
    // Only the web page ever started loading, and it stays shown with its own title and URL.
    EXPECT_EQ(asked.started, std::vector<std::string>{server.url("/to-private")});
    EXPECT_EQ(refused.title(), "Web");
    EXPECT_EQ(refused.webViewURL()->string(), server.url("/to-private"));
}
