#include "webext/Bridge.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "webext/WebExtensionContext.h"

namespace webext {

namespace {

// Bridge instances of closed documents leave nothing behind, but a page that keeps asking
// must not pile up held requests.
constexpr std::size_t maximumHeldReplies = 256;

void returnJson(WebKitScriptMessageReply* reply, JSCContext* context, const platform::Json& answer) {
    std::string text = platform::compactJson(answer);
    JSCValue* value = jsc_value_new_from_json(context, text.c_str());
    if (!value) {
        webkit_script_message_reply_return_error_message(reply, "The answer could not be delivered.");
        return;
    }
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

} // namespace

std::string Bridge::worldName(Kind kind, const std::string& baseHost) {
    return (kind == Kind::extensionPage ? "mgpage_" : "mgext_") + baseHost;
}

Bridge::Bridge(const std::shared_ptr<WebExtensionContext>& context, WebKitUserContentManager* manager,
               Kind kind, Handlers handlers)
    : context_(context), kind_(kind), name_(worldName(kind, context->baseHost())),
      handlers_(std::move(handlers)) {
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
    for (auto& held : held_)
        webkit_script_message_reply_unref(held.reply);
    held_.clear();
    if (auto* manager = static_cast<WebKitUserContentManager*>(g_weak_ref_get(&manager_))) {
        webkit_user_content_manager_unregister_script_message_handler(manager, name_.c_str(), name_.c_str());
        g_object_unref(manager);
    }
    g_weak_ref_clear(&manager_);
}

std::optional<Bridge::Message> Bridge::readMessage(std::string_view json) {
    if (json.size() > maximumMessageSize)
        return std::nullopt;
    try {
        platform::Json value = platform::parseJson(json);
        if (!value.is_object())
            return std::nullopt;
        Message message;
        std::string op = platform::json::string(value, "op");
        if (op == "call")
            message.op = Message::Op::call;
        else if (op == "match")
            message.op = Message::Op::match;
        else if (op == "listen")
            message.op = Message::Op::listen;
        else
            return std::nullopt;
        message.instance = platform::json::string(value, "instance");
        auto href = platform::Url::parse(platform::json::string(value, "href"));
        if (!href)
            return std::nullopt;
        message.href = *href;
        message.top = platform::json::boolean(value, "top");
        if (message.op == Message::Op::call) {
            message.api = platform::json::string(value, "api");
            message.method = platform::json::string(value, "method");
            if (const platform::Json* args = platform::json::optionalMember(value, "args")) {
                if (!args->is_array())
                    return std::nullopt;
                message.args = *args;
            }
        } else if (message.op == Message::Op::match) {
            const platform::Json& entry = platform::json::member(value, "entry");
            if (!entry.is_number_unsigned())
                return std::nullopt;
            message.entry = entry.get<std::size_t>();
        }
        return message;
    } catch (const platform::JsonReadError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

gboolean Bridge::received(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
    auto* self = static_cast<Bridge*>(data);
    char* text = jsc_value_to_json(value, 0);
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
    bool senderAllowed = self->kind_ == Kind::extensionPage
                             ? context->isURLForThisExtension(message->href)
                             : (self->handlers_.mayRunIn && self->handlers_.mayRunIn(message->href));
    if (!senderAllowed) {
        platform::logLine("Refused an extension message from an address the extension does not own");
        webkit_script_message_reply_return_error_message(reply, "Not allowed.");
        return TRUE;
    }
    if (message->op == Message::Op::listen) {
        if (self->held_.size() >= maximumHeldReplies) {
            webkit_script_message_reply_unref(self->held_.front().reply);
            self->held_.erase(self->held_.begin());
        }
        self->held_.push_back({webkit_script_message_reply_ref(reply),
                               platform::GRef<JSCContext>::retain(jsc_value_get_context(value))});
        return TRUE;
    }
    platform::Json answer;
    try {
        answer = self->answer(*message, reply, value);
    } catch (const platform::Error& error) {
        answer = {{"error", error.message()}};
    } catch (const std::exception&) {
        answer = {{"error", "An unexpected error occurred."}};
    }
    returnJson(reply, jsc_value_get_context(value), answer);
    return TRUE;
}

platform::Json Bridge::answer(const Message& message, WebKitScriptMessageReply*, JSCValue*) {
    auto context = context_.lock();
    if (message.op == Message::Op::match) {
        if (kind_ != Kind::contentScript || !handlers_.entryMatches)
            return {{"ok", false}};
        return {{"ok", handlers_.entryMatches(message.entry, message.href, message.top)}};
    }
    api::Sender sender;
    sender.kind = kind_;
    sender.url = message.href;
    sender.topFrame = message.top;
    if (handlers_.tab)
        sender.tab = handlers_.tab();
    if (message.api == "runtime")
        return {{"ok", api::runtime(*context, sender, message.method, message.args)}};
    if (message.api == "i18n")
        return {{"ok", api::i18n(*context, sender, message.method, message.args)}};
    throw platform::Error("Marrowgate.WebExtension", message.api + " is not supported.");
}

void Bridge::dispatchEvents(const platform::Json& events) {
    auto held = std::move(held_);
    held_.clear();
    for (auto& listener : held) {
        returnJson(listener.reply, listener.context.get(), {{"ok", events}});
        webkit_script_message_reply_unref(listener.reply);
    }
}

} // namespace webext
