/*
 * Links the browser's delegate to an extension's native-messaging port. The delegate's sendMessage
 * goes to the extension through the ToExtension callback, and the extension's posts reach the
 * installed message handler. Each side's end runs the other side's callback at most once. end()
 * sets disconnected_ and clears every callback, and each entry point checks that flag first.
 */
#include "webext/NativePort.h"
#include "webext/ErrorDomain.h"

namespace webext {

NativePort::NativePort(std::string application, ToExtension toExtension, Ended ended)
    : application_(std::move(application)), toExtension_(std::move(toExtension)), ended_(std::move(ended)) {}

void NativePort::sendMessage(const platform::Json& message,
                             std::function<void(const std::optional<platform::Error>&)> completion) {
    std::optional<platform::Error> error;
    if (disconnected_ || !toExtension_)
        error = platform::Error(errorDomain, "The port is disconnected.");
    else
        error = toExtension_(message);
    if (completion)
        completion(error);
}

void NativePort::disconnect(const std::optional<platform::Error>& error) {
    if (disconnected_)
        return;
    // Taken out before end() clears it. If the callback ends the port again, disconnected_ is
    // already set, so it runs only once.
    auto ended = std::move(ended_);
    end();
    if (ended)
        ended(error);
}

void NativePort::post(const platform::Json& message) {
    if (disconnected_ || !messageHandler_)
        return;
    // A copy: the handler may end the port, and with it itself.
    auto handler = messageHandler_;
    handler(message, std::nullopt);
}

void NativePort::extensionDisconnected() {
    if (disconnected_)
        return;
    auto handler = std::move(disconnectHandler_);
    end();
    if (handler)
        handler(std::nullopt);
}

void NativePort::end() {
    disconnected_ = true;
    messageHandler_ = nullptr;
    disconnectHandler_ = nullptr;
    toExtension_ = nullptr;
    ended_ = nullptr;
}

} // namespace webext
