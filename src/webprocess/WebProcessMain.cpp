// The browser's web-process extension: loaded by the engine into every web process of the
// browser's context. It refuses frame documents the page's rules forbid before they are
// sent (and an extension page's plain-HTTP requests), holds back main-frame requests that
// need another JavaScript rule, names the frame that asks for a camera, a microphone or
// the location, from the page's own scripts and from extensions' content scripts, and
// turns a click that would open a download link in a new tab into a download. Rules come
// from the browser; facts go back to the page's view.
#include <deque>
#include <map>
#include <string>

#include <webkit/webkit-web-process-extension.h>

#include "webprocess/PageRules.h"
#include "webprocess/Protocol.h"

namespace {

using webprocess::PageRules;

WebKitWebProcessExtension* theExtension = nullptr;

std::map<guint64, PageRules>& rulesByPage() {
    static std::map<guint64, PageRules> table;
    return table;
}

// The rules of the views' expected navigations, by address; the oldest are dropped past
// a bound, since most are never loaded here.
constexpr std::size_t keptNavigations = 256;
std::map<std::string, PageRules>& rulesByNavigation() {
    static std::map<std::string, PageRules> table;
    return table;
}

void expectNavigation(const std::string& address, PageRules rules) {
    static std::deque<std::string> order;
    auto& table = rulesByNavigation();
    if (table.insert_or_assign(address, std::move(rules)).second)
        order.push_back(address);
    while (table.size() > keptNavigations && !order.empty()) {
        table.erase(order.front());
        order.pop_front();
    }
}

void load(const webprocess::RulesTable& table) {
    for (const auto& [page, rules] : table.pages)
        rulesByPage()[page] = rules;
    for (const auto& [address, rules] : table.navigations)
        expectNavigation(address, rules);
}

// The browser's file with its current rules table.
std::string& rulesFile() {
    static std::string path;
    return path;
}

void readRulesFile() {
    gchar* contents = nullptr;
    gsize length = 0;
    if (rulesFile().empty() || !g_file_get_contents(rulesFile().c_str(), &contents, &length, nullptr))
        return;
    auto table = webprocess::rulesTableFromBytes(std::string_view(contents, length));
    g_free(contents);
    if (table)
        load(*table);
}

// Only a main-frame document can be a page's first request, so only one looks further.
PageRules* rulesFor(WebKitWebPage* page, const std::string& url, const std::string& pageURL) {
    const guint64 id = webkit_web_page_get_id(page);
    const std::string key = webprocess::navigationKey(url);
    const bool mainFrameDocument = url == pageURL;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto found = rulesByPage().find(id);
        if (found != rulesByPage().end())
            return &found->second;
        if (!mainFrameDocument)
            return nullptr;
        auto expected = rulesByNavigation().find(key);
        if (expected != rulesByNavigation().end())
            return &(rulesByPage()[id] = expected->second);
        // Messages reach only running processes: the file has what came since.
        if (attempt == 0)
            readRulesFile();
    }
    return nullptr;
}

gboolean onContextMessage(WebKitWebProcessExtension*, WebKitUserMessage* message, gpointer) {
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (g_strcmp0(name, webprocess::setRulesMessage) == 0 && parameters &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t(basba{sb}b))"))) {
        guint64 page = 0;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(t@(basba{sb}b))", &page, &value);
        if (auto rules = webprocess::pageRulesFromVariant(value))
            rulesByPage()[page] = std::move(*rules);
        g_variant_unref(value);
        return TRUE;
    }
    if (g_strcmp0(name, webprocess::expectNavigationMessage) == 0 && parameters &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s(basba{sb}b))"))) {
        const gchar* address = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s@(basba{sb}b))", &address, &value);
        if (auto rules = webprocess::pageRulesFromVariant(value))
            expectNavigation(address, std::move(*rules));
        g_variant_unref(value);
        return TRUE;
    }
    if (g_strcmp0(name, webprocess::forgetRulesMessage) == 0 && parameters &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64)) {
        rulesByPage().erase(g_variant_get_uint64(parameters));
        return TRUE;
    }
    return FALSE;
}

