// Extensions written the way published samples are, used as a user does: one that sets
// itself up when installed, lists the tabs by window in a popup sized by its content and
// opens its options page; every member of the offered namespaces of the public reference
// present in a real extension document, and the namespaces not offered absent; tabs moved
// by an extension, the older `function` key of `executeScript`, and extension consoles in
// the browser's log.
#include "ExtensionInstallFixture.h"

#include <deque>
#include <iostream>

#include <giomm/menu.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/popover.h>

#include "chrome/AddressBar.h"
#include "extensions/ExtensionHost.h"
#include "extensions/ExtensionTab.h"
#include "support/LogCapture.h"
#include "support/PageScript.h"
#include "support/WidgetImage.h"
#include "support/Windows.h"
#include "webext/PopupBin.h"
#include "webext/WebExtensionAction.h"
#include "webext/WebExtensionController.h"

namespace {

// Each test starts with the browser launched and three titled loopback pages, /Alpha, /Beta and
// /Gamma, registered. `choose` opens an extension's action popup through the Extensions menu, the
// way a user would.
class ExtensionSamplesTest : public ExtensionInstallTest {
protected:
    // The pages are registered before `launch`, so any tab the tests open can load them at once.
    void SetUp() override {
        ExtensionInstallTest::SetUp();
        server.page("/Alpha", page("Alpha"));
        server.page("/Beta", page("Beta"));
        server.page("/Gamma", page("Gamma"));
        launch();
    }

    // Extensions ▸ <the extension>: the menu's item as it opens, run; the popup once shown.
    Gtk::Popover* choose(const webext::WebExtensionContext& context) {
        // Finds the menu label of this context. It scans the catalogue for the entry whose loaded
        // context is this one; `count` guards `at`, which would throw for an entry with no loaded
        // context. With no match `title` stays empty, and the search below then fails.
        std::string title;
        for (const auto& entry : host().catalogue().entries())
            if (host().loader().contexts().count(entry.id) &&
                host().loader().contexts().at(entry.id).get() == &context)
                title = ExtensionEntries::title(entry, context.webExtension().displayName());
        // A fresh menu model is filled the way the browser fills it before showing the Extensions
        // menu. Its sections are then searched one level deep for the item whose label equals
        // `title`; a later match overwrites an earlier one.
        auto menu = Gio::Menu::create();
        browser->actions().menuNeedsUpdate("Extensions", menu);
        std::string action;
        for (int i = 0; i < menu->get_n_items(); ++i)
            if (auto section = menu->get_item_link(i, Gio::MenuModel::Link::SECTION))
                for (int j = 0; j < section->get_n_items(); ++j) {
                    auto label = section->get_item_attribute(j, Gio::MenuModel::Attribute::LABEL,
                                                             Glib::VARIANT_TYPE_STRING);
                    auto name = section->get_item_attribute(j, Gio::MenuModel::Attribute::ACTION,
                                                            Glib::VARIANT_TYPE_STRING);
                    // The label variant is cast to a string to compare it with `title`. Only items
                    // that have both a label and an action are considered.
                    if (label && name &&
                        Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get().raw() ==
                            title)
                        action = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(name).get();
                }
        // Reports which label was missing and gives the caller null, which each test turns into a
        // stop with ASSERT_TRUE.
        if (action.empty()) {
            ADD_FAILURE() << "no menu item " << title;
            return nullptr;
        }
        // `activate_action` returns false when the window has no action of that name.
        EXPECT_TRUE(browser->window()->activate_action(action));
        Gtk::Popover* shown = nullptr;
        // The popover may be created but not yet visible, so the wait covers both conditions.
        testsupport::runUntil([&] {
            shown = host().popup();
            return shown && shown->get_visible();
        });
        // Other tests' windows on the shared display take the focus, which closes a popover
        // that hides itself when its window goes inactive.
        if (shown)
            shown->set_autohide(false);
        // Null is returned if the popover never showed or was hidden again by the time the wait
        // ended.
        return shown && shown->get_visible() ? shown : nullptr;
    }
};

// `extra` must start with a comma, since it is appended after "version". For example,
// manifest("Mover", R"(, "permissions": ["tabs"])") gives {"manifest_version": 3, "name": "Mover",
// "version": "1.0", "permissions": ["tabs"]}. The name goes in unescaped, so it must hold no
// quote.
std::string manifest(const std::string& name, const std::string& extra) {
    return R"({"manifest_version": 3, "name": ")" + name + R"(", "version": "1.0")" + extra + "}";
}

// A tab lister in the style of the published samples.
const char* listerWorker = R"js(
chrome.runtime.onInstalled.addListener(({reason}) => {
  if (reason === chrome.runtime.OnInstalledReason.INSTALL) {
    chrome.storage.sync.set({showUrls: false, installed: true});
  }
});
)js";

// The script tag sits at the end of the body, so popup.js finds #windows and both buttons already
// parsed.
const char* listerPopup = R"html(<!DOCTYPE html>
<html>
<head>
  <meta charset="utf-8">
  <link rel="stylesheet" href="popup.css">
</head>
<body>
  <h1>Tabs by window</h1>
  <ul id="windows"></ul>
  <div class="buttons">
    <button id="refresh">Refresh</button>
    <button id="options">Options</button>
  </div>
  <script src="popup.js"></script>
</body>
</html>)html";

// "height: 100%" on html and body ties the root to the viewport. The test checks that the popup
// still opens at its content's size rather than collapsing.
const char* listerStyle = R"css(html, body { height: 100%; }
body { min-width: 260px; margin: 0; padding: 8px; box-sizing: border-box; font: 13px sans-serif; }
.buttons { display: flex; gap: 8px; }
)css";

// `render` clears and rebuilds the list from `windows.getAll` on each tab or window event that can
// change it, and on Refresh. A missing width, height or state would print "undefined" into the
// line, which the test rejects.
const char* listerScript = R"js(
async function render() {
  const list = document.getElementById('windows');
  list.replaceChildren();
  const windows = await chrome.windows.getAll({populate: true, windowTypes: ['normal']});
  for (const win of windows) {
    const item = document.createElement('li');
    item.className = 'window';
    item.textContent = `Window ${win.id} (${win.width}×${win.height}, ${win.state}): ` +
        win.tabs.map((tab) => tab.title).join(', ');
    list.append(item);
  }
}
chrome.tabs.onCreated.addListener(render);
chrome.tabs.onRemoved.addListener(render);
chrome.tabs.onUpdated.addListener((tabId, changeInfo) => { if (changeInfo.title) render(); });
chrome.windows.onFocusChanged.addListener(render);
document.getElementById('refresh').addEventListener('click', render);
document.getElementById('options').addEventListener('click', () => {
  if (chrome.runtime.openOptionsPage) {
    chrome.runtime.openOptionsPage();
  } else {
    window.open(chrome.runtime.getURL('options.html'));
  }
});
render();
)js";

