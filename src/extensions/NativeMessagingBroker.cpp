/*
 * Decides which native-messaging ports may reach a helper, and keeps each admitted port's
 * connection in a map keyed by the port's address. connect admits only a port from the loader's
 * own password context that asks for the one allowed application. It then starts a helper and
 * records the connection once the start has succeeded; the connection's end callback erases that
 * entry again. An unload of the password extension ends every connection through closeAll.
 */
#include "extensions/NativeMessagingBroker.h"

#include "extensions/ExtensionErrors.h"
#include "extensions/ExtensionLoader.h"
#include "extensions/NativeMessageConnection.h"
#include "extensions/PasswordExtension.h"

namespace {
constexpr const char* passwordsApplication = "com.apple.passwordmanager";
} // namespace

NativeMessagingBroker::NativeMessagingBroker(std::shared_ptr<ExtensionLoader> loader)
    : loader_(std::move(loader)) {
    // The lambda holds a raw this, which is why the destructor disconnects it before the broker
    // goes.
    unloads_ = loader_->signalUnloaded().connect([this](const std::string& id) {
        if (id == PasswordExtension::extensionID)
            closeAll();
    });
}

NativeMessagingBroker::~NativeMessagingBroker() {
    unloads_.disconnect();
}

void NativeMessagingBroker::closeAll() {
    // Iterating a copy keeps the loop valid if a connection's end callback, which erases from
    // connections_, runs during close, and it keeps each connection alive while it closes.
    auto connections = connections_;
    for (auto& [port, connection] : connections)
        connection->close(std::nullopt);
    connections_.clear();
}

void NativeMessagingBroker::connect(const std::shared_ptr<NativeMessagePort>& port,
                                    const webext::WebExtensionContext& context,
                                    const ExtensionCompletion& completion) {
    const auto& passwords = loader_->passwordContext();
    // The context is matched by address, not by value, so only the very object the loader holds
    // passes.
    if (!passwords || passwords.get() != &context ||
        port->applicationIdentifier() != std::optional<std::string>(passwordsApplication)) {
        completion(ExtensionErrors::hostError("This extension or native host is not authorized."));
        return;
    }
    auto connection = std::make_shared<NativeMessageConnection>();
    const void* key = port.get();
    // The end callback can run after the broker is gone; locking the weak pointer turns such a
    // late call into nothing.
    std::weak_ptr<NativeMessagingBroker> weak = weak_from_this();
    try {
        connection->connect(port, PasswordExtension::helper(),
                            {"chrome-extension://" + std::string(PasswordExtension::extensionID) + "/"},
                            [weak, key] {
                                if (auto self = weak.lock())
                                    self->connections_.erase(key);
                            });
    } catch (const platform::Error&) {
        completion(ExtensionErrors::hostError(
            "macOS could not start the iCloud Passwords helper for Vannic Ostrel Browser. Apple "
            "must recognize this browser before autofill can work."));
        return;
    }
    // Recorded only after connect returned, so a helper that failed to start leaves no entry
    // behind.
    connections_[key] = connection;
    completion(std::nullopt);
}
