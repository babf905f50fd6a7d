// The native-messaging connection against a real helper program of the tests' own.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "extensions/NativeMessageConnection.h"
#include "support/Environment.h"
#include "support/MainLoop.h"

using platform::Json;

namespace {

// The helper program's path comes from the NATIVE_MESSAGING_HELPER macro; every test picks the
// helper's behaviour with its first argument.
constexpr const char* helperPath = NATIVE_MESSAGING_HELPER;
// The exact texts of the errors that onClose reports or send throws, compared word for word below.
constexpr const char* invalidMessage = "The helper sent an incomplete or invalid message.";
constexpr const char* queueLimit = "Native message queue limit exceeded.";

// Child processes of this test process, reaped or not.
int childProcesses() {
    int count = 0;
    // If /proc cannot be opened, the loop never runs and the count is 0.
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        // Only entries whose names begin with a digit are process directories.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name sits in parentheses and may itself contain spaces or ')', so the last
        // ')' marks its end.
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // Skipping ") " leaves the state and then the parent pid; for "812 (helper) Z 700 ..."
        // state is 'Z' and parent is 700, so a zombie is still counted until it is reaped.
        std::istringstream rest(line.substr(close + 2));
        char state;
        int parent = 0;
        rest >> state >> parent;
        count += parent == getpid();
    }
    if (proc)
        closedir(proc);
    return count;
}

// Captures what a connection reports so the tests can wait on it and inspect it afterwards.
struct Recorder {
    std::vector<Json> messages;
    int closes = 0;
    std::optional<platform::Error> error;

    void attach(NativeMessageConnection& connection) {
        connection.onMessage = [this](const Json& value) { messages.push_back(value); };
        connection.onClose = [this](const std::optional<platform::Error>& e) {
            ++closes;
            // Only the latest close error is kept, so closes is what shows whether onClose ran
            // more than once.
            error = e;
        };
    }
    std::string closedWith() const {
        // Three outcomes: still open, closed with an error's message, or closed cleanly.
        return closes == 0 ? "(open)" : error ? error->message() : "(no error)";
    }
};

class NativeMessaging : public ::testing::Test {
protected:
    // A broken pipe must be survived without help: the default action would end the test.
    void SetUp() override { std::signal(SIGPIPE, SIG_DFL); }
    void TearDown() override {
        // Every test must end with each helper exited and reaped, since childProcesses also counts
        // zombies.
        EXPECT_TRUE(testsupport::runUntil([] { return childProcesses() == 0; }));
    }
};

// A port as the extension controller would offer it, recording what reaches the extension.
class TestPort : public NativeMessagePort {
public:
    std::vector<Json> received;
    // The outer optional is empty while connected; once disconnected, the inner one holds the
    // error, if any.
    std::optional<std::optional<platform::Error>> disconnectedWith;
    // Handed to every completion callback, so setting it makes each delivery to the extension
    // fail.
    std::optional<platform::Error> deliveryFailure;
    MessageHandler messageHandler;
    std::function<void(const std::optional<platform::Error>&)> disconnectHandler;

    void sendMessage(const Json& message,
                     std::function<void(const std::optional<platform::Error>&)> done) override {
        received.push_back(message);
        // The completion runs synchronously, inside the call that delivers the message.
        done(deliveryFailure);
    }
    bool isDisconnected() const override { return disconnectedWith.has_value(); }
    void disconnect(const std::optional<platform::Error>& error) override { disconnectedWith = error; }
    void setMessageHandler(MessageHandler handler) override { messageHandler = std::move(handler); }
    void setDisconnectHandler(std::function<void(const std::optional<platform::Error>&)> handler) override {
        disconnectHandler = std::move(handler);
    }
};

// Turns a thrown platform::Error into its message, or "(no error)" if nothing was thrown; other
// exceptions propagate.
std::string messageOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const platform::Error& error) {
        return error.message();
    }
    return "(no error)";
}

} // namespace

