#include "webext/ContentInjection.h"

#include <algorithm>
#include <map>

#include <gio/gio.h>

#include "platform/GObjectRef.h"
#include "platform/Json.h"
#include "webext/Bridge.h"
#include "webext/BuiltInScripts.h"
#include "webext/WebExtension.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionTab.h"
#include "webext/api/Api.h"

namespace webext {

namespace {

const std::string& script(const char* name) {
    return builtInScript(name);
}

// A NULL-terminated array of C strings that lives as long as the vector of texts.
struct StringList {
    explicit StringList(const std::vector<std::string>& texts) : texts_(texts) {
        for (const auto& text : texts_)
            pointers_.push_back(text.c_str());
        pointers_.push_back(nullptr);
    }
    const char* const* get() const { return texts_.empty() ? nullptr : pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
};

std::vector<std::string> webKitPatterns(const std::vector<MatchPattern>& patterns) {
    std::vector<std::string> result;
    for (const auto& pattern : patterns)
        for (auto& text : pattern.webKitPatterns().patterns)
            if (std::find(result.begin(), result.end(), text) == result.end())
                result.push_back(std::move(text));
    return result;
}

// User scripts and style sheets are boxed types with their own reference counts.
using ScriptRef = std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)>;
using StyleSheetRef = std::unique_ptr<WebKitUserStyleSheet, decltype(&webkit_user_style_sheet_unref)>;

// JSON as a script literal, in ASCII: one character beyond it would make the engine keep
// the whole script it goes into in 16-bit characters, twice the bytes to convert, send to
// every web process and parse.
std::string scriptJson(const platform::Json& value) {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string jsString(std::string_view text) {
    return scriptJson(platform::Json(std::string(text)));
}

// Scripts for frames without an address of their own go everywhere but these (the engine's
// patterns cannot name about:, data: or blob:), and check the frame's scheme first.
const std::vector<std::string> addressedFrames = {"http://*/*", "https://*/*", "file:///*",
                                                  "chrome-extension://*/*"};
constexpr const char* inCreatorFrame = "if (/^(about|data|blob):$/.test(location.protocol)) ";

// about:blank and about:srcdoc, with or without a query or fragment.
bool isAboutBlankOrSrcdoc(const platform::Url& url) {
    std::string_view text = url.string();
    text = text.substr(0, text.find_first_of("?#"));
    return text == "about:blank" || text == "about:srcdoc";
}

// A content script file as the engine runs it, named by its address in errors and the log.
// The engine names a user script's frames "user-script:<number>" whatever it says, so the
// file's last statement tells the world's console relay which number is which file.
std::string scriptFileText(const ExtensionResources& resources, const std::string& host,
                           const std::string& path) {
    const std::string* text = resources.file(path);
    const std::string address = "chrome-extension://" + host + "/" + path;
    return (text ? *text : std::string()) + "\n;globalThis.__marrowgateNameScript?.(new Error().stack, " +
           jsString(address) + ");\n//# sourceURL=" + address;
}

} // namespace

// What a context puts into a manager depends on the context alone: its scripts and style
// sheets are made once and the same objects go into every manager, so the engine converts
// and keeps each text once however many tabs there are.
struct ContentInjection::ContextScripts {
    std::weak_ptr<WebExtensionContext> context;
    std::vector<ScriptRef> scripts;
    std::vector<StyleSheetRef> styleSheets;
};

struct ContentInjection::Installed {
    std::weak_ptr<WebExtensionContext> context;
    const WebExtensionContext* key = nullptr;
    // What is in the manager now.
    std::shared_ptr<const ContextScripts> content;
    std::unique_ptr<Bridge> pageBridge;
    std::unique_ptr<Bridge> contentBridge;
};

struct ContentInjection::ManagerRecord {
    GWeakRef manager;
    // The one context the manager carries, if it carries only one.
    const WebExtensionContext* only = nullptr;
    // Whether the extension documents' shared `chrome` text is in the manager (ahead of
    // every context's start).
    bool carriesSharedPageAPI = false;
    std::vector<std::unique_ptr<Installed>> installed;

