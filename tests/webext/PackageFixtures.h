#pragma once

// Extension packages for the runtime's tests, written by the tests themselves.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/Environment.h"

namespace fixtures {

struct ZipEntry {
    std::string name;
    std::string bytes;
    // The Unix mode stored in the entry's external attributes (0: none stored).
    std::uint32_t unixMode = 0;
    // The general-purpose flags of both headers (1: encrypted).
    std::uint16_t flags = 0;
};

inline std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A ZIP archive of stored entries, written byte by byte so that a test can make what
// archivers refuse to: duplicate names, traversal, absolute names, links.
inline std::string zipBytes(const std::vector<ZipEntry>& entries) {
    std::string out, central;
    auto u16 = [](std::string& s, std::uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    auto u32 = [&](std::string& s, std::uint32_t v) {
        u16(s, v & 0xFFFF);
        u16(s, v >> 16);
    };
    for (const auto& entry : entries) {
        std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        std::uint32_t crc = crc32(entry.bytes);
        std::uint32_t size = static_cast<std::uint32_t>(entry.bytes.size());
        u32(out, 0x04034b50);
        u16(out, 20);
        u16(out, entry.flags);
        u16(out, 0); // stored
        u16(out, 0);
        u16(out, 0x21);
        u32(out, crc);
        u32(out, size);
        u32(out, size);
        u16(out, static_cast<std::uint32_t>(entry.name.size()));
        u16(out, 0);
        out += entry.name;
        out += entry.bytes;

        u32(central, 0x02014b50);
        u16(central, entry.unixMode ? (3u << 8) | 20 : 20); // made by Unix when a mode is given
        u16(central, 20);
        u16(central, entry.flags);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0x21);
        u32(central, crc);
        u32(central, size);
        u32(central, size);
        u16(central, static_cast<std::uint32_t>(entry.name.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, entry.unixMode << 16);
        u32(central, offset);
        central += entry.name;
    }
    std::uint32_t centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, static_cast<std::uint32_t>(entries.size()));
    u16(out, static_cast<std::uint32_t>(entries.size()));
    u32(out, static_cast<std::uint32_t>(central.size()));
    u32(out, centralOffset);
    u16(out, 0);
    return out;
}

// Writes every file of the map into the folder (creating subfolders).
inline void writeFolder(const std::filesystem::path& folder,
                        const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files)
        testsupport::writeFile(folder / name, bytes);
}

} // namespace fixtures
