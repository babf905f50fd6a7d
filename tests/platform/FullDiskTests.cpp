// Documents on a filesystem that runs out of space: a write that cannot finish fails, the
// document it would replace stays as it was, and once there is room again a write works.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Files.h"
#include "support/Environment.h"
#include "support/SmallFilesystem.h"

namespace {

// The files in a folder but the filler: what a failed write may have left behind.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != ".filler")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct FullDiskCase {
    const char* name;
    // The free bytes left: none, or fewer than the new document needs, so its write gets
    // part of the bytes in before the disk is full.
    std::size_t leaving;
};

// Names the case in the test's listing.
inline void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteOnAFullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(WriteOnAFullDisk, KeepsTheDocumentAndWritesOnceThereIsRoom) {
    testsupport::SmallFilesystem disk;
    if (disk.unavailable())
        GTEST_SKIP() << *disk.unavailable();
    auto file = disk / "session.json";
    platform::writeFileAtomically(file, "{\"old\":true}");
    disk.fill(GetParam().leaving);
    const std::string large(64 * 1024, 'n');
    try {
        platform::writeFileAtomically(file, large);
        ADD_FAILURE() << "a write that did not fit was reported as done";
    } catch (const platform::Error& error) {
        EXPECT_NE(error.message().find("No space left on device"), std::string::npos) << error.message();
    }
    EXPECT_EQ(testsupport::readFile(file), "{\"old\":true}");
    EXPECT_EQ(namesIn(disk.path()), std::vector<std::string>{"session.json"});

    disk.release();
    platform::writeFileAtomically(file, large);
    EXPECT_EQ(testsupport::readFile(file), large);
    EXPECT_EQ(namesIn(disk.path()), std::vector<std::string>{"session.json"});
}

INSTANTIATE_TEST_SUITE_P(FullDisk, WriteOnAFullDisk,
                         testing::Values(FullDiskCase{"noRoomAtAll", 0},
                                         FullDiskCase{"roomForAPart", 16 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
