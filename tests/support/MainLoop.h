#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// Iterates the main context until `predicate` holds or `timeout` passes; returns whether
// it held. Never a fixed sleep: the loop wakes for every event and at least every 10 ms.
bool runUntil(const std::function<bool()>& predicate,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));

// Lets pending main-loop work run (every ready source), without waiting.
void drainMainLoop();

} // namespace testsupport