// Facts go to the browser's context, not to the page's view: a page that is still
// provisional in a new process cannot reach its view, and the browser finds the view by
// the page identifier or, before the commit, by the address it expected the view to load.
void tellBrowser(WebKitWebPage* page, const char* name, GVariant* facts) {
    if (!theExtension)
        return;
    GVariant* parameters = g_variant_new("(tv)", webkit_web_page_get_id(page), facts);
    webkit_web_process_extension_send_message_to_context(
        theExtension, webkit_user_message_new(name, parameters), nullptr, nullptr, nullptr);
}

// Turns the request into one that fails as cancelled without leaving the browser.
gboolean refuse(WebKitURIRequest* request, const std::string& url) {
    gchar* escaped = g_uri_escape_string(url.c_str(), nullptr, FALSE);
    std::string refused = std::string(webprocess::refusedScheme) + ":" + escaped;
    g_free(escaped);
    webkit_uri_request_set_uri(request, refused.c_str());
    return FALSE;
}

gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected,
                       gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    const char* currentPage = webkit_web_page_get_uri(page);
    PageRules* found = rulesFor(page, uri ? uri : "", currentPage ? currentPage : "");
    // A page the browser set no rules for is not one of its tabs.
    if (!found)
        return FALSE;
    PageRules& rules = *found;
    webprocess::OutgoingRequest outgoing;
    outgoing.url = uri ? uri : "";
    const char* method = webkit_uri_request_get_http_method(request);
    outgoing.method = method ? method : "GET";
    if (redirected) {
        const char* from = webkit_uri_response_get_uri(redirected);
        outgoing.redirectedFrom = from ? from : "";
    }
    const char* pageURL = webkit_web_page_get_uri(page);
    outgoing.pageURL = pageURL ? pageURL : "";
    // Every navigation of a frame is announced before the engine lets it go on (on the
    // connection its request comes by), so a sub-frame's document is known here.
    outgoing.announcedNavigation = rulesByNavigation().count(webprocess::navigationKey(outgoing.url)) > 0;
    auto decision = webprocess::decideRequest(rules, outgoing);
    if (!decision.mainFrameDocument) {
        if (decision.verdict != webprocess::RequestVerdict::blockInsecure)
            return FALSE;
        if (decision.subFrameDocument)
            tellBrowser(page, webprocess::insecureRequestBlockedMessage,
                        g_variant_new("(sb)", outgoing.url.c_str(), FALSE));
        return refuse(request, outgoing.url);
    }

    const bool send = decision.verdict == webprocess::RequestVerdict::send;
    tellBrowser(
        page, webprocess::mainFrameRequestMessage,
        g_variant_new("(ssb)", outgoing.url.c_str(), outgoing.method.c_str(), static_cast<gboolean>(send)));
    switch (decision.verdict) {
    case webprocess::RequestVerdict::send:
        return FALSE;
    case webprocess::RequestVerdict::blockInsecure:
        tellBrowser(page, webprocess::insecureRequestBlockedMessage,
                    g_variant_new("(sb)", outgoing.url.c_str(), TRUE));
        return refuse(request, outgoing.url);
    case webprocess::RequestVerdict::holdForScriptRule: {
        SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
        const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
        // The browser applies the rule before it sends the request again; counting it in
        // force now lets that request pass even if the new rules arrive after it.
        rules.javaScriptInForce = decision.javaScript;
        tellBrowser(page, webprocess::scriptRuleRequestMessage,
                    g_variant_new("(sbs)", outgoing.url.c_str(), static_cast<gboolean>(decision.javaScript),
                                  referrer ? referrer : ""));
        return refuse(request, outgoing.url);
    }
    }
    return FALSE;
}

void onPageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

// Which page and frame a device wrapper belongs to. The frame is held weakly: the wrapper
// may outlive it.
struct FrameLink {
    guint64 page = 0;
    GWeakRef frame;
};

void freeFrameLink(gpointer data) {
    auto* link = static_cast<FrameLink*>(data);
    g_weak_ref_clear(&link->frame);
    delete link;
}

