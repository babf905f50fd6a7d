#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Json.h"
#include "webext/WebExtensionMessagePort.h"

namespace webext {

// The runtime's native-messaging port as the browser's delegate sees it: what the browser
// sends goes to the extension through `toExtension`, what the extension posts goes to the
// browser's message handler, and each side's end reaches the other once. Main thread only.
class NativePort final : public WebExtensionMessagePort {
public:
    // Hands one message to the extension; an error when it could not be delivered.
    using ToExtension = std::function<std::optional<platform::Error>(const platform::Json& message)>;
    // The browser ended the port, with the reason when there is one.
    using Ended = std::function<void(const std::optional<platform::Error>& error)>;

    NativePort(std::string application, ToExtension toExtension, Ended ended);

    std::optional<std::string> applicationIdentifier() const override { return application_; }
    void sendMessage(const platform::Json& message,
                     std::function<void(const std::optional<platform::Error>&)> completion) override;
    bool isDisconnected() const override { return disconnected_; }
    // The browser's end: the extension hears of it once; no handler runs afterwards.
    void disconnect(const std::optional<platform::Error>& error) override;
    void setMessageHandler(MessageHandler handler) override { messageHandler_ = std::move(handler); }
    void setDisconnectHandler(std::function<void(const std::optional<platform::Error>&)> handler) override {
        disconnectHandler_ = std::move(handler);
    }

    // The extension's side: a message it posted, and its end (its call or its document gone).
    void post(const platform::Json& message);
    void extensionDisconnected();

private:
    // Marks the port ended and drops every callback, so nothing runs afterwards.
    void end();

    std::string application_;
    ToExtension toExtension_;
    Ended ended_;
    bool disconnected_ = false;
    MessageHandler messageHandler_;
    std::function<void(const std::optional<platform::Error>&)> disconnectHandler_;
};

} // namespace webext
