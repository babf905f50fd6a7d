// An extension's messages and storage calls against their floor: the engine's own
// script-message handler with reply, called from an isolated world of a page in a view
// like the content script's, in the same run. A real controller runs a real background and
// a real content script on a loopback page; its storage is a SQLite file on disk, and the
// floor runs the same upsert or select in a transaction of its own on a file of its own.
// Needs a display: run it under xvfb-run.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

#include <glib.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include "FloorReport.h"
#include "ViewTab.h"
#include "platform/GObjectRef.h"
#include "platform/Url.h"
#include "platform/toolkit/WebViews.h"
#include "webext/Bridge.h"
#include "webext/ExtensionScheme.h"
#include "webext/WebExtension.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/WebExtensionTab.h"

namespace {

// The calls of one measured batch, made one after the other.
constexpr int callsPerBatch = 1000;

// Made once, on the first call, and shared by everything that needs disk: the floor's database,
// the extension's files and data, and the profile folders main points the environment at.
// g_mkdtemp rewrites its template in place, so the template has to be a writable array and not a
// string literal.
std::filesystem::path benchFolder() {
    static std::filesystem::path folder = [] {
        char pattern[] = "/tmp/marrowgate-bench-XXXXXX";
        return std::filesystem::path(g_mkdtemp(pattern));
    }();
    return folder;
}

// The deadline is checked only between iterations, and each iteration may block until some source
// is ready. The result is done() read once more, so a condition that becomes true in the last
// iteration still counts as met.
bool runUntil(const std::function<bool()>& done, gint64 timeoutMicroseconds = 60 * G_USEC_PER_SEC) {
    gint64 deadline = g_get_monotonic_time() + timeoutMicroseconds;
    while (!done() && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    return done();
}

// Runs an async function body in a world of the view and gives its value as text; nullopt
// when it failed.
std::optional<std::string> call(WebKitWebView* view, const std::string& body, const char* world) {
    // The answer lives on the heap because the engine's callback can fire after call has given up
    // and returned. The callback owns its own copy of the shared pointer, so the Answer outlives
    // call either way.
    struct Answer {
        bool done = false;
        std::optional<std::string> text;
    };
    auto answer = std::make_shared<Answer>();
    // A null world runs the body in the page's main world, and a named one in that isolated world.
    // The body runs as an async function, so it may await, and its resolved value comes back here.
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, world, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership of the heap copy passed as user data, so it is freed on every path
            // out of the callback.
            std::unique_ptr<std::shared_ptr<Answer>> held(static_cast<std::shared_ptr<Answer>*>(data));
            GError* error = nullptr;
            // On failure the text stays empty while done is still set, so call returns nullopt and
            // runBatches treats the batch as failed.
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, &error)) {
                // Any value is turned into text. The batch body returns String(...) so that the
                // text always parses as a number.
                char* text = jsc_value_to_string(value);
                (*held)->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                std::fprintf(stderr, "script failed: %s\n", error ? error->message : "");
                g_clear_error(&error);
            }
            (*held)->done = true;
        },
        new std::shared_ptr<Answer>(answer));
    // A timeout returns nullopt at once. A late callback still writes into the Answer, which its
    // own copy of the pointer keeps alive.
    if (!runUntil([&] { return answer->done; }))
        return std::nullopt;
    return answer->text;
}

// A body that makes the batch's calls in turn and returns the milliseconds they took, as
// the page's own clock counts them.
std::string timedBatch(const std::string& oneCall) {
    // Each call is awaited before the next one starts, so the calls never overlap. For example,
    // "await f(i);" becomes a loop of 1000 sequential awaits. Only the loop is timed, so the
    // crossing that starts and ends call itself is not in the figure.
    return "const start = performance.now();"
           "for (let i = 0; i < " +
           std::to_string(callsPerBatch) + "; ++i) { " + oneCall +
           " }"
           "return String(performance.now() - start);";
}

// The floor's handler and its own storage: the same table and settings as the runtime's.
class Floor {
public:
    // Used both as the handler's name and as the world it is registered in. The "::floor" detail
    // in attach has to match it.
    static constexpr const char* world = "floor";