void reportCapture(const char* kind, gpointer data) {
    auto* link = static_cast<FrameLink*>(data);
    WebKitWebPage* page =
        theExtension ? webkit_web_process_extension_get_page(theExtension, link->page) : nullptr;
    if (!page || !kind)
        return;
    std::string frameOrigin = "null";
    gboolean mainFrame = FALSE;
    if (auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&link->frame))) {
        const char* uri = webkit_frame_get_uri(frame);
        frameOrigin = webprocess::originOf(uri ? uri : "");
        mainFrame = webkit_frame_is_main_frame(frame);
        g_object_unref(frame);
    }
    const char* pageURL = webkit_web_page_get_uri(page);
    std::string pageOrigin = webprocess::originOf(pageURL ? pageURL : "");
    tellBrowser(page, webprocess::captureRequesterMessage,
                g_variant_new("(sssb)", kind, frameOrigin.c_str(), pageOrigin.c_str(), mainFrame));
}

// Wraps the device requests of one document's window so each call first names its frame.
// The wrapper keeps the engine's functions and Reflect.apply in its closure, taken before
// any page script runs, so a page can neither reach the unwrapped function nor intercept
// the call; a call that bypasses the report cannot be attributed and the browser denies it.
constexpr const char* deviceWrapperScript = R"JS(
(function (report) {
    const apply = Reflect.apply;
    const define = Object.defineProperty;
    const wrap = (proto, name, kind) => {
        if (!proto) return;
        const original = proto[name];
        if (typeof original !== "function") return;
        define(proto, name, {
            value: function (...args) {
                report(kind(args));
                return apply(original, this, args);
            },
            writable: true, configurable: true, enumerable: true,
        });
    };
    const media = (args) => {
        const constraints = args[0] || {};
        const video = !!constraints.video, audio = !!constraints.audio;
        return video && audio ? "cameraAndMicrophone" : video ? "camera" : audio ? "microphone" : "none";
    };
    wrap(self.MediaDevices && MediaDevices.prototype, "getUserMedia", media);
    wrap(self.Geolocation && Geolocation.prototype, "getCurrentPosition", () => "location");
    wrap(self.Geolocation && Geolocation.prototype, "watchPosition", () => "location");
})
)JS";

void reportDownloadLink(const char* url, const char* name, gpointer data) {
    auto* link = static_cast<FrameLink*>(data);
    WebKitWebPage* page =
        theExtension ? webkit_web_process_extension_get_page(theExtension, link->page) : nullptr;
    if (!page || !url)
        return;
    tellBrowser(page, webprocess::downloadLinkMessage, g_variant_new("(ss)", url, name ? name : ""));
}

// A link with a download attribute downloads when it is clicked, and the engine does
// that for a plain click; a click that asks for a new tab (with Ctrl, or the middle
// button) would open it in one instead. This listener sees such a click first (on the
// window, before any of the page's own listeners, installed before its scripts run),
// keeps the engine from acting on it and asks the browser to download the link. Only the
// user's own clicks count, and only links the engine would download (of the page's own
// origin, or blob and data addresses), as for a plain click.
constexpr const char* downloadLinkScript = R"JS(
(function (report) {
    const apply = Reflect.apply;
    const closest = Element.prototype.closest;
    const parentOf = Object.getOwnPropertyDescriptor(Node.prototype, "parentElement").get;
    const preventDefault = Event.prototype.preventDefault;
    const listen = EventTarget.prototype.addEventListener;
    const URLType = URL;
    const onClick = (event) => {
        const newTab = event.type === "click" ? event.button === 0 && (event.ctrlKey || event.metaKey)
                                              : event.button === 1;
        // isTrusted is the event's own unforgeable property: a page cannot fake it.
        if (!newTab || !event.isTrusted) return;
        let node = event.target;
        if (node && !(node instanceof Element)) node = apply(parentOf, node, []);
        if (!node) return;
        const link = apply(closest, node, ["a[href][download], area[href][download]"]);
        if (!link) return;
        let url;
        try { url = new URLType(link.href); } catch (e) { return; }
        const own = url.protocol === "blob:" || url.protocol === "data:" || url.origin === self.location.origin;
        if (!own) return;
        apply(preventDefault, event, []);
        report(url.href, link.getAttribute("download") || "");
    };
    apply(listen, self, ["click", onClick, true]);
    apply(listen, self, ["auxclick", onClick, true]);
})
)JS";

