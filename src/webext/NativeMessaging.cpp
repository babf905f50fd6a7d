/*
 * Connects extension ports and one-message requests to NativePort objects, which it hands to the
 * browser through BrowserRequests. Each ports_ record is keyed by a document's port id or by a
 * generated "native-message-N" key and carries a serial. Every callback captures key and serial
 * and goes through find, so a callback from a record that was replaced or removed does nothing.
 * Messages posted before the browser accepts are held and flushed by accepted; a one-message
 * request sends its message on acceptance and ends with the first reply. The life_ weak token
 * stops callbacks that arrive after this object is gone.
 */
#include "webext/NativeMessaging.h"

#include "webext/BrowserRequests.h"
#include "webext/ErrorDomain.h"
#include "webext/NativePort.h"
#include "webext/WebExtensionContext.h"

namespace webext {

namespace {

platform::Error nativeError(const std::string& message) {
    return platform::Error(errorDomain, message);
}

// Bounded like a bridge instance's queue: a port the browser has not accepted yet cannot
// grow forever.
constexpr std::size_t maximumQueued = 1024;

} // namespace

NativeMessaging::NativeMessaging(Deliver deliver) : deliver_(std::move(deliver)) {}

// ports_ is emptied before the notifications, so any ended or toExtension call a port makes back
// during the loop finds no record.
NativeMessaging::~NativeMessaging() {
    // The browser's ends hear that their extensions went away.
    Ports ports = std::move(ports_);
    ports_.clear();
    for (auto& [key, record] : ports)
        record.port->extensionDisconnected();
}

void NativeMessaging::add(const std::string& key, Record record, const std::string& application) {
    // Each record gets a fresh serial, so callbacks tied to an earlier record under the same key
    // are told apart by find.
    std::uint64_t serial = record.serial = nextSerial_++;
    auto alive = life_.weak();
    // The first callback carries a native message toward the extension, and the second reports
    // that the port ended.
    record.port = std::make_shared<NativePort>(
        application,
        [this, alive, key, serial](const platform::Json& message) -> std::optional<platform::Error> {
            if (alive.expired())
                return nativeError("The port is disconnected.");
            return toExtension(key, serial, message);
        },
        [this, alive, key, serial](const std::optional<platform::Error>& error) {
            if (!alive.expired())
                ended(key, serial, error);
        });
    ports_[key] = std::move(record);
}

void NativeMessaging::connect(BrowserRequests& browser, WebExtensionContext& context, const std::string& port,
                              const std::string& instance, const std::string& application) {
    // The "native-message-" prefix is reserved for sendMessage keys, so a document may not open a
    // port under it.
    if (port.empty() || port.size() > 64 || port.starts_with("native-message-") || ports_.contains(port))
        throw nativeError("The port could not be opened.");
    Record record;
    record.context = &context;
    record.instance = instance;
    add(port, std::move(record), application);
    offer(browser, context, port);
}

void NativeMessaging::sendMessage(BrowserRequests& browser, WebExtensionContext& context,
                                  const std::string& instance, const std::string& application,
                                  const platform::Json& message,
                                  std::function<void(const platform::Json&)> answer) {
    // Never a document's port id, which is hexadecimal.
    std::string key = "native-message-" + std::to_string(nextSerial_);
    Record record;
    record.context = &context;
    record.instance = instance;
    record.answer = std::move(answer);
    record.message = message;
    add(key, std::move(record), application);
    offer(browser, context, key);
}

void NativeMessaging::offer(BrowserRequests& browser, WebExtensionContext& context, const std::string& key) {
    auto found = ports_.find(key);
    if (found == ports_.end())
        return;
    std::shared_ptr<NativePort> port = found->second.port;
    std::uint64_t serial = found->second.serial;
    auto alive = life_.weak();
    auto completion = [this, alive, key, serial](const std::optional<platform::Error>& error) {
        if (alive.expired())
            return;
        if (error)
            refused(key, serial, *error);
        else
            accepted(key, serial);
    };
    browser.connectUsingMessagePort(port, context, completion);
}

NativeMessaging::Ports::iterator NativeMessaging::find(const std::string& key, std::uint64_t serial) {
    auto found = ports_.find(key);
    if (found == ports_.end() || found->second.serial != serial)
        return ports_.end();
    return found;
}

void NativeMessaging::accepted(const std::string& key, std::uint64_t serial) {
    auto found = find(key, serial);
    // A repeated acceptance is ignored.
    if (found == ports_.end() || found->second.accepted)
        return;
    Record& record = found->second;
    record.accepted = true;
    std::shared_ptr<NativePort> port = record.port;
    std::vector<platform::Json> queued = std::move(record.queued);
    record.queued.clear();
    // The one-message request's message goes after any held ones; post refuses one-message
    // records, so that queue stays empty.
    if (record.message)
        queued.push_back(*record.message);
    // The port may end while its messages go out; it then drops the rest.
    for (const auto& message : queued)
        port->post(message);
}

void NativeMessaging::refused(const std::string& key, std::uint64_t serial, const platform::Error& error) {
    auto found = find(key, serial);
    if (found == ports_.end())
        return;
    // The extension hears the delegate's reason, as from any end by the browser.
    std::shared_ptr<NativePort> port = found->second.port;
    port->disconnect(error);
}

std::optional<platform::Error> NativeMessaging::toExtension(const std::string& key, std::uint64_t serial,
                                                            const platform::Json& message) {
    auto found = find(key, serial);
    if (found == ports_.end())
        return nativeError("The port is disconnected.");
    Record& record = found->second;
    // A one-message request: the reply is answered as {"ok": message}.
    if (record.answer) {
        // The first answer ends a one-message port. The browser hears of the end on a later
        // turn, not inside its own delivery.
        auto answer = std::move(record.answer);
        std::shared_ptr<NativePort> port = record.port;
        // The record is erased before the answer runs and before the port hears of the end.
        ports_.erase(found);
        answer({{"ok", message}});
        platform::postToMain([port] { port->extensionDisconnected(); });
        return std::nullopt;
    }
    platform::Json event = {{"type", "portMessage"}, {"port", key}, {"message", message}};
    // A missing deliver_, or one that returns false, is reported to the native side as a
    // disconnected port.
    if (!deliver_ || !deliver_(*record.context, record.instance, event))
        return nativeError("The port is disconnected.");
    return std::nullopt;
}

void NativeMessaging::ended(const std::string& key, std::uint64_t serial,
                            const std::optional<platform::Error>& error) {
    auto found = find(key, serial);
    if (found == ports_.end())
        return;
    // The record is moved out and erased before the answer or event goes out.
    Record record = std::move(found->second);
    ports_.erase(found);
    if (record.answer) {
        // An end without an error gives a one-message request noAnswerMessage.
        record.answer({{"error", error ? error->message() : std::string(noAnswerMessage)}});
        return;
    }
    platform::Json event = {{"type", "portDisconnect"}, {"port", key}};
    if (error)
        event["error"] = error->message();
    if (deliver_)
        deliver_(*record.context, record.instance, event);
}

bool NativeMessaging::post(const WebExtensionContext& context, const std::string& port,
                           const std::string& instance, const platform::Json& message) {
    auto found = ports_.find(port);
    // Only the owning instance in the same context may post, and never to a one-message record.
    if (found == ports_.end() || found->second.context != &context || found->second.instance != instance ||
        found->second.message)
        return false;
    Record& record = found->second;
    if (!record.accepted) {
        // Past 1024 held messages, further posts are dropped but still reported as taken.
        if (record.queued.size() < maximumQueued)
            record.queued.push_back(message);
        return true;
    }
    // The local shared_ptr keeps the port alive even if posting leads to the record being erased.
    std::shared_ptr<NativePort> held = record.port;
    held->post(message);
    return true;
}

bool NativeMessaging::disconnect(const WebExtensionContext& context, const std::string& port,
                                 const std::string& instance) {
    auto found = ports_.find(port);
    if (found == ports_.end() || found->second.context != &context || found->second.instance != instance ||
        found->second.message)
        return false;
    endFromExtension(found);
    return true;
}

void NativeMessaging::endFromExtension(Ports::iterator found) {
    // The port is held before the erase so it can still be told after its record is gone.
    std::shared_ptr<NativePort> port = found->second.port;
    ports_.erase(found);
    port->extensionDisconnected();
}

void NativeMessaging::instanceGone(const std::string& instance) {
    // Keys are collected first because endFromExtension erases from ports_.
    std::vector<std::string> keys;
    for (const auto& [key, record] : ports_)
        if (record.instance == instance)
            keys.push_back(key);
    for (const auto& key : keys)
        if (auto found = ports_.find(key); found != ports_.end())
            endFromExtension(found);
}

void NativeMessaging::contextUnloaded(const WebExtensionContext& context) {
    // Same two passes as instanceGone, selecting by context instead of instance.
    std::vector<std::string> keys;
    for (const auto& [key, record] : ports_)
        if (record.context == &context)
            keys.push_back(key);
    for (const auto& key : keys)
        if (auto found = ports_.find(key); found != ports_.end())
            endFromExtension(found);
}

} // namespace webext
