#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace testsupport {

// Runs platform::writeFileAtomically(file, bytes) in a child process that the system stops
// partway through the write, as a kill or a power cut would: the child may make no file
// longer than `limit` bytes, and its next byte ends it (SIGXFSZ). Returns the temporary file
// that write left beside `file`. Throws when the child was not stopped so, or left no single
// new file. `bytes` must be longer than `limit`.
std::filesystem::path interruptedWrite(const std::filesystem::path& file, std::string_view bytes,
                                       std::size_t limit = 4096);

} // namespace testsupport
