#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Json.h"
#include "platform/MainThread.h"

namespace webext {

class NativePort;
class WebExtensionContext;
class BrowserRequests;

// The native-messaging ports of a controller's extensions: `runtime.connectNative` ports,
// joined to the document's port of the same id, and the one-message ports of
// `runtime.sendNativeMessage`. Each is offered to the delegate (`connectUsingMessagePort`);
// a refusal ends it with the delegate's message. A port ends once, from either side: the
// document's disconnect, its document going away or its extension unloading reach the
// browser's disconnect handler, the browser's end reaches the document's `onDisconnect`.
// Main thread only.
class NativeMessaging {
public:
    // Hands one event to one bridge instance; whether the instance was reached.
    using Deliver = std::function<bool(const WebExtensionContext& context, const std::string& instance,
                                       const platform::Json& event)>;
    explicit NativeMessaging(Deliver deliver);
    ~NativeMessaging();
    NativeMessaging(const NativeMessaging&) = delete;
    NativeMessaging& operator=(const NativeMessaging&) = delete;

    // A `connectNative` port named by the document (its own random id). Throws when the id
    // is taken.
    void connect(BrowserRequests& browser, WebExtensionContext& context, const std::string& port,
                 const std::string& instance, const std::string& application);
    // One message and the first answer to it: `answer` gets {"ok": reply} or {"error": text}, once.
    void sendMessage(BrowserRequests& browser, WebExtensionContext& context, const std::string& instance,
                     const std::string& application, const platform::Json& message,
                     std::function<void(const platform::Json&)> answer);

    // The document's side of a `connectNative` port; false when the id is no native port of
    // that document (it may be a port between documents).
    bool post(const WebExtensionContext& context, const std::string& port, const std::string& instance,
              const platform::Json& message);
    bool disconnect(const WebExtensionContext& context, const std::string& port, const std::string& instance);

    void instanceGone(const std::string& instance);
    void contextUnloaded(const WebExtensionContext& context);
    std::size_t portCount() const { return ports_.size(); }

    static constexpr const char* noAnswerMessage = "The native application ended without answering.";

private:
    struct Record {
        std::uint64_t serial = 0;
        const WebExtensionContext* context = nullptr;
        std::string instance;
        std::shared_ptr<NativePort> port;
        bool accepted = false;
        // What the document posted before the delegate accepted.
        std::vector<platform::Json> queued;
        // A one-message port's call and its message.
        std::function<void(const platform::Json&)> answer;
        std::optional<platform::Json> message;
    };
    using Ports = std::map<std::string, Record>;

    // Adds the record under `key` with a port whose callbacks find it again by its serial.
    void add(const std::string& key, Record record, const std::string& application);
    void offer(BrowserRequests& browser, WebExtensionContext& context, const std::string& key);
    void accepted(const std::string& key, std::uint64_t serial);
    void refused(const std::string& key, std::uint64_t serial, const platform::Error& error);
    std::optional<platform::Error> toExtension(const std::string& key, std::uint64_t serial,
                                               const platform::Json& message);
    // The browser ended the port.
    void ended(const std::string& key, std::uint64_t serial, const std::optional<platform::Error>& error);
    // The extension's side ends the port: its record goes and the browser hears of it.
    void endFromExtension(Ports::iterator found);
    Ports::iterator find(const std::string& key, std::uint64_t serial);

    Deliver deliver_;
    Ports ports_;
    std::uint64_t nextSerial_ = 1;
    platform::LifeToken life_;
};

} // namespace webext
