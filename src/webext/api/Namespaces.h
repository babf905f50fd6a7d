#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/Json.h"

namespace webext {

class WebExtensionContext;

namespace api {

struct Sender;

// What a namespace answers a call with (see Api.h): the result, nullopt when it took
// `sender.answerLater`, or a thrown platform::Error.
using Handler = std::optional<platform::Json> (*)(WebExtensionContext& context, const Sender& sender,
                                                  std::string_view method, const platform::Json& args);

// A method whose argument at `index` the handler takes as it came, unread: its checked
// JSON text reaches the handler as `Sender::payload`, and the argument list holds null
// in its place.
struct PayloadArgument {
    // A message handed on (the default), or a listener's response: a response nested too
    // deeply for the reader is its sender's error, which the call's outcome (its second
    // argument) then reports, not a call refused.
    enum class Kind { message, response };
    std::string_view method;
    std::size_t index = 0;
    Kind kind = Kind::message;
};

// One API namespace the bridges answer: a new one is its handler's file and a row of the
// table in Namespaces.cpp.
struct Namespace {
    std::string_view name;
    Handler handler = nullptr;
    // The methods whose caller hands a value on unread.
    std::span<const PayloadArgument> payloads;
};

// The namespace of the name; null when the runtime has none of that name.
const Namespace* findNamespace(std::string_view name);
// Where the method of the namespace takes a value unread, if it does.
const PayloadArgument* findPayloadArgument(std::string_view name, std::string_view method);

} // namespace api

} // namespace webext
