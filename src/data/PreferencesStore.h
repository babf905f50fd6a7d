#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sigc++/signal.h>

#include "data/BrowserPreferences.h"

// The observable holder of one profile's preferences, kept in "preferences.json" of the
// profile directory. It reads the document once when it is made and saves every real
// change at once; it never changes a preference by itself. Main thread only.
//
// Every assignment of a published field emits, in this order: objectWillChange(), then
// (with the new value stored) the field's own signal, then changed().
class PreferencesStore {
public:
    static constexpr const char* readFailure = "Settings could not be read. The app is using defaults.";
    static constexpr const char* saveFailure =
        "The change is active for this session. Settings could not be saved.";

    // Never fails and writes nothing: a missing document gives the defaults silently; a
    // document that exists but cannot be read gives the defaults and readFailure.
    explicit PreferencesStore(const std::filesystem::path& directory);
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    const BrowserPreferences& values() const { return values_; }
    // Publishes every assignment and saves only a value unequal to the current one. A
    // failed save keeps the new value in memory and sets saveFailure; a successful one
    // clears any sentence.
    void setValues(BrowserPreferences values);

    const std::optional<std::string>& persistenceError() const { return persistenceError_; }
    void setPersistenceError(std::optional<std::string> error);

    const std::filesystem::path& path() const { return path_; }

    sigc::signal<void()>& objectWillChange() { return objectWillChange_; }
    // The new value on every assignment, changed or not. Emitted synchronously; a
    // subscriber that wants later values on the main loop posts them itself.
    sigc::signal<void(const BrowserPreferences&)>& valuesChanged() { return valuesChanged_; }
    sigc::signal<void(const std::optional<std::string>&)>& persistenceErrorChanged() {
        return persistenceErrorChanged_;
    }
    // After either published field was assigned; for views that simply redraw.
    sigc::signal<void()>& changed() { return changed_; }

private:
    void save();

    std::filesystem::path path_;
    BrowserPreferences values_;
    std::optional<std::string> persistenceError_;
    // The document that stood at path_ could not be read: it is moved aside before the
    // first save, so that rewriting the defaults never destroys what the user had.
    bool keepUnreadableAside_ = false;

    sigc::signal<void()> objectWillChange_;
    sigc::signal<void(const BrowserPreferences&)> valuesChanged_;
    sigc::signal<void(const std::optional<std::string>&)> persistenceErrorChanged_;
    sigc::signal<void()> changed_;
};
