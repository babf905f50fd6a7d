#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Json.h"

namespace webext {

// The extension side of one native-messaging port. All calls and handlers run on the main
// thread.
class WebExtensionMessagePort {
public:
    virtual ~WebExtensionMessagePort() = default;

    // The native application the extension asked for, if it named one.
    virtual std::optional<std::string> applicationIdentifier() const { return std::nullopt; }

    // Hands a message to the extension; the completion reports a failed delivery.
    virtual void sendMessage(const platform::Json& message,
                             std::function<void(const std::optional<platform::Error>&)> completion) = 0;
    virtual bool isDisconnected() const = 0;
    virtual void disconnect(const std::optional<platform::Error>& error) = 0;

    // Called with each message of the extension (nullopt: a missing message), or an error.
    using MessageHandler = std::function<void(const std::optional<platform::Json>& message,
                                              const std::optional<platform::Error>& error)>;
    virtual void setMessageHandler(MessageHandler handler) = 0;
    // Called once when the extension disconnects the port.
    virtual void setDisconnectHandler(std::function<void(const std::optional<platform::Error>&)> handler) = 0;
};

} // namespace webext
