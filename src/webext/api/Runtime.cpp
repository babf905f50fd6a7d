/*
 * Serves the runtime namespace: messages and ports between an extension's documents, native
 * messaging, and page-only calls such as the options page, reload, the uninstall address and the
 * list of contexts. A method is looked up first in a table open to every document, content scripts
 * included, then in one for extension pages only. Messages and port openings wait until the
 * background is ready. They then go as events to the extension's pages other than the sender, and
 * the message router records who was reached so that their answers can be matched. Message events
 * are built as JSON text, so a payload passed on unread is written once, as it came.
 */
#include <sys/utsname.h>

#include <cctype>
#include <map>

#include "platform/Error.h"
#include "platform/JsonWriter.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "webext/BrowserRequests.h"
#include "webext/ExtensionServices.h"
#include "webext/MessageRouter.h"
#include "webext/NativeMessaging.h"
#include "webext/TabRegistry.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionTab.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

// Maps uname's machine name to the platform-info arch names. A failed uname is reported as x86-64,
// and an unknown machine name is returned as uname wrote it.
std::string architecture() {
    struct utsname name;
    if (uname(&name) != 0)
        return "x86-64";
    std::string machine = name.machine;
    if (machine == "x86_64")
        return "x86-64";
    // Tested before the plain "arm" prefix, since "arm64…" also starts with "arm".
    if (machine == "aarch64" || machine.starts_with("arm64"))
        return "arm64";
    if (machine.starts_with("arm"))
        return "arm";
    if (machine == "i386" || machine == "i686")
        return "x86-32";
    return machine;
}

using Handler = std::optional<platform::Json> (*)(WebExtensionContext&, const Sender&, const platform::Json&);

// Opens the manifest's options page in a new tab, or selects the tab already showing it.
std::optional<platform::Json> openOptionsPage(WebExtensionContext& context, const Sender& sender,
                                              const platform::Json&) {
    ExtensionServices& services = *context.services();
    const auto& page = context.webExtension().manifest().optionsPage;
    // No options page in the manifest, or one that does not resolve against the base URL, fails
    // with the same error as a failed tab.
    auto url = page ? platform::Url::resolve(*page, context.baseURL()) : std::nullopt;
    if (!url)
        throw apiError("Could not create an options page.");
    auto answer = sender.answerLater;
    // Tabs are searched in the registry's order, and the first one showing the page is activated;
    // the search stops there.
    for (const auto& tab : services.tabs().orderedTabs(context)) {
        auto shown = tab->url(context);
        // The same page, whatever its query or fragment.
        if (shown && shown->scheme() == url->scheme() && shown->host() == url->host() &&
            shown->path() == url->path()) {
            // The activation outcome becomes the {error} or {ok} object the waiting caller
            // expects.
            tab->activate(context, [answer](const std::optional<platform::Error>& error) {
                answer(error ? platform::Json{{"error", error->message()}} : platform::Json{{"ok", nullptr}});
            });
            return std::nullopt;
        }
    }
    // Only when no tab shows the page is a new one opened, and that needs an available browser.
    BrowserRequests& browser = services.browser();
    if (!browser.available())
        throw apiError("Could not create an options page.");
    WebExtensionTabConfiguration configuration;
    configuration.url = *url;
    browser.openNewTab(
        configuration, context,
        [answer](const std::shared_ptr<WebExtensionTab>& tab, const std::optional<platform::Error>& error) {
            if (error || !tab)
                answer({{"error", "Could not create an options page."}});
            else
                answer({{"ok", nullptr}});
        });
    return std::nullopt;
}

// The page to open when the user removes the extension: http or https, or none (empty).
std::optional<platform::Json> setUninstallURL(WebExtensionContext& context, const Sender&,
                                              const platform::Json& args) {
    if (args.empty() || !args[0].is_string())
        throw apiError("The uninstall address must be a string.");
    std::string text = args[0].get<std::string>();
    // More than 1023 characters is refused before parsing; an empty string clears the address
    // instead.
    if (text.size() > 1023)
        throw apiError("The uninstall address is too long.");
    if (text.empty()) {
        context.services()->setUninstallURL(context, std::nullopt);
        return platform::Json(nullptr);
    }
    auto url = platform::Url::parse(text);
    // An unparsable text, or any scheme besides http and https, is refused with the text quoted in
    // the error.
    if (!url || (url->scheme() != "http" && url->scheme() != "https"))
        throw apiError("Invalid URL: “" + text + "”.");
    context.services()->setUninstallURL(context, *url);
    return platform::Json(nullptr);
}