// Runs one of the module's scripts in a frame's window: `script` evaluates to a function
// that takes the report function.
void install(JSCContext* context, const char* script, JSCValue* report) {
    JSCValue* installer = jsc_context_evaluate(context, script, -1);
    if (installer && jsc_value_is_function(installer)) {
        JSCValue* result = jsc_value_function_call(installer, JSC_TYPE_VALUE, report, G_TYPE_NONE);
        if (result)
            g_object_unref(result);
    }
    jsc_context_clear_exception(context);
    if (installer)
        g_object_unref(installer);
}

FrameLink* linkFor(WebKitWebPage* page, WebKitFrame* frame) {
    auto* link = new FrameLink;
    link->page = webkit_web_page_get_id(page);
    g_weak_ref_init(&link->frame, frame);
    return link;
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!rulesByPage().count(webkit_web_page_get_id(page)))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context)
        return;
    JSCValue* report =
        jsc_value_new_function(context, nullptr, G_CALLBACK(reportCapture), linkFor(page, frame),
                               freeFrameLink, G_TYPE_NONE, 1, G_TYPE_STRING);
    install(context, deviceWrapperScript, report);
    g_object_unref(report);
    JSCValue* download =
        jsc_value_new_function(context, nullptr, G_CALLBACK(reportDownloadLink), linkFor(page, frame),
                               freeFrameLink, G_TYPE_NONE, 2, G_TYPE_STRING, G_TYPE_STRING);
    install(context, downloadLinkScript, download);
    g_object_unref(download);
    g_object_unref(context);
}

// The content scripts' worlds made here, by name; they live as long as the process.
std::map<std::string, WebKitScriptWorld*>& contentWorlds() {
    static std::map<std::string, WebKitScriptWorld*> worlds;
    return worlds;
}

void makeContentWorlds(GVariant* names) {
    GVariantIter iterator;
    const gchar* name = nullptr;
    g_variant_iter_init(&iterator, names);
    while (g_variant_iter_next(&iterator, "&s", &name)) {
        if (!*name || contentWorlds().count(name))
            continue;
        WebKitScriptWorld* world = webkit_script_world_new_with_name(name);
        g_signal_connect(world, "window-object-cleared", G_CALLBACK(onWindowObjectCleared), nullptr);
        contentWorlds()[name] = world;
    }
}

gboolean onWorldsMessage(WebKitWebProcessExtension*, WebKitUserMessage* message, gpointer) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (g_strcmp0(webkit_user_message_get_name(message), webprocess::scriptWorldsMessage) != 0 ||
        !parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING_ARRAY))
        return FALSE;
    makeContentWorlds(parameters);
    return TRUE;
}

} // namespace

extern "C" G_MODULE_EXPORT void
webkit_web_process_extension_initialize_with_user_data(WebKitWebProcessExtension* extension,
                                                       GVariant* userData) {
    theExtension = extension;
    if (userData && g_variant_is_of_type(userData, G_VARIANT_TYPE(webprocess::initializationType))) {
        const gchar* file = nullptr;
        GVariant* table = nullptr;
        GVariant* worlds = nullptr;
        g_variant_get(userData, "(&s@(a{t(basba{sb}b)}a{s(basba{sb}b)})@as)", &file, &table, &worlds);
        rulesFile() = file;
        if (auto initial = webprocess::rulesTableFromVariant(table))
            load(*initial);
        g_variant_unref(table);
        makeContentWorlds(worlds);
        g_variant_unref(worlds);
    }
    g_signal_connect(extension, "user-message-received", G_CALLBACK(onContextMessage), nullptr);
    g_signal_connect(extension, "user-message-received", G_CALLBACK(onWorldsMessage), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(onWindowObjectCleared), nullptr);
}
