// Native messaging through the runtime: `runtime.connectNative` and
// `runtime.sendNativeMessage` in an extension's background, against a delegate that stands
// in for the browser (it echoes, ends a port on "bye" and refuses other applications).
#include <gtest/gtest.h>

#include "webext/NativePort.h"
#include "webext/RuntimeFixture.h"
#include "webext/WebExtensionControllerDelegate.h"
#include "webext/WebExtensionMessagePort.h"

namespace {

// Stands in for the browser. It refuses every application except "echo" and records each message
// it hears as compact JSON. It answers a message as {"echo": value}, ends the port with
// "Finished." on "bye", and counts disconnects that reach it.
class EchoDelegate : public webext::WebExtensionControllerDelegate {
public:
    void connectUsingMessagePort(webext::WebExtensionController&,
                                 const std::shared_ptr<webext::WebExtensionMessagePort>& port,
                                 webext::WebExtensionContext&, Completion completion) override {
        // Comparing against an optional also refuses a port with no application identifier. A
        // refused port is not kept, so ports holds accepted ones only.
        if (port->applicationIdentifier() != std::optional<std::string>("echo")) {
            completion(platform::Error("Test", "Not for you."));
            return;
        }
        // The weak pointer stops the handler from keeping its own port alive; once the port is
        // gone, a message is still recorded but not answered.
        std::weak_ptr<webext::WebExtensionMessagePort> weak = port;
        port->setMessageHandler([this, weak](const std::optional<platform::Json>& message,
                                             const std::optional<platform::Error>&) {
            auto held = weak.lock();
            // A missing message is recorded as JSON null.
            platform::Json value = message.value_or(nullptr);
            received.push_back(platform::compactJson(value));
            if (!held)
                return;
            if (value == "bye")
                held->disconnect(platform::Error("Test", "Finished."));
            else
                held->sendMessage({{"echo", value}}, {});
        });
        // Only the extension's own ends are expected here, always without an error; the first test
        // checks that an end made by this delegate does not land here.
        port->setDisconnectHandler([this](const std::optional<platform::Error>& error) {
            ++disconnects;
            EXPECT_FALSE(error);
        });
        // Holding the shared pointer lets tests inspect each port after it has ended.
        ports.push_back(port);
        // An empty completion accepts the connection.
        completion(std::nullopt);
    }

    std::vector<std::shared_ptr<webext::WebExtensionMessagePort>> ports;
    std::vector<std::string> received;
    int disconnects = 0;
};

class NativeMessagingGui : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        // The delegate must be in place before any test installs an extension; "/elsewhere" is the
        // web page the third test navigates to.
        controller.setDelegate(&delegate);
        server.page("/elsewhere", "<html><body>elsewhere</body></html>");
    }
    // Gives the base fixture this test's controller when it asks for the active one.
    webext::WebExtensionController& activeController() override { return controller; }

    // The permissions text is spliced raw into the JSON array, so callers pass quoted names:
    // R"("storage")" gives "permissions": ["storage"]. page.html loads the same script, so a tab
    // also gets log and open.
    static std::map<std::string, std::string> extension(const std::string& permissions) {
        return {{"manifest.json", R"({"manifest_version": 3, "name": "Native", "version": "1.0",
                   "permissions": [)" +
                                      permissions + R"(], "background": {"service_worker": "worker.js"}})"},
                {"worker.js", opener},
                {"page.html", "<html><body><script src='worker.js'></script></body></html>"}};
    }
    // Opens a port that logs what it hears.
    static constexpr const char* opener = R"(
        self.log = [];
        self.open = (application) => {
            const port = chrome.runtime.connectNative(application);
            port.onMessage.addListener((message) => log.push('message ' + JSON.stringify(message)));
            port.onDisconnect.addListener(() => log.push('disconnect ' +
                (chrome.runtime.lastError ? chrome.runtime.lastError.message : 'none')));
            return port;
        };)";

    // The delegate is declared before the controller, so it is built first and destroyed after the
    // controller that points to it.
    EchoDelegate delegate;
    webext::WebExtensionController controller{webext::WebExtensionController::Configuration()};
};

} // namespace

