#pragma once

// The helper's process and pipes, shared by the connection and its two threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "extensions/NativeMessageConnection.h"
#include "platform/GObjectRef.h"

struct NativeMessageConnection::Pipes {
    platform::GRef<GSubprocess> process;
    platform::GRef<GOutputStream> input;
    platform::GRef<GInputStream> output;
    // Frames to write, in order; an empty job closes the input and ends the writer.
    GAsyncQueue* jobs = nullptr;

    Pipes();
    ~Pipes();
};

namespace NativeMessaging {

// How long a helper has to end after SIGTERM before it is killed.
inline constexpr unsigned terminationGraceMilliseconds = 2000;

// Asks the helper to end (SIGTERM) and closes its input after the queued frames. One that
// is still running after the grace period gets SIGKILL; the subprocess reaps it, so its
// pipes close and the reader thread ends.
void terminate(NativeMessageConnection::Pipes& pipes);

// One job for the writer: a whole frame, or (nullopt) the final closing of the input.
void queueFrame(NativeMessageConnection::Pipes& pipes, std::string frame);
void queueClose(NativeMessageConnection::Pipes& pipes);

// Starts the writer thread with SIGPIPE blocked in it, so a write to a helper that has gone
// fails with an error instead of ending the browser. `written(size, outcome)` runs on the
// writer thread after each frame. Throws when the signal mask cannot be set.
void startWriter(std::shared_ptr<NativeMessageConnection::Pipes> pipes,
                 std::function<void(std::int64_t size, NativeMessageConnection::Write outcome)> written);

// Starts the reader thread. `deliver` runs on the reader thread for each message and must
// return only once the main thread has handled it; `ended` runs once when reading stops,
// with nullopt for a clean end between frames.
void startReader(std::shared_ptr<NativeMessageConnection::Pipes> pipes,
                 std::function<void(platform::Json)> deliver,
                 std::function<void(std::optional<platform::Error>)> ended);

// The frame for a message's JSON text: its length, little-endian, then the text.
std::string frame(const std::string& json);

// Reads a helper's JSON text: any value, nested at most `platform::maximumJsonDepth` deep. Throws
// platform::JsonReadError otherwise.
platform::Json parseMessage(std::string_view text);

} // namespace NativeMessaging
