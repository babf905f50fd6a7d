#include "extensions/ExtensionCatalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "extensions/ChromeWebStore.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

namespace {

std::filesystem::path asideOf(const std::filesystem::path& document) {
    auto aside = document;
    aside += ".unreadable";
    return aside;
}

std::string quoted(const std::filesystem::path& path) {
    return "“" + path.string() + "”";
}

// What the user is told about a list that was read in part or not at all.
std::string problemSentence(const ExtensionEntries::ReadList& read) {
    if (!read.isList)
        return "The list of installed extensions could not be read, and no extension was restored.";
    if (read.unreadableElements == 1)
        return "One installed extension could not be read and was left out.";
    return std::to_string(read.unreadableElements) +
           " installed extensions could not be read and were left out.";
}
} // namespace

ExtensionCatalogue::ExtensionCatalogue(const std::filesystem::path& directory,
                                       std::shared_ptr<platform::UserDefaults> legacy)
    : directory_(directory), document_(directory / documentName),
      extensionDirectory_(directory / "Extensions"), legacy_(std::move(legacy)) {
    readDocument();
}

const ExtensionCatalogue::Entry* ExtensionCatalogue::find(const std::string& id) const {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    return found == entries_.end() ? nullptr : &*found;
}

bool ExtensionCatalogue::packageIsMissing(const Entry& entry) const {
    return ExtensionEntries::packageIsMissing(entry, extensionDirectory_);
}

// Reading.

void ExtensionCatalogue::readDocument() {
    std::error_code error;
    auto status = std::filesystem::symlink_status(document_, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        readLegacy();
        return;
    }
    ExtensionEntries::ReadList read;
    read.isList = false;
    if (auto bytes = platform::readFile(document_)) {
        try {
            platform::Json document = platform::parseJson(*bytes);
            if (document.is_object()) {
                auto value = document.find(ExtensionEntries::defaultsKey);
                if (value == document.end())
                    read.isList = true;
                else if (auto list = platform::UserDefaults::bytesOf(*value))
                    read = ExtensionEntries::read(*list);
            }
        } catch (const platform::JsonReadError&) {
            // Not a document at all: nothing of it is read, and `restore` tells so.
            read.isList = false;
        }
    }
    entries_ = std::move(read.entries);
    if (!read.complete()) {
        readWhole_ = false;
        unreadableDocument_ = document_;
        problem_ = problemSentence(read);
        // Written again without what could not be read, so that it is told only once.
        rewrite_ = true;
    }
}

void ExtensionCatalogue::readLegacy() {
    std::optional<platform::Json> value;
    if (legacy_)
        value = legacy_->value(ExtensionEntries::defaultsKey);
    if (!value)
        return;
    // This profile's document is written at the first chance, so the old place is read once.
    rewrite_ = true;
    ExtensionEntries::ReadList read;
    read.isList = false;
    if (auto bytes = platform::UserDefaults::bytesOf(*value))
        read = ExtensionEntries::read(*bytes);
    if (!read.complete()) {
        readWhole_ = false;
        unreadableDocument_ = legacy_->documentPath();
        problem_ = problemSentence(read);
    }
    // A value that is no list at all stays where it is.
    if (!read.isList)
        return;
    std::vector<Entry> remainder;
    for (auto& entry : read.entries) {
        if (belongsHere(entry))
            entries_.push_back(std::move(entry));
        else
            remainder.push_back(std::move(entry));
    }
    legacyRemainder_ = std::move(remainder);
}

bool ExtensionCatalogue::belongsHere(const Entry& entry) const {
    if (packageIsMissing(entry))
        return false;
    if (ExtensionEntries::kind(entry) != PackageKind::unpacked)
        return true;
    // A copy made by an installation into this folder; another data folder's copies are
    // reachable by their absolute paths too, and stay that folder's.
    return std::filesystem::path(entry.path).lexically_normal().parent_path() ==
           extensionDirectory_.lexically_normal();
}

// Writing.

void ExtensionCatalogue::keepAside() {
    if (!unreadableDocument_)
        return;
    const std::filesystem::path& document = *unreadableDocument_;
    errno = 0;
    auto bytes = platform::readFile(document);
    if (!bytes) {
        int code = errno ? errno : EIO;
        throw platform::Error(platform::filesDomain, "The list of installed extensions " + quoted(document) +
                                                         " could not be kept aside: " + std::strerror(code));
    }
    platform::writeFileAtomically(asideOf(document), *bytes);
    unreadableDocument_.reset();
}