    // The connection is opened without SQLite's own mutex, and the shown code touches it only from
    // the main loop. The statements are prepared once and reused by every message.
    explicit Floor(const std::filesystem::path& file) {
        sqlite3_open_v2(file.c_str(), &database_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        // The composite primary key is what the upsert's ON CONFLICT clause targets. WITHOUT ROWID
        // stores the rows in that key's order.
        for (const char* sql :
             {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
              "CREATE TABLE IF NOT EXISTS items (extension TEXT, area TEXT, key TEXT, value TEXT NOT NULL, "
              "PRIMARY KEY (extension, area, key)) WITHOUT ROWID"})
            sqlite3_exec(database_, sql, nullptr, nullptr, nullptr);
        // Extension and area are fixed in the text. ?1 takes the key and ?2 takes the value's JSON
        // text.
        sqlite3_prepare_v2(
            database_,
            "INSERT INTO items (extension, area, key, value) VALUES ('floor', 'local', ?1, ?2) "
            "ON CONFLICT (extension, area, key) DO UPDATE SET value = excluded.value",
            -1, &upsert_, nullptr);
        // Reads at most one row, because the three columns form the whole primary key.
        sqlite3_prepare_v2(
            database_, "SELECT value FROM items WHERE extension = 'floor' AND area = 'local' AND key = ?1",
            -1, &select_, nullptr);
    }
    // The statements are finalized before the close, because sqlite3_close refuses with
    // SQLITE_BUSY while prepared statements remain.
    ~Floor() {
        sqlite3_finalize(upsert_);
        sqlite3_finalize(select_);
        sqlite3_close(database_);
    }

    // The handler is reachable only from the world named "floor", so the benchmarks post to it
    // through call with Floor::world.
    void attach(WebKitUserContentManager* manager) {
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, world, world);
        g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(&Floor::received),
                         this);
    }

