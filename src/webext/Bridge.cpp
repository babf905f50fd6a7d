#include "webext/Bridge.h"

#include <algorithm>
#include <array>

#include "platform/Error.h"
#include "platform/Log.h"
#include "webext/ErrorDomain.h"
#include "webext/ExtensionServices.h"
#include "webext/MessageRouter.h"
#include "webext/WebExtension.h"
#include "webext/WebExtensionContext.h"
#include "webext/api/Namespaces.h"

namespace webext {

namespace {

// Documents that go away without saying so (a dead web process, a frame removed) leave
// their instance behind; the least recently used go first past this many.
constexpr std::size_t maximumInstances = 256;
// Events waiting for an instance's next "listen" request, past which the oldest go.
constexpr std::size_t maximumQueuedEvents = 1024;

// Every answer goes back as text, in the reply's error message, marked as an answer; the
// bridge scripts read it back. A reply value would have to be built in the engine's own
// script context of the message, which is the engine's to keep or drop: holding it until a
// held reply is answered, and dropping it then, destroyed the engine's virtual machine in
// this process at an arbitrary moment, and a value built in a context of our own is not
// one the engine can serialize. Text needs no context at all.
void returnText(WebKitScriptMessageReply* reply, std::string_view answer) {
    std::string text = Bridge::answerMarker;
    text += answer;
    webkit_script_message_reply_return_error_message(reply, text.c_str());
}

void returnJson(WebKitScriptMessageReply* reply, const platform::Json& answer) {
    returnText(reply, platform::compactJson(answer));
}

// The bridge scripts post their messages as text; anything else is read as the JSON of
// the value.
char* messageText(JSCValue* value) {
    return jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
}

} // namespace

std::string Bridge::worldName(Kind kind, const std::string& baseHost) {
    return (kind == Kind::extensionPage ? "mgpage_" : "mgext_") + baseHost;
}

Bridge::Bridge(const std::shared_ptr<WebExtensionContext>& context, WebKitUserContentManager* manager,
               Kind kind, Handlers handlers)
    : context_(context), kind_(kind), name_(worldName(kind, context->baseHost())),
      handlers_(std::move(handlers)), managerPointer_(manager) {
    g_weak_ref_init(&manager_, manager);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name_.c_str(),
                                                                           name_.c_str());
    std::string signal = "script-message-with-reply-received::" + name_;
    connection_ = platform::SignalConnection(
        manager, g_signal_connect(manager, signal.c_str(), G_CALLBACK(&Bridge::received), this));
}

Bridge::~Bridge() {
    connection_.disconnect();
    // A held request released without an answer resolves to nothing, which the bridge
    // script takes as "stop listening".
    dropInstances();
    if (auto* manager = static_cast<WebKitUserContentManager*>(g_weak_ref_get(&manager_))) {
        webkit_user_content_manager_unregister_script_message_handler(manager, name_.c_str(), name_.c_str());
        g_object_unref(manager);
    }
    g_weak_ref_clear(&manager_);
}