void ExtensionCatalogue::write(const std::vector<Entry>& entries) {
    keepAside();
    platform::createDirectories(directory_);
    platform::Json document = platform::Json::object();
    document[ExtensionEntries::defaultsKey] =
        platform::UserDefaults::dataValue(ExtensionEntries::encode(entries));
    platform::writeFileAtomically(document_, platform::compactJson(document));
    rewrite_ = false;
    settleLegacy();
}

void ExtensionCatalogue::settleLegacy() {
    if (!legacyRemainder_ || !legacy_)
        return;
    try {
        if (legacyRemainder_->empty())
            legacy_->removeValue(ExtensionEntries::defaultsKey);
        else
            legacy_->setData(ExtensionEntries::defaultsKey, ExtensionEntries::encode(*legacyRemainder_));
    } catch (const platform::Error& error) {
        // This profile's list is written; the old one is no longer read for it.
        platform::logLine("Vannic Ostrel Browser could not update the old list of installed extensions: " +
                          error.message());
    }
    legacyRemainder_.reset();
}

void ExtensionCatalogue::commit(std::vector<Entry> next) {
    write(next);
    entries_ = std::move(next);
    changed_.emit();
}

// Restoring.

std::optional<std::string> ExtensionCatalogue::restore() {
    std::optional<std::string> told = std::move(problem_);
    problem_.reset();
    // Where the unreadable list is kept, once the write below has kept it.
    std::optional<std::filesystem::path> aside;
    if (unreadableDocument_)
        aside = asideOf(*unreadableDocument_);
    if (rewrite_) {
        try {
            write(entries_);
        } catch (const platform::Error& error) {
            told = told ? *told + " " + error.message() : error.message();
            aside.reset();
        }
    }
    if (told && aside)
        *told += " The list as it was is kept as " + quoted(*aside) + ".";
    std::vector<Entry> kept;
    std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(kept),
                 [&](const Entry& entry) { return !packageIsMissing(entry); });
    if (kept.size() != entries_.size()) {
        try {
            commit(std::move(kept));
        } catch (const platform::Error& error) {
            // The list stays as it was; the loads of the entries that are gone say why.
            platform::logLine("extensions: the list without the missing packages could not be written: " +
                              error.message());
        }
    }
    // A list read in part may name copies that its unreadable elements stood for, and so
    // does the copy of it kept aside, at this launch and the next ones, until the user
    // has dealt with it.
    std::error_code error;
    if (readWhole_ && !std::filesystem::exists(std::filesystem::symlink_status(asideOf(document_), error)))
        sweep();
    return told;
}

void ExtensionCatalogue::sweep() {
    std::set<std::string> folders;
    std::set<std::string> packages;
    for (const auto& entry : entries_) {
        folders.insert(entry.id);
        std::filesystem::path path = std::filesystem::path(entry.path).lexically_normal();
        if (path.parent_path() == extensionDirectory_.lexically_normal())
            folders.insert(path.filename().string());
        if (ExtensionEntries::kind(entry) == PackageKind::chromeWebStore)
            packages.insert(entry.id + ".crx");
    }
    std::error_code error;
    std::filesystem::directory_iterator items(extensionDirectory_, error);
    if (error)
        return;
    std::vector<std::filesystem::path> leftovers;
    for (const auto& item : items) {
        std::string name = item.path().filename().string();
        auto type = item.symlink_status(error).type();
        if (error)
            continue;
        // Only what the installations make: a copy named by its UUID, a store package
        // named by its id. Links and anything else are left alone.
        bool copy = type == std::filesystem::file_type::directory && platform::Uuid::parse(name) &&
                    !folders.count(name);
        bool package = type == std::filesystem::file_type::regular && name.size() == 36 &&
                       name.ends_with(".crx") && ChromeWebStore::validID(name.substr(0, 32)) &&
                       !packages.count(name);
        if (copy || package)
            leftovers.push_back(item.path());
    }
    for (const auto& leftover : leftovers) {
        std::filesystem::remove_all(leftover, error);
        if (error)
            platform::logLine("Vannic Ostrel Browser could not delete the leftover extension " +
                              quoted(leftover) + ": " + error.message());
    }
}
