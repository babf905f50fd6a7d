#pragma once

#include <chrono>
#include <functional>
#include <vector>

namespace testsupport {

// Iterates the main context until `predicate` holds or `timeout` passes; returns whether
// it held. Never a fixed sleep: the loop wakes for every event and at least every 10 ms.
bool runUntil(const std::function<bool()>& predicate,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));

// Lets pending main-loop work run (every ready source), without waiting.
void drainMainLoop();

// Runs the main loop for `duration` and answers every distinct value `read` gave meanwhile,
// the first one included: a value that must hold still answers a list of one.
template <typename Read> auto valuesOver(Read read, std::chrono::milliseconds duration) {
    std::vector<decltype(read())> values{read()};
    runUntil(
        [&] {
            auto value = read();
            if (value != values.back())
                values.push_back(value);
            return false;
        },
        duration);
    return values;
}

} // namespace testsupport
