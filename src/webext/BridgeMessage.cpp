// The bridge's message reader on its own, so that it builds without the rest of the
// runtime.
#include "platform/Json.h"
#include "webext/Bridge.h"
#include "webext/ContentInjection.h"

namespace webext {

namespace {

// Where a call's argument list holds the value it passes on unread, if it does.
std::optional<std::size_t> payloadIndex(std::string_view api, std::string_view method) {
    if (method == "sendMessage" && (api == "runtime" || api == "tabs"))
        return api == "runtime" ? 0 : 1;
    if (api == "runtime" && method == "messageResult")
        return 2;
    return std::nullopt;
}

} // namespace

std::optional<Bridge::Message> Bridge::readMessage(std::string_view text) {
    if (text.size() > maximumMessageSize)
        return std::nullopt;
    // The header on the first line (JSON text has no raw line break), then what follows it.
    std::string_view header = text, tail;
    bool hasTail = false;
    if (auto end = text.find('\n'); end != std::string_view::npos) {
        header = text.substr(0, end);
        tail = text.substr(end + 1);
        hasTail = true;
    }
    try {
        platform::Json value = platform::parseJson(header);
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
        else if (op == "gone")
            message.op = Message::Op::gone;
        else
            return std::nullopt;
        if (hasTail && message.op != Message::Op::call && message.op != Message::Op::listen)
            return std::nullopt;
        message.instance = platform::json::string(value, "instance");
        if (message.instance.empty() || message.instance.size() > 64)
            return std::nullopt;
        auto href = platform::Url::parse(platform::json::string(value, "href"));
        if (!href)
            return std::nullopt;
        message.href = *href;
        if (ContentInjection::isCreatorFrameScheme(href->scheme()))
            if (auto creator = platform::json::optionalString(value, "creator")) {
                auto url = platform::Url::parse(*creator);
                if (url && !ContentInjection::isCreatorFrameScheme(url->scheme()))
                    message.creator = std::move(url);
            }
        message.top = platform::json::boolean(value, "top");
        if (auto origin = platform::json::optionalString(value, "origin")) {
            if (origin->size() > 2048)
                return std::nullopt;
            message.origin = *origin;
        }
        if (const platform::Json* activation = platform::json::optionalMember(value, "activation")) {
            if (!activation->is_boolean())
                return std::nullopt;
            message.userActivation = activation->get<bool>();
        }
        if (message.op == Message::Op::call) {
            message.api = platform::json::string(value, "api");
            message.method = platform::json::string(value, "method");
            if (!hasTail)
                return message;
            auto at = payloadIndex(message.api, message.method);
            if (!at) {
                message.args = platform::parseJson(tail);
                if (!message.args.is_array())
                    return std::nullopt;
                return message;
            }
            // The value passed on is only checked; the other arguments are read.
            auto items = platform::jsonArrayItems(tail);
            if (!items)
                return std::nullopt;
            for (std::size_t index = 0; index < items->size(); ++index) {
                if (index == *at) {
                    message.payload = std::string((*items)[index]);
                    message.args.push_back(nullptr);
                } else {
                    message.args.push_back(platform::parseJson((*items)[index]));
                }
            }
        } else if (message.op == Message::Op::listen) {
            if (const platform::Json* storage = platform::json::optionalMember(value, "storage")) {
                if (!storage->is_boolean())
                    return std::nullopt;
                message.storageEvents = storage->get<bool>();
            }
            if (const platform::Json* tabs = platform::json::optionalMember(value, "tabs")) {
                if (!tabs->is_boolean())
                    return std::nullopt;
                message.tabEvents = tabs->get<bool>();
            }
            if (!hasTail)
                return message;
            // [identifier, outcome] or [identifier, outcome, response] each; an entry of
            // another shape is left out, as its own call would be refused.
            auto results = platform::jsonArrayItems(tail);
            if (!results)
                return std::nullopt;
            for (std::string_view entry : *results) {
                auto parts = platform::jsonArrayItems(entry);
                if (!parts || parts->size() < 2 || parts->size() > 3)
                    continue;
                platform::Json identifier = platform::parseJson((*parts)[0]);
                if (!identifier.is_number_unsigned())
                    continue;
                Message::Result result;
                result.identifier = identifier.get<std::uint64_t>();
                result.outcome = platform::parseJson((*parts)[1]);
                if (parts->size() == 3)
                    result.response = std::string((*parts)[2]);
                message.messageResults.push_back(std::move(result));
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

} // namespace webext
