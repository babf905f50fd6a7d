// The action's state outside the engine: manifest defaults, per-tab overrides and their
// end, and the readers of the action calls' arguments.
#include <gtest/gtest.h>

#include "platform/Error.h"
#include "support/Environment.h"
#include "support/MainLoop.h"
#include "webext/PackageFixtures.h"
#include "webext/PopupBin.h"
#include "webext/WebExtensionAction.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/WebExtensionTab.h"
#include "webext/api/ActionArguments.h"

namespace {

// Writes the manifest and the given files to a temporary folder; the manifest always replaces any
// "manifest.json" entry in `files`. `make` answers through its callback, so the main loop runs
// until the result arrives. If the result holds no extension, the test records a failure and gets
// null, which callers check with ASSERT_TRUE. Every context gets the same unique identifier.
std::shared_ptr<webext::WebExtensionContext> context(const std::string& manifest,
                                                     std::map<std::string, std::string> files = {}) {
    testsupport::TempDir folder;
    files["manifest.json"] = manifest;
    fixtures::writeFolder(folder.path(), files);
    std::optional<webext::WebExtension::Made> made;
    webext::WebExtension::make(folder.path(), nullptr,
                               [&](webext::WebExtension::Made result) { made = result; });
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_TRUE(testsupport::runUntil([&] { return made.has_value(); }));
    auto* extension = made ? std::get_if<std::shared_ptr<webext::WebExtension>>(&*made) : nullptr;
    if (!extension) {
        ADD_FAILURE() << "the extension could not be made";
        return nullptr;
    }
    auto result = std::make_shared<webext::WebExtensionContext>(*extension);
    result->setUniqueIdentifier("A5D3B0C2-0000-4000-8000-000000000001");
    return result;
}

// Overrides nothing; its instances only serve as distinct tab identities for per-tab values.
class PlainTab : public webext::WebExtensionTab {};

// Returns the message of a `platform::Error` thrown by `read`, or "" when `read` returns normally;
// other exception types propagate. Callers take a non-empty result to mean the input was refused.
std::string error(const std::function<void()>& read) {
    try {
        read();
    } catch (const platform::Error& thrown) {
        return thrown.message();
    }
    return "";
}

} // namespace

// Covers an MV3 `action` with a localized title, an MV2 `browser_action`, an MV2 `page_action`
// without a title, and no action key at all. "__MSG_title__" must be resolved through
// "_locales/en/messages.json" to "Count things". Even an undeclared action reads as enabled, with
// an empty badge.
TEST(WebExtensionAction, ManifestDefaultsForEachActionKey) {
    struct Case {
        const char* manifest;
        bool declared;
        std::string title;
        std::optional<std::string> popup;
    } cases[] = {
        {R"({"manifest_version": 3, "name": "A", "version": "1", "default_locale": "en",
             "action": {"default_title": "__MSG_title__", "default_popup": "popup.html"}})",
         true, "Count things", "popup.html"},
        {R"({"manifest_version": 2, "name": "B", "version": "1", "browser_action": {"default_title": "Bee"}})",
         true, "Bee", std::nullopt},
        {R"({"manifest_version": 2, "name": "C", "version": "1", "page_action": {"default_popup": "popup.html"}})",
         true, "", "popup.html"},
        {R"({"manifest_version": 3, "name": "D", "version": "1"})", false, "", std::nullopt},
    };
    for (const auto& test : cases) {
        // Every case gets the popup and locale files, whether or not its manifest names them, so
        // only the manifest differs between cases.
        auto made = context(test.manifest,
                            {{"popup.html", "<p>popup</p>"},
                             {"_locales/en/messages.json", R"({"title": {"message": "Count things"}})"}});
        ASSERT_TRUE(made) << test.manifest;
        webext::WebExtensionAction& action = made->action();
        EXPECT_EQ(action.isDeclared(), test.declared) << test.manifest;
        EXPECT_EQ(action.title(), test.title) << test.manifest;
        EXPECT_EQ(action.popupPath(), test.popup) << test.manifest;
        EXPECT_TRUE(action.isEnabled());
        EXPECT_EQ(action.badgeText(), "");
        if (test.popup) {
            // The popup URL is the base URL with the relative path appended, e.g. base +
            // "popup.html".
            EXPECT_EQ(action.popupURL()->string(), made->baseURL().string() + *test.popup);
        }
    }
}