// The options page, kept at a distinct title so the test can wait for it in the new tab.
const char* listerOptions = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Lister options</title></head>
<body><label><input type="checkbox" id="showUrls"> Show addresses</label>
<button id="save">Save</button><p id="status"></p>
<script src="options.js"></script></body></html>)html";

// Defaults of false apply when nothing was stored. So "Set up" shows only if onInstalled wrote
// `installed: true` when the extension was first installed.
const char* listerOptionsScript = R"js(
chrome.storage.sync.get({showUrls: false, installed: false}, (items) => {
  document.getElementById('showUrls').checked = items.showUrls;
  document.getElementById('status').textContent = items.installed ? 'Set up' : 'Not set up';
});
document.getElementById('save').addEventListener('click', () => {
  chrome.storage.sync.set({showUrls: document.getElementById('showUrls').checked}, () => {
    document.getElementById('status').textContent = 'Options saved.';
  });
});
)js";

// "(failed)" marks a script that did not evaluate; it matches none of the texts the tests wait
// for.
std::string text(WebKitWebView* view, const char* script) {
    return testsupport::evaluateScript(view, script).value_or("(failed)");
}

} // namespace

// Alpha is opened before the install and Beta after the background has run. The popup must then
// list both in one window, grow when Gamma opens, and open the options page once, then select that
// tab on a second request.
TEST_F(ExtensionSamplesTest, ATabListerSetsItselfUpListsTabsByWindowAndOpensItsOptions) {
    open(server.url("/Alpha"), "Alpha");
    // `self.started = true;` is appended to the worker so that `background()` can tell when its
    // top-level script has run, which includes registering onInstalled.
    auto context = install("lister", {{"manifest.json", manifest("Tab Lister", R"(,
        "permissions": ["tabs", "storage"],
        "background": {"service_worker": "worker.js"},
        "action": {"default_title": "Tabs", "default_popup": "popup.html"},
        "options_page": "options.html")")},
                                      {"worker.js", std::string(listerWorker) + "self.started = true;\n"},
                                      {"popup.html", listerPopup},
                                      {"popup.css", listerStyle},
                                      {"popup.js", listerScript},
                                      {"options.html", listerOptions},
                                      {"options.js", listerOptionsScript}});
    ASSERT_TRUE(context);
    // Waiting for the background before opening Beta lets the install's setup finish first.
    ASSERT_TRUE(background(*context));
    open(server.url("/Beta"), "Beta");

    Gtk::Popover* popup = choose(*context);
    ASSERT_TRUE(popup);
    // The popover's child is the extension's PopupBin, which holds the popup's web view.
    auto* bin = dynamic_cast<webext::PopupBin*>(popup->get_child());
    ASSERT_TRUE(bin && bin->view());
    WebKitWebView* view = bin->view();
    // One window with both pages, its size and state.
    EXPECT_TRUE(testsupport::runUntil([&] {
        std::string line = text(view, "document.querySelector('.window')?.textContent || ''");
        return line.find("Alpha, Beta") != std::string::npos && line.find("normal") != std::string::npos &&
               line.find("undefined") == std::string::npos;
    })) << text(view, "document.body.innerText");
    // Opened at the size of its content, though its root is tied to the viewport: the
    // buttons show, in full, without scrolling.
    EXPECT_GT(bin->size().height, 80);
    // The options button's bottom edge must fit inside the viewport, and the viewport must be
    // taller than 60 pixels. This rules out a popup that shows its buttons only by scrolling.
    EXPECT_TRUE(testsupport::runUntil([&] {
        return text(view, "String(document.getElementById('options').getBoundingClientRect().bottom <= "
                          "innerHeight && innerHeight > 60)") == "true";
    })) << bin->size().height;

    // A tab opened meanwhile shows up through the tab events.
    open(server.url("/Gamma"), "Gamma");
    EXPECT_TRUE(testsupport::runUntil([&] {
        return text(view, "document.querySelector('.window')?.textContent || ''")
                   .find("Alpha, Beta, Gamma") != std::string::npos;
    })) << text(view, "document.body.innerText");

    // Options: a new tab with the options page, which found the extension set up at install.
    std::size_t tabs = browser->tabs().size();
    // A script click drives the button's handler, which calls `runtime.openOptionsPage`.
    testsupport::evaluateScript(view, "document.getElementById('options').click()");
    // Exactly one new tab is awaited; it becomes the selected tab.
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == tabs + 1; }));
    BrowserTab& options = selected();
    EXPECT_TRUE(finished(options, "Lister options"));
    // "Set up" proves that the onInstalled handler stored `installed` before this page read
    // storage.
    EXPECT_TRUE(testsupport::runUntil([&] {
        return text(options.webView(), "document.getElementById('status').textContent") == "Set up";
    }));
    testsupport::evaluateScript(options.webView(), "document.getElementById('showUrls').click();"
                                                   "document.getElementById('save').click()");
    // "Options saved." appears only in the callback of `storage.sync.set`, so it confirms that the
    // write completed.
    EXPECT_TRUE(testsupport::runUntil([&] {
        return text(options.webView(), "document.getElementById('status').textContent") == "Options saved.";
    }));

    // Chosen again from another tab, it selects the tab already showing the page.
    browser->tabs().select(browser->tabs()[0]->id());
    // The popup was closed by the tab switch, so a new one is opened through the menu.
    popup = choose(*context);
    ASSERT_TRUE(popup);
    bin = dynamic_cast<webext::PopupBin*>(popup->get_child());
    ASSERT_TRUE(bin && bin->view());
    // The popup is awaited until its list has rendered its single window line.
    EXPECT_TRUE(testsupport::runUntil(
        [&] { return text(bin->view(), "String(document.querySelectorAll('.window').length)") == "1"; }));
    testsupport::evaluateScript(bin->view(), "document.getElementById('options').click()");
    EXPECT_TRUE(testsupport::runUntil([&] { return &selected() == &options; }));
    EXPECT_EQ(browser->tabs().size(), tabs + 1);
}

namespace {

// A word counter as published: comments in its manifest and messages, which both
// references allow; a localized name, title and placeholders.
const char* counterManifest = R"(// Word Counter
{
  // Required
  "manifest_version": 3,
  "name": "__MSG_extName__",
  "version": "1.2",
  "default_locale": "en",

  /* What it may do */
  "permissions": ["activeTab"],
  "action": {
    "default_title": "__MSG_actionTitle__",
    "default_popup": "popup.html"
  },
  "content_scripts": [{
    "matches": ["http://127.0.0.1/*"], // the pages it counts
    "js": ["content.js"]
  }]
}
)";

// Placeholders map $COUNT$ to $1 and $TITLE$ to $2. So getMessage('wordCount', ['4', 'Four
// words']) yields "4 words on “Four words”". The comments inside the JSON are part of what must
// parse.
const char* counterMessages = R"({
  // The name shown in the browser.
  "extName": {
    "message": "Word Counter",
    "description": "The extension's name"
  },
  "actionTitle": {"message": "Count the words"},
  /* The count and where it was taken. */
  "wordCount": {
    "message": "$COUNT$ words on “$TITLE$”",
    "placeholders": {
      "count": {"content": "$1", "example": "42"},
      "title": {"content": "$2", "example": "Example Domain"}
    }
  }
}
)";

