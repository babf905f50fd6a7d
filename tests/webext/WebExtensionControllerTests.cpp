/*
 * Tests building a WebExtension from a folder or a zip archive, and the controller's rules for
 * top-level navigations to extension pages and for activeTab grants. The make helper turns the
 * callback-based WebExtension::make into a blocking call by spinning the main loop until the
 * result arrives. The navigation and grant tests build the extension from in-memory resources and
 * load it into a controller made with a default configuration. FixedTab reports whatever address
 * the test assigns, so a tab's origin can change without a web view.
 */
#include <gtest/gtest.h>

#include "platform/Uuid.h"
#include "support/Environment.h"
#include "support/MainLoop.h"
#include "webext/PackageFixtures.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/WebExtensionTab.h"

namespace {

const std::map<std::string, std::string> package = {
    {"manifest.json", R"({"manifest_version": 3, "name": "Nav", "version": "1", "permissions": ["activeTab"],
        "web_accessible_resources": [{"resources": ["shared.html"], "matches": ["https://allowed.example/*"]}]})"},
    {"shared.html", "<p>shared</p>"},
    {"options.html", "<p>options</p>"},
};

// Fails the test if the callback runs inside the make call itself, then waits for it; if it never
// comes, an Error with domain "test" is returned so callers fail on their variant checks instead
// of dereferencing an empty optional.
webext::WebExtension::Made make(const std::filesystem::path& path, GCancellable* cancellable = nullptr) {
    std::optional<webext::WebExtension::Made> made;
    webext::WebExtension::make(path, cancellable,
                               [&](webext::WebExtension::Made result) { made = std::move(result); });
    EXPECT_FALSE(made) << "completed inside the call";
    EXPECT_TRUE(testsupport::runUntil([&] { return made.has_value(); }));
    return made ? std::move(*made) : webext::WebExtension::Made(platform::Error("test", "no result"));
}

// A tab whose address is a plain field, or empty when unset.
class FixedTab : public webext::WebExtensionTab {
public:
    std::optional<platform::Url> address;
    std::optional<platform::Url> url(const webext::WebExtensionContext&) const override { return address; }
};

} // namespace

TEST(WebExtensionMake, ReadsAFolderOrAnArchiveAndNeedsNeitherAfterwards) {
    testsupport::TempDir folder;
    fixtures::writeFolder(folder.path(), package);
    auto fromFolder = make(folder.path());
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<webext::WebExtension>>(fromFolder));

    testsupport::TempDir archiveFolder;
    std::vector<fixtures::ZipEntry> entries;
    for (const auto& [name, bytes] : package)
        entries.push_back({name, bytes});
    testsupport::writeFile(archiveFolder / "extension.zip", fixtures::zipBytes(entries));
    auto fromArchive = make(archiveFolder / "extension.zip");
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<webext::WebExtension>>(fromArchive));
    // The archive is deleted before the resources are read, so the checks below show the extension
    // no longer needs the file.
    std::filesystem::remove_all(archiveFolder / "extension.zip");
    auto extension = std::get<std::shared_ptr<webext::WebExtension>>(fromArchive);
    EXPECT_TRUE(extension->errors().empty());
    EXPECT_EQ(extension->displayName(), "Nav");
    ASSERT_TRUE(extension->resources().file("options.html"));

    // A missing path and a file that is not a zip both produce an Error rather than an extension.
    EXPECT_TRUE(std::holds_alternative<platform::Error>(make(archiveFolder / "missing.zip")));
    testsupport::writeFile(archiveFolder / "broken.zip", "not an archive");
    EXPECT_TRUE(std::holds_alternative<platform::Error>(make(archiveFolder / "broken.zip")));

    // The cancellable is cancelled before make starts, so the result must be GIO's cancellation
    // error, whose domain is "g-io-error-quark".
    GCancellable* cancellable = g_cancellable_new();
    g_cancellable_cancel(cancellable);
    auto cancelled = make(folder.path(), cancellable);
    g_object_unref(cancellable);
    ASSERT_TRUE(std::holds_alternative<platform::Error>(cancelled));
    EXPECT_EQ(std::get<platform::Error>(cancelled).domain(), "g-io-error-quark");
}