gboolean Bridge::received(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
    auto* self = static_cast<Bridge*>(data);
    char* text = messageText(value);
    std::optional<Message> message = text ? readMessage(text) : std::nullopt;
    g_free(text);
    if (!message) {
        webkit_script_message_reply_return_error_message(reply, "The message could not be read.");
        return TRUE;
    }
    auto context = self->context_.lock();
    if (!context || !context->isLoaded()) {
        webkit_script_message_reply_return_error_message(reply, "The extension is not loaded.");
        return TRUE;
    }
    // The bridge runs in a world the page cannot reach, so its address is the frame's; it
    // still has to be one this kind of bridge may speak for.
    bool senderAllowed =
        self->kind_ == Kind::extensionPage
            ? context->isURLForThisExtension(message->href)
            : (self->handlers_.mayRunIn &&
               self->handlers_.mayRunIn(message->creator ? *message->creator : message->href));
    if (!senderAllowed) {
        // A frame without an address of its own under a page the extension does not match
        // is refused quietly: its bridge goes into every such frame.
        if (!message->creator)
            platform::logLine(
                "Extension “" +
                context->webExtension().displayName().value_or(context->webExtension().manifest().name) +
                "”: Refused an extension message from an address the extension does not own (" +
                message->href.string() + ")");
        webkit_script_message_reply_return_error_message(reply, "Not allowed.");
        return TRUE;
    }
    if (message->op == Message::Op::listen) {
        // The outcomes first, as if each had come on its own before the request.
        if (ExtensionServices* services = context->services())
            for (const auto& result : message->messageResults)
                services->messageRouter().result(*context, result.identifier, message->instance,
                                                 result.outcome,
                                                 result.response ? &*result.response : nullptr);
        self->listen(*message, reply);
        return TRUE;
    }
    if (message->op == Message::Op::gone) {
        self->forget(message->instance);
        returnJson(reply, nullptr);
        return TRUE;
    }
    std::optional<platform::Json> answer;
    try {
        answer = self->answer(std::move(*message), reply);
    } catch (const platform::Error& error) {
        answer = platform::Json{{"error", error.message()}};
    } catch (const std::exception&) {
        answer = platform::Json{{"error", "An unexpected error occurred."}};
    }
    // No answer yet: the method took the reply and answers later.
    if (answer)
        returnJson(reply, *answer);
    return TRUE;
}

void Bridge::listen(const Message& message, WebKitScriptMessageReply* reply) {
    auto found = instances_.find(message.instance);
    bool added = found == instances_.end();
    if (added) {
        if (instances_.size() >= maximumInstances) {
            auto oldest = instances_.begin();
            for (auto it = instances_.begin(); it != instances_.end(); ++it)
                if (it->second.lastUse < oldest->second.lastUse)
                    oldest = it;
            forget(oldest->first);
        }
        found = instances_.emplace(message.instance, InstanceRecord{}).first;
        found->second.instance = {message.instance, message.href, message.top};
    }
    InstanceRecord& record = found->second;
    record.lastUse = ++useCounter_;
    record.instance.href = message.href;
    record.instance.tabEvents = message.tabEvents;
    record.storageEvents = message.storageEvents;
    // A second request of the same instance replaces the first, which ends unanswered.
    if (record.held)
        webkit_script_message_reply_unref(record.held->reply);
    record.held = HeldReply{webkit_script_message_reply_ref(reply)};
    if (!record.queued.empty())
        flush(record);
    if (added && handlers_.listening)
        handlers_.listening(Instance(record.instance));
}

void Bridge::flush(InstanceRecord& record) {
    if (!record.held || record.queued.empty())
        return;
    HeldReply held = std::move(*record.held);
    record.held.reset();
    std::string text = "{\"ok\":[";
    for (std::size_t index = 0; index < record.queued.size(); ++index) {
        if (index)
            text += ',';
        text += record.queued[index];
    }
    text += "]}";
    record.queued.clear();
    returnText(held.reply, text);
    webkit_script_message_reply_unref(held.reply);
}

void Bridge::forget(const std::string& token) {
    auto found = instances_.find(token);
    if (found == instances_.end())
        return;
    if (found->second.held)
        webkit_script_message_reply_unref(found->second.held->reply);
    instances_.erase(found);
    if (handlers_.instanceGone)
        handlers_.instanceGone(token);
}

void Bridge::dropInstances() {
    std::vector<std::string> tokens;
    for (const auto& [token, record] : instances_)
        tokens.push_back(token);
    for (const auto& token : tokens)
        forget(token);
}

std::vector<std::string> Bridge::instanceTokens(const InstanceFilter& filter) const {
    std::vector<std::string> tokens;
    for (const auto& [token, record] : instances_)
        if (!filter || filter(record.instance))
            tokens.push_back(token);
    return tokens;
}

std::vector<Bridge::Instance> Bridge::instances() const {
    std::vector<Instance> result;
    for (const auto& [token, record] : instances_)
        result.push_back(record.instance);
    return result;
}