// The content script counts the body's visible text split on runs of whitespace. For example, "one
// two three four" trims and splits into four words; the page title is not part of the body.
const char* counterContent = R"js(
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (message.type === 'count') {
    sendResponse({words: document.body.innerText.trim().split(/\s+/).length});
  }
});
)js";

const char* counterPopup = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head>
<body><p id="count">…</p><script src="popup.js"></script></body></html>)html";

// The popup asks its window's active tab for a count through the content script. It then fills
// #count with the localized message built from the count and the tab's title.
const char* counterPopupScript = R"js(
(async () => {
  const [tab] = await chrome.tabs.query({active: true, currentWindow: true});
  const {words} = await chrome.tabs.sendMessage(tab.id, {type: 'count'});
  document.getElementById('count').textContent =
      chrome.i18n.getMessage('wordCount', [String(words), tab.title]);
})();
)js";

} // namespace

// A manifest with line and block comments, with a localized name and title, installs. Its popup
// then shows the message with both placeholders filled from the page.
TEST_F(ExtensionSamplesTest, AManifestAndMessagesWithCommentsInstallAndTheirTextsAreLocalized) {
    server.page("/Words", "<html><head><title>Four words</title></head><body><p>one two three four</p>"
                          "</body></html>");
    // There is no background here, so the test waits on the popup's text instead of on `started`.
    auto context = install("counter", {{"manifest.json", counterManifest},
                                       {"_locales/en/messages.json", counterMessages},
                                       {"content.js", counterContent},
                                       {"popup.html", counterPopup},
                                       {"popup.js", counterPopupScript}});
    ASSERT_TRUE(context);
    // The name comes from "__MSG_extName__", resolved through the "en" messages.
    EXPECT_EQ(context->webExtension().displayName(), "Word Counter");
    EXPECT_EQ(context->action().title(nullptr), "Count the words");
    // The page must be the active tab before the popup opens, since the popup queries the active
    // tab.
    open(server.url("/Words"), "Four words");

    Gtk::Popover* popup = choose(*context);
    ASSERT_TRUE(popup);
    auto* bin = dynamic_cast<webext::PopupBin*>(popup->get_child());
    ASSERT_TRUE(bin && bin->view());
    // The expected text is the placeholder example traced at the messages above, with a count of 4
    // and the title "Four words".
    EXPECT_TRUE(testsupport::runUntil([&] {
        return text(bin->view(), "document.getElementById('count').textContent") == "4 words on “Four words”";
    })) << text(bin->view(), "document.body.innerText");
    // The manifest's name as scripts see it is localized too, and the version is the manifest's
    // "1.2".
    EXPECT_EQ(
        text(bin->view(), "chrome.runtime.getManifest().name + ' ' + chrome.runtime.getManifest().version"),
        "Word Counter 1.2");
}

namespace {

// A reminder in the older form: background scripts that share a file with the options page,
// which reaches the background's state through extension.getBackgroundPage() where there is
// one to reach and by a message where not; its alarm made once, when there is none yet.
const char* reminderShared = R"js(
function backgroundState(callback) {
  var background = chrome.extension.getBackgroundPage();
  if (background) {
    callback(background.state);
    return;
  }
  chrome.runtime.sendMessage({type: 'getState'}, callback);
}
)js";

// `state` is one object shared by the background page. `ensureAlarm` creates "remind" only when
// `alarms.get` yields undefined, and records which branch ran. The last two statements run
// `backgroundState` from inside the background and note whether it got this very object.
const char* reminderBackground = R"js(
var state = {alarm: 'unknown'};
function ensureAlarm() {
  chrome.alarms.get('remind', function (alarm) {
    if (alarm === undefined) {
      chrome.alarms.create('remind', {periodInMinutes: 60});
      state.alarm = 'created';
    } else {
      state.alarm = 'kept';
    }
  });
}
chrome.runtime.onInstalled.addListener(ensureAlarm);
chrome.runtime.onMessage.addListener(function (message, sender, sendResponse) {
  if (message.type === 'getState')
    sendResponse(state);
});
backgroundState(function (found) { self.sameState = found === state; });
self.started = true;
)js";

// shared.js comes before options.js, so `backgroundState` is defined when options.js calls it.
const char* reminderOptions = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Reminder options</title></head>
<body><p id="status"></p><script src="shared.js"></script><script src="options.js"></script></body></html>)html";

// The status shows the alarm state the background reached, fetched through whichever path
// `backgroundState` takes.
const char* reminderOptionsScript = R"js(
backgroundState(function (state) {
  document.getElementById('status').textContent = 'Alarm ' + state.alarm;
});
)js";

} // namespace

// A version-2, non-persistent background made of two scripts, an alarm made only when absent, and
// an options page reaching the background's state by message.
TEST_F(ExtensionSamplesTest, BackgroundScriptsFindTheirPageAtOnceAndAnAbsentAlarmIsUndefined) {
    // The order of the background scripts matters: shared.js must define `backgroundState` before
    // background.js calls it at its top level.
    auto context = install("reminder", {{"manifest.json", R"({"manifest_version": 2, "name": "Reminder",
        "version": "2.0", "permissions": ["alarms"],
        "background": {"scripts": ["shared.js", "background.js"], "persistent": false},
        "options_ui": {"page": "options.html", "open_in_tab": true}})"},
                                        {"shared.js", reminderShared},
                                        {"background.js", reminderBackground},
                                        {"options.html", reminderOptions},
                                        {"options.js", reminderOptionsScript}});
    ASSERT_TRUE(context);
    WebKitWebView* page = background(*context);
    ASSERT_TRUE(page);
    // The background page is its own: the same window, answered at once.
    EXPECT_EQ(testsupport::callAsJson(page, "return self.sameState"), "true");
    // Installed, it found no alarm and made one; asked again, it keeps that one.
    EXPECT_TRUE(testsupport::runUntil([&] {
        // "created" shows that onInstalled ran `ensureAlarm` and that `alarms.get` reported no
        // alarm before it.
        return testsupport::callAsJson(page, "return state.alarm") == "\"created\"";
    })) << testsupport::callAsJson(page, "return state.alarm");
    EXPECT_EQ(
        testsupport::callAsJson(page, "return (await chrome.alarms.getAll()).map((a) => a.name).join()"),
        "\"remind\"");
    // Running `ensureAlarm` again must find the alarm made at install; the 0 just gives the call a
    // value.
    testsupport::callAsJson(page, "ensureAlarm(); return 0");
    EXPECT_TRUE(testsupport::runUntil(
        [&] { return testsupport::callAsJson(page, "return state.alarm") == "\"kept\""; }));
    // For a name with no alarm, the promise resolves to undefined rather than rejecting.
    EXPECT_EQ(testsupport::callAsJson(page, "return typeof (await chrome.alarms.get('other'))"),
              "\"undefined\"");

    // The options page has no background window to reach and asks by message instead.
    BrowserTab& options = open(context->baseURL().string() + "options.html", "Reminder options");
    // In the options tab, getBackgroundPage gives null, so `backgroundState` falls back to
    // `runtime.sendMessage`. The status then reads "Alarm kept", the state after the second
    // `ensureAlarm`.
    EXPECT_EQ(testsupport::callAsJson(options.webView(), "return chrome.extension.getBackgroundPage()"),
              "null");
    EXPECT_TRUE(testsupport::runUntil([&] {
        return text(options.webView(), "document.getElementById('status').textContent") == "Alarm kept";
    })) << text(options.webView(), "document.body.innerText");
}

