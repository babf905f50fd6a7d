#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extensions/NativeMessagePort.h"
#include "platform/Error.h"
#include "platform/Json.h"
#include "platform/MainThread.h"

// One native-messaging helper process and its pipes: frames of a 4-byte little-endian
// length and UTF-8 JSON both ways. Writes run in order on a writer thread, reads block on
// a reader thread, and everything else (messages, closing) happens on the main thread.
// Errors are of the iCloud Passwords domain.
class NativeMessageConnection {
public:
    // Largest message either way, and the most frame bytes waiting to be written.
    static constexpr std::uint32_t maximumMessageSize = 1'048'576;
    static constexpr std::int64_t maximumQueuedBytes = 4'194'304;

    NativeMessageConnection();
    // A connection that is dropped without closing still ends its helper.
    ~NativeMessageConnection();
    NativeMessageConnection(const NativeMessageConnection&) = delete;
    NativeMessageConnection& operator=(const NativeMessageConnection&) = delete;

    // Launches the helper with an argument vector and the browser's environment, its
    // standard error discarded, and starts reading. Throws the launch error.
    void start(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

    // Queues one message for the helper. Throws "The helper disconnected." after closing
    // and "Native message queue limit exceeded." past either limit.
    void send(const platform::Json& message);

    // Ends the connection: terminates the helper, closes its input after the queued frames,
    // drops both handlers and calls `onClose` once. Later calls do nothing.
    void close(const std::optional<platform::Error>& error);

    // Starts the helper and binds it to the port: messages flow both ways and either side's
    // end closes the other. `didClose` runs when the connection closes.
    void connect(std::shared_ptr<NativeMessagePort> port, const std::filesystem::path& executable,
                 const std::vector<std::string>& arguments, std::function<void()> didClose);

    bool isClosed() const { return closed_; }
    // Bytes of frames handed to the writer and not yet written, length prefixes included.
    std::int64_t queuedBytes() const { return queuedBytes_; }

    std::function<void(const platform::Json&)> onMessage;
    std::function<void(const std::optional<platform::Error>&)> onClose;

    struct Pipes;
    // How the writer thread's write of one frame went.
    enum class Write { done, failed };

private:
    void written(std::int64_t size, Write outcome);

    std::shared_ptr<Pipes> pipes_;
    bool closed_ = false;
    std::int64_t queuedBytes_ = 0;
    platform::LifeToken life_;
};
