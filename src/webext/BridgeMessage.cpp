// The bridge's message reader on its own, so that it builds without the rest of the
// runtime.
#include "platform/Json.h"
#include "webext/Bridge.h"
#include "webext/ContentInjection.h"

namespace webext {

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
        else if (op == "gone")
            message.op = Message::Op::gone;
        else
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
            if (const platform::Json* args = platform::json::optionalMember(value, "args")) {
                if (!args->is_array())
                    return std::nullopt;
                message.args = *args;
            }
        } else if (message.op == Message::Op::listen) {
            if (const platform::Json* storage = platform::json::optionalMember(value, "storage")) {
                if (!storage->is_boolean())
                    return std::nullopt;
                message.storageEvents = storage->get<bool>();
            }
            if (const platform::Json* results = platform::json::optionalMember(value, "results")) {
                if (!results->is_array())
                    return std::nullopt;
                for (const auto& result : *results) {
                    if (!result.is_array())
                        return std::nullopt;
                    message.messageResults.push_back(result);
                }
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