private:
    // {op: "echo", value} answers the value; {op: "set", key, value} stores the value's JSON
    // text; {op: "get", key} answers the stored JSON text.
    static gboolean received(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
        // The handler is connected as a static function, so the Floor it belongs to arrives as the
        // signal's user data.
        auto* self = static_cast<Floor*>(data);
        JSCContext* context = jsc_value_get_context(message);
        auto op = platform::GRef<JSCValue>::adopt(jsc_value_object_get_property(message, "op"));
        char* name = jsc_value_to_string(op.get());
        // A missing op reads as the text "undefined". Any op other than echo or set therefore
        // falls through to the get branch.
        std::string kind = name ? name : "";
        g_free(name);
        // Echo touches no storage. Returning TRUE tells the engine that this handler has taken the
        // reply.
        if (kind == "echo") {
            auto value = platform::GRef<JSCValue>::adopt(jsc_value_object_get_property(message, "value"));
            webkit_script_message_reply_return_value(reply, value.get());
            return TRUE;
        }
        // The key is read as text, so a number key such as 7 is stored under "7".
        auto key = platform::GRef<JSCValue>::adopt(jsc_value_object_get_property(message, "key"));
        char* keyText = jsc_value_to_string(key.get());
        if (kind == "set") {
            auto value = platform::GRef<JSCValue>::adopt(jsc_value_object_get_property(message, "value"));
            // The value is stored as compact JSON text. For example, {n: 3, text: 'value'} becomes
            // {"n":3,"text":"value"}.
            char* json = jsc_value_to_json(value.get(), 0);
            // Every set runs in its own transaction. BEGIN IMMEDIATE takes the write lock at the
            // start rather than at the first write.
            sqlite3_exec(self->database_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            // SQLITE_TRANSIENT makes SQLite copy the text, so json and keyText can be freed
            // afterwards.
            sqlite3_bind_text(self->upsert_, 1, keyText, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(self->upsert_, 2, json, -1, SQLITE_TRANSIENT);
            sqlite3_step(self->upsert_);
            // The reset makes the statement runnable again for the next message.
            sqlite3_reset(self->upsert_);
            sqlite3_exec(self->database_, "COMMIT", nullptr, nullptr, nullptr);
            g_free(json);
            // A set answers null once the commit has run.
            auto none = platform::GRef<JSCValue>::adopt(jsc_value_new_null(context));
            webkit_script_message_reply_return_value(reply, none.get());
        } else {
            sqlite3_bind_text(self->select_, 1, keyText, -1, SQLITE_TRANSIENT);
            platform::GRef<JSCValue> answer;
            // A stored row is parsed back from its JSON text, and a missing key answers undefined.
            if (sqlite3_step(self->select_) == SQLITE_ROW)
                answer = platform::GRef<JSCValue>::adopt(jsc_value_new_from_json(
                    context, reinterpret_cast<const char*>(sqlite3_column_text(self->select_, 0))));
            else
                answer = platform::GRef<JSCValue>::adopt(jsc_value_new_undefined(context));
            // The reset comes before the reply so that the statement is ready whichever path was
            // taken.
            sqlite3_reset(self->select_);
            webkit_script_message_reply_return_value(reply, answer.get());
        }
        // Freed on both the set and the get paths. The echo path returns before keyText is made.
        g_free(keyText);
        return TRUE;
    }

    // Set by the constructor and released only in the destructor.
    sqlite3* database_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
};

// Four bare crossings, for reading the message figure (not a floor any ratio is held to): the
// engine calls a message takes, with trivial scripts and nothing checked. A page's isolated
// world posts text with reply; this process holds that reply and answers the held reply of a
// second page, in a view of its own web process, with the text as the reply's error message;
// that page's script posts the text back as its next message, and this process answers the
// first page's held reply with it in the same way. The second view is in no window, as the
// background's is.
class Relay {
public:
    // Both managers register a handler named "relay", each in its own world, so a single name
    // serves both pages.
    static constexpr const char* senderWorld = "relay-sender";
    static constexpr const char* receiverWorld = "relay-receiver";

    // Whatever reply is still held when the relay is destroyed is dropped here.
    ~Relay() {
        if (senderHeld_)
            webkit_script_message_reply_unref(senderHeld_);
        if (receiverHeld_)
            webkit_script_message_reply_unref(receiverHeld_);
    }

    // Each page's messages reach the handler through the signal of its own manager, and this Relay
    // is passed to both as user data.
    void attach(WebKitUserContentManager* sender, WebKitUserContentManager* receiver) {
        webkit_user_content_manager_register_script_message_handler_with_reply(sender, "relay", senderWorld);
        g_signal_connect(sender, "script-message-with-reply-received::relay", G_CALLBACK(&Relay::fromSender),
                         this);
        webkit_user_content_manager_register_script_message_handler_with_reply(receiver, "relay",
                                                                               receiverWorld);
        g_signal_connect(receiver, "script-message-with-reply-received::relay",
                         G_CALLBACK(&Relay::fromReceiver), this);
        // The receiver's trivial script: each answer it is given goes back as its next message.
        const char* script =
            "(() => { const handler = webkit.messageHandlers.relay;"
            "  const next = (text) => handler.postMessage(text).catch((e) => next(e.message));"
            "  next(''); })();";
        // The receiver's first post of '' is what sets receiverHeld_. Every answer after that
        // arrives as a rejection, and the catch posts its message text again.
        auto user = webkit_user_script_new_for_world(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, receiverWorld,
                                                     nullptr, nullptr);
        webkit_user_content_manager_add_script(receiver, user);
        webkit_user_script_unref(user);
    }

    // The sender side is usable only once the receiver has a message waiting, and Setup waits for
    // this before it counts as ready.
    bool listening() const { return receiverHeld_ != nullptr; }

private:
    // With sequential awaits in the batch there is never a second sender message outstanding.
    // fromReceiver stores the receiver's next reply before it answers the sender, so the next
    // sender message always finds a receiver waiting.
    static gboolean fromSender(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer data) {
        auto* self = static_cast<Relay*>(data);
        if (self->senderHeld_ || !self->receiverHeld_) {
            webkit_script_message_reply_return_error_message(reply, "busy");
            return TRUE;
        }
        // The sender's reply is referenced so that it can be answered later, from fromReceiver.
        self->senderHeld_ = webkit_script_message_reply_ref(reply);
        char* text = jsc_value_to_string(message);
        // The exchange empties receiverHeld_ before the held reply is answered, so that reply is
        // answered exactly once.
        WebKitScriptMessageReply* receiver = std::exchange(self->receiverHeld_, nullptr);
        // The text travels as an error message, so the receiver's promise rejects with it.
        webkit_script_message_reply_return_error_message(receiver, text);
        webkit_script_message_reply_unref(receiver);
        g_free(text);
        return TRUE;
    }

    static gboolean fromReceiver(WebKitUserContentManager*, JSCValue* message,
                                 WebKitScriptMessageReply* reply, gpointer data) {
        auto* self = static_cast<Relay*>(data);
        // A receiver reply that is still held is dropped before the new one is taken.
        if (self->receiverHeld_)
            webkit_script_message_reply_unref(self->receiverHeld_);
        self->receiverHeld_ = webkit_script_message_reply_ref(reply);
        // In the steady ping-pong a sender reply is held here, and it gets the receiver's text
        // through the same error-message path. The sender's catch turns that text into the call's
        // value.
        if (WebKitScriptMessageReply* sender = std::exchange(self->senderHeld_, nullptr)) {
            char* text = jsc_value_to_string(message);
            webkit_script_message_reply_return_error_message(sender, text);
            webkit_script_message_reply_unref(sender);
            g_free(text);
        }
        return TRUE;
    }

    // Each of these two fields holds one reference or is null.
    WebKitScriptMessageReply* senderHeld_ = nullptr;
    WebKitScriptMessageReply* receiverHeld_ = nullptr;
};

// The same four crossings as engine user messages between the browser and a module of its
// own in each page's web process: the sender page's call goes to the browser with reply, the
// browser sends it to the second page with reply, whose module answers it with the value of
// that page's function, and the browser answers the sender's message with that answer.
class UserMessageRelay {
public:
    // Only the sender's signal is connected. The receiver's answers come back through the callback
    // of send_message_to_page.
    void attach(WebKitWebView* sender, WebKitWebView* receiver) {
        receiver_ = receiver;
        g_signal_connect(sender, "user-message-received", G_CALLBACK(&UserMessageRelay::fromSender), this);
    }

private:
    // The sender's parameters go to the receiver page under the name "relay", and the module in
    // that page's web process answers them.
    static gboolean fromSender(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
        auto* self = static_cast<UserMessageRelay*>(data);
        webkit_web_view_send_message_to_page(
            self->receiver_, webkit_user_message_new("relay", webkit_user_message_get_parameters(message)),
            nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer held) {
                // The sender's message was referenced when it was sent, so it is still alive here
                // and can be answered.
                auto* sender = static_cast<WebKitUserMessage*>(held);
                WebKitUserMessage* reply =
                    webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                // If the page gave no reply, the error having been passed as null, the sender is
                // still answered, with an empty string, so its caller never waits forever.
                webkit_user_message_send_reply(
                    sender, webkit_user_message_new("relay", reply ? webkit_user_message_get_parameters(reply)
                                                                   : g_variant_new_string("")));
                if (reply)
                    g_object_unref(reply);
                g_object_unref(sender);
            },
            g_object_ref(message));
        // Returning TRUE marks the message as handled, with a reply to follow asynchronously.
        return TRUE;
    }

    // Not owned by the relay. Setup keeps the receiver view alive.
    WebKitWebView* receiver_ = nullptr;
};