TEST(WebExtensionAction, TabOverridesWinUntilClearedOrTheTabCloses) {
    auto made = context(R"({"manifest_version": 3, "name": "A", "version": "1",
                            "action": {"default_title": "Default", "default_popup": "popup.html"}})",
                        {{"popup.html", "<p>popup</p>"}});
    ASSERT_TRUE(made);
    webext::WebExtensionAction& action = made->action();
    PlainTab first, second;

    // The badge text for `first` is set before the global "G", and `first` still reads "3", so a
    // later global value does not replace an earlier per-tab one.
    action.setTitle("Everywhere");
    action.setTitle("Only here", &first);
    action.setBadgeText("3", &first);
    action.setBadgeText("G");
    action.setEnabled(false, &second);
    // An empty path for one tab reads back as `nullopt`, meaning no popup there, while other tabs
    // keep the manifest's "popup.html".
    action.setPopupPath("", &second);
    action.setBadgeBackgroundColor(webext::ActionColour{0, 0, 255, 255}, &first);
    EXPECT_EQ(action.title(&first), "Only here");
    EXPECT_EQ(action.title(&second), "Everywhere");
    EXPECT_EQ(action.badgeText(&first), "3");
    EXPECT_EQ(action.badgeText(&second), "G");
    EXPECT_FALSE(action.isEnabled(&second));
    EXPECT_TRUE(action.isEnabled(&first));
    EXPECT_EQ(action.popupPath(&second), std::nullopt);
    EXPECT_EQ(action.popupPath(&first), "popup.html");
    EXPECT_EQ(action.badgeBackgroundColor(&first), (webext::ActionColour{0, 0, 255, 255}));
    // A tab without its own colour gets the default badge colour {217, 0, 0, 255}.
    EXPECT_EQ(action.badgeBackgroundColor(&second), (webext::ActionColour{217, 0, 0, 255}));

    // None ends a tab's override, and takes the default back to the manifest's.
    action.setTitle(std::nullopt, &first);
    EXPECT_EQ(action.title(&first), "Everywhere");
    // With no tab, `nullopt` resets the global title to the manifest's "Default", not to an empty
    // title.
    action.setTitle(std::nullopt);
    EXPECT_EQ(action.title(&first), "Default");

    // A closed tab's values go with it.
    action.tabClosed(&first);
    // The tab objects still exist, so their pointers remain valid keys; after `tabClosed` every
    // lookup through them falls back to the defaults.
    action.tabClosed(&second);
    EXPECT_EQ(action.badgeText(&first), "G");
    EXPECT_TRUE(action.isEnabled(&second));
    EXPECT_EQ(action.popupPath(&second), "popup.html");
    EXPECT_EQ(action.badgeBackgroundColor(&first), (webext::ActionColour{217, 0, 0, 255}));
}

// The controller has a default Configuration and no delegate, and activeTab is granted explicitly.
// Performing the action grants the tab's host, "page.example" from `PageTab::url`, to a different
// page (/b) on that host and not to other hosts. The grant is withheld while the tab's action is
// disabled, and it ends when the tab closes.
TEST(WebExtensionAction, ADisabledActionDoesNothingAndOneWithoutPopupTellsItsPages) {
    // No delegate: with a popup nothing could be shown; the state decides what is tried.
    webext::WebExtensionController controller{webext::WebExtensionController::Configuration{}};
    auto made = context(R"({"manifest_version": 3, "name": "A", "version": "1", "permissions": ["activeTab"],
                            "action": {}})");
    ASSERT_TRUE(made);
    made->setPermissionStatus(webext::PermissionStatus::grantedExplicitly, std::string("activeTab"));
    controller.loadExtensionContext(made);
    class PageTab : public webext::WebExtensionTab {
    public:
        std::optional<platform::Url> url(const webext::WebExtensionContext&) const override {
            return platform::Url::parse("https://page.example/a");
        }
    };
    auto tab = std::make_shared<PageTab>();
    controller.didOpenTab(tab);
    auto page = *platform::Url::parse("https://page.example/b");

    made->action().setEnabled(false, tab.get());
    made->performActionForTab(tab);
    EXPECT_FALSE(made->hasAccess(page, tab.get())) << "a disabled action grants nothing";

    // `nullopt` removes the tab's disabled override, so the action falls back to its default
    // enabled state.
    made->action().setEnabled(std::nullopt, tab.get());
    made->performActionForTab(tab);
    EXPECT_TRUE(made->hasAccess(page, tab.get()));
    EXPECT_FALSE(made->hasAccess(*platform::Url::parse("https://other.example/"), tab.get()));
    controller.didCloseTab(tab, webext::WindowClosing::no);
    EXPECT_FALSE(made->hasAccess(page, tab.get()));
}