namespace {

// The public Manifest V3 reference of each namespace the browser offers: each member and
// what it is; an enum with its values, a constant with its value.
struct Member {
    // A dotted path read from `chrome`, for example "storage.sync.MAX_ITEMS".
    const char* path;
    const char* kind; // "function", "event", "enum", "value", "string", "boolean", "object"
    // For "enum", a JSON object of its keys and values; for "value", the JSON of the constant.
    // Null for the other kinds.
    const char* value = nullptr;
};

// The listed members are checked in both the background worker and an extension page in a tab. The
// storage areas' own members are added at run time from the two arrays below.
const Member surface[] = {
    // runtime (connectNative and sendNativeMessage need "nativeMessaging")
    {"runtime.id", "string"},
    {"runtime.connect", "function"},
    {"runtime.getBackgroundPage", "function"},
    {"runtime.getContexts", "function"},
    {"runtime.getManifest", "function"},
    {"runtime.getPackageDirectoryEntry", "function"},
    {"runtime.getPlatformInfo", "function"},
    {"runtime.getURL", "function"},
    {"runtime.openOptionsPage", "function"},
    {"runtime.reload", "function"},
    {"runtime.requestUpdateCheck", "function"},
    {"runtime.restart", "function"},
    {"runtime.restartAfterDelay", "function"},
    {"runtime.sendMessage", "function"},
    {"runtime.setUninstallURL", "function"},
    {"runtime.onBrowserUpdateAvailable", "event"},
    {"runtime.onConnect", "event"},
    {"runtime.onConnectExternal", "event"},
    {"runtime.onConnectNative", "event"},
    {"runtime.onInstalled", "event"},
    {"runtime.onMessage", "event"},
    {"runtime.onMessageExternal", "event"},
    {"runtime.onRestartRequired", "event"},
    {"runtime.onStartup", "event"},
    {"runtime.onSuspend", "event"},
    {"runtime.onSuspendCanceled", "event"},
    {"runtime.onUpdateAvailable", "event"},
    {"runtime.onUserScriptConnect", "event"},
    {"runtime.onUserScriptMessage", "event"},
    {"runtime.ContextType", "enum",
     R"({"TAB":"TAB","POPUP":"POPUP","BACKGROUND":"BACKGROUND","OFFSCREEN_DOCUMENT":"OFFSCREEN_DOCUMENT",
         "SIDE_PANEL":"SIDE_PANEL","DEVELOPER_TOOLS":"DEVELOPER_TOOLS"})"},
    {"runtime.OnInstalledReason", "enum",
     R"({"INSTALL":"install","UPDATE":"update","CHROME_UPDATE":"chrome_update",
         "SHARED_MODULE_UPDATE":"shared_module_update"})"},
    {"runtime.OnRestartRequiredReason", "enum", R"({"APP_UPDATE":"app_update","OS_UPDATE":"os_update",
                                                   "PERIODIC":"periodic"})"},
    {"runtime.PlatformArch", "enum",
     R"({"ARM":"arm","ARM64":"arm64","X86_32":"x86-32","X86_64":"x86-64","MIPS":"mips","MIPS64":"mips64",
         "RISCV64":"riscv64"})"},
    {"runtime.PlatformNaclArch", "enum",
     R"({"ARM":"arm","X86_32":"x86-32","X86_64":"x86-64","MIPS":"mips","MIPS64":"mips64"})"},
    {"runtime.PlatformOs", "enum",
     R"({"MAC":"mac","WIN":"win","ANDROID":"android","CROS":"cros","LINUX":"linux","OPENBSD":"openbsd",
         "FUCHSIA":"fuchsia"})"},
    {"runtime.RequestUpdateCheckStatus", "enum",
     R"({"THROTTLED":"throttled","NO_UPDATE":"no_update","UPDATE_AVAILABLE":"update_available"})"},
    // extension
    {"extension.inIncognitoContext", "boolean"},
    {"extension.getBackgroundPage", "function"},
    {"extension.getViews", "function"},
    {"extension.isAllowedFileSchemeAccess", "function"},
    {"extension.isAllowedIncognitoAccess", "function"},
    {"extension.setUpdateUrlData", "function"},
    {"extension.ViewType", "enum", R"({"TAB":"tab","POPUP":"popup"})"},
    // tabs
    {"tabs.MAX_CAPTURE_VISIBLE_TAB_CALLS_PER_SECOND", "value", "2"},
    {"tabs.SPLIT_VIEW_ID_NONE", "value", "-1"},
    {"tabs.TAB_ID_NONE", "value", "-1"},
    {"tabs.TAB_INDEX_NONE", "value", "-1"},
    {"tabs.MutedInfoReason", "enum", R"({"USER":"user","CAPTURE":"capture","EXTENSION":"extension"})"},
    {"tabs.TabStatus", "enum", R"({"UNLOADED":"unloaded","LOADING":"loading","COMPLETE":"complete"})"},
    {"tabs.WindowType", "enum",
     R"({"NORMAL":"normal","POPUP":"popup","PANEL":"panel","APP":"app","DEVTOOLS":"devtools"})"},
    {"tabs.ZoomSettingsMode", "enum", R"({"AUTOMATIC":"automatic","MANUAL":"manual","DISABLED":"disabled"})"},
    {"tabs.ZoomSettingsScope", "enum", R"({"PER_ORIGIN":"per-origin","PER_TAB":"per-tab"})"},
    {"tabs.captureVisibleTab", "function"},
    {"tabs.connect", "function"},
    {"tabs.create", "function"},
    {"tabs.detectLanguage", "function"},
    {"tabs.discard", "function"},
    {"tabs.duplicate", "function"},
    {"tabs.get", "function"},
    {"tabs.getCurrent", "function"},
    {"tabs.getZoom", "function"},
    {"tabs.getZoomSettings", "function"},
    {"tabs.goBack", "function"},
    {"tabs.goForward", "function"},
    {"tabs.group", "function"},
    {"tabs.highlight", "function"},
    {"tabs.move", "function"},
    {"tabs.query", "function"},
    {"tabs.reload", "function"},
    {"tabs.remove", "function"},
    {"tabs.sendMessage", "function"},
    {"tabs.setZoom", "function"},
    {"tabs.setZoomSettings", "function"},
    {"tabs.ungroup", "function"},
    {"tabs.update", "function"},
    {"tabs.onActivated", "event"},
    {"tabs.onAttached", "event"},
    {"tabs.onCreated", "event"},
    {"tabs.onDetached", "event"},
    {"tabs.onHighlighted", "event"},
    {"tabs.onMoved", "event"},
    {"tabs.onRemoved", "event"},
    {"tabs.onReplaced", "event"},
    {"tabs.onUpdated", "event"},
    {"tabs.onZoomChange", "event"},
    // windows
    {"windows.WINDOW_ID_CURRENT", "value", "-2"},
    {"windows.WINDOW_ID_NONE", "value", "-1"},
    {"windows.CreateType", "enum", R"({"NORMAL":"normal","POPUP":"popup","PANEL":"panel"})"},
    {"windows.WindowState", "enum",
     R"({"NORMAL":"normal","MINIMIZED":"minimized","MAXIMIZED":"maximized","FULLSCREEN":"fullscreen",
         "LOCKED_FULLSCREEN":"locked-fullscreen"})"},
    {"windows.WindowType", "enum",
     R"({"NORMAL":"normal","POPUP":"popup","PANEL":"panel","APP":"app","DEVTOOLS":"devtools"})"},
    {"windows.create", "function"},
    {"windows.get", "function"},
    {"windows.getAll", "function"},
    {"windows.getCurrent", "function"},
    {"windows.getLastFocused", "function"},
    {"windows.remove", "function"},
    {"windows.update", "function"},
    {"windows.onBoundsChanged", "event"},
    {"windows.onCreated", "event"},
    {"windows.onFocusChanged", "event"},
    {"windows.onRemoved", "event"},
    // scripting
    {"scripting.ExecutionWorld", "enum", R"({"ISOLATED":"ISOLATED","MAIN":"MAIN"})"},
    {"scripting.StyleOrigin", "enum", R"({"AUTHOR":"AUTHOR","USER":"USER"})"},
    {"scripting.executeScript", "function"},
    {"scripting.getRegisteredContentScripts", "function"},
    {"scripting.insertCSS", "function"},
    {"scripting.registerContentScripts", "function"},
    {"scripting.removeCSS", "function"},
    {"scripting.unregisterContentScripts", "function"},
    {"scripting.updateContentScripts", "function"},
    // storage, and each area's members
    {"storage.AccessLevel", "enum",
     R"({"TRUSTED_CONTEXTS":"TRUSTED_CONTEXTS","TRUSTED_AND_UNTRUSTED_CONTEXTS":"TRUSTED_AND_UNTRUSTED_CONTEXTS"})"},
    {"storage.onChanged", "event"},
    {"storage.local.QUOTA_BYTES", "value", "10485760"},
    {"storage.session.QUOTA_BYTES", "value", "10485760"},
    {"storage.sync.QUOTA_BYTES", "value", "102400"},
    {"storage.sync.QUOTA_BYTES_PER_ITEM", "value", "8192"},
    {"storage.sync.MAX_ITEMS", "value", "512"},
    {"storage.sync.MAX_WRITE_OPERATIONS_PER_HOUR", "value", "1800"},
    {"storage.sync.MAX_WRITE_OPERATIONS_PER_MINUTE", "value", "120"},
    {"storage.sync.MAX_SUSTAINED_WRITE_OPERATIONS_PER_MINUTE", "value", "1000000"},
    // action
    {"action.disable", "function"},
    {"action.enable", "function"},
    {"action.getBadgeBackgroundColor", "function"},
    {"action.getBadgeText", "function"},
    {"action.getBadgeTextColor", "function"},
    {"action.getPopup", "function"},
    {"action.getTitle", "function"},
    {"action.getUserSettings", "function"},
    {"action.isEnabled", "function"},
    {"action.openPopup", "function"},
    {"action.setBadgeBackgroundColor", "function"},
    {"action.setBadgeText", "function"},
    {"action.setBadgeTextColor", "function"},
    {"action.setIcon", "function"},
    {"action.setPopup", "function"},
    {"action.setTitle", "function"},
    {"action.onClicked", "event"},
    {"action.onUserSettingsChanged", "event"},
    // alarms
    {"alarms.clear", "function"},
    {"alarms.clearAll", "function"},
    {"alarms.create", "function"},
    {"alarms.get", "function"},
    {"alarms.getAll", "function"},
    {"alarms.onAlarm", "event"},
    // i18n
    {"i18n.detectLanguage", "function"},
    {"i18n.getAcceptLanguages", "function"},
    {"i18n.getMessage", "function"},
    {"i18n.getUILanguage", "function"},
    // permissions
    {"permissions.addHostAccessRequest", "function"},
    {"permissions.contains", "function"},
    {"permissions.getAll", "function"},
    {"permissions.remove", "function"},
    {"permissions.removeHostAccessRequest", "function"},
    {"permissions.request", "function"},
    {"permissions.onAdded", "event"},
    {"permissions.onRemoved", "event"},
};