TEST_F(NativeMessaging, EchoesEveryKindOfValueAndClosesOnce) {
    NativeMessageConnection connection;
    Recorder recorder;
    recorder.attach(connection);
    connection.start(helperPath, {"echo"});
    // start has already spawned the helper by the time it returns.
    EXPECT_EQ(childProcesses(), 1);
    // The object mixes non-ASCII text, U+2028 and escaped quotes, and the scalars cover number,
    // string, null and bool, to check an exact round trip.
    std::vector<Json> values = {Json::parse(R"({"a":[1,2.5,{"b":null}],"s":"é \u2028 \"q\""})"), 42, "text",
                                nullptr, true};
    for (const auto& value : values)
        connection.send(value);
    ASSERT_TRUE(testsupport::runUntil([&] { return recorder.messages.size() == values.size(); }));
    EXPECT_EQ(recorder.messages, values);
    // The writer reports each finished frame on the main loop, possibly after the echo.
    EXPECT_TRUE(testsupport::runUntil([&] { return connection.queuedBytes() == 0; }));

    connection.close(std::nullopt);
    // A second close is ignored: onClose does not run again and the earlier clean result stays.
    connection.close(platform::Error("other", "ignored"));
    EXPECT_EQ(recorder.closes, 1);
    EXPECT_EQ(recorder.closedWith(), "(no error)");
    // After close, send throws instead of queueing.
    EXPECT_EQ(messageOf([&] { connection.send(1); }), "The helper disconnected.");

    NativeMessageConnection missing;
    // A helper that cannot be spawned makes start throw.
    EXPECT_THROW(missing.start("/nonexistent/helper", {}), platform::Error);
}