// Accepted forms are "#rgb", "#rrggbbaa", rgb(), rgba() with a fractional alpha, named colours,
// "transparent" and arrays of four integers from 0 to 255. Alpha 0.5 becomes 128, i.e. 0.5 × 255 =
// 127.5 rounded up. Refused are arrays of the wrong length, out-of-range or string elements, bare
// numbers and null.
TEST(ActionArguments, Colours) {
    struct Case {
        platform::Json value;
        std::optional<webext::ActionColour> colour;
    } cases[] = {
        {"#f00", webext::ActionColour{255, 0, 0, 255}},
        {"#00ff0080", webext::ActionColour{0, 255, 0, 128}},
        {"rgb(1, 2, 3)", webext::ActionColour{1, 2, 3, 255}},
        {"rgba(10, 20, 30, 0.5)", webext::ActionColour{10, 20, 30, 128}},
        {"orange", webext::ActionColour{255, 165, 0, 255}},
        {"transparent", webext::ActionColour{0, 0, 0, 0}},
        {platform::Json::array({4, 5, 6, 255}), webext::ActionColour{4, 5, 6, 255}},
        {"", std::nullopt},
        {"#12", std::nullopt},
        {"not a colour", std::nullopt},
        {"rgb(1, 2", std::nullopt},
        {platform::Json::array({1, 2, 3}), std::nullopt},
        {platform::Json::array({1, 2, 3, 256}), std::nullopt},
        {platform::Json::array({1, 2, -1, 0}), std::nullopt},
        {platform::Json::array({"1", 2, 3, 4}), std::nullopt},
        {42, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& test : cases) {
        if (test.colour) {
            EXPECT_EQ(webext::api::actionColour(test.value), *test.colour) << test.value.dump();
        } else {
            // Only checks that some error message came back, not its wording.
            EXPECT_NE(error([&] { webext::api::actionColour(test.value); }), "") << test.value.dump();
        }
    }
}

// A tab id may be absent (`nullopt`), given as a "tabId" member, or given as a bare number;
// strings and negatives are refused. The out-of-range inputs are 2^32 + 1, 2^64 − 1 and 2^31, so
// an id must fit a signed 32-bit integer: 2^31 is one past its maximum.
TEST(ActionArguments, TabIdsPopupsAndIcons) {
    EXPECT_EQ(webext::api::actionTabId(platform::Json::object()), std::nullopt);
    EXPECT_EQ(webext::api::actionTabId(platform::Json{{"tabId", 4}}), 4);
    EXPECT_EQ(webext::api::actionTabId(platform::Json(7)), 7);
    EXPECT_EQ(error([] {
                  webext::api::actionTabId(platform::Json{{"tabId", "4"}});
              }),
              "The tab id must be a whole number.");
    EXPECT_EQ(error([] {
                  webext::api::actionTabId(platform::Json{{"tabId", -1}});
              }),
              "The tab id must be a whole number.");
    for (const char* outOfRange : {"4294967297", "18446744073709551615", "2147483648"})
        EXPECT_EQ(error([&] { webext::api::actionTabId(platform::parseJson(outOfRange)); }),
                  "The tab id must be a whole number.")
            << outOfRange;
    EXPECT_EQ(
        error([] { webext::api::actionDetails(platform::Json::array(), webext::api::DetailsRequired::yes); }),
        "The details must be an object.");
    // With `DetailsRequired::no` an array is still refused, even a non-empty one.
    EXPECT_EQ(error([] {
                  webext::api::actionDetails(platform::Json::array({"x"}), webext::api::DetailsRequired::no);
              }),
              "The details must be an object.");

    // Popup paths lose a leading "/" but keep their query, and a full URL under this base is
    // reduced to its relative path. Percent escapes are kept as written, yet an escaped ".." is
    // still refused. Also refused are another extension's base, other schemes, "../", a path
    // ending in "/" and non-strings; "" is kept as "".
    const std::string base = "chrome-extension://abc/";
    struct PopupCase {
        platform::Json value;
        std::string path; // "!" for an error
    } popups[] = {
        {"", ""},
        {"popup.html", "popup.html"},
        {"/pages/popup.html?tab=1", "pages/popup.html?tab=1"},
        {"chrome-extension://abc/other.html", "other.html"},
        {"%3Fodd%20name.html", "%3Fodd%20name.html"},
        {"%2e%2e/outside.html", "!"},
        {"chrome-extension://xyz/other.html", "!"},
        {"https://example.com/popup.html", "!"},
        {"javascript:alert(1)", "!"},
        {"../outside.html", "!"},
        {"dir/", "!"},
        {3, "!"},
    };
    for (const auto& test : popups) {
        if (test.path == "!")
            EXPECT_NE(error([&] { webext::api::actionPopupPath(test.value, base); }), "")
                << test.value.dump();
        else
            EXPECT_EQ(webext::api::actionPopupPath(test.value, base), test.path) << test.value.dump();
    }

    // Size keys are parsed to integers and a leading "/" is dropped from paths. Image data is
    // keyed by its width, hence `images.at(1)`.
    auto icon = webext::api::actionIcon(platform::Json{{"path", {{"16", "a.png"}, {"32", "/b.png"}}}});
    EXPECT_EQ(icon.paths, (std::map<int, std::string>{{16, "a.png"}, {32, "b.png"}}));
    auto drawn = webext::api::actionIcon(
        platform::Json{{"imageData", {{"width", 1}, {"height", 1}, {"data", {1, 2, 3, 4}}}}});
    ASSERT_EQ(drawn.images.size(), 1u);
    EXPECT_EQ(drawn.images.at(1).rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // Refused: no icon at all, a path with "..", a non-numeric size, 4 bytes where 2 × 1 × 4 = 8
    // are needed, a byte of 300, and a 100000 × 100000 image.
    for (const platform::Json& bad : {
             platform::Json::object(),
             platform::Json{{"path", "../x.png"}},
             platform::Json{{"path", {{"big", "a.png"}}}},
             platform::Json{{"imageData", {{"width", 2}, {"height", 1}, {"data", {1, 2, 3, 4}}}}},
             platform::Json{{"imageData", {{"width", 1}, {"height", 1}, {"data", {1, 2, 3, 300}}}}},
             platform::Json{{"imageData", {{"width", 100000}, {"height", 100000}, {"data", {}}}}},
         })
        EXPECT_NE(error([&] { webext::api::actionIcon(bad); }), "") << bad.dump();
}

// Sizes are rounded up (335.2 becomes 336, 113.5 becomes 114) and limited to 800 × 600 at most and
// 25 × 25 at least. NaN, and even infinity, give the minimum 25, not the maximum.
TEST(PopupBin, MeasurementsAreRoundedUpAndClamped) {
    using Size = webext::PopupBin::Size;
    EXPECT_EQ(webext::PopupBin::clamped(336, 114), (Size{336, 114}));
    EXPECT_EQ(webext::PopupBin::clamped(335.2, 113.5), (Size{336, 114}));
    EXPECT_EQ(webext::PopupBin::clamped(2000, 5000), (Size{800, 600}));
    EXPECT_EQ(webext::PopupBin::clamped(0, -3), (Size{25, 25}));
    EXPECT_EQ(webext::PopupBin::clamped(std::nan(""), INFINITY), (Size{25, 25}));
}