// Each storage area's members.
const char* storageAreas[] = {"local", "sync", "session", "managed"};
// Each of the four areas in `storageAreas` gets these seven functions plus onChanged, which adds
// 32 entries to the check.
const char* storageAreaMembers[] = {"clear",  "get", "getBytesInUse", "getKeys",
                                    "remove", "set", "setAccessLevel"};

// The version-2 names of the action, in a version-2 extension.
const Member legacyActions[] = {
    {"browserAction.disable", "function"},
    {"browserAction.enable", "function"},
    {"browserAction.getBadgeBackgroundColor", "function"},
    {"browserAction.getBadgeText", "function"},
    {"browserAction.getPopup", "function"},
    {"browserAction.getTitle", "function"},
    {"browserAction.openPopup", "function"},
    {"browserAction.setBadgeBackgroundColor", "function"},
    {"browserAction.setBadgeText", "function"},
    {"browserAction.setIcon", "function"},
    {"browserAction.setPopup", "function"},
    {"browserAction.setTitle", "function"},
    {"browserAction.onClicked", "event"},
    {"pageAction.getPopup", "function"},
    {"pageAction.getTitle", "function"},
    {"pageAction.hide", "function"},
    {"pageAction.setIcon", "function"},
    {"pageAction.setPopup", "function"},
    {"pageAction.setTitle", "function"},
    {"pageAction.show", "function"},
    {"pageAction.onClicked", "event"},
};

// Namespaces of the reference this browser does not offer: absent, as in a browser without them.
const char* absentNamespaces[] = {
    "bookmarks",  "commands",  "contextMenus", "cookies",   "debugger",      "declarativeNetRequest",
    "devtools",   "downloads", "history",      "identity",  "notifications", "offscreen",
    "omnibox",    "sidePanel", "tabCapture",   "tabGroups", "userScripts",   "webNavigation",
    "webRequest",
};

