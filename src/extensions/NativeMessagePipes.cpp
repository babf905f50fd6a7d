/*
 * Does the helper's pipe work with a job queue drained by a detached writer thread, a detached
 * reader thread that parses frames, and termination. The main thread pushes heap-allocated strings
 * onto the GAsyncQueue; the writer writes each in order and reports its size and outcome, and an
 * empty string tells it to close the helper's input and stop. The reader loops reading a 4-byte
 * length and then that many bytes, handing each parsed message on until the stream ends or a step
 * fails. Both threads hold the Pipes through a shared pointer, so the Pipes outlive the connection
 * while the threads run.
 */
#include "extensions/NativeMessagePipes.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <future>
#include <thread>

#include <pthread.h>

#include "extensions/PasswordExtension.h"

NativeMessageConnection::Pipes::Pipes() : jobs(g_async_queue_new()) {}

NativeMessageConnection::Pipes::~Pipes() {
    // Jobs the writer never took are freed here, when the last holder of the Pipes lets go.
    while (auto* job = static_cast<std::string*>(g_async_queue_try_pop(jobs)))
        delete job;
    g_async_queue_unref(jobs);
}

namespace NativeMessaging {

namespace {

// The writer's closing job: a frame is never empty, so an empty string cannot be one.
std::string* closeJob() {
    return new std::string();
}

// With SIGPIPE blocked on the writer thread, a write to a closed pipe leaves the signal pending
// instead of ending the process; a zero-timeout wait takes it off, retried when interrupted, so it
// is not delivered later.
void consumePendingSigpipe() {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0 || !sigismember(&pending, SIGPIPE))
        return;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGPIPE);
    timespec zero = {0, 0};
    while (sigtimedwait(&only, nullptr, &zero) < 0 && errno == EINTR) {
    }
}

// n bytes, or nullopt for the end of the stream before the first byte when allowed.
std::optional<std::string> readExactly(GInputStream* stream, std::size_t count, bool allowEOF) {
    std::string bytes(count, '\0');
    std::size_t collected = 0;
    while (collected < count) {
        GError* error = nullptr;
        gssize got =
            g_input_stream_read(stream, bytes.data() + collected, count - collected, nullptr, &error);
        if (got < 0) {
            std::string message = error ? error->message : "read failed";
            g_clear_error(&error);
            throw platform::Error(platform::ioErrorDomain, message);
        }
        // The end of the stream is allowed only before a frame's first byte; partway through a
        // prefix or a body it is an error.
        if (got == 0) {
            if (allowEOF && collected == 0)
                return std::nullopt;
            throw PasswordExtension::error("Unexpected end of native message.");
        }
        collected += static_cast<std::size_t>(got);
    }
    return bytes;
}

} // namespace

void terminate(NativeMessageConnection::Pipes& pipes) {
    GSubprocess* process = pipes.process.get();
    // SIGTERM asks the helper to end, and the close job lets the writer finish the frames already
    // queued before the input is closed.
    g_subprocess_send_signal(process, SIGTERM);
    queueClose(pipes);
    // The timer holds the process object, not the connection, so a dropped connection's
    // helper is still ended.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, terminationGraceMilliseconds,
        [](gpointer data) -> gboolean {
            auto* process = static_cast<GSubprocess*>(data);
            // No identifier once the process has exited and been reaped.
            if (g_subprocess_get_identifier(process))
                g_subprocess_force_exit(process);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(process), g_object_unref);
}

void queueFrame(NativeMessageConnection::Pipes& pipes, std::string frame) {
    g_async_queue_push(pipes.jobs, new std::string(std::move(frame)));
}

void queueClose(NativeMessageConnection::Pipes& pipes) {
    g_async_queue_push(pipes.jobs, closeJob());
}

void startWriter(std::shared_ptr<NativeMessageConnection::Pipes> pipes,
                 std::function<void(std::int64_t size, NativeMessageConnection::Write outcome)> written) {
    // The new thread inherits the mask of the one that creates it.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGPIPE);
    if (pthread_sigmask(SIG_BLOCK, &blocked, &previous) != 0)
        throw PasswordExtension::error("Could not configure the helper pipe.");
    try {
        std::thread([pipes, written = std::move(written)] {
            for (;;) {
                std::unique_ptr<std::string> job(static_cast<std::string*>(g_async_queue_pop(pipes->jobs)));
                // The empty close job: the input is closed so the helper sees the end of its
                // stream, and the thread exits.
                if (job->empty()) {
                    g_output_stream_close(pipes->input.get(), nullptr, nullptr);
                    consumePendingSigpipe();
                    return;
                }
                gsize done = 0;
                bool ok = g_output_stream_write_all(pipes->input.get(), job->data(), job->size(), &done,
                                                    nullptr, nullptr);
                if (!ok)
                    consumePendingSigpipe();
                written(static_cast<std::int64_t>(job->size()),
                        ok ? NativeMessageConnection::Write::done : NativeMessageConnection::Write::failed);
            }
        }).detach();
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw PasswordExtension::error("Could not configure the helper pipe.");
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void startReader(std::shared_ptr<NativeMessageConnection::Pipes> pipes,
                 std::function<void(platform::Json)> deliver,
                 std::function<void(std::optional<platform::Error>)> ended) {
    std::thread([pipes, deliver = std::move(deliver), ended = std::move(ended)] {
        try {
            for (;;) {
                auto prefix = readExactly(pipes->output.get(), 4, true);
                if (!prefix)
                    return ended(std::nullopt);
                auto byte = [&](int i) {
                    return static_cast<std::uint32_t>(static_cast<unsigned char>((*prefix)[i]));
                };
                // Little-endian: prefix bytes 44, 1, 0, 0 give 44 | 1 << 8 = 300.
                std::uint32_t length = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
                // Checked before the body is read, so a bad length never sizes a buffer.
                if (length == 0 || length > NativeMessageConnection::maximumMessageSize)
                    throw PasswordExtension::error("Invalid native message length.");
                auto body = readExactly(pipes->output.get(), length, false);
                deliver(parseMessage(*body));
            }
        } catch (const std::exception&) {
            // Which step failed stays here: the connection reports one sentence for all.
            ended(PasswordExtension::error("The helper sent an incomplete or invalid message."));
        }
    }).detach();
}

std::string frame(const std::string& json) {
    auto size = static_cast<std::uint32_t>(json.size());
    std::string out;
    out.reserve(json.size() + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(size >> (8 * i) & 0xFF));
    out += json;
    return out;
}

platform::Json parseMessage(std::string_view text) {
    return platform::parseJson(text);
}

} // namespace NativeMessaging
