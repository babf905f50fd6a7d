// Messages the bridge scripts of pages and content scripts post to the runtime, and the
// values a storage call stores: a message is read or refused whole, and what is read
// keeps to the message rules (the values it hands on unread are JSON); a stored value's text reads back as
// the same value, and the storage limits agree with the sizes they are made of.
#include "platform/Json.h"
#include "targets/Check.h"
#include "webext/Bridge.h"
#include "webext/api/Api.h"

namespace {

using webext::Bridge;
namespace api = webext::api;

// The items a "storage.set" call would store: key to the JSON text of the value.
void checkStoredValues(const platform::Json& items) {
    webext::StorageDatabase::Items stored;
    for (const auto& [key, value] : items.items()) {
        std::string text = platform::compactJson(value);
        fuzz::require(platform::parseJson(text) == value, "a stored value reads back as itself");
        stored[key] = std::move(text);
    }
    std::size_t bytes = 0;
    for (const auto& [key, text] : stored)
        bytes += key.size() + text.size();
    fuzz::require(api::storageBytes(stored) == bytes, "the bytes in use are keys plus values");
    for (const char* area : {"local", "sync", "session"}) {
        auto quota = api::storageQuota(area, webext::api::UnlimitedStorage::no);
        fuzz::require(quota.has_value(), "the storage areas have limits");
        bool over = (quota->totalBytes && bytes > quota->totalBytes) ||
                    (quota->maximumItems && stored.size() > quota->maximumItems);
        for (const auto& [key, text] : stored)
            over = over || (quota->itemBytes && key.size() + text.size() > quota->itemBytes);
        fuzz::require(api::storageQuotaError(*quota, stored).has_value() == over,
                      "a limit is refused exactly when exceeded");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::text(data, size);
    std::optional<Bridge::Message> message = Bridge::readMessage(text);
    if (!message)
        return 0;
    fuzz::require(!message->instance.empty() && message->instance.size() <= 64, "an instance token is short");
    fuzz::require(message->args.is_array(), "arguments are an array");
    fuzz::require(platform::Url::parse(message->href.string()).has_value(), "the sender's address is one");
    if (message->op != Bridge::Message::Op::call)
        fuzz::require(message->api.empty() && message->method.empty() && message->args.empty() &&
                          !message->payload,
                      "only a call names a method");
    // What is handed on unread is JSON all the same, so that the documents it goes into are.
    if (message->payload)
        fuzz::require(platform::isJson(*message->payload), "a payload is one JSON value");
    for (const auto& result : message->messageResults)
        fuzz::require(!result.response || platform::isJson(*result.response), "a response is one JSON value");
    if (message->op == Bridge::Message::Op::call && message->api == "storage" && message->args.size() > 1 &&
        message->args[1].is_object())
        checkStoredValues(message->args[1]);
    return 0;
}