// Unloads the extension and loads it again, once the call that asked has returned (its
// document goes with the unload).
std::optional<platform::Json> reload(WebExtensionContext& context, const Sender&, const platform::Json&) {
    // Posting to the main loop puts the reload after this call's return. The weak reference makes
    // the task do nothing if the context is gone by then.
    std::weak_ptr<WebExtensionContext> weak = context.shared_from_this();
    platform::postToMain([weak] {
        auto loaded = weak.lock();
        ExtensionServices* services = loaded ? loaded->services() : nullptr;
        if (!services)
            return;
        // A failed reload can only be logged, not answered, since the caller already has its null.
        // The log names the extension by its display name, or by its manifest name when there is
        // none.
        try {
            services->reload(loaded);
        } catch (const platform::Error& error) {
            platform::logLine(
                "Extension “" +
                loaded->webExtension().displayName().value_or(loaded->webExtension().manifest().name) +
                "” could not be loaded again: " + error.message());
        }
    });
    return platform::Json(nullptr);
}

// No update service serves extensions here, so there is never an update to find.
std::optional<platform::Json> requestUpdateCheck(WebExtensionContext&, const Sender&, const platform::Json&) {
    return platform::Json{{"status", "no_update"}};
}

std::optional<platform::Json> isAllowedFileSchemeAccess(WebExtensionContext& context, const Sender&,
                                                        const platform::Json&) {
    // File access is tested by asking whether the context may reach the file root.
    auto files = platform::Url::parse("file:///");
    return files && context.hasAccess(*files, nullptr);
}

// One extension document as `runtime.getContexts` describes it.
platform::Json contextEntry(WebExtensionContext& context, ExtensionServices& services,
                            const ExtensionServices::ExtensionDocument& document) {
    // A document that is neither background nor in a tab is taken to be the popup, with -1 for
    // both ids.
    std::string type = "POPUP";
    int tabId = -1, windowId = -1;
    if (document.background)
        type = "BACKGROUND";
    else if (document.tab) {
        type = "TAB";
        // An id stays -1 when the registry does not know the tab, or when the tab has no window.
        tabId = services.tabs().tabIdentifier(*document.tab).value_or(-1);
        if (auto window = document.tab->window(context))
            windowId = services.tabs().windowIdentifier(window);
    }
    // The instance token serves as both the context id and the document id. The frame is 0 for a
    // top document and -1 otherwise.
    return {{"contextId", document.instance.token},
            {"contextType", type},
            {"documentId", document.instance.token},
            {"documentUrl", document.instance.href.string()},
            {"documentOrigin", "chrome-extension://" + context.baseHost()},
            {"frameId", document.instance.top ? 0 : -1},
            {"incognito", false},
            {"tabId", tabId},
            {"windowId", windowId}};
}

// The extension's documents: its background, its pages in tabs and its popup.
std::optional<platform::Json> getContexts(WebExtensionContext& context, const Sender&,
                                          const platform::Json& args) {
    ExtensionServices& services = *context.services();
    // A missing or non-object filter matches every document.
    const platform::Json filter = !args.empty() && args[0].is_object() ? args[0] : platform::Json::object();
    // A key that is absent or not an array sets no condition. An array matches when any element
    // equals the entry's value as JSON, so the number 3 and the string "3" differ.
    auto wanted = [&](const char* key, const platform::Json& value) {
        const platform::Json* list = platform::json::optionalMember(filter, key);
        if (!list || !list->is_array())
            return true;
        for (const auto& item : *list)
            if (item == value)
                return true;
        return false;
    };
    platform::Json result = platform::Json::array();
    for (const auto& document : services.extensionDocuments(context)) {
        platform::Json entry = contextEntry(context, services, document);
        // Every key must pass, so the filters combine: {contextTypes:["TAB"], tabIds:[3]} keeps
        // only documents in tabs whose id is 3.
        if (wanted("contextTypes", entry["contextType"]) && wanted("contextIds", entry["contextId"]) &&
            wanted("documentIds", entry["documentId"]) && wanted("documentUrls", entry["documentUrl"]) &&
            wanted("documentOrigins", entry["documentOrigin"]) && wanted("frameIds", entry["frameId"]) &&
            wanted("tabIds", entry["tabId"]) && wanted("windowIds", entry["windowId"]))
            result.push_back(std::move(entry));
    }
    return result;
}

