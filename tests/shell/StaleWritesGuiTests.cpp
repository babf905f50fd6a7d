// What a write cut short leaves beside the browser's documents is gone after the next
// launch, and nothing else is: not the user's own copies of those documents.
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "platform/UserDefaults.h"
#include "support/Environment.h"
#include "support/InterruptedWrite.h"

TEST_F(ShellTest, LaunchRemovesTheTemporaryFilesOfWritesCutShort) {
    namespace fs = std::filesystem;
    const fs::path data = StateStore::baseDirectory();
    const fs::path defaults = platform::UserDefaults::folder();
    fs::create_directories(data);
    fs::create_directories(defaults);
    // The extension list of the built-in profile is in the standard defaults document.
    const std::string extensionList = std::string(platform::UserDefaults::applicationIdentifier) + ".json";
    // Copies a user made, and files that are no temporary file of those documents; the
    // six-letter ones are named as earlier versions named their temporary files.
    const fs::path kept[] = {data / "session.json.backup",
                             data / "profiles.json.backup",
                             data / "preferences.json.2O6O03",
                             defaults / (extensionList + ".backup"),
                             data / "session.json.unreadable",
                             data / "notes.txt.2O6O03",
                             data / ".notes.txt.vannicostrel-write-2O6O03",
                             data / "mine.json.abcdef"};
    for (const auto& file : kept)
        testsupport::writeFile(file, "keep");
    // Writes of each document stopped partway.
    const fs::path documents[] = {data / "session.json", data / "preferences.json", data / "profiles.json",
                                  defaults / extensionList};
    std::vector<fs::path> stale;
    for (const auto& document : documents)
        stale.push_back(testsupport::interruptedWrite(document, std::string(64 * 1024, ' ')));
    launch();
    for (const auto& file : stale)
        EXPECT_FALSE(fs::exists(file)) << file;
    for (const auto& file : kept)
        EXPECT_EQ(testsupport::readFile(file), "keep") << file;
}
