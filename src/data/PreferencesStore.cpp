/*
 * Holds one profile's preferences. The constructor reads "preferences.json" once and falls back to
 * defaults. setValues publishes every assignment and saves only real changes, and save sets or
 * clears the error sentence through setPersistenceError. An unreadable document is renamed to
 * ".unreadable" before the first write replaces it.
 */
#include "data/PreferencesStore.h"

#include <system_error>

#include "platform/Files.h"

PreferencesStore::PreferencesStore(const std::filesystem::path& directory)
    : path_(directory / "preferences.json") {
    // Returns at once only when the bytes were read and decoded; every other case goes on to
    // decide whether to report.
    if (auto bytes = platform::readFile(path_)) {
        try {
            values_ = decodeBrowserPreferences(*bytes);
            return;
        } catch (const platform::JsonReadError&) {
            // Unreadable: kept aside and reported below.
        }
    }
    std::error_code error;
    // symlink_status sees the link itself, so a dangling link still counts as something standing
    // at the path.
    auto status = std::filesystem::symlink_status(path_, error);
    if (std::filesystem::exists(status)) {
        persistenceError_ = readFailure;
        // A folder standing there is no document of the user's; saves simply fail on it.
        keepUnreadableAside_ = !std::filesystem::is_directory(status);
    }
}

void PreferencesStore::setValues(BrowserPreferences values) {
    // Compared before the assignment, since values_ is overwritten below.
    const bool realChange = !(values == values_);
    objectWillChange_.emit();
    values_ = std::move(values);
    valuesChanged_.emit(values_);
    changed_.emit();
    if (realChange)
        save();
}

void PreferencesStore::setPersistenceError(std::optional<std::string> error) {
    objectWillChange_.emit();
    persistenceError_ = std::move(error);
    persistenceErrorChanged_.emit(persistenceError_);
    changed_.emit();
}

void PreferencesStore::save() {
    try {
        platform::createDirectories(path_.parent_path());
        std::string bytes = encodeBrowserPreferences(values_);
        if (keepUnreadableAside_) {
            auto aside = path_;
            aside += ".unreadable";
            std::error_code error;
            // If the rename fails but nothing remains at the path, the write goes ahead.
            std::filesystem::rename(path_, aside, error);
            // Without a copy kept, the unreadable document is not replaced.
            if (error && std::filesystem::exists(std::filesystem::symlink_status(path_)))
                throw std::filesystem::filesystem_error("keep unreadable preferences", path_, aside, error);
            keepUnreadableAside_ = false;
        }
        platform::writeFileAtomically(path_, bytes);
    } catch (const std::exception&) {
        setPersistenceError(std::string(saveFailure));
        return;
    }
    setPersistenceError(std::nullopt);
}
