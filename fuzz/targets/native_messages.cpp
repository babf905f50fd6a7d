// What a native-messaging helper writes to its standard output, read by the connection's
// own reader thread from a stream: whole frames become messages and anything else ends
// the reading once, with an error unless the stream ended between frames.
#include <future>
#include <thread>

#include <gio/gio.h>

#include "extensions/NativeMessagePipes.h"
#include "targets/Check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pipes = std::make_shared<NativeMessageConnection::Pipes>();
    GBytes* bytes = g_bytes_new(data, size);
    pipes->output = platform::GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

    std::size_t messages = 0;
    std::promise<std::optional<platform::Error>> end;
    NativeMessaging::startReader(
        pipes, [&messages](platform::Json) { ++messages; },
        [&end](std::optional<platform::Error> error) { end.set_value(std::move(error)); });
    std::optional<platform::Error> error = end.get_future().get();
    // The reader reports its end from inside its exception handler; the input is done once
    // the thread has left it and let go of the pipes, or the leak check would count the
    // exception still in flight.
    while (pipes.use_count() > 1)
        std::this_thread::yield();

    // A clean end means the stream was whole frames: so many messages, so many frames.
    if (!error) {
        std::size_t frames = 0;
        for (std::size_t at = 0; at + 4 <= size; ++frames)
            at += 4 + (data[at] | data[at + 1] << 8 | data[at + 2] << 16 | std::size_t(data[at + 3]) << 24);
        fuzz::require(frames == messages, "every frame is one message");
    }
    return 0;
}