// Every message is answered at once with its n, so a round trip costs the crossing and nothing
// more.
const char* backgroundScript = R"(
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
    sendResponse(message.n);
});
)";

// The views, the extension and the floor, made once for every benchmark.
class Setup {
public:
    // Built on the first call, which comes from a benchmark's body and so after main has set up
    // the environment and GTK. Every benchmark shares the same views.
    static Setup& get() {
        static Setup setup;
        return setup;
    }

    WebKitWebView* page = nullptr;
    WebKitWebView* floorPage = nullptr;
    WebKitWebView* background = nullptr;
    WebKitWebView* relaySender = nullptr;
    WebKitWebView* relayReceiver = nullptr;
    WebKitWebView* userMessageSender = nullptr;
    WebKitWebView* userMessageReceiver = nullptr;
    std::string contentWorld;
    // False until the background, the content script and the relay have all been seen running.
    bool ready = false;

private:
    // Members are built in declaration order, so floor_'s database is open before the body runs.
    Setup() : floor_(benchFolder() / "floor.sqlite") {
        webext::ExtensionScheme::install();
        startServer();
        webext::WebExtensionController::Configuration configuration;
        // The extension's data goes under the temporary folder, so its storage starts empty on
        // disk.
        configuration.dataDirectory = benchFolder() / "ExtensionData";
        controller_ = std::make_unique<webext::WebExtensionController>(std::move(configuration));

        // The content script marks the page with data-ready, which lets the constructor find out
        // when it has run in the content world.
        auto folder = benchFolder() / "extension";
        write(folder / "manifest.json",
              R"({"manifest_version": 3, "name": "Bench", "version": "1.0", "permissions": ["storage"],
                  "background": {"service_worker": "worker.js"},
                  "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"]}]})");
        write(folder / "worker.js", backgroundScript);
        write(folder / "content.js", "document.documentElement.dataset.ready = 'yes';");
        // WebExtension::make answers through its callback, so the main loop is turned until a
        // result arrives.
        std::optional<webext::WebExtension::Made> made;
        webext::WebExtension::make(folder, nullptr,
                                   [&](webext::WebExtension::Made result) { made = result; });
        runUntil([&] { return made.has_value(); });
        auto* extension = std::get_if<std::shared_ptr<webext::WebExtension>>(&*made);
        // An early return leaves ready false, so every benchmark skips with an error.
        if (!extension) {
            std::fprintf(stderr, "the extension did not load\n");
            return;
        }
        // Every requested permission and match pattern is granted explicitly, so no call is
        // refused or waits on a prompt.
        context_ = std::make_shared<webext::WebExtensionContext>(*extension);
        context_->setUniqueIdentifier("bench");
        for (const auto& permission : (*extension)->requestedPermissions())
            context_->setPermissionStatus(webext::PermissionStatus::grantedExplicitly, permission);
        for (const auto& pattern : (*extension)->allRequestedMatchPatterns())
            context_->setPermissionStatus(webext::PermissionStatus::grantedExplicitly, pattern);
        controller_->loadExtensionContext(context_);
        // The name of the isolated world the content script runs in. call uses it to run the
        // batches beside the script.
        contentWorld = webext::Bridge::worldName(webext::Bridge::Kind::contentScript, context_->baseHost());

        // Until the worker's view exists, the background view may be null. It counts as ready once
        // its document, on the extension scheme, reads "chrome-extension:complete".
        bool backgroundReady = runUntil([&] {
            background = controller_->backgroundWebView(*context_);
            return background && call(background, "return location.protocol + document.readyState",
                                      nullptr) == "chrome-extension:complete";
        });
        platform::WebViewConfiguration pageConfiguration;
        manager_ = controller_->makeUserContentManager();
        pageConfiguration.userContentManager = manager_.get();
        // The page uses the controller's manager and is reported as a tab, as a browser tab is, so
        // the content script is injected and its messages have a sender tab.
        page = show(pageConfiguration);
        controller_->didOpenTab(std::make_shared<ViewTab>(page));

        platform::WebViewConfiguration floorConfiguration;
        // The floor's page has a bare manager that carries only the floor handler, with no
        // extension scripts.
        floorManager_ = platform::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        floor_.attach(floorManager_.get());
        floorConfiguration.userContentManager = floorManager_.get();
        floorPage = show(floorConfiguration);

        platform::WebViewConfiguration senderConfiguration, receiverConfiguration;
        relaySenderManager_ =
            platform::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        relayReceiverManager_ =
            platform::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        relay_.attach(relaySenderManager_.get(), relayReceiverManager_.get());
        senderConfiguration.userContentManager = relaySenderManager_.get();
        receiverConfiguration.userContentManager = relayReceiverManager_.get();
        // The sender view is shown in a window, while the receiver view is not put in one.
        relaySender = show(senderConfiguration);
        // In no window, as the background's view is.
        relayReceiverView_ = platform::makeWebView(receiverConfiguration);
        relayReceiver = relayReceiverView_.get();

        // The user-message views: a web context of their own loads the module into their
        // processes only.
        userMessageContext_ = platform::GRef<WebKitWebContext>::adopt(webkit_web_context_new());
        webkit_web_context_set_web_process_extensions_directory(userMessageContext_.get(),
                                                                USER_MESSAGE_RELAY_DIRECTORY);
        userMessageReceiverManager_ =
            platform::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        // The receiver's module answers with the value of onRelay, which returns the text
        // unchanged.
        auto answering = webkit_user_script_new(
            "globalThis.onRelay = (text) => text;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(userMessageReceiverManager_.get(), answering);
        webkit_user_script_unref(answering);
        // The window keeps the sender view alive. The receiver view is in no window and is kept by
        // userMessageReceiverView_.
        userMessageSender = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", userMessageContext_.get(), nullptr));
        GtkWidget* senderWindow = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(senderWindow), 400, 300);
        gtk_window_set_child(GTK_WINDOW(senderWindow), GTK_WIDGET(userMessageSender));
        gtk_window_present(GTK_WINDOW(senderWindow));
        userMessageReceiverView_ = platform::GRef<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", userMessageContext_.get(),
                         "user-content-manager", userMessageReceiverManager_.get(), nullptr)));
        userMessageReceiver = userMessageReceiverView_.get();
        userMessageRelay_.attach(userMessageSender, userMessageReceiver);

        // Every view loads the same loopback page. The relay receiver has to finish loading for
        // its document-end script to post its first message.
        load(page);
        load(floorPage);
        load(relaySender);
        load(relayReceiver);
        bool relayReady = runUntil([&] { return relay_.listening(); });
        load(userMessageSender);
        load(userMessageReceiver);
        // A missing module is only reported here and does not clear ready. Its benchmark then
        // fails at its batch instead.
        if (call(userMessageSender, "return typeof relaySend", nullptr) != "function")
            std::fprintf(stderr, "the user-message module did not load\n");
        bool contentReady = runUntil([&] {
            return call(page, "return document.documentElement.dataset.ready || ''", contentWorld.c_str()) ==
                   "yes";
        });
        // All three conditions have to hold for ready to be true, while the user-message module
        // has no part in it.
        ready = backgroundReady && contentReady && relayReady;
        if (!ready)
            std::fprintf(stderr, "the background or the content script did not start\n");
    }

    // Missing parent folders are created first, so nested paths such as the extension folder work
    // on the first write.
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    void startServer() {
        server_ = platform::GRef<SoupServer>::adopt(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr)));
        soup_server_add_handler(
            server_.get(), nullptr,
            +[](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
                // Every path is answered with the same small page and status 200.
                static const char page[] = "<!DOCTYPE html><html><body><p>bench</p></body></html>";
                soup_server_message_set_status(message, 200, nullptr);
                soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, page,
                                                 sizeof page - 1);
            },
            nullptr, nullptr);
        GError* error = nullptr;
        soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
        if (error) {
            std::fprintf(stderr, "no loopback server: %s\n", error->message);
            g_clear_error(&error);
            return;
        }
        // address_ is taken from the first address the server reports. If none is reported, it
        // stays empty.
        GSList* uris = soup_server_get_uris(server_.get());
        if (uris) {
            char* text = g_uri_to_string(static_cast<GUri*>(uris->data));
            address_ = std::string(text) + "page";
            g_free(text);
        }
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }

    // The window holds the view after made goes out of scope, so the raw pointer returned stays
    // valid.
    WebKitWebView* show(const platform::WebViewConfiguration& configuration) {
        auto made = platform::makeWebView(configuration);
        GtkWidget* window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(made.get()));
        gtk_window_present(GTK_WINDOW(window));
        return made.get();
    }

    // LOAD_FINISHED is waited for, and the engine emits it after a failed load too. The handler is
    // disconnected before return because it points at a local bool, and so that handlers do not
    // pile up across loads.
    void load(WebKitWebView* view) {
        bool finished = false;
        gulong handler = g_signal_connect(
            view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                if (event == WEBKIT_LOAD_FINISHED)
                    *static_cast<bool*>(data) = true;
            }),
            &finished);
        webkit_web_view_load_uri(view, address_.c_str());
        runUntil([&] { return finished; });
        g_signal_handler_disconnect(view, handler);
    }

    // floor_ and relay_ are declared before the managers whose signals carry pointers to them, so
    // they are destroyed after those managers.
    Floor floor_;
    Relay relay_;
    platform::GRef<SoupServer> server_;
    std::string address_;
    std::unique_ptr<webext::WebExtensionController> controller_;
    std::shared_ptr<webext::WebExtensionContext> context_;
    platform::GRef<WebKitUserContentManager> manager_;
    platform::GRef<WebKitUserContentManager> floorManager_;
    platform::GRef<WebKitUserContentManager> relaySenderManager_;
    platform::GRef<WebKitUserContentManager> relayReceiverManager_;
    platform::GRef<WebKitWebView> relayReceiverView_;
    UserMessageRelay userMessageRelay_;
    platform::GRef<WebKitWebContext> userMessageContext_;
    platform::GRef<WebKitUserContentManager> userMessageReceiverManager_;
    platform::GRef<WebKitWebView> userMessageReceiverView_;
};

