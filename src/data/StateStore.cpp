#include "data/StateStore.h"

#include <cstdlib>
#include <system_error>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Log.h"

std::filesystem::path StateStore::baseDirectory() {
    if (const char* value = std::getenv("MARROWGATE_DATA_DIR")) {
        std::filesystem::path path(value);
        std::error_code error;
        if (path.empty())
            return std::filesystem::current_path(error);
        return path.is_absolute() ? path : std::filesystem::absolute(path, error);
    }
    return platform::userDataDirectory() / "Marrowgate";
}

StateStore::StateStore(const std::filesystem::path& directory) : path_(directory / "session.json") {}

void StateStore::save(const BrowserState& state) const {
    try {
        platform::createDirectories(path_.parent_path());
        platform::writeFileAtomically(path_, encodeBrowserState(state));
    } catch (const std::exception& error) {
        platform::logLine(std::string("Vannic Ostrel Browser could not save its session: ") + error.what());
    }
}

BrowserState StateStore::load() const {
    auto bytes = platform::readFile(path_);
    if (!bytes)
        return BrowserState{};
    try {
        return decodeBrowserState(*bytes);
    } catch (const platform::JsonReadError&) {
        std::error_code error;
        auto aside = path_;
        aside += ".unreadable";
        std::filesystem::rename(path_, aside, error);
        return BrowserState{};
    }
}
