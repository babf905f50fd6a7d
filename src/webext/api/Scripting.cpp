#include <algorithm>
#include <cctype>
#include <map>

#include "platform/Error.h"
#include "platform/GObjectRef.h"
#include "webext/Bridge.h"
#include "webext/ContentInjection.h"
#include "webext/ExtensionServices.h"
#include "webext/InjectedStyleSheets.h"
#include "webext/TabRegistry.h"
#include "webext/WebExtension.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionTab.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

constexpr const char* noAccessMessage = "Cannot access contents of the page. Extension manifest must request "
                                        "permission to access the respective host.";

std::string jsString(std::string_view text) {
    return platform::compactJson(platform::Json(std::string(text)));
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The tab a call targets, with the page on show there, when the extension may reach it.
struct Reached {
    std::shared_ptr<WebExtensionTab> tab;
    platform::GRef<WebKitWebView> view;
    platform::Url url;
};

Reached reach(WebExtensionContext& context, int identifier) {
    WebKitWebView* view = tabViewWithIdentifier(context, identifier);
    auto tab = context.services()->tabs().tab(identifier);
    auto url = tab->url(context);
    // Web pages and local files only: other schemes are the browser's or another
    // extension's, and host access cannot name them.
    bool reachable = url && (url->scheme() == "http" || url->scheme() == "https" || url->isFile()) &&
                     context.hasAccess(*url, tab.get());
    if (!reachable)
        throw apiError(noAccessMessage);
    return {tab, platform::GRef<WebKitWebView>::retain(view), *url};
}

// The injected code runs only in the document that was checked: a page that committed
// meanwhile (another origin) refuses it.
std::string guardFor(const platform::Url& url) {
    return "if (location.origin !== " + jsString(url.origin()) + ") throw new Error(" +
           jsString(noAccessMessage) + ");";
}

// A package file as text, as the engine decodes a file it loads itself: a leading
// byte-order mark dropped (in a style sheet it would spoil the first rule).
std::string packageText(const WebExtensionContext& context, const std::string& path) {
    auto text = context.webExtension().resources().text(path);
    if (!text)
        throw apiError("Could not load file: “" + path + "”.");
    return std::string(*text);
}

// Whether a script's first directive asks for strict mode: whitespace and comments may come
// first.
bool startsStrict(std::string_view text) {
    while (!text.empty()) {
        if (std::isspace(static_cast<unsigned char>(text.front()))) {
            text.remove_prefix(1);
        } else if (text.starts_with("//")) {
            auto end = text.find('\n');
            text = end == std::string_view::npos ? std::string_view() : text.substr(end);
        } else if (text.starts_with("/*")) {
            auto end = text.find("*/", 2);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
        } else {
            break;
        }
    }
    return text.starts_with("'use strict'") || text.starts_with("\"use strict\"");
}

// A file with the guard ahead of it. The guard would end the file's directives, so a strict
// file gets its directive ahead of the guard.
std::string guardedFile(const std::string& guard, const std::string& text) {
    return (startsStrict(text) ? "'use strict'; " : "") + guard + text;
}

// One `executeScript` on its way through the engine's asynchronous calls.
struct Execution {
    platform::GRef<WebKitWebView> view;
    std::string world; // empty: the page's own
    // Steps: function bodies (for the asynchronous call) or whole scripts with their address.
    struct Step {
        std::string code;
        std::optional<std::string> sourceURL; // set for a script file
    };
    std::vector<Step> steps;
    std::size_t next = 0;
    std::function<void(const platform::Json&)> answer;

    static void run(std::unique_ptr<Execution> execution) {
        Execution* self = execution.release();
        const Step& step = self->steps[self->next++];
        const char* world = self->world.empty() ? nullptr : self->world.c_str();
        if (step.sourceURL)
            webkit_web_view_evaluate_javascript(
                self->view.get(), step.code.c_str(), static_cast<gssize>(step.code.size()), world,
                step.sourceURL->c_str(), nullptr, &Execution::evaluated, self);
        else
            webkit_web_view_call_async_javascript_function(self->view.get(), step.code.c_str(),
                                                           static_cast<gssize>(step.code.size()), nullptr,
                                                           world, nullptr, nullptr, &Execution::called, self);
    }
    static void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        finished(std::unique_ptr<Execution>(static_cast<Execution*>(data)), value, error);
    }
    static void called(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        finished(std::unique_ptr<Execution>(static_cast<Execution*>(data)), value, error);
    }
    static void finished(std::unique_ptr<Execution> execution, JSCValue* value, GError* error) {
        // The script ran, but what it ended with cannot cross to the browser (a promise a
        // file ends with, as one wrapped in an async function does, a node, a function): it
        // ran all the same, and gives no result.
        if (!value &&
            g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT)) {
            g_clear_error(&error);
            if (execution->next < execution->steps.size()) {
                run(std::move(execution));
                return;
            }
            execution->answer({{"ok", platform::Json::array({platform::Json{{"frameId", 0}}})}});
            return;
        }
        if (!value) {
            std::string message = error && error->message ? error->message : "The script failed.";
            g_clear_error(&error);
            // The engine prefixes the exception's kind.
            for (const char* prefix : {"Error: ", "TypeError: ", "ReferenceError: ", "SyntaxError: "})
                if (message.starts_with(prefix))
                    message = message.substr(std::string_view(prefix).size());
            execution->answer({{"error", message}});
            return;
        }
        if (execution->next < execution->steps.size()) {
            g_object_unref(value);
            run(std::move(execution));
            return;
        }
        platform::Json frame = {{"frameId", 0}};
        if (!jsc_value_is_undefined(value)) {
            char* json = jsc_value_to_json(value, 0);
            try {
                frame["result"] = json ? platform::parseJson(json) : platform::Json(nullptr);
            } catch (const std::exception&) {
                frame["result"] = nullptr;
            }
            g_free(json);
        }
        g_object_unref(value);
        execution->answer({{"ok", platform::Json::array({frame})}});
    }
};

