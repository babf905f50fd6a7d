#pragma once

#include <functional>
#include <optional>

#include "platform/Error.h"
#include "platform/MainThread.h"

// How every asynchronous operation of the extension host ends: with nothing (done) or the
// error. Synchronous operations throw `platform::Error` instead.
using ExtensionCompletion = std::function<void(const std::optional<platform::Error>&)>;

// Runs the completion, if any, on a later turn of the main loop, so that an operation that
// fails before it starts ends the same way as one that fails later.
inline void completeLater(ExtensionCompletion completion, std::optional<platform::Error> error) {
    platform::postToMain([completion = std::move(completion), error = std::move(error)] {
        if (completion)
            completion(error);
    });
}