    explicit ManagerRecord(WebKitUserContentManager* object) { g_weak_ref_init(&manager, object); }
    ~ManagerRecord() { g_weak_ref_clear(&manager); }
    // A full reference, or an empty one when the manager is gone.
    platform::GRef<WebKitUserContentManager> get() {
        return platform::GRef<WebKitUserContentManager>::adopt(
            static_cast<WebKitUserContentManager*>(g_weak_ref_get(&manager)));
    }
};

ContentInjection::ContentInjection(TabLookup tabLookup, std::function<void(const std::string&)> instanceGone,
                                   Listening listening)
    : tabLookup_(std::move(tabLookup)), instanceGone_(std::move(instanceGone)),
      listening_(std::move(listening)) {}

std::vector<Bridge*> ContentInjection::bridges(const WebExtensionContext& context) {
    // A manager that went with its view takes its bridges along, and their instances with
    // them, so no message waits for a document that can no longer answer.
    prune();
    std::vector<Bridge*> result;
    for (auto& record : managers_) {
        if (!record->get())
            continue;
        for (auto& installed : record->installed) {
            if (installed->key != &context)
                continue;
            for (Bridge* bridge : {installed->pageBridge.get(), installed->contentBridge.get()})
                if (bridge)
                    result.push_back(bridge);
        }
    }
    return result;
}

ContentInjection::~ContentInjection() {
    for (const auto& context : contexts_)
        if (auto loaded = context.lock())
            removeContext(*loaded);
}

bool ContentInjection::globMatches(std::string_view glob, std::string_view text) {
    return wildcardMatches(glob, text);
}

bool ContentInjection::needsPreciseMatching(const ContentScript& entry) {
    if (!entry.includeGlobs.empty() || !entry.excludeGlobs.empty())
        return true;
    for (const auto& pattern : entry.matches)
        if (pattern.webKitPatterns().widened)
            return true;
    for (const auto& pattern : entry.excludeMatches)
        if (pattern.webKitPatterns().widened)
            return true;
    return false;
}

bool ContentInjection::needsContentBridge(const ContentScript& entry) {
    // Scripts of the page's world reach no API; only an entry the browser must check before
    // it runs asks through the bridge.
    return entry.world == ContentScript::World::isolated || needsPreciseMatching(entry) ||
           (entry.allFrames && entry.runsInCreatorFrames());
}

bool ContentInjection::isCreatorFrameScheme(std::string_view scheme) {
    return scheme == "about" || scheme == "data" || scheme == "blob";
}

bool ContentInjection::entryMatchesFrame(const ContentScript& entry, const platform::Url& url,
                                         const std::optional<platform::Url>& creator) {
    if (!isCreatorFrameScheme(url.scheme()))
        return entryMatches(entry, url);
    if (!creator)
        return false;
    bool allowed = isAboutBlankOrSrcdoc(url) ? entry.runsInCreatorFrames() : entry.matchOriginAsFallback;
    return allowed && entryMatches(entry, *creator);
}

bool ContentInjection::entryMatches(const ContentScript& entry, const platform::Url& url) {
    bool matched = false;
    for (const auto& pattern : entry.matches)
        matched = matched || pattern.matches(url);
    if (!matched)
        return false;
    for (const auto& pattern : entry.excludeMatches)
        if (pattern.matches(url))
            return false;
    if (!entry.includeGlobs.empty()) {
        bool included = false;
        for (const auto& glob : entry.includeGlobs)
            included = included || globMatches(glob, url.string());
        if (!included)
            return false;
    }
    for (const auto& glob : entry.excludeGlobs)
        if (globMatches(glob, url.string()))
            return false;
    return true;
}

void ContentInjection::prune() {
    // A record's bridges end their documents as they go, which sends events (a port's end)
    // and so comes back here: the records leave the list first and are destroyed once it is
    // whole again.
    std::vector<std::unique_ptr<ManagerRecord>> gone;
    for (auto it = managers_.begin(); it != managers_.end();) {
        if ((*it)->get()) {
            ++it;
            continue;
        }
        gone.push_back(std::move(*it));
        it = managers_.erase(it);
    }
    std::erase_if(contexts_,
                  [](const std::weak_ptr<WebExtensionContext>& context) { return context.expired(); });
    std::erase_if(built_, [](const auto& entry) { return entry.second->context.expired(); });
    gone.clear();
}

void ContentInjection::managerFinalized(gpointer data, GObject*) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
    platform::postToMain(std::move(*work));
}

void ContentInjection::addManager(WebKitUserContentManager* manager, const WebExtensionContext* only) {
    prune();
    auto record = std::make_unique<ManagerRecord>(manager);
    record->only = only;
    g_object_weak_ref(G_OBJECT(manager), &ContentInjection::managerFinalized,
                      new std::function<void()>(life_.guard([this] { prune(); })));
    for (const auto& context : contexts_)
        if (auto loaded = context.lock(); loaded && (!only || loaded.get() == only))
            install(*record, manager, loaded);
    managers_.push_back(std::move(record));
}

void ContentInjection::addContext(const std::shared_ptr<WebExtensionContext>& context) {
    prune();
    contexts_.push_back(context);
    for (auto& record : managers_)
        if (auto manager = record->get(); manager && (!record->only || record->only == context.get()))
            install(*record, manager.get(), context);
}

void ContentInjection::removeContext(const WebExtensionContext& context) {
    for (auto& record : managers_) {
        auto manager = record->get();
        for (auto& installed : record->installed)
            if (installed->key == &context)
                removeScripts(*installed, manager.get());
        std::erase_if(record->installed, [&](const std::unique_ptr<Installed>& installed) {
            return installed->key == &context;
        });
    }
    std::erase_if(contexts_, [&](const std::weak_ptr<WebExtensionContext>& entry) {
        auto loaded = entry.lock();
        return !loaded || loaded.get() == &context;
    });
    built_.erase(&context);
}

void ContentInjection::install(ManagerRecord& record, WebKitUserContentManager* manager,
                               const std::shared_ptr<WebExtensionContext>& context) {
    auto installed = std::make_unique<Installed>();
    installed->context = context;
    installed->key = context.get();
    std::weak_ptr<WebExtensionContext> weakContext = context;

    installed->pageBridge = std::make_unique<Bridge>(
        context, manager, Bridge::Kind::extensionPage,
        Bridge::Handlers{nullptr, nullptr, [this, manager] { return tabLookup_(manager); }, instanceGone_,
                         nullptr, nullptr});

    // The content world's handler is there even without content scripts, for the scripts
    // and functions `scripting` runs there.
    Bridge::Handlers handlers;
    handlers.mayRunIn = [this, weakContext, manager](const platform::Url& url) {
        auto loaded = weakContext.lock();
        if (!loaded)
            return false;
        for (const auto& entry : loaded->webExtension().manifest().contentScripts)
            for (const auto& pattern : entry.matches)
                if (pattern.matches(url))
                    return true;
        auto tab = tabLookup_(manager);
        return loaded->hasAccess(url, tab.get());
    };
    handlers.entryMatches = [weakContext](std::size_t index, const platform::Url& url,
                                          const std::optional<platform::Url>& creator, bool top) {
        auto loaded = weakContext.lock();
        if (!loaded)
            return false;
        const auto& entries = loaded->webExtension().manifest().contentScripts;
        if (index >= entries.size() || (!top && !entries[index].allFrames))
            return false;
        return entryMatchesFrame(entries[index], url, creator);
    };
    handlers.runInPageWorld = [this, weakContext, manager](std::size_t index, const platform::Url& url) {
        auto loaded = weakContext.lock();
        auto tab = tabLookup_(manager);
        WebKitWebView* view = loaded && tab ? tab->webView(*loaded) : nullptr;
        if (!view)
            return false;
        const auto& entries = loaded->webExtension().manifest().contentScripts;
        if (index >= entries.size() || entries[index].world != ContentScript::World::main)
            return false;
        // A script element would do in the bridge's own world, but a page's policy that
        // forbids its inline scripts forbids that one too. The check first: the view may
        // show another document by the time this runs.
        std::string code =
            "if (location.origin !== " + jsString(url.origin()) + ") throw new Error('gone');\n";
        for (const auto& path : entries[index].js)
            code += scriptFileText(loaded->webExtension().resources(), loaded->baseHost(), path) + "\n;\n";
        webkit_web_view_evaluate_javascript(view, code.c_str(), static_cast<gssize>(code.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return true;
    };
    handlers.tab = [this, manager] { return tabLookup_(manager); };
    handlers.instanceGone = instanceGone_;
    handlers.listening = [this, weakContext, manager](const Bridge::Instance& instance) {
        auto loaded = weakContext.lock();
        if (instance.top && loaded && listening_)
            listening_(*loaded, manager, instance.token);
    };
    installed->contentBridge =
        std::make_unique<Bridge>(context, manager, Bridge::Kind::contentScript, std::move(handlers));

    if (!record.carriesSharedPageAPI) {
        webkit_user_content_manager_add_script(manager, sharedPageAPIScript());
        record.carriesSharedPageAPI = true;
    }
    addScripts(*installed, manager, scriptsFor(context));
    record.installed.push_back(std::move(installed));
}

const std::string& ContentInjection::sharedContentBridgeSource() {
    // Only leaves the start behind: a function of the world's data and handler name, which
    // does nothing after its first call. It stays, hidden from enumeration: deleting a
    // property of a world's global object costs the engine more than the rest of the start.
    static const std::string source =
        "Object.defineProperty(globalThis, '__marrowgateStartBridge', {configurable: true, value: "
        "((bridge, makeAPI, relayConsole) => { let started = false; return (data, handlerName) => {"
        " if (started) return; started = true; bridge(makeAPI, relayConsole, data, handlerName); }; })(" +
        script("content-bridge.js") + ", " + script("api.js") + ", " + script("console-relay.js") + ")});";
    return source;
}

const char* ContentInjection::askNowSource() {
    return "{ const ask = globalThis.__marrowgateAskNow; if (typeof ask === 'function') ask();"
           " else globalThis.__marrowgateAskNow = true; }";
}

std::string ContentInjection::contentBridgeStart(const WebExtensionContext& context,
                                                 const std::string& data) {
    std::string contentWorld = Bridge::worldName(Bridge::Kind::contentScript, context.baseHost());
    return "__marrowgateStartBridge(" + data + ", " + jsString(contentWorld) + ");";
}

std::string ContentInjection::contentBridgeSource(const WebExtensionContext& context) {
    return sharedContentBridgeSource() + "\n" +
           contentBridgeStart(context, scriptJson(api::scriptData(context)));
}

const std::string& ContentInjection::sharedPageAPISource() {
    // Like the content bridge's shared text: only leaves behind the start, a function of the
    // context's data and the names of its page bridge's events, which does nothing after
    // its first call; the context's start removes it from the document's global object.
    static const std::string source =
        "Object.defineProperty(globalThis, '__marrowgateStartPage', {configurable: true, value: "
        "((page, makeAPI, relayConsole) => { let started = false; "
        "return (data, requestEvent, responseEvent) => { if (started) return; started = true; "
        "page(makeAPI, relayConsole, data, requestEvent, responseEvent); }; })(" +
        script("page-api.js") + ", " + script("api.js") + ", " + script("console-relay.js") + ")});";
    return source;
}

WebKitUserScript* ContentInjection::sharedPageAPIScript() {
    if (!sharedPageAPI_) {
        StringList ownPages({"chrome-extension://*/*"});
        sharedPageAPI_ = ScriptHandle(
            webkit_user_script_new(sharedPageAPISource().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, ownPages.get(), nullptr),
            &webkit_user_script_unref);
    }
    return sharedPageAPI_.get();
}

void ContentInjection::refreshContext(const WebExtensionContext& context) {
    prune();
    built_.erase(&context);
    for (auto& record : managers_) {
        auto manager = record->get();
        if (!manager)
            continue;
        for (auto& installed : record->installed) {
            if (installed->key != &context)
                continue;
            auto loaded = installed->context.lock();
            if (!loaded)
                continue;
            removeScripts(*installed, manager.get());
            addScripts(*installed, manager.get(), scriptsFor(loaded));
        }
    }
}

void ContentInjection::removeScripts(Installed& installed, WebKitUserContentManager* manager) {
    if (manager && installed.content) {
        for (const auto& script : installed.content->scripts)
            webkit_user_content_manager_remove_script(manager, script.get());
        for (const auto& sheet : installed.content->styleSheets)
            webkit_user_content_manager_remove_style_sheet(manager, sheet.get());
    }
    installed.content.reset();
}

void ContentInjection::addScripts(Installed& installed, WebKitUserContentManager* manager,
                                  std::shared_ptr<const ContextScripts> content) {
    for (const auto& script : content->scripts)
        webkit_user_content_manager_add_script(manager, script.get());
    for (const auto& sheet : content->styleSheets)
        webkit_user_content_manager_add_style_sheet(manager, sheet.get());
    installed.content = std::move(content);
}

std::shared_ptr<const ContentInjection::ContextScripts>
ContentInjection::scriptsFor(const std::shared_ptr<WebExtensionContext>& context) {
    auto& built = built_[context.get()];
    if (!built || built->context.lock() != context) {
        auto made = std::make_shared<ContextScripts>();
        made->context = context;
        makeScripts(*made, *context);
        built = std::move(made);
    }
    return built;
}

void ContentInjection::makeScripts(ContextScripts& made, const WebExtensionContext& context) {
    const WebExtension& extension = context.webExtension();
    const Manifest& manifest = extension.manifest();
    std::string host = context.baseHost();
    std::string data = scriptJson(api::scriptData(context));

    auto addScript = [&](const std::string& source, WebKitUserContentInjectedFrames frames,
                         WebKitUserScriptInjectionTime time, const char* world,
                         const std::vector<std::string>& allow, const std::vector<std::string>& block) {
        StringList allowList(allow), blockList(block);
        WebKitUserScript* script =
            world ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, allowList.get(),
                                                     blockList.get())
                  : webkit_user_script_new(source.c_str(), frames, time, allowList.get(), blockList.get());
        made.scripts.emplace_back(script, &webkit_user_script_unref);
    };

    // The extension's own documents: the bridge in its world first, then `chrome` in the
    // main world, both before the document's first script.
    std::vector<std::string> ownPages = {"chrome-extension://" + host + "/*"};
    std::string pageWorld = Bridge::worldName(Bridge::Kind::extensionPage, host);
    std::string requestEvent = jsString("marrowgate-extension-request-" + host);
    std::string responseEvent = jsString("marrowgate-extension-response-" + host);
    addScript("(" + script("page-bridge.js") + ")(" + jsString(pageWorld) + ", " + requestEvent + ", " +
                  responseEvent + ");",
              WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
              pageWorld.c_str(), ownPages, {});
    // The `chrome` object's text is the same for every extension: the manager carries it once
    // (`sharedPageAPIScript`, ahead of this), and this starts it with the context's data.
    addScript("__marrowgateStartPage(" + data + ", " + requestEvent + ", " + responseEvent +
                  "); delete globalThis.__marrowgateStartPage;",
              WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
              ownPages, {});

    if (manifest.contentScripts.empty())
        return;
    std::string contentWorld = Bridge::worldName(Bridge::Kind::contentScript, host);
    std::vector<std::string> everywhere;
    for (const auto& entry : manifest.contentScripts)
        for (auto& pattern :
             needsContentBridge(entry) ? webKitPatterns(entry.matches) : std::vector<std::string>())
            if (std::find(everywhere.begin(), everywhere.end(), pattern) == everywhere.end())
                everywhere.push_back(pattern);
    // The bridge is two scripts: the text every extension shares, which the engine then
    // compiles once for all their worlds, and the short start with this one's data.
    std::string start = contentBridgeStart(context, data);
    // An empty allow list would mean every page.
    if (!everywhere.empty()) {
        addScript(sharedContentBridgeSource(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, contentWorld.c_str(), everywhere, {});
        addScript(start, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                  contentWorld.c_str(), everywhere, {});
    }
    // Entries that also run in about:blank, about:srcdoc, data: or blob: frames of a
    // matching parent: the bridge goes into every such frame, and the entry runs once the
    // browser has checked the frame's creator.
    bool creatorFrames = std::any_of(
        manifest.contentScripts.begin(), manifest.contentScripts.end(),
        [](const ContentScript& entry) { return entry.allFrames && entry.runsInCreatorFrames(); });
    if (creatorFrames) {
        static const std::string guardedShared = inCreatorFrame + sharedContentBridgeSource();
        addScript(guardedShared, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, contentWorld.c_str(), {}, addressedFrames);
        addScript(inCreatorFrame + start, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, contentWorld.c_str(), {}, addressedFrames);
    }

    const auto& resources = extension.resources();
    for (std::size_t index = 0; index < manifest.contentScripts.size(); ++index) {
        const ContentScript& entry = manifest.contentScripts[index];
        auto frames =
            entry.allFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
        auto time = entry.runAt == ContentScript::RunAt::documentStart
                        ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                        : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END;
        auto allow = webKitPatterns(entry.matches);
        auto styleText = [&](const std::string& path) {
            return extension.locales().substitute(resources.text(path).value_or(std::string_view()), host);
        };
        auto scriptText = [&](const std::string& path) { return scriptFileText(resources, host, path); };
        auto whenMatched = [&](const char* byCreator) {
            platform::Json scripts = platform::Json::array(), styles = platform::Json::array();
            for (const auto& path : entry.js)
                scripts.push_back(scriptText(path));
            for (const auto& path : entry.css)
                styles.push_back(styleText(path));
            return "__marrowgateRunWhenMatched(" + std::to_string(index) + ", " + scriptJson(scripts) + ", " +
                   scriptJson(styles) + ", " + byCreator + ", " +
                   (entry.world == ContentScript::World::main ? "true" : "false") + ");";
        };
        if (entry.allFrames && entry.runsInCreatorFrames())
            addScript(inCreatorFrame + whenMatched("true"), frames, time, contentWorld.c_str(), {},
                      addressedFrames);
        if (needsPreciseMatching(entry)) {
            addScript(whenMatched("false"), frames, time, contentWorld.c_str(), allow, {});
            continue;
        }
        auto block = webKitPatterns(entry.excludeMatches);
        StringList allowList(allow), blockList(block);
        for (const auto& path : entry.css) {
            WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new_for_world(
                styleText(path).c_str(), frames, WEBKIT_USER_STYLE_LEVEL_AUTHOR, contentWorld.c_str(),
                allowList.get(), blockList.get());
            made.styleSheets.emplace_back(sheet, &webkit_user_style_sheet_unref);
        }
        // The page's world has no name: its scripts see the page's globals and no `chrome`.
        const char* scriptWorld = entry.world == ContentScript::World::main ? nullptr : contentWorld.c_str();
        for (const auto& path : entry.js)
            addScript(scriptText(path), frames, time, scriptWorld, allow, block);
    }
}

} // namespace webext