std::optional<platform::Json> executeScript(WebExtensionContext& context, const Sender& sender,
                                            const platform::Json& details) {
    ScriptInjection injection = scriptInjection(details);
    Reached reached = reach(context, injection.tabId);
    std::string guard = guardFor(reached.url);
    auto execution = std::make_unique<Execution>();
    execution->view = std::move(reached.view);
    execution->answer = sender.answerLater;
    if (injection.world == ScriptInjection::World::isolated) {
        // The extension's own world, with its `chrome` object, so injected code can use it.
        // A listener the code adds asks for events at once, even while the page loads: the
        // extension may message the tab as soon as the script ran.
        execution->world = Bridge::worldName(Bridge::Kind::contentScript, context.baseHost());
        execution->steps.push_back({guard + "if (typeof chrome === 'undefined') {" +
                                        ContentInjection::contentBridgeSource(context) + "} " +
                                        ContentInjection::askNowSource() + " return true;",
                                    std::nullopt});
    }
    if (injection.func) {
        execution->steps.push_back({guard + "return await (" + *injection.func + ")(..." +
                                        platform::compactJson(injection.args) + ");",
                                    std::nullopt});
    } else {
        for (const auto& path : injection.files)
            execution->steps.push_back(
                {guardedFile(guard, packageText(context, path)), context.baseURL().string() + path});
    }
    Execution::run(std::move(execution));
    return std::nullopt;
}

std::string styleKey(const StyleInjection& injection) {
    std::string key = injection.origin == StyleInjection::Origin::user ? "user\n" : "author\n";
    if (injection.css)
        return key + "css\n" + *injection.css;
    key += "files";
    for (const auto& file : injection.files)
        key += "\n" + file;
    return key;
}

std::optional<platform::Json> insertCSS(WebExtensionContext& context, const Sender&,
                                        const platform::Json& details) {
    StyleInjection injection = styleInjection(details);
    Reached reached = reach(context, injection.tabId);
    std::string css;
    if (injection.css)
        css = *injection.css;
    for (const auto& path : injection.files)
        css += packageText(context, path) + "\n";
    // Only pages of the origin on show; the next page drops it anyway.
    std::string scope = reached.url.isFile()
                            ? "file:///*"
                            : reached.url.scheme() + "://" + lowered(reached.url.host().value_or("")) + "/*";
    std::vector<std::string> allow;
    if (auto pattern = MatchPattern::parse(scope))
        allow = pattern->webKitPatterns().patterns;
    context.services()->injectedStyleSheets().add(reached.view.get(), context, styleKey(injection), css,
                                                  injection.origin == StyleInjection::Origin::user
                                                      ? WEBKIT_USER_STYLE_LEVEL_USER
                                                      : WEBKIT_USER_STYLE_LEVEL_AUTHOR,
                                                  allow);
    return platform::Json(nullptr);
}

std::optional<platform::Json> removeCSS(WebExtensionContext& context, const Sender&,
                                        const platform::Json& details) {
    StyleInjection injection = styleInjection(details);
    WebKitWebView* view = tabViewWithIdentifier(context, injection.tabId);
    context.services()->injectedStyleSheets().remove(view, context, styleKey(injection));
    return platform::Json(nullptr);
}

using Handler = std::optional<platform::Json> (*)(WebExtensionContext&, const Sender&, const platform::Json&);

const std::map<std::string_view, Handler>& handlers() {
    static const std::map<std::string_view, Handler> table = {
        {"executeScript", &executeScript},
        {"insertCSS", &insertCSS},
        {"removeCSS", &removeCSS},
    };
    return table;
}

} // namespace

std::optional<platform::Json> scripting(WebExtensionContext& context, const Sender& sender,
                                        std::string_view method, const platform::Json& args) {
    // Manifest version 2 reaches the same calls through the tabs namespace, with host access
    // alone, as its extensions were written to.
    bool olderTabCalls = context.webExtension().manifest().manifestVersion == 2;
    if (!context.services() || sender.kind != Sender::Kind::extensionPage ||
        !(context.hasPermission("scripting") || olderTabCalls))
        throw apiError("The extension has no permission to use scripting.");
    auto handler = handlers().find(method);
    if (handler == handlers().end())
        throw apiError("scripting." + std::string(method) + " is not supported.");
    return handler->second(context, sender, args.empty() ? platform::Json(nullptr) : args[0]);
}

} // namespace webext::api