TEST_F(NativeMessaging, HelperFramesAreCheckedAtTheirLimits) {
    // 1'048'574 characters plus two quotes make a 1'048'576-byte JSON body, which is accepted,
    // while lengths 1'048'577 and 0 are refused as invalid; a clean exit closes with no error.
    struct Case {
        std::vector<std::string> arguments;
        std::vector<Json> delivered;
        const char* closedWith; // "(open)" when the helper keeps the connection
    } cases[] = {
        {{"length", "1048576"}, {std::string(1'048'574, 'x')}, "(open)"},
        {{"length", "1"}, {7}, "(open)"},
        {{"bare"}, {42, "text"}, "(open)"},
        {{"length", "0"}, {}, invalidMessage},
        {{"length", "1048577"}, {}, invalidMessage},
        {{"cut-prefix"}, {}, invalidMessage},
        {{"cut-body"}, {}, invalidMessage},
        {{"exit"}, {}, "(no error)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        NativeMessageConnection connection;
        Recorder recorder;
        recorder.attach(connection);
        connection.start(helperPath, c.arguments);
        // When nothing should be delivered, this condition holds at once, so the failing cases
        // wait for the close separately below.
        ASSERT_TRUE(testsupport::runUntil(
            [&] { return recorder.closes > 0 || recorder.messages.size() >= c.delivered.size(); }));
        if (std::string(c.closedWith) == "(open)") {
            ASSERT_EQ(recorder.messages, c.delivered);
            // An echo after the boundary frame shows the connection still works.
            connection.send("still there");
            ASSERT_TRUE(testsupport::runUntil([&] { return recorder.messages.size() > c.delivered.size(); }));
            EXPECT_EQ(recorder.messages.back(), "still there");
            EXPECT_EQ(recorder.closes, 0);
            connection.close(std::nullopt);
        } else {
            ASSERT_TRUE(testsupport::runUntil([&] { return recorder.closes > 0; }));
            EXPECT_TRUE(recorder.messages.empty());
            EXPECT_EQ(recorder.closedWith(), c.closedWith);
        }
        // Each helper is reaped before the next case starts, so the child counts never mix.
        EXPECT_TRUE(testsupport::runUntil([] { return childProcesses() == 0; }));
    }
}

TEST_F(NativeMessaging, OutgoingMessagesAndTheWriteQueueAreBounded) {
    testsupport::TempDir folder;
    auto go = folder / "go";
    NativeMessageConnection connection;
    Recorder recorder;
    recorder.attach(connection);
    // The helper does not read until the file "go" exists, so everything sent stays in the write
    // queue.
    connection.start(helperPath, {"read-after", go.string()});

    // JSON strings of exact sizes: the quotes count.
    auto ofSize = [](std::size_t n) { return Json(std::string(n - 2, 'y')); };
    // One message over 1'048'576 bytes is refused even though the queue is empty.
    EXPECT_EQ(messageOf([&] { connection.send(ofSize(1'048'577)); }), queueLimit);
    for (int i = 0; i < 3; ++i)
        connection.send(ofSize(1'048'576));
    // Each queued frame costs its body plus a 4-byte length prefix: three full messages take 3 ×
    // 1'048'580 = 3'145'740 bytes, so this 1'048'556-byte message plus its prefix brings the queue
    // to exactly 4'194'300.
    connection.send(ofSize(4'194'300 - 3 * 1'048'580 - 4));
    EXPECT_EQ(connection.queuedBytes(), 4'194'300);
    // Even a one-byte message, 5 bytes with its prefix, no longer fits.
    EXPECT_EQ(messageOf([&] { connection.send(1); }), queueLimit);
    // A refused send throws but leaves the connection open.
    EXPECT_EQ(recorder.closes, 0);

    // Creating the file lets the helper start reading, so the queue can drain.
    testsupport::writeFile(go, "");
    ASSERT_TRUE(testsupport::runUntil([&] { return connection.queuedBytes() == 0; }));
    connection.send(1);
    // The four queued messages and the late 1 all come back.
    ASSERT_TRUE(testsupport::runUntil([&] { return recorder.messages.size() == 5; }));
    EXPECT_EQ(recorder.messages[0], ofSize(1'048'576));
    EXPECT_EQ(recorder.messages[4], 1);
    connection.close(std::nullopt);
}

TEST_F(NativeMessaging, BrokenPipeClosesTheConnectionNotTheBrowser) {
    NativeMessageConnection connection;
    Recorder recorder;
    recorder.attach(connection);
    connection.start(helperPath, {"close-input"});
    ASSERT_TRUE(testsupport::runUntil([&] {
        // The write error only appears after the helper has closed its input, so sending is
        // repeated until then; a send once closed would throw, hence the check.
        if (!connection.isClosed())
            connection.send(Json{{"ping", 1}});
        return recorder.closes > 0;
    }));
    EXPECT_EQ(recorder.closedWith(), "The helper disconnected during a write.");
}

TEST_F(NativeMessaging, EachConnectionHasItsOwnHelperAndNoneOutlivesIt) {
    auto first = std::make_unique<NativeMessageConnection>();
    NativeMessageConnection second;
    Recorder one, two;
    one.attach(*first);
    two.attach(second);
    first->start(helperPath, {"echo"});
    second.start(helperPath, {"echo"});
    EXPECT_EQ(childProcesses(), 2);

    first->close(std::nullopt);
    // Closing one connection ends only its own helper.
    ASSERT_TRUE(testsupport::runUntil([] { return childProcesses() == 1; }));
    second.send("alive");
    ASSERT_TRUE(testsupport::runUntil([&] { return two.messages.size() == 1; }));
    second.close(std::nullopt);
    ASSERT_TRUE(testsupport::runUntil([] { return childProcesses() == 0; }));

    // A connection dropped without closing ends its helper too, even one that never reads.
    auto dropped = std::make_unique<NativeMessageConnection>();
    dropped->start(helperPath, {"never-read"});
    dropped->send("unread");
    // The unread message is still queued and the helper is still running.
    EXPECT_EQ(childProcesses(), 1);
    dropped.reset();
    EXPECT_TRUE(testsupport::runUntil([] { return childProcesses() == 0; }));
}

TEST_F(NativeMessaging, AHelperThatIgnoresTerminationIsKilledAndReaped) {
    // Closed, or dropped without closing: either way the helper is gone soon after.
    NativeMessageConnection closed;
    closed.start(helperPath, {"ignore-term"});
    auto dropped = std::make_unique<NativeMessageConnection>();
    dropped->start(helperPath, {"ignore-term"});
    ASSERT_EQ(childProcesses(), 2);
    closed.close(std::nullopt);
    dropped.reset();
    // The long timeout leaves room for the helper to be killed after it ignores termination.
    EXPECT_TRUE(testsupport::runUntil([] { return childProcesses() == 0; }, std::chrono::seconds(60)));
}

TEST_F(NativeMessaging, PortAndHelperCloseEachOther) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void(TestPort&)> act;
        const char* closedWith;
        // False when the extension side disconnected itself; then the test, not the connection,
        // set disconnectedWith.
        bool portDisconnectedByConnection;
    } cases[] = {
        {"helper exits", {"exit"}, [](TestPort&) {}, "(no error)", true},
        {"port reports an error",
         {"echo"},
         [](TestPort& port) { port.messageHandler(std::nullopt, platform::Error("port", "Port failed.")); },
         "Port failed.",
         true},
        {"extension disconnects",
         {"echo"},
         [](TestPort& port) {
             // A real port is already disconnected when its disconnect handler runs, so the flag
             // is set first.
             port.disconnectedWith = std::optional<platform::Error>();
             port.disconnectHandler(std::nullopt);
         },
         "(no error)",
         false},
        {"message too large for the helper",
         {"echo"},
         [](TestPort& port) { port.messageHandler(Json(std::string(1'048'576, 'z')), std::nullopt); },
         queueLimit,
         true},
        {"delivery to the extension fails",
         {"echo"},
         [](TestPort& port) {
             port.deliveryFailure = platform::Error("port", "Delivery failed.");
             // The helper echoes "hello", and delivering that echo to the extension fails, closing
             // the connection with that error.
             port.messageHandler(Json("hello"), std::nullopt);
         },
         "Delivery failed.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto port = std::make_shared<TestPort>();
        auto connection = std::make_unique<NativeMessageConnection>();
        int didClose = 0;
        // The last argument is the completion that must run exactly once when the pair is torn
        // down, whichever side starts it.
        connection->connect(port, helperPath, c.arguments, [&] { ++didClose; });
        c.act(*port);
        ASSERT_TRUE(testsupport::runUntil([&] { return didClose > 0; }));
        EXPECT_EQ(didClose, 1);
        ASSERT_TRUE(port->disconnectedWith.has_value());
        if (c.portDisconnectedByConnection) {
            const auto& error = *port->disconnectedWith;
            EXPECT_EQ(error ? error->message() : "(no error)", c.closedWith);
        }
        EXPECT_TRUE(connection->isClosed());
        EXPECT_TRUE(testsupport::runUntil([] { return childProcesses() == 0; }));
    }

    // Messages flow both ways; a missing message reaches the helper as null.
    auto port = std::make_shared<TestPort>();
    NativeMessageConnection connection;
    connection.connect(port, helperPath, {"echo"}, [] {});
    port->messageHandler(Json{{"type", "hello"}}, std::nullopt);
    // A message handler call without a value is forwarded to the helper as null, so the echo comes
    // back as null.
    port->messageHandler(std::nullopt, std::nullopt);
    ASSERT_TRUE(testsupport::runUntil([&] { return port->received.size() == 2; }));
    EXPECT_EQ(port->received[0], (Json{{"type", "hello"}}));
    EXPECT_EQ(port->received[1], nullptr);
    connection.close(std::nullopt);
    // Closing the connection also disconnects its port.
    EXPECT_TRUE(port->disconnectedWith.has_value());
}
