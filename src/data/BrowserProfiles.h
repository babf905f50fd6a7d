#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sigc++/signal.h>

#include "platform/Error.h"
#include "platform/Uuid.h"

// One browsing profile. Identity is `id`; equality also compares the name, exactly.
struct BrowserProfile {
    platform::Uuid id;
    std::string name;

    // The built-in profile's fixed identifier. It is stored in "profiles.json" as the
    // selected id whenever the built-in profile is selected, so it is part of the format.
    static const platform::Uuid& primaryID();
    // The built-in profile "Default". Never written to the file; its name cannot change.
    static const BrowserProfile& primary();

    bool operator==(const BrowserProfile&) const = default;
};

// The profile catalogue: the built-in profile, the profiles the user created and the
// selected one, kept in "profiles.json" in the data directory. Main thread only.
//
// A catalogue whose document exists but cannot be read stays read-only for its whole life:
// it shows the built-in profile alone and never writes, so the user's file survives until
// it is restored by hand.
class BrowserProfiles {
public:
    // Never fails: a missing document is a first launch, any other failure makes the
    // catalogue read-only (see readError()).
    explicit BrowserProfiles(std::filesystem::path root);
    BrowserProfiles(const BrowserProfiles&) = delete;
    BrowserProfiles& operator=(const BrowserProfiles&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& catalogFile() const { return catalogFile_; }
    // Why the existing document could not be read; set only by the constructor.
    const std::optional<platform::Error>& readError() const { return readError_; }

    // The built-in profile first, then the additional profiles in order of creation.
    std::vector<BrowserProfile> all() const;
    // The profile whose id is the selected one; the built-in profile when none matches.
    BrowserProfile selected() const;

    // The operations below throw platform::Error: the catalogue's own errors have the
    // domain "VannicOstrel.Profiles", file-system failures are passed on as they are.
    // Nothing changes when they throw. Each success writes the document and only then
    // updates the catalogue in memory and emits catalogChanged().

    // Adds a profile with a fresh id and the cleaned name; it is not selected.
    BrowserProfile create(std::string_view name);
    // Renames an additional profile (the built-in one keeps its name). Writes even when
    // the name is unchanged.
    void rename(const platform::Uuid& id, std::string_view name);
    // Selects a profile of all(); selecting the selected one writes nothing.
    void select(const platform::Uuid& id);

    // The profile directory: the data directory itself for the built-in profile, else
    // "Profiles/<UUID>" inside it. The folder name comes from the parsed identifier, so a
    // hand-edited catalogue cannot point it anywhere else. Creates nothing.
    std::filesystem::path directory(const BrowserProfile& profile) const;

    // Emitted after every successful change, once the document is on disk and all() and
    // selected() give the new values.
    sigc::signal<void()>& catalogChanged() { return catalogChanged_; }

private:
    struct Catalog {
        std::vector<BrowserProfile> additional;
        platform::Uuid selected = BrowserProfile::primaryID();
    };

    std::string validatedName(std::string_view name, const std::optional<platform::Uuid>& excluding) const;
    void commit(Catalog catalog);
    static platform::Error failure(const std::string& message);

    std::filesystem::path root_;
    std::filesystem::path catalogFile_;
    Catalog catalog_;
    std::optional<platform::Error> readError_;
    sigc::signal<void()> catalogChanged_;
};

// The rules for a proposed profile name, without a catalogue: the name trimmed of white
// space and line breaks, or nullopt when it is empty, longer than 48 user-perceived
// characters or holds a control or format character.
std::optional<std::string> cleanedProfileName(std::string_view name);

// Two names are the same profile name when they match under canonical equivalence and
// full case folding.
bool sameProfileName(std::string_view a, std::string_view b);

// A name as the browser shows it (window titles, the profile button, alerts): each control
// or format character, which creating and renaming refuse but a hand-edited catalogue may
// hold, and each invalid UTF-8 sequence becomes U+FFFD. The stored name is not changed.
std::string profileDisplayName(std::string_view name);

// The names of a list of profiles as rows show them, in the same order: each one as
// profileDisplayName gives it, and one that is the same name (sameProfileName) as a row
// above it followed by " (2)", " (3)", … — the first number that names no other row.
std::vector<std::string> profileRowNames(const std::vector<BrowserProfile>& profiles);