// The mismatches between the document's `chrome` and the members, one per line.
std::string mismatches(WebKitWebView* view, const std::vector<Member>& members) {
    // Each member becomes a triple [path, kind, value], with "" for no value. The array is written
    // into the script as a literal named `table`.
    platform::Json table = platform::Json::array();
    for (const auto& member : members)
        table.push_back({member.path, member.kind, member.value ? member.value : ""});
    // The path is walked with `reduce`, which turns any missing step into undefined. Enums compare
    // as sorted key/value pairs, so key order does not matter. Constants compare strictly after
    // JSON.parse; for example "-1" must equal the number -1. Anything counts as an event only if
    // it has addListener, removeListener and hasListener functions. The result is one line per
    // mismatch, and "\"\"" as JSON when there are none.
    return testsupport::callAsJson(view, "const table = " + platform::compactJson(table) + R"js(;
        const sorted = (object) => JSON.stringify(Object.keys(object).sort().map((key) => [key, object[key]]));
        const kindOf = (value) => {
            if (typeof value === 'function') return 'function';
            if (value && typeof value === 'object' && typeof value.addListener === 'function' &&
                typeof value.removeListener === 'function' && typeof value.hasListener === 'function')
                return 'event';
            return typeof value;
        };
        const wrong = [];
        for (const [path, kind, expected] of table) {
            const value = path.split('.').reduce((object, key) => (object == null ? undefined : object[key]), chrome);
            if (kind === 'enum') {
                if (!value || typeof value !== 'object' || sorted(value) !== sorted(JSON.parse(expected)))
                    wrong.push(path + ' is ' + JSON.stringify(value));
            } else if (kind === 'value') {
                if (value !== JSON.parse(expected))
                    wrong.push(path + ' is ' + JSON.stringify(value));
            } else if (kindOf(value) !== kind) {
                wrong.push(path + ' is ' + kindOf(value));
            }
        }
        return wrong.join('\n');)js");
}

} // namespace

// The full member list from the table must be present and of the right kind, and the unoffered
// namespaces must be missing. Unoffered operations must fail with their messages, and a version-2
// extension must get the older action names.
TEST_F(ExtensionSamplesTest, EveryMemberOfTheOfferedNamespacesIsThereAndTheOthersAreAbsent) {
    // The permissions and the "action" key make their namespaces present; an empty action object
    // is enough.
    auto context = install("surface", {{"manifest.json", manifest("Surface", R"(,
        "permissions": ["tabs", "storage", "alarms", "scripting"],
        "background": {"service_worker": "worker.js"}, "action": {}, "options_page": "options.html")")},
                                       {"worker.js", "self.started = true;"},
                                       {"options.html", "<title>Options</title>"},
                                       {"page.html", "<title>Surface page</title>"}});
    ASSERT_TRUE(context);
    WebKitWebView* worker = background(*context);
    ASSERT_TRUE(worker);
    std::vector<Member> members(std::begin(surface), std::end(surface));
    // A deque keeps the composed path strings at fixed addresses as it grows, so the `c_str()`
    // pointers stored in `members` stay valid while `members` is used.
    std::deque<std::string> paths;
    // This yields paths such as "storage.local.clear", and "storage.managed.onChanged" as an
    // event.
    for (const char* area : storageAreas) {
        for (const char* name : storageAreaMembers)
            members.push_back(
                {paths.emplace_back(std::string("storage.") + area + "." + name).c_str(), "function"});
        members.push_back(
            {paths.emplace_back(std::string("storage.") + area + ".onChanged").c_str(), "event"});
    }
    EXPECT_EQ(mismatches(worker, members), "\"\"");
    // An extension page in a tab has the same surface.
    BrowserTab& tab = open(context->baseURL().string() + "page.html", "Surface page");
    EXPECT_EQ(mismatches(tab.webView(), members), "\"\"");
    // This builds the list "'bookmarks','commands',…", which is pasted into a JavaScript array
    // literal.
    std::string absent;
    for (const char* name : absentNamespaces)
        absent += std::string(absent.empty() ? "" : ",") + "'" + name + "'";
    // `in` tests presence of the key, so even a namespace set to undefined would count as present.
    EXPECT_EQ(
        testsupport::callAsJson(worker, "return [" + absent + "].filter((name) => name in chrome).join()"),
        "\"\"");

    // What this browser does not offer fails through the promise and through lastError.
    EXPECT_EQ(
        testsupport::callAsJson(worker, "return await chrome.windows.create({url: 'https://example.com/'})"),
        "error: This browser has one window; extensions cannot open another.");
    // The callback form reports through `runtime.lastError`, which is read inside the callback
    // while it is set.
    EXPECT_EQ(testsupport::callAsJson(
                  worker, "return await new Promise((resolve) => chrome.tabs.group({tabIds: [1]}, "
                          "() => resolve(chrome.runtime.lastError.message)))"),
              "\"Tab groups are not offered by this browser.\"");
    // And the reference's answers where no update service applies.
    EXPECT_EQ(testsupport::callAsJson(worker, "return await chrome.runtime.requestUpdateCheck()"),
              R"({"status":"no_update"})");
    // A valid address is accepted, and the promise resolves to null.
    EXPECT_EQ(testsupport::callAsJson(
                  worker, "return await chrome.runtime.setUninstallURL('https://example.com/bye')"),
              "null");
    // An ftp address is refused, and the message quotes it.
    EXPECT_EQ(
        testsupport::callAsJson(worker, "return await chrome.runtime.setUninstallURL('ftp://example.com/')"),
        "error: Invalid URL: “ftp://example.com/”.");

    // The version-2 names of the action, in a version-2 extension.
    auto legacy = install("legacy", {{"manifest.json", R"({"manifest_version": 2, "name": "Legacy",
        "version": "1", "browser_action": {}, "background": {"scripts": ["bg.js"]}})"},
                                     {"bg.js", "self.started = true;"}});
    // The version-2 extension declares browser_action and a background script; its pageAction
    // names are checked too.
    ASSERT_TRUE(legacy);
    WebKitWebView* legacyBackground = background(*legacy);
    ASSERT_TRUE(legacyBackground);
    EXPECT_EQ(mismatches(legacyBackground, {std::begin(legacyActions), std::end(legacyActions)}), "\"\"");
}