std::optional<platform::Json> Bridge::answer(Message message, WebKitScriptMessageReply* reply) {
    auto context = context_.lock();
    if (message.op == Message::Op::match) {
        if (kind_ != Kind::contentScript || !handlers_.entryMatches)
            return platform::Json{{"ok", false}};
        bool matched = handlers_.entryMatches(message.entry, message.href, message.creator, message.top);
        // "ran": the browser ran the entry's scripts itself, and the bridge must not.
        if (matched && message.top && handlers_.runInPageWorld &&
            handlers_.runInPageWorld(message.entry, message.href))
            return platform::Json{{"ok", "ran"}};
        return platform::Json{{"ok", matched}};
    }
    if (message.api == "console") {
        logConsoleMessage(*context, message);
        return platform::Json{{"ok", nullptr}};
    }
    api::Sender sender;
    sender.kind = kind_;
    sender.url = message.href;
    sender.origin = message.origin;
    sender.topFrame = message.top;
    sender.instance = message.instance;
    sender.userContentManager = managerPointer_;
    sender.userActivation = message.userActivation;
    if (handlers_.tab)
        sender.tab = handlers_.tab();
    // For a method that answers later: the reply is kept until then; released unanswered,
    // the caller's promise resolves to nothing.
    struct Later {
        WebKitScriptMessageReply* reply;
        ~Later() { webkit_script_message_reply_unref(reply); }
    };
    std::shared_ptr<Later> later(new Later{webkit_script_message_reply_ref(reply)});
    sender.answerLater = [later](const platform::Json& answer) { returnJson(later->reply, answer); };
    sender.answerTextLater = [later](const std::string& answer) { returnText(later->reply, answer); };
    if (message.payload)
        sender.payload = std::make_shared<const std::string>(std::move(*message.payload));
    const api::Namespace* space = api::findNamespace(message.api);
    if (!space)
        throw platform::Error(errorDomain, message.api + " is not supported.");
    std::optional<platform::Json> result = space->handler(*context, sender, message.method, message.args);
    if (!result)
        return std::nullopt;
    return platform::Json{{"ok", std::move(*result)}};
}

void Bridge::logConsoleMessage(const WebExtensionContext& context, const Message& message) {
    static constexpr std::array levels = {"log", "info", "warn", "error", "debug"};
    if (std::find(levels.begin(), levels.end(), message.method) == levels.end())
        return;
    // A script that writes without end does not fill the log: past a number of lines in a
    // while, the rest of that while is left out, once said.
    gint64 now = g_get_monotonic_time();
    if (now - consoleWindowStart_ > consoleWindow) {
        consoleWindowStart_ = now;
        consoleLines_ = 0;
    }
    std::string name = context.webExtension().displayName().value_or(context.webExtension().manifest().name);
    if (++consoleLines_ > maximumConsoleLines) {
        if (consoleLines_ == maximumConsoleLines + 1)
            platform::logLine(
                "Extension “" + name +
                "” writes too much to the console; its next messages are left out for a while.");
        return;
    }
    auto text = [&](std::size_t index) {
        std::string value = message.args.size() > index && message.args[index].is_string()
                                ? message.args[index].get<std::string>()
                                : std::string();
        if (value.size() > maximumConsoleText)
            value.resize(maximumConsoleText);
        // One message, one line of the log.
        for (char& c : value)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = ' ';
        return value;
    };
    std::string source = text(1);
    platform::logLine("Extension “" + name + "” " +
                      (kind_ == Kind::contentScript ? "content script" : "page") + " " +
                      message.href.string() + ": console." + message.method + ": " + text(0) +
                      (source.empty() ? "" : " (" + source + ")"));
}

std::vector<std::string> Bridge::dispatchEvent(const std::string& event, StorageChange storageChange,
                                               const InstanceFilter& filter) {
    std::vector<std::string> reached;
    for (auto& [token, record] : instances_) {
        if ((filter && !filter(record.instance)) ||
            (storageChange == StorageChange::yes && !record.storageEvents))
            continue;
        record.queued.push_back(event);
        while (record.queued.size() > maximumQueuedEvents)
            record.queued.pop_front();
        reached.push_back(token);
        flush(record);
    }
    return reached;
}

} // namespace webext