TEST_F(NativeMessagingGui, APortCarriesMessagesBothWaysAndEndsOnceFromEitherSide) {
    auto context = install(extension(R"("nativeMessaging")"));
    WebKitWebView* view = backgroundView(*context);
    ASSERT_TRUE(view);

    // Posted at once, before the browser accepted: nothing is lost, and order is kept.
    js(view, "self.port = open('echo'); port.postMessage({n: 1}); port.postMessage('two'); return ''");
    // Both messages are answered in the order they were posted, even though they were posted
    // before the connection was accepted.
    EXPECT_TRUE(
        eventually(view, "return log.join('|')", R"(message {"echo":{"n":1}}|message {"echo":"two"})"));
    // Two posts still make a single port.
    ASSERT_EQ(delegate.ports.size(), 1u);
    EXPECT_EQ(delegate.ports[0]->applicationIdentifier(), "echo");
    EXPECT_EQ(delegate.received, (std::vector<std::string>{R"({"n":1})", R"("two")"}));

    // The browser's end reaches the extension with its reason, once, and not the browser's
    // own handler; a later post goes nowhere.
    js(view, "port.postMessage('bye'); return ''");
    EXPECT_TRUE(eventually(view, "return log[log.length - 1]", "disconnect Finished."));
    EXPECT_TRUE(delegate.ports[0]->isDisconnected());
    EXPECT_EQ(js(view, "try { port.postMessage(3); return 'posted'; } catch (e) { return e.message; }"),
              "Attempting to use a disconnected port object");
    // The end made by the delegate reaches the extension only, and the delegate's own disconnect
    // handler stays silent.
    EXPECT_EQ(delegate.disconnects, 0);
    // Ended ports leave the service's count.
    EXPECT_EQ(controller.services().nativeMessaging().portCount(), 0u);

    // The extension's end reaches the browser once; the extension hears nothing of its own.
    js(view,
       "log.length = 0; self.second = open('echo'); second.disconnect(); second.disconnect(); return ''");
    // Two disconnect calls reach the delegate as one end.
    ASSERT_TRUE(testsupport::runUntil([&] { return delegate.disconnects == 1; }));
    EXPECT_TRUE(delegate.ports[1]->isDisconnected());
    // The extension's own disconnect fires no onDisconnect in its page.
    EXPECT_EQ(js(view, "return log.join('|')"), "");

    // A refusal ends the port with the delegate's message in lastError.
    js(view, "open('other'); return ''");
    EXPECT_TRUE(eventually(view, "return log.join('|')", "disconnect Not for you."));
    // The refused port was never kept, so the count stays at two.
    EXPECT_EQ(delegate.ports.size(), 2u);
}

TEST_F(NativeMessagingGui, OneMessageGetsOneAnswerOrTheReasonThereIsNone) {
    auto context = install(extension(R"("nativeMessaging")"));
    WebKitWebView* view = backgroundView(*context);
    ASSERT_TRUE(view);
    // application and message are spliced into the script as JavaScript source, so message must be
    // a JavaScript literal. The result is the answer's JSON, or "error: " followed by the
    // rejection's message.
    auto send = [&](const std::string& application, const std::string& message) {
        return js(view, "try { return JSON.stringify(await chrome.runtime.sendNativeMessage('" + application +
                            "', " + message + ")); } catch (e) { return 'error: ' + e.message; }");
    };
    EXPECT_EQ(send("echo", "{q: [1, 2]}"), R"({"echo":{"q":[1,2]}})");
    // The answered port is ended by the extension's side, on a later turn.
    ASSERT_TRUE(testsupport::runUntil([&] { return delegate.disconnects == 1; }));
    EXPECT_EQ(send("other", "1"), "error: Not for you.");
    // "bye" makes the delegate end the port before answering, so the promise rejects with the
    // delegate's reason.
    EXPECT_EQ(send("echo", "'bye'"), "error: Finished.");
    // In the callback form, the answer is undefined and lastError holds the refusal while the
    // callback runs.
    EXPECT_EQ(js(view, "return await new Promise((done) => chrome.runtime.sendNativeMessage('other', 1, "
                       "(answer) => done(String(answer) + ' ' + chrome.runtime.lastError.message)))"),
              "undefined Not for you.");
    // Refused requests never reach a message handler, so only the two accepted messages are
    // recorded.
    EXPECT_EQ(delegate.received, (std::vector<std::string>{R"({"q":[1,2]})", R"("bye")"}));
    EXPECT_EQ(controller.services().nativeMessaging().portCount(), 0u);
}

TEST_F(NativeMessagingGui, OnlyExtensionDocumentsWithThePermissionHaveItAndTheirEndsFollowTheirDocuments) {
    auto without = install(extension(R"("storage")"));
    WebKitWebView* plain = backgroundView(*without);
    ASSERT_TRUE(plain);
    // Without the nativeMessaging permission, neither function is defined.
    EXPECT_EQ(
        js(plain,
           "return typeof chrome.runtime.connectNative + ' ' + typeof chrome.runtime.sendNativeMessage"),
        "undefined undefined");

    auto context = install(extension(R"("nativeMessaging")"));
    WebKitWebView* page = view();
    load(page, context->baseURL().string() + "page.html");
    js(page, "self.port = open('echo'); return ''");
    ASSERT_TRUE(testsupport::runUntil([&] { return delegate.ports.size() == 1; }));
    // The document goes, and its port with it.
    load(page, server.url("/elsewhere"));
    EXPECT_TRUE(testsupport::runUntil([&] { return delegate.disconnects == 1; }));
    EXPECT_TRUE(delegate.ports[0]->isDisconnected());

    // Unloading the extension ends the ports of its documents.
    WebKitWebView* worker = backgroundView(*context);
    js(worker, "self.kept = open('echo'); return ''");
    ASSERT_TRUE(testsupport::runUntil([&] { return delegate.ports.size() == 2; }));
    controller.unloadExtensionContext(context);
    // This is checked without waiting: unloading ends the remaining port before
    // unloadExtensionContext returns.
    EXPECT_EQ(delegate.disconnects, 2);
    EXPECT_EQ(controller.services().nativeMessaging().portCount(), 0u);
}