TEST(WebExtensionController, TopLevelNavigationsToExtensionPages) {
    webext::WebExtensionController controller{webext::WebExtensionController::Configuration{}};
    auto context = std::make_shared<webext::WebExtensionContext>(
        webext::WebExtension::fromResources(webext::ExtensionResources::fromFiles(package)));
    context->setUniqueIdentifier(platform::Uuid::random().string());
    controller.loadExtensionContext(context);
    std::string base = context->baseURL().string();
    auto url = [](const std::string& text) { return *platform::Url::parse(text); };
    struct Case {
        const char* what;
        std::string target;
        std::optional<platform::Url> source;
        bool allowed;
    };
    // No source stands for an address typed by the user and is allowed; a page of the same
    // extension may open even a private page; a web page may open only a web-accessible page whose
    // pattern it matches; an encoded "..%2f" is not resolved into options.html; an unknown
    // extension identifier is refused.
    const Case cases[] = {
        {"typed by the user", base + "options.html", std::nullopt, true},
        {"from its own page", base + "options.html?x=1", url(base + "shared.html"), true},
        {"web page, private page", base + "options.html?x=1", url("https://allowed.example/"), false},
        {"web page, accessible page", base + "shared.html", url("https://allowed.example/a"), true},
        {"other web page, accessible page", base + "shared.html", url("https://other.example/"), false},
        {"traversal", base + "x/..%2foptions.html", url("https://allowed.example/"), false},
        {"unknown extension", "chrome-extension://abcdefghijklmnopabcdefghijklmnop/a.html", std::nullopt,
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(controller.allowsNavigation(url(c.target), c.source), c.allowed) << c.what;
    controller.unloadExtensionContext(context);
    // After unloading, even a navigation typed by the user is refused.
    EXPECT_FALSE(controller.allowsNavigation(url(base + "options.html"), std::nullopt));
}

TEST(WebExtensionController, ActiveTabGrantHoldsForTheTabsOriginOnly) {
    webext::WebExtensionController controller{webext::WebExtensionController::Configuration{}};
    auto context = std::make_shared<webext::WebExtensionContext>(
        webext::WebExtension::fromResources(webext::ExtensionResources::fromFiles(package)));
    context->setUniqueIdentifier(platform::Uuid::random().string());
    // The permission alone gives no access; the user gesture below is what grants it.
    context->setPermissionStatus(webext::PermissionStatus::grantedExplicitly, std::string("activeTab"));
    controller.loadExtensionContext(context);
    auto tab = std::make_shared<FixedTab>();
    tab->address = platform::Url::parse("https://a.example/page");
    controller.didOpenTab(tab);
    auto page = *platform::Url::parse("https://a.example/other");
    EXPECT_FALSE(context->hasAccess(page, tab.get()));
    // The gesture grants access for this tab and its current origin: another path on a.example
    // passes, b.example does not.
    context->userGesturePerformedInTab(tab);
    EXPECT_TRUE(context->hasAccess(page, tab.get()));
    EXPECT_FALSE(context->hasAccess(*platform::Url::parse("https://b.example/"), tab.get()));
    auto otherTab = std::make_shared<FixedTab>();
    otherTab->address = tab->address;
    // A different tab at the same address gets nothing, so the grant is per tab, not per address.
    EXPECT_FALSE(context->hasAccess(page, otherTab.get()));
    // Once the tab shows another origin the grant no longer applies…
    tab->address = platform::Url::parse("https://b.example/");
    EXPECT_FALSE(context->hasAccess(page, tab.get()));
    // …and closing the tab ends it.
    tab->address = platform::Url::parse("https://a.example/page");
    // Returning to the original origin restores access, so a change of origin only suspends the
    // grant.
    EXPECT_TRUE(context->hasAccess(page, tab.get()));
    controller.didCloseTab(tab, webext::WindowClosing::no);
    EXPECT_FALSE(context->hasAccess(page, tab.get()));
    // Closing the tab also removes it from the controller's open tabs.
    EXPECT_EQ(controller.openTabs().size(), 0u);
}