// The tab strip holds Alpha, Beta and Gamma. `tabs.move` reorders it and fires onMoved, -1 moves
// to the end, another window is refused, and `windows.getCurrent` describes the one window.
// Resizing or removing that window is refused too.
TEST_F(ExtensionSamplesTest, TabsMoveWithinTheWindowWhichCarriesItsBoundsStateAndType) {
    // The first page in the tab the launch opened.
    webkit_web_view_load_uri(selected().webView(), server.url("/Alpha").c_str());
    // The launch's own tab is reused for Alpha, so the strip has exactly the three pages, in
    // order.
    ASSERT_TRUE(finished(selected(), "Alpha"));
    open(server.url("/Beta"), "Beta");
    open(server.url("/Gamma"), "Gamma");
    // The worker records each onMoved as [tabId, fromIndex, toIndex] for the checks that follow.
    auto context = install("mover", {{"manifest.json", manifest("Mover", R"(, "permissions": ["tabs"],
        "background": {"service_worker": "worker.js"})")},
                                     {"worker.js", R"(self.started = true; self.moves = [];
        chrome.tabs.onMoved.addListener((tabId, info) => moves.push([tabId, info.fromIndex, info.toIndex]));)"}});
    ASSERT_TRUE(context);
    WebKitWebView* worker = background(*context);
    ASSERT_TRUE(worker);
    std::string titles = "return (await chrome.tabs.query({currentWindow: true})).map((t) => t.title).join()";
    // This confirms the starting order that the move indexes below rely on.
    ASSERT_EQ(testsupport::callAsJson(worker, titles), "\"Alpha,Beta,Gamma\"");

    // Gamma to the front: the window's strip changes and the move is heard.
    EXPECT_EQ(testsupport::callAsJson(worker, "const [gamma] = await chrome.tabs.query({title: 'Gamma'});"
                                              "const moved = await chrome.tabs.move(gamma.id, {index: 0});"
                                              "return moved.index + ':' + moved.title"),
              "\"0:Gamma\"");
    // The browser's own strip, not only the extension's answer, shows Gamma first.
    EXPECT_EQ(tabTitles(), (std::vector<std::string>{"Gamma", "Alpha", "Beta"}));
    EXPECT_TRUE(
        testsupport::runUntil([&] { return testsupport::callAsJson(worker, "return moves.length") == "1"; }));
    // Gamma was the third tab, so the move reads from index 2 to index 0.
    EXPECT_EQ(testsupport::callAsJson(worker, "return moves[0].slice(1).join()"), "\"2,0\"");
    // -1 is the end; a list keeps its order.
    EXPECT_EQ(testsupport::callAsJson(worker,
                                      "const tabs = await chrome.tabs.query({});"
                                      "const moved = await chrome.tabs.move([tabs[0].id], {index: -1});"
                                      "return moved.map((t) => t.index + t.title).join()"),
              "\"2Gamma\"");
    // After the first move tabs[0] is Gamma, and moving it to -1 puts it at index 2. That gives
    // the answer "2Gamma" and restores Alpha, Beta, Gamma.
    EXPECT_EQ(tabTitles(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    // Another window is what this browser does not have.
    EXPECT_EQ(testsupport::callAsJson(worker,
                                      "const [tab] = await chrome.tabs.query({title: 'Alpha'});"
                                      "return await chrome.tabs.move(tab.id, {index: 0, windowId: 99})"),
              "error: This browser has one window; tabs cannot move to another.");

    // The window as the reference describes it.
    EXPECT_EQ(testsupport::callAsJson(
                  worker,
                  "const w = await chrome.windows.getCurrent();"
                  "return [typeof w.left, typeof w.top, w.width > 100, w.height > 100, w.state, w.type,"
                  " w.focused, w.incognito].join()"),
              "\"number,number,true,true,normal,normal,true,false\"");
    // Resizing the one window is refused with its own message.
    EXPECT_EQ(testsupport::callAsJson(worker, "const w = await chrome.windows.getCurrent();"
                                              "return await chrome.windows.update(w.id, {width: 300})"),
              "error: Moving or resizing the window is not offered by this browser.");
    // Closing it is refused as well, here addressed through WINDOW_ID_CURRENT.
    EXPECT_EQ(testsupport::callAsJson(worker,
                                      "return await chrome.windows.remove(chrome.windows.WINDOW_ID_CURRENT)"),
              "error: The browser's one window cannot be closed by an extension.");
}

// The start page is a tab like any other to an extension with the "tabs" permission: "New
// Tab" at a blank page's address. An extension's own page in a tab shows the extension's
// glyph in the address field, not the warning of an unencrypted connection.
TEST_F(ExtensionSamplesTest, TheStartPageIsANewTabAndAnExtensionsPageShowsItsOwnGlyph) {
    // The launch leaves one blank tab, which must be active for the first query.
    ASSERT_TRUE(selected().isBlank());
    auto context = install("notes", {{"manifest.json", manifest("Notes", R"(, "permissions": ["tabs"],
        "background": {"service_worker": "worker.js"})")},
                                     {"worker.js", "self.started = true;\n"},
                                     {"notes.html", R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>My notes</title></head><body><p>Nothing yet.</p></body></html>)"}});
    ASSERT_TRUE(context);
    WebKitWebView* worker = background(*context);
    ASSERT_TRUE(worker);
    // The blank start tab reports the title "New Tab", the address about:blank and the status
    // complete.
    EXPECT_EQ(testsupport::callAsJson(
                  worker, "const [tab] = await chrome.tabs.query({active: true, currentWindow: true});"
                          "return [tab.title, tab.url, tab.status].join(' ')"),
              "\"New Tab about:blank complete\"");

    // The relative "notes.html" resolves against the extension's base, which is checked through
    // the tab's address below.
    EXPECT_EQ(testsupport::callAsJson(worker, "const tab = await chrome.tabs.create({url: 'notes.html'});"
                                              "return typeof tab.id"),
              "\"number\"");
    std::string notes = context->baseURL().string() + "notes.html";
    // The new tab is awaited until its address is the extension page's.
    ASSERT_TRUE(testsupport::runUntil([&] {
        auto address = selected().pageAddress();
        return address && address->string() == notes;
    }));
    ASSERT_TRUE(finished(selected(), "My notes"));
    chrome::AddressBar& bar = browser->window()->addressBar();
    // The address bar updates separately from the tab, so its URL is awaited before its glyph is
    // read.
    ASSERT_TRUE(testsupport::runUntil([&] { return bar.pageURL() && bar.pageURL()->string() == notes; }));
    EXPECT_EQ(bar.glyph().get_tooltip_text(), "Extension page");
    testsupport::WidgetImage image;
    // The render is retried until it produces pixels. The image is saved only when it is not
    // empty.
    EXPECT_TRUE(testsupport::runUntil([&] {
        image = testsupport::renderWidget(GTK_WIDGET(bar.gobj()));
        return !image.empty();
    }));
    if (!image.empty())
        image.savePng(testsupport::screenshotFolder() / "address-bar-extension-page.png");
    // Still the tab it was to the extension, by its own page's title now.
    EXPECT_EQ(testsupport::callAsJson(
                  worker, "const [tab] = await chrome.tabs.query({active: true, currentWindow: true});"
                          "return tab.title + ' ' + tab.url"),
              "\"My notes " + notes + "\"");
}

// The older `function` key runs like `func`, with args passed in. The call still refuses a request
// that gives neither a function nor files.
TEST_F(ExtensionSamplesTest, ExecuteScriptTakesTheOlderFunctionKey) {
    BrowserTab& tab = open(server.url("/Alpha"), "Alpha");
    auto context = install("older", {{"manifest.json", manifest("Older", R"(,
        "permissions": ["scripting", "tabs"], "host_permissions": ["http://127.0.0.1/*"],
        "background": {"service_worker": "worker.js"})")},
                                     {"worker.js", "self.started = true;"}});
    ASSERT_TRUE(context);
    WebKitWebView* worker = background(*context);
    ASSERT_TRUE(worker);
    // frameId 0 is the top frame. The result is the returned title with " (seen)" appended.
    EXPECT_EQ(testsupport::callAsJson(
                  worker, "const [tab] = await chrome.tabs.query({title: 'Alpha'});"
                          "const results = await chrome.scripting.executeScript({target: {tabId: tab.id},"
                          " function: (suffix) => { document.title += suffix; return document.title; },"
                          " args: [' (seen)']});"
                          "return results.map((r) => r.frameId + ':' + r.result).join()"),
              "\"0:Alpha (seen)\"");
    // The page's own title changed, so the script ran in the page and not only in the worker's
    // answer.
    EXPECT_TRUE(finished(tab, "Alpha (seen)"));
    // Neither key nor files is still refused.
    EXPECT_EQ(testsupport::callAsJson(
                  worker, "const [tab] = await chrome.tabs.query({title: 'Alpha (seen)'});"
                          "return await chrome.scripting.executeScript({target: {tabId: tab.id}})"),
              "error: Exactly one of “func” and “files” must be specified.");
}

// Extension consoles and uncaught errors reach the browser's log, tagged with the extension's name
// and with a file and line. A web page's own console output stays out of the log.
TEST_F(ExtensionSamplesTest, ExtensionConsolesReachTheLogWithTheirNameAndLine) {
    server.page("/Noisy", "<html><head><title>Noisy</title></head><body>"
                          "<script>console.log('the page speaks')</script></body></html>");
    // The capture starts before the install, so the worker's first messages, logged as its script
    // starts, are caught.
    testsupport::LogCapture log;
    auto context =
        install("talker", {{"manifest.json", manifest("Talker", R"(,
        "background": {"service_worker": "worker.js"},
        "content_scripts": [{"matches": ["http://127.0.0.1/Noisy*"], "js": ["content.js"]}])")},
                           {"worker.js", "self.started = true;\n"
                                         "console.log('worker ready', {count: 2});\n"
                                         "setTimeout(() => { throw new Error('worker broke'); }, 0);\n"},
                           {"page.html", "<title>Talk page</title><script src=\"page.js\"></script>"},
                           {"page.js", "\n\nconsole.error('page failed', 42);\n"},
                           {"content.js", "console.info('content here');\n"}});
    ASSERT_TRUE(context);
    ASSERT_TRUE(background(*context));
    open(context->baseURL().string() + "page.html", "Talk page");
    open(server.url("/Noisy"), "Noisy");
    // A line counts only if it names “Talker” and holds both expected fragments; the wait ends on
    // the first such line.
    auto logged = [&](const std::string& a, const std::string& b) {
        return testsupport::runUntil([&] {
            for (const auto& line : log.lines())
                if (line.find("Extension “Talker”") != std::string::npos &&
                    line.find(a) != std::string::npos && line.find(b) != std::string::npos)
                    return true;
            return false;
        });
    };
    std::string base = context->baseURL().string();
    // The logged object appears as JSON, {"count":2}, after the text.
    EXPECT_TRUE(logged("console.log: worker ready {\"count\":2}", base + "worker.js:2:"));
    EXPECT_TRUE(logged("console.error: Uncaught Error: worker broke", base + "worker.js:3:"));
    EXPECT_TRUE(logged("console.error: page failed 42", base + "page.js:3:"));
    // A manifest's content script runs as the engine's user script, whose stack names it by
    // number: the line is there, the file's name is not.
    EXPECT_TRUE(logged("content script " + server.url("/Noisy") + ": console.info: content here", ":1:"));
    // A web page's own console stays its own.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("the page speaks"), std::string::npos) << line;
}

namespace {

// A background that learns its popup closed the way published ones do, from the end of the
// popup's port, and keeps a port to each page its content script runs in.
const char* watcherWorker = R"js(
self.events = [];
chrome.runtime.onConnect.addListener((port) => {
  events.push('open ' + port.name);
  port.onDisconnect.addListener(() => events.push('closed ' + port.name));
});
chrome.tabs.onRemoved.addListener(() => events.push('tab removed'));
self.started = true;
)js";

} // namespace

// The popup's port and a content script's port in Beta must each end when their popup or tab goes.
// The worker must go on hearing new ports afterwards.
TEST_F(ExtensionSamplesTest, PortsEndWhenThePopupClosesAndWhenTheirTabCloses) {
    // Each content script names its port after the page title, so a port shows up as "page Beta"
    // or "page Gamma".
    auto context = install(
        "watcher", {{"manifest.json", manifest("Watcher", R"(,
        "permissions": ["tabs"], "background": {"service_worker": "worker.js"},
        "action": {"default_popup": "popup.html"},
        "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"]}])")},
                    {"worker.js", watcherWorker},
                    {"popup.html", "<!DOCTYPE html><p>Watching</p><script src=\"popup.js\"></script>"},
                    {"popup.js", "chrome.runtime.connect({name: 'popup'});"},
                    {"content.js", "chrome.runtime.connect({name: 'page ' + document.title});"}});
    ASSERT_TRUE(context);
    WebKitWebView* worker = background(*context);
    ASSERT_TRUE(worker);
    // Beta opens after the worker is running, so its content script's connect is heard.
    BrowserTab& beta = open(server.url("/Beta"), "Beta");
    auto events = [&] { return testsupport::callAsJson(worker, "return events.join()"); };
    // `heard` waits for the event list to equal `wanted` exactly, so any extra or reordered event
    // fails it.
    auto heard = [&](const std::string& wanted) {
        return testsupport::runUntil([&] { return events() == "\"" + wanted + "\""; });
    };
    ASSERT_TRUE(heard("open page Beta")) << events();

    Gtk::Popover* popup = choose(*context);
    ASSERT_TRUE(popup);
    // popup.js connects as it loads, so opening the popup adds "open popup".
    ASSERT_TRUE(heard("open page Beta,open popup")) << events();
    // The user closes the popup: its port ends at once, not at some later event.
    popup->popdown();
    EXPECT_TRUE(heard("open page Beta,open popup,closed popup")) << events();

    // The page's port ends with its tab, and the browser goes on hearing events.
    browser->closeTab(beta.id());
    // The port's end and the tab's removal may arrive in either order, so each is looked for on
    // its own.
    EXPECT_TRUE(testsupport::runUntil([&] {
        std::string now = events();
        return now.find("closed page Beta") != std::string::npos &&
               now.find("tab removed") != std::string::npos;
    })) << events();
    // A new page's port proves that the worker still receives connections after the earlier ones
    // closed.
    open(server.url("/Gamma"), "Gamma");
    EXPECT_TRUE(testsupport::runUntil([&] { return events().find("open page Gamma") != std::string::npos; }))
        << events();
}
