/*
 * Finds where the session document lives, writes it and reads it back. load and save share state
 * through keepAside: a document that exists but cannot be read or decoded is renamed to
 * "session.json.unreadable". If that rename fails, keepExisting_ is set, and from then on every
 * save refuses to write and reports an error instead. Each save reuses writer_ for the encoded
 * text and tells onSaved the outcome.
 */
#include "data/StateStore.h"

#include <cstdlib>
#include <system_error>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Log.h"

// Any set value wins, even an empty one, which gives the current directory. A relative value such
// as "data" is resolved against the current directory.
std::filesystem::path StateStore::baseDirectory() {
    if (const char* value = std::getenv("MARROWGATE_DATA_DIR")) {
        std::filesystem::path path(value);
        std::error_code error;
        if (path.empty())
            return std::filesystem::current_path(error);
        return path.is_absolute() ? path : std::filesystem::absolute(path, error);
    }
    return defaultBaseDirectory();
}

std::filesystem::path StateStore::defaultBaseDirectory() {
    return platform::userDataDirectory() / "Marrowgate";
}

StateStore::StateStore(const std::filesystem::path& directory) : path_(directory / "session.json") {}

void StateStore::save(const BrowserState& state) const {
    std::optional<platform::Error> failure;
    // Only keepAside sets this flag and nothing here clears it, so once it is set no write is
    // tried. onSaved still gets an error saying why.
    if (keepExisting_) {
        failure =
            platform::Error("Marrowgate.StateStore", "the unreadable “" + path_.string() +
                                                         "” could not be kept aside, so it is not replaced.");
        platform::logLine("Vannic Ostrel Browser did not save its session: " + failure->message());
    } else {
        try {
            platform::createDirectories(path_.parent_path());
            writer_.clear();
            encodeBrowserState(state, writer_);
            platform::writeFileAtomically(path_, writer_.text());
        } catch (const platform::Error& error) {
            failure = error;
        } catch (const std::exception& error) {
            failure = platform::Error("Marrowgate.StateStore", error.what());
        }
        if (failure)
            platform::logLine("Vannic Ostrel Browser could not save its session: " + failure->message());
    }
    if (onSaved)
        onSaved(failure);
}

// symlink_status does not follow links, so a dangling link is not "not found": it goes on to a
// failed read and to keepAside. A status error other than not found, a permission error say, also
// falls through to the read.
BrowserState StateStore::load() const {
    std::error_code statusError;
    // Not found covers a missing parent too: a first launch has no session yet.
    if (std::filesystem::symlink_status(path_, statusError).type() == std::filesystem::file_type::not_found)
        return BrowserState{};
    // This reason stands when readFile gives nothing. Only a JsonReadError replaces it; any other
    // exception from decoding leaves load.
    std::string reason = "it could not be read";
    if (auto bytes = platform::readFile(path_)) {
        try {
            return decodeBrowserState(*bytes);
        } catch (const platform::JsonReadError& error) {
            reason = std::string("it is not a session document (") + error.what() + ")";
        }
    }
    keepAside(reason);
    return BrowserState{};
}

void StateStore::keepAside(const std::string& reason) const {
    auto aside = path_;
    aside += ".unreadable";
    std::error_code error;
    std::filesystem::rename(path_, aside, error);
    // keptAs is filled only when the rename succeeded. std::filesystem::rename replaces a file
    // already at the target, so an older ".unreadable" copy is overwritten.
    unreadable_ = Unreadable{reason, error ? std::nullopt : std::optional<std::filesystem::path>(aside)};
    if (!error) {
        platform::logLine("Vannic Ostrel Browser could not restore its session: " + reason + "; “" +
                          path_.string() + "” was kept as “" + aside.string() + "”.");
        return;
    }
    // Without a copy kept aside, the next save would destroy what the file held.
    keepExisting_ = true;
    platform::logLine("Vannic Ostrel Browser could not restore its session: " + reason + "; “" +
                      path_.string() + "” could not be kept aside (" + error.message() +
                      ") and will not be replaced.");
}
