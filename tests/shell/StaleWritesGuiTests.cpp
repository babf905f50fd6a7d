// What a write cut short leaves beside the browser's documents is gone after the next
// launch, and nothing else is.
#include "ShellFixture.h"
#include "platform/UserDefaults.h"
#include "support/Environment.h"

TEST_F(ShellTest, LaunchRemovesTheTemporaryFilesOfWritesCutShort) {
    namespace fs = std::filesystem;
    const fs::path data = StateStore::baseDirectory();
    const fs::path defaults = platform::UserDefaults::folder();
    fs::create_directories(data);
    fs::create_directories(defaults);
    // The extension list of the built-in profile is in the standard defaults document.
    const std::string extensionList = std::string(platform::UserDefaults::applicationIdentifier) + ".json";
    const fs::path stale[] = {data / "session.json.2O6O03", data / "preferences.json.Xy12Zq",
                              data / "profiles.json.a1B2c3", defaults / (extensionList + ".QwErTy")};
    const fs::path kept[] = {data / "session.json.unreadable", data / "notes.txt.2O6O03",
                             data / "session.json.2O6O0", data / "mine.json.abcdef"};
    for (const auto& file : stale)
        testsupport::writeFile(file, "{\"tabs\":");
    for (const auto& file : kept)
        testsupport::writeFile(file, "keep");
    launch();
    for (const auto& file : stale)
        EXPECT_FALSE(fs::exists(file)) << file;
    for (const auto& file : kept)
        EXPECT_EQ(testsupport::readFile(file), "keep") << file;
}