// Each iteration is one batch; its time is the page's own count of the batch's calls.
void runBatches(benchmark::State& loop, WebKitWebView* view, const char* world, const std::string& oneCall,
                const std::string& before = "") {
    // Every benchmark calls this, so a failed setup skips each of them with an error rather than
    // timing a view that never started.
    Setup& setup = Setup::get();
    if (!setup.ready) {
        loop.SkipWithError("the extension did not start");
        return;
    }
    // The preparation runs once, untimed, before the timed loop.
    if (!before.empty() && !call(view, before, world)) {
        loop.SkipWithError("the preparation failed");
        return;
    }
    std::string body = timedBatch(oneCall);
    for (auto _ : loop) {
        auto milliseconds = call(view, body, world);
        if (!milliseconds) {
            loop.SkipWithError("the batch failed");
            return;
        }
        // Manual time is what the page reports. For example, "250.5" ms gives an iteration time of
        // 0.2505 s and a us_per_call counter of 0.2505 × 1e6 / 1000 = 250.5.
        double seconds = std::stod(*milliseconds) / 1000.0;
        loop.SetIterationTime(seconds);
        loop.counters["us_per_call"] = seconds * 1e6 / callsPerBatch;
    }
}

void SendMessage(benchmark::State& loop) {
    Setup& setup = Setup::get();
    // Each sendMessage is answered by the background's listener with the n it carried.
    runBatches(loop, setup.page, setup.contentWorld.c_str(), "await chrome.runtime.sendMessage({n: i});");
}
// Each benchmark runs one iteration, and so one batch of 1000 calls timed by the page's clock.
BENCHMARK(SendMessage)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void FloorMessageRoundTrip(benchmark::State& loop) {
    Setup& setup = Setup::get();
    // The floor for a message is the engine's own handler, which answers with the value it was
    // given.
    runBatches(loop, setup.floorPage, Floor::world,
               "await webkit.messageHandlers.floor.postMessage({op: 'echo', value: {n: i}});");
}
BENCHMARK(FloorMessageRoundTrip)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void FloorMessageFourCrossings(benchmark::State& loop) {
    Setup& setup = Setup::get();
    // Each call's rejection carries the text back, and the catch turns it into the call's value,
    // so the batch never throws.
    runBatches(loop, setup.relaySender, Relay::senderWorld,
               "await webkit.messageHandlers.relay.postMessage(String(i)).catch((e) => e.message);");
}
BENCHMARK(FloorMessageFourCrossings)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void FloorMessageFourUserMessages(benchmark::State& loop) {
    Setup& setup = Setup::get();
    // relaySend comes from the module and is called in the main world. The callback resolves with
    // the answer.
    runBatches(loop, setup.userMessageSender, nullptr,
               "await new Promise((resolve) => relaySend(String(i), resolve));");
}
BENCHMARK(FloorMessageFourUserMessages)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Single keys written in turn over a set of 100, as a script keeping counters would.
void StorageSet(benchmark::State& loop) {
    Setup& setup = Setup::get();
    // The 1000 writes cycle through key0 to key99, so each key is written ten times. For example,
    // i = 250 writes key50.
    runBatches(loop, setup.page, setup.contentWorld.c_str(),
               "await chrome.storage.local.set({['key' + (i % 100)]: {n: i, text: 'value'}});");
}
BENCHMARK(StorageSet)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void FloorStorageSet(benchmark::State& loop) {
    Setup& setup = Setup::get();
    // The floor's writes take the same keys and values, in a transaction of their own in
    // floor.sqlite.
    runBatches(loop, setup.floorPage, Floor::world,
               "await webkit.messageHandlers.floor.postMessage("
               "{op: 'set', key: 'key' + (i % 100), value: {n: i, text: 'value'}});");
}
BENCHMARK(FloorStorageSet)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// All 100 keys are written before the gets start, so every get finds a stored value.
const char* fillStorage = "for (let i = 0; i < 100; ++i)"
                          "  await chrome.storage.local.set({['key' + i]: {n: i, text: 'value'}});"
                          "return 'filled';";

