#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "platform/GObjectRef.h"
#include "platform/Json.h"
#include "platform/Url.h"
#include "webext/api/Api.h"

namespace webext {

class WebExtensionContext;
class WebExtensionTab;

// One extension's script-message handler on one user-content manager, registered only in
// the extension's own world of its kind (never in a page's main world, where any frame of
// the page, a foreign one included, could post through it). Reads each message with strict
// rules, checks the sender's address, answers calls, and holds each bridge instance's
// "listen" request until it has events for it (queued meanwhile, so none is lost between
// two requests).
class Bridge {
public:
    using Kind = api::Sender::Kind;

    // A bridge instance: one document's bridge script in one frame.
    struct Instance {
        std::string token;
        platform::Url href;
        bool top = true;
        // Whether the document listens for tab events, as its last "listen" request said.
        bool tabEvents = true;
    };
    struct Handlers {
        // Content bridge: whether the frame's address may run the extension's content scripts.
        std::function<bool(const platform::Url&)> mayRunIn;
        // Content bridge: whether entry `entry` runs in the frame (address, the creator of a
        // frame without an address of its own, top frame or not).
        std::function<bool(std::size_t entry, const platform::Url&,
                           const std::optional<platform::Url>& creator, bool topFrame)>
            entryMatches;
        // The tab whose view uses the manager, if known.
        std::function<std::shared_ptr<WebExtensionTab>()> tab;
        // A bridge instance's document went away.
        std::function<void(const std::string& instance)> instanceGone;
        // A bridge instance's first "listen" request came (the instance is known from now on).
        std::function<void(const Instance& instance)> listening;
        // Content bridge: runs the scripts of entry `entry`, one of the page's world, in the top
        // document at `url` itself, which no policy of the page can stop; false when it cannot.
        std::function<bool(std::size_t entry, const platform::Url& url)> runInPageWorld;
    };

    Bridge(const std::shared_ptr<WebExtensionContext>& context, WebKitUserContentManager* manager, Kind kind,
           Handlers handlers);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // "mgpage_<baseHost>" or "mgext_<baseHost>": the handler's name and its world's.
    static std::string worldName(Kind kind, const std::string& baseHost);

    using InstanceFilter = std::function<bool(const Instance&)>;

    // Hands an event (the JSON text of an object) to every known instance the filter accepts
    // (all without one): at once to a held "listen" request, else with its next one.
    // Storage changes go only to documents that listen for them. Returns the tokens of the
    // instances reached.
    enum class StorageChange { no, yes };
    std::vector<std::string> dispatchEvent(const std::string& event, StorageChange storageChange,
                                           const InstanceFilter& filter = {});
    // The tokens of the known instances the filter accepts.
    std::vector<std::string> instanceTokens(const InstanceFilter& filter = {}) const;
    std::vector<Instance> instances() const;
    // Forgets every instance (their documents are gone, as with a dead web process).
    void dropInstances();
    Kind kind() const { return kind_; }
    WebKitUserContentManager* userContentManager() const { return managerPointer_; }

    // What starts the text of every answer: the JSON of the answer follows. The bridge
    // scripts take a reply error starting with it as the answer.
    static constexpr const char* answerMarker = "marrowgate-answer:";

    // The messages of one bridge instance are at most this large (JSON text): well above
    // the largest value a storage quota admits, so a value over quota is refused as such.
    static constexpr std::size_t maximumMessageSize = 64u * 1024 * 1024;

    // A message as the bridge script posts it, checked; nullopt for anything malformed. It is
    // text: a header, one JSON object on the first line; a call's argument array or a
    // "listen" request's outcomes follow after a line break, as JSON.
    struct Message {
        enum class Op { call, match, listen, gone };
        Op op = Op::call;
        std::string instance;
        std::string api;
        std::string method;
        platform::Json args = platform::Json::array();
        // The value a call hands on unread (the message of runtime.sendMessage and
        // tabs.sendMessage, the response of runtime.messageResult), as its checked JSON
        // text; its place in `args` holds null.
        std::optional<std::string> payload;
        std::size_t entry = 0;
        platform::Url href;
        // For a frame without an address of its own (about:, data:, blob:): the address of
        // the parent that made it, or its origin when the parent cannot be read.
        std::optional<platform::Url> creator;
        // The document's origin as it serializes it ("null" when opaque); empty when not sent.
        std::string origin;
        bool top = true;
        // The document had transient user activation (the bridge reads it, not the page).
        bool userActivation = false;
        // A "listen" request: whether the document has storage change listeners (absent:
        // yes). A document without any is not sent the change of every write.
        bool storageEvents = true;
        // A "listen" request: whether the document has listeners for tab events (absent: yes).
        // A background without any is not woken by every change of every tab.
        bool tabEvents = true;
        // A "listen" request: the outcomes of the messages the last batch of events brought
        // (what runtime.messageResult would carry: [identifier, outcome, response]), which
        // need no answer and so come with the request instead of on their own.
        struct Result {
            std::uint64_t identifier = 0;
            platform::Json outcome;
            // The listener's response as its JSON text, handed on unread.
            std::optional<std::string> response;
        };
        std::vector<Result> messageResults;
    };
    static std::optional<Message> readMessage(std::string_view json);

private:
    static gboolean received(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
    std::optional<platform::Json> answer(Message message, WebKitScriptMessageReply* reply);
    void listen(const Message& message, WebKitScriptMessageReply* reply);
    void forget(const std::string& token);
    // Writes a console message of an extension script to the browser's log.
    void logConsoleMessage(const WebExtensionContext& context, const Message& message);
    static constexpr gint64 consoleWindow = 10 * G_USEC_PER_SEC;
    static constexpr int maximumConsoleLines = 200;
    static constexpr std::size_t maximumConsoleText = 4000;

    // Only the reply: never the engine's script context of the message, which is the
    // engine's to release.
    struct HeldReply {
        WebKitScriptMessageReply* reply = nullptr;
    };
    struct InstanceRecord {
        Instance instance;
        std::optional<HeldReply> held;
        // The events waiting, each as its JSON text.
        std::deque<std::string> queued;
        std::uint64_t lastUse = 0;
        bool storageEvents = true;
    };
    void flush(InstanceRecord& record);

    std::weak_ptr<WebExtensionContext> context_;
    GWeakRef manager_;
    Kind kind_;
    std::string name_;
    Handlers handlers_;
    WebKitUserContentManager* managerPointer_ = nullptr; // identity only, never dereferenced
    platform::SignalConnection connection_;
    std::map<std::string, InstanceRecord> instances_;
    std::uint64_t useCounter_ = 0;
    gint64 consoleWindowStart_ = 0;
    int consoleLines_ = 0;
};

} // namespace webext