// The members of extension documents only.
const std::map<std::string_view, Handler>& handlers() {
    static const std::map<std::string_view, Handler> table = {
        {"getContexts", &getContexts},
        {"isAllowedFileSchemeAccess", &isAllowedFileSchemeAccess},
        {"openOptionsPage", &openOptionsPage},
        {"reload", &reload},
        {"requestUpdateCheck", &requestUpdateCheck},
        {"setUninstallURL", &setUninstallURL},
    };
    return table;
}

std::optional<platform::Json> getPlatformInfo(WebExtensionContext&, const Sender&, const platform::Json&) {
    std::string arch = architecture();
    // The os is always linux, and nacl_arch repeats arch.
    return platform::Json{{"os", "linux"}, {"arch", arch}, {"nacl_arch", arch}};
}

// Extension documents receive it, never the sender itself; a background still starting gets
// it once its top-level script has run.
std::optional<platform::Json> sendMessage(WebExtensionContext& context, const Sender& sender,
                                          const platform::Json& args) {
    ExtensionServices* services = context.services();
    if (!services)
        throw apiError("The extension is not loaded.");
    MessageRouter& router = services->messageRouter();
    // The identifier is taken now, so the event text and the router's later entry share it.
    std::uint64_t identifier = router.nextIdentifier();
    // The event text is built at call time, while the sender and its unread payload are still at
    // hand.
    std::string event =
        messageEventText(context, sender, identifier, args.empty() ? platform::Json(nullptr) : args[0]);
    std::weak_ptr<WebExtensionContext> weak = context.shared_from_this();
    auto answer = sender.answerTextLater;
    std::string except = sender.instance;
    // Everything the deferred task needs is captured by value, since it may run after this call
    // and its sender are gone.
    services->whenBackgroundReady(context, [weak, event = std::move(event), answer, except, identifier] {
        auto loaded = weak.lock();
        // A context unloaded before the background was ready still gets an answer, as an error
        // object.
        if (!loaded || !loaded->services()) {
            answer(platform::compactJson({{"error", "The extension is not loaded."}}));
            return;
        }
        EventTarget target;
        target.documents = EventTarget::Documents::extensionPages;
        target.exceptInstance = except;
        // Dispatch skips the sending document; the router is given the documents reached, so it
        // can match their results to this identifier and answer through answerTextLater.
        auto reached = loaded->services()->dispatchEventText(*loaded, event, target);
        loaded->services()->messageRouter().add(*loaded, identifier, reached, answer);
    });
    return std::nullopt;
}

// Offers an opened port to the extension's documents but the opener, once recorded.
void offerPort(const std::weak_ptr<WebExtensionContext>& weak, const platform::Json& event,
               const std::string& port, const std::string& opener) {
    auto loaded = weak.lock();
    if (!loaded || !loaded->services())
        return;
    ExtensionServices* owner = loaded->services();
    EventTarget target;
    target.documents = EventTarget::Documents::extensionPages;
    target.exceptInstance = opener;
    // Recorded before the receivers hear of it, so that their answers count.
    std::vector<std::string> offered = owner->eventInstances(*loaded, target);
    owner->messageRouter().offerPort(*loaded, port, offered);
    // Each receiver gets the event on its own, targeted by instance, so only the documents
    // recorded with the port hear of it.
    for (const auto& instance : offered) {
        EventTarget one;
        one.onlyInstance = instance;
        owner->dispatchEvent(*loaded, event, one);
    }
}