void StorageGet(benchmark::State& loop) {
    Setup& setup = Setup::get();
    // The fill runs untimed in the content world, and then each get reads one of the filled keys.
    runBatches(loop, setup.page, setup.contentWorld.c_str(),
               "await chrome.storage.local.get('key' + (i % 100));", fillStorage);
}
BENCHMARK(StorageGet)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void FloorStorageGet(benchmark::State& loop) {
    Setup& setup = Setup::get();
    // The floor fills its own table through its set op, since it shares no storage with the
    // extension.
    runBatches(loop, setup.floorPage, Floor::world,
               "await webkit.messageHandlers.floor.postMessage({op: 'get', key: 'key' + (i % 100)});",
               "for (let i = 0; i < 100; ++i)"
               "  await webkit.messageHandlers.floor.postMessage("
               "    {op: 'set', key: 'key' + i, value: {n: i, text: 'value'}});"
               "return 'filled';");
}
BENCHMARK(FloorStorageGet)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The same calls from the background, whose page reaches its bridge through its document.
void BackgroundStorageSet(benchmark::State& loop) {
    Setup& setup = Setup::get();
    // A null world means the background page's main world, where its own chrome APIs live.
    runBatches(loop, setup.background, nullptr,
               "await chrome.storage.local.set({['key' + (i % 100)]: {n: i, text: 'value'}});");
}
BENCHMARK(BackgroundStorageSet)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BackgroundStorageGet(benchmark::State& loop) {
    Setup& setup = Setup::get();
    // The background fills the keys itself before its timed reads.
    runBatches(loop, setup.background, nullptr, "await chrome.storage.local.get('key' + (i % 100));",
               fillStorage);
}
BENCHMARK(BackgroundStorageGet)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The variables are set before GTK and the engine start, so every file they write lands in the
// temporary folder.
int main(int argc, char** argv) {
    // The browser's folders in the bench's own temporary one, as on a fresh profile.
    for (auto [variable, name] : {std::pair{"HOME", "home"},
                                  {"XDG_DATA_HOME", "data"},
                                  {"XDG_CONFIG_HOME", "config"},
                                  {"XDG_CACHE_HOME", "cache"},
                                  {"MARROWGATE_DATA_DIR", "marrowgate"},
                                  {"XDG_RUNTIME_DIR", "runtime"}}) {
        std::filesystem::create_directories(benchFolder() / name);
        setenv(variable, (benchFolder() / name).c_str(), 1);
    }
    // The runtime folder is given mode 0700, as the XDG base directory rules require of a runtime
    // directory.
    std::filesystem::permissions(benchFolder() / "runtime", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(benchFolder() / "runtime" / "marrowgate");
    // The engine's web processes start in a bubblewrap sandbox; as root in a container that
    // denies it its namespaces no page would load, and only then is it turned off (as
    // bench/launch does).
    gint status = 0;
    // The sandbox is probed only when running as root. It is turned off only if the probe cannot
    // run or exits with a nonzero status.
    if (getuid() == 0 &&
        (!g_spawn_command_line_sync(
             "bwrap --unshare-all --die-with-parent --ro-bind / / --proc /proc --dev /dev true", nullptr,
             nullptr, &status, nullptr) ||
         status != 0))
        setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    // A backend chosen by the caller is kept. Otherwise, settings are held in memory only.
    setenv("GSETTINGS_BACKEND", "memory", 0);
    // gtk_init_check fails when there is no display, and then nothing is measured.
    if (!gtk_init_check()) {
        std::fprintf(stderr, "No display: run the benchmark under xvfb-run.\n");
        return 1;
    }
    // Each entry names a benchmark, the floor it is held to and the allowed ratio of 2.0. The
    // background storage calls are held to the same floors as the content script's. The two relay
    // benchmarks appear in no entry.
    return bench::runWithFloors(argc, argv,
                                {
                                    {"SendMessage", "FloorMessageRoundTrip", 2.0, bench::Clock::real},
                                    {"StorageSet", "FloorStorageSet", 2.0, bench::Clock::real},
                                    {"StorageGet", "FloorStorageGet", 2.0, bench::Clock::real},
                                    {"BackgroundStorageSet", "FloorStorageSet", 2.0, bench::Clock::real},
                                    {"BackgroundStorageGet", "FloorStorageGet", 2.0, bench::Clock::real},
                                });
}
