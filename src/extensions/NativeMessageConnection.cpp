/*
 * Runs a native-messaging helper as a subprocess and joins it to the extension side, with framing
 * and threads left to the NativeMessaging functions. `start` launches the process and starts the
 * writer and reader threads, whose results are posted to the main thread and checked against the
 * life token, so a destroyed connection ignores them. `send` adds each frame to the queued count
 * and `written` takes it off again. `connect` puts a port on top: helper messages go out through
 * the port, port messages go in through `send`, and the first failure or disconnect on either side
 * closes both.
 */
#include "extensions/NativeMessageConnection.h"

#include <exception>
#include <future>
#include <string>

#include "extensions/NativeMessagePipes.h"
#include "extensions/PackageDownload.h"
#include "extensions/PasswordExtension.h"
#include "platform/Log.h"

NativeMessageConnection::NativeMessageConnection() = default;

NativeMessageConnection::~NativeMessageConnection() {
    // Owners close their connections; one that is simply dropped must not leave its helper
    // running. No handler runs any more: the owner is going away.
    if (!closed_ && pipes_) {
        closed_ = true;
        NativeMessaging::terminate(*pipes_);
    }
}

void NativeMessageConnection::start(const std::filesystem::path& executable,
                                    const std::vector<std::string>& arguments) {
    // A connection starts at most once: after a start or a close it refuses.
    if (pipes_ || closed_)
        throw PasswordExtension::error("The helper disconnected.");
    std::vector<const char*> argv;
    argv.push_back(executable.c_str());
    for (const auto& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(argv.data(),
                                             static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                                           G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                           G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                             &error);
    if (!process) {
        auto failure = PackageDownload::fromGError(error);
        g_clear_error(&error);
        throw failure;
    }
    auto pipes = std::make_shared<Pipes>();
    // The process reference is adopted from g_subprocess_newv, while the pipe streams belong to
    // the process and so are retained.
    pipes->process = platform::GRef<GSubprocess>::adopt(process);
    pipes->input = platform::GRef<GOutputStream>::retain(g_subprocess_get_stdin_pipe(process));
    pipes->output = platform::GRef<GInputStream>::retain(g_subprocess_get_stdout_pipe(process));

    // The thread callbacks capture `this` raw, so each checks the life token on the main thread
    // before touching it.
    auto alive = life_.weak();
    try {
        NativeMessaging::startWriter(pipes, [this, alive](std::int64_t size, Write outcome) {
            platform::postToMain([this, alive, size, outcome] {
                if (alive.lock())
                    written(size, outcome);
            });
        });
    } catch (...) {
        // pipes_ is still null, so no later close could end this helper; it is killed before the
        // error propagates.
        g_subprocess_force_exit(process);
        throw;
    }
    NativeMessaging::startReader(
        pipes,
        [this, alive](platform::Json value) {
            // The reader waits for the main thread, so messages arrive in order and at most
            // one is in flight.
            auto handled = std::make_shared<std::promise<void>>();
            auto future = handled->get_future();
            platform::postToMain([this, alive, handled, value = std::move(value)] {
                if (alive.lock() && !closed_ && onMessage) {
                    // A copy, because the handler may close the connection and clear onMessage
                    // while it runs.
                    auto handler = onMessage;
                    try {
                        handler(value);
                    } catch (const std::exception& failure) {
                        platform::logLine(std::string("native messaging: a message was dropped: ") +
                                          failure.what());
                    } catch (...) {
                        platform::logLine("native messaging: a message was dropped");
                    }
                }
                // Set whether or not a handler ran, so the blocked reader thread always resumes.
                handled->set_value();
            });
            future.get();
        },
        [this, alive](std::optional<platform::Error> error) {
            platform::postToMain([this, alive, error = std::move(error)] {
                if (alive.lock())
                    close(error);
            });
        });
    pipes_ = std::move(pipes);
}

void NativeMessageConnection::send(const platform::Json& message) {
    if (closed_ || !pipes_)
        throw PasswordExtension::error("The helper disconnected.");
    std::string json = platform::compactJson(message);
    if (json.size() > maximumMessageSize)
        throw PasswordExtension::error("Native message queue limit exceeded.");
    // The frame counts its 4-byte prefix, so a 100-byte message queues 104 bytes; a maximum
    // message frames to 1,048,580 bytes, so three (3,145,740) fit under the 4,194,304 limit but a
    // fourth would not.
    auto frameSize = static_cast<std::int64_t>(json.size()) + 4;
    if (queuedBytes_ + frameSize > maximumQueuedBytes)
        throw PasswordExtension::error("Native message queue limit exceeded.");
    queuedBytes_ += frameSize;
    NativeMessaging::queueFrame(*pipes_, NativeMessaging::frame(json));
}

void NativeMessageConnection::written(std::int64_t size, Write outcome) {
    // Closing may drop this connection, so the count is settled first.
    queuedBytes_ -= size;
    if (outcome == Write::failed)
        close(PasswordExtension::error("The helper disconnected during a write."));
}

void NativeMessageConnection::close(const std::optional<platform::Error>& error) {
    if (closed_)
        return;
    closed_ = true;
    if (pipes_) {
        NativeMessaging::terminate(*pipes_);
    }
    // onClose is taken out and both handlers are cleared before the call, so a handler that
    // re-enters close or destroys the connection finds nothing left to run.
    auto handler = std::move(onClose);
    onClose = nullptr;
    onMessage = nullptr;
    if (handler)
        handler(error);
}

void NativeMessageConnection::connect(std::shared_ptr<NativeMessagePort> port,
                                      const std::filesystem::path& executable,
                                      const std::vector<std::string>& arguments,
                                      std::function<void()> didClose) {
    // Starting first means a launch failure throws before any handler is bound to the port.
    start(executable, arguments);
    auto alive = life_.weak();
    onMessage = [this, alive, port](const platform::Json& value) {
        port->sendMessage(value, [this, alive](const std::optional<platform::Error>& error) {
            if (error && alive.lock())
                close(error);
        });
    };
    // The port is disconnected only if it has not already ended, so a close started by the port's
    // own disconnect does not disconnect it again.
    onClose = [port, didClose = std::move(didClose)](const std::optional<platform::Error>& error) {
        if (didClose)
            didClose();
        if (!port->isDisconnected())
            port->disconnect(error);
    };
    port->setMessageHandler([this, alive](const std::optional<platform::Json>& message,
                                          const std::optional<platform::Error>& error) {
        if (!alive.lock())
            return;
        if (error)
            return close(error);
        try {
            // A callback without a message sends JSON null, and a send refused after closing or
            // past a limit ends the connection with that error.
            send(message.value_or(platform::Json(nullptr)));
        } catch (const platform::Error& failure) {
            close(failure);
        }
    });
    port->setDisconnectHandler([this, alive](const std::optional<platform::Error>& error) {
        if (alive.lock())
            close(error);
    });
}