// [port id, name]: the port goes to the extension's documents, as a message would; what the
// opener posts meanwhile waits for the receiver.
std::optional<platform::Json> connect(WebExtensionContext& context, const Sender& sender,
                                      const platform::Json& args) {
    ExtensionServices* services = context.services();
    // The call needs exactly two string arguments, the port id and its name.
    if (!services || args.size() != 2 || !args[0].is_string() || !args[1].is_string())
        throw apiError("The port could not be opened.");
    std::string port = args[0].get<std::string>();
    // A port id the router will not open fails the call before any event is built.
    if (!services->messageRouter().openPort(context, port, sender.instance))
        throw apiError("The port could not be opened.");
    platform::Json event = {
        {"type", "connect"}, {"port", port}, {"name", args[1]}, {"sender", messageSender(context, sender)}};
    std::weak_ptr<WebExtensionContext> weak = context.shared_from_this();
    std::string opener = sender.instance;
    // The connect event waits for the background just as a message does; the caller has its null
    // answer at once.
    services->whenBackgroundReady(context,
                                  [weak, event, port, opener] { offerPort(weak, event, port, opener); });
    return platform::Json(nullptr);
}

// A port's step from one of its documents: [port id, value].
enum class PortStep { answer, post, disconnect };

// One template serves the three port steps, chosen at compile time. Malformed arguments are
// ignored with a null answer rather than an error, and a missing value is null.
template <PortStep step>
std::optional<platform::Json> portStep(WebExtensionContext& context, const Sender& sender,
                                       const platform::Json& args) {
    ExtensionServices* services = context.services();
    if (!services || args.empty() || !args[0].is_string())
        return platform::Json(nullptr);
    MessageRouter& router = services->messageRouter();
    std::string port = args[0].get<std::string>();
    platform::Json message = args.size() > 1 ? args[1] : platform::Json(nullptr);
    NativeMessaging& native = services->nativeMessaging();
    if constexpr (step == PortStep::answer)
        router.portAnswer(context, port, sender.instance, args.size() > 1 && args[1] == true);
    else if constexpr (step == PortStep::post) {
        // Native messaging gets the first chance at a post or disconnect; the router handles the
        // port only when native messaging declines it.
        if (!native.post(context, port, sender.instance, message))
            router.portPost(context, port, sender.instance, message);
    } else if (!native.disconnect(context, port, sender.instance))
        router.portDisconnect(context, port, sender.instance);
    return platform::Json(nullptr);
}

// Extension documents only, and only with the permission, which the browser grants to the
// one extension it trusts with it.
ExtensionServices& nativeMessagingServices(WebExtensionContext& context, const Sender& sender,
                                           std::string_view method, const platform::Json& args) {
    // The caller's kind and permission are checked before the arguments, so a caller without the
    // permission always sees the permission error.
    ExtensionServices* services = context.services();
    if (!services || sender.kind != Sender::Kind::extensionPage ||
        !context.hasPermission(permissionNativeMessaging))
        throw apiError("runtime." + std::string(method) + " requires the \"nativeMessaging\" permission.");
    // Both native calls need exactly two arguments with a string first.
    if (args.size() != 2 || !args[0].is_string())
        throw apiError("The native application could not be reached.");
    return *services;
}

std::optional<platform::Json> sendNativeMessage(WebExtensionContext& context, const Sender& sender,
                                                const platform::Json& args) {
    ExtensionServices& services = nativeMessagingServices(context, sender, "sendNativeMessage", args);
    // The native reply arrives later through answerLater, hence the nullopt.
    services.nativeMessaging().sendMessage(services.browser(), context, sender.instance,
                                           args[0].get<std::string>(), args[1], sender.answerLater);
    return std::nullopt;
}

// [port id, application]
std::optional<platform::Json> connectNative(WebExtensionContext& context, const Sender& sender,
                                            const platform::Json& args) {
    ExtensionServices& services = nativeMessagingServices(context, sender, "connectNative", args);
    // connectNative also needs the application name as a string.
    if (!args[1].is_string())
        throw apiError("The native application could not be reached.");
    services.nativeMessaging().connect(services.browser(), context, args[0].get<std::string>(),
                                       sender.instance, args[1].get<std::string>());
    return platform::Json(nullptr);
}

// A malformed result is dropped with a null answer, never an error. The identifier must be an
// unsigned number as the JSON reader holds it, and a response given unread arrives as the payload
// text, or null without one.
std::optional<platform::Json> messageResult(WebExtensionContext& context, const Sender& sender,
                                            const platform::Json& args) {
    // [identifier, outcome] or [identifier, outcome, response]; the response is the payload.
    if (context.services() && (args.size() == 2 || args.size() == 3) && args[0].is_number_unsigned())
        context.services()->messageRouter().result(context, args[0].get<std::uint64_t>(), sender.instance,
                                                   args[1], sender.payload.get());
    return platform::Json(nullptr);
}

std::optional<platform::Json> documentReady(WebExtensionContext& context, const Sender& sender,
                                            const platform::Json&) {
    // Only the top frame of an extension page marks its document ready; other calls are answered
    // null without effect.
    if (context.services() && sender.kind == Sender::Kind::extensionPage && sender.topFrame)
        context.services()->documentReady(context, sender.userContentManager, sender.url);
    return platform::Json(nullptr);
}

// The members content scripts have too.
const std::map<std::string_view, Handler>& anyDocumentHandlers() {
    static const std::map<std::string_view, Handler> table = {
        {"connect", &connect},
        {"connectNative", &connectNative},
        {"documentReady", &documentReady},
        {"getPlatformInfo", &getPlatformInfo},
        {"messageResult", &messageResult},
        {"portAnswer", &portStep<PortStep::answer>},
        {"portDisconnect", &portStep<PortStep::disconnect>},
        {"portPost", &portStep<PortStep::post>},
        {"sendMessage", &sendMessage},
        {"sendNativeMessage", &sendNativeMessage},
    };
    return table;
}

} // namespace

namespace {

// The sender as `runtime.MessageSender` describes it, written straight as text.
std::string messageSenderText(const WebExtensionContext& context, const Sender& sender) {
    // The object is left open after the writer's part, so that tab and frameId can be appended as
    // text, and the closing brace is added last.
    platform::JsonWriter writer;
    writer.reserve(256);
    writer.beginObject();
    writer.key("id");
    writer.value(context.baseHost());
    writer.key("url");
    writer.value(sender.url.string());
    // The document's own origin, which differs from its address's for an opaque one.
    writer.key("origin");
    writer.value(sender.origin.empty() ? sender.url.origin() : sender.origin);
    if (!sender.instance.empty()) {
        // The instance is upper-cased for documentId, so "ab12-cd" becomes "AB12-CD".
        std::string document = sender.instance;
        for (char& c : document)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        writer.key("documentId");
        writer.value(document);
    }
    std::string text = writer.take();
    if (sender.tab) {
        int frame = 0;
        // A top frame is 0; a subframe's id comes from the router, or is -1 when the context has
        // no services.
        if (!sender.topFrame)
            frame = context.services() ? context.services()->messageRouter().frameIdentifier(sender.instance)
                                       : -1;
        text += ",\"tab\":" + platform::compactJson(tabObject(context, *sender.tab)) +
                ",\"frameId\":" + std::to_string(frame);
    }
    text += '}';
    return text;
}

} // namespace

platform::Json messageSender(const WebExtensionContext& context, const Sender& sender) {
    // Parses the text back, so a caller needing a JSON value gets the same content the message
    // events carry.
    return platform::parseJson(messageSenderText(context, sender));
}

std::string messageEventText(const WebExtensionContext& context, const Sender& sender,
                             std::uint64_t identifier, const platform::Json& message) {
    // The message goes last, so that its text is written once, as it came.
    std::string text = "{\"type\":\"message\",\"id\":" + std::to_string(identifier) +
                       ",\"sender\":" + messageSenderText(context, sender) + ",\"message\":";
    // A payload passed on unread is inserted verbatim; otherwise the parsed message is written
    // compactly.
    text += sender.payload ? *sender.payload : platform::compactJson(message);
    text += '}';
    return text;
}

std::optional<platform::Json> runtime(WebExtensionContext& context, const Sender& sender,
                                      std::string_view method, const platform::Json& args) {
    // Names in the table open to all documents are answered without the extension-page check.
    if (auto handler = anyDocumentHandlers().find(method); handler != anyDocumentHandlers().end())
        return handler->second(context, sender, args);
    if (auto handler = handlers().find(method); handler != handlers().end()) {
        // Extension documents only: content scripts have no such members.
        if (!context.services() || sender.kind != Sender::Kind::extensionPage)
            throw apiError("runtime." + std::string(method) + " is not supported.");
        return handler->second(context, sender, args);
    }
    // A name found in neither table is unsupported.
    throw apiError("runtime." + std::string(method) + " is not supported.");
}

} // namespace webext::api
