/*
 * Keeps the list of browsing profiles in profiles.json under a root folder, together with the
 * rules for profile names. The constructor reads the file once, and an unreadable file sets
 * readError_, after which commit refuses every change. create, rename and select each check their
 * input against all(), build a changed copy of catalog_ and hand it to commit. commit writes the
 * whole list before it replaces catalog_ and emits catalogChanged_, so a failed write leaves
 * memory as it was. Names are compared through nameKey, and the free functions clean, compare and
 * display names without a catalogue.
 */
#include "data/BrowserProfiles.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/JsonWriter.h"
#include "platform/Text.h"

namespace fs = std::filesystem;
namespace json = platform::json;
using platform::Json;
using platform::JsonReadError;
using platform::Uuid;

namespace {

constexpr const char* profilesDomain = "VannicOstrel.Profiles";
// The limit is counted in grapheme clusters by cleanedProfileName, not in bytes or code points, so
// a letter written as a base letter plus a combining mark counts once.
constexpr std::size_t maximumNameLength = 48;

constexpr const char* invalidNameMessage = "Enter a profile name between 1 and 48 characters.";
constexpr const char* takenNameMessage = "A profile with this name already exists.";
constexpr const char* keepsNameMessage = "The default profile keeps its name.";
constexpr const char* notFoundMessage = "This profile could not be found.";
constexpr const char* unreadableMessage =
    "The profile list could not be read. Restore profiles.json before changing profiles.";

// Control (Cc) and format (Cf) characters: tabs and line breaks inside a name, but also
// invisible joiners and direction marks that would make two names look alike.
bool holdsControlOrFormat(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return true; // not reached for valid UTF-8; refuse rather than guess
        int8_t type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            return true;
    }
    return false;
}

// Canonically equivalent names fold to the same key; folding can undo a composition, so
// the result is composed again.
std::string nameKey(std::string_view name) {
    return platform::nfc(platform::caseFolded(platform::nfc(name)));
}

// Throwing JsonReadError lets the constructor's catch turn a bad identifier into readError_, like
// any other malformed entry; key names the field in the message.
Uuid uuidFrom(const std::string& text, const char* key) {
    auto id = Uuid::parse(text);
    if (!id)
        throw JsonReadError(std::string("\"") + key + "\" is not a valid UUID");
    return *id;
}

// Only the additional profiles and the selected id are written. The built-in profile is never
// stored, apart from its id when it is the selected one.
std::string encodeCatalog(const std::vector<BrowserProfile>& additional, const Uuid& selected) {
    platform::JsonWriter out;
    out.beginObject();
    out.key("additional");
    out.beginArray();
    for (const BrowserProfile& profile : additional) {
        out.beginObject();
        out.key("id");
        out.value(profile.id.string());
        out.key("name");
        out.value(profile.name);
        out.endObject();
    }
    out.endArray();
    out.key("selected");
    out.value(selected.string());
    out.endObject();
    return out.take();
}

} // namespace

const Uuid& BrowserProfile::primaryID() {
    static const Uuid id = *Uuid::parse("132E0791-031B-4421-872E-D55242161CC0");
    return id;
}

const BrowserProfile& BrowserProfile::primary() {
    static const BrowserProfile profile{primaryID(), "Default"};
    return profile;
}

std::optional<std::string> cleanedProfileName(std::string_view name) {
    // Trimming comes before the checks, so "  Work  " is kept as "Work", and a name made only of
    // spaces becomes empty and is refused.
    std::string trimmed = platform::trimmedWhitespaceAndNewlines(name);
    if (trimmed.empty() || platform::graphemeCount(trimmed) > maximumNameLength ||
        holdsControlOrFormat(trimmed))
        return std::nullopt;
    return trimmed;
}

bool sameProfileName(std::string_view a, std::string_view b) {
    return nameKey(a) == nameKey(b);
}

std::string profileDisplayName(std::string_view name) {
    std::string text = platform::validUTF8(name);
    if (!holdsControlOrFormat(text))
        return text;
    std::string shown;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        // start marks the character's first byte, so an allowed character is copied unchanged as
        // the bytes from start to i.
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        int8_t type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            shown += "\uFFFD";
        else
            shown.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return shown;
}

std::vector<std::string> profileRowNames(const std::vector<BrowserProfile>& profiles) {
    std::vector<std::string> shown;
    std::vector<std::string> keys;
    for (const BrowserProfile& profile : profiles) {
        shown.push_back(profileDisplayName(profile.name));
        keys.push_back(nameKey(shown.back()));
    }
    // A numbered row must not take the name another row has on its own.
    std::unordered_set<std::string> taken(keys.begin(), keys.end());
    std::unordered_set<std::string> used;
    // For example, "Work", "work" and "Work (2)" give the keys work, work and work (2). The first
    // row keeps its name. The second tries "work (2)", finds it taken by the third row and becomes
    // "work (3)". The third row keeps "Work (2)".
    for (std::size_t row = 0; row < shown.size(); ++row) {
        if (used.insert(keys[row]).second)
            continue;
        for (int number = 2;; ++number) {
            std::string candidate = shown[row] + " (" + std::to_string(number) + ")";
            std::string key = nameKey(candidate);
            if (!taken.contains(key) && !used.contains(key)) {
                shown[row] = std::move(candidate);
                used.insert(std::move(key));
                break;
            }
        }
    }
    return shown;
}

BrowserProfiles::BrowserProfiles(fs::path root)
    : root_(std::move(root)), catalogFile_(root_ / "profiles.json") {
    // The status error itself is not inspected: only a not-found type skips reading, and any other
    // outcome goes on to readFile, whose failure is recorded.
    std::error_code statusError;
    // Not found covers a missing parent too: a first launch has no catalogue yet. The name
    // itself is examined, not what it links to: a link whose file is gone (on a disk that
    // is not mounted, say) is a catalogue that cannot be read, never a first launch whose
    // first write would put a new list in its place.
    if (fs::symlink_status(catalogFile_, statusError).type() == fs::file_type::not_found)
        return;

    // After a read failure, catalog_ stays at its default, with the built-in profile alone and
    // selected, and the catalogue becomes read-only.
    auto bytes = platform::readFile(catalogFile_);
    if (!bytes) {
        readError_ = platform::Error(platform::filesDomain,
                                     "The file “" + catalogFile_.string() + "” could not be read.");
        return;
    }
    try {
        Json document = platform::parseJson(*bytes);
        json::object(document, "profile catalogue");
        // The list is built in a local and moved into catalog_ only once the whole document has
        // parsed, so a file that fails partway leaves no half-read list in memory.
        Catalog catalog;
        // A hand-edited list may repeat an identifier or name the built-in profile; either
        // would show one profile twice and share its folder, so only the first stands.
        std::unordered_set<Uuid> seen{BrowserProfile::primaryID()};
        for (const Json& element : json::array(document, "additional")) {
            json::object(element, "profile");
            BrowserProfile profile{uuidFrom(json::string(element, "id"), "id"),
                                   json::string(element, "name")};
            // Because seen starts with the built-in id, any entry that uses it is dropped. Entries
            // that repeat a name are not removed here.
            if (seen.insert(profile.id).second)
                catalog.additional.push_back(std::move(profile));
        }
        // selected is not checked against the list; selected() falls back to the built-in profile
        // when it names no profile.
        catalog.selected = uuidFrom(json::string(document, "selected"), "selected");
        catalog_ = std::move(catalog);
    } catch (const JsonReadError& error) {
        readError_ = platform::Error(profilesDomain, error.what());
    }
}

std::vector<BrowserProfile> BrowserProfiles::all() const {
    std::vector<BrowserProfile> profiles;
    profiles.reserve(catalog_.additional.size() + 1);
    profiles.push_back(BrowserProfile::primary());
    profiles.insert(profiles.end(), catalog_.additional.begin(), catalog_.additional.end());
    return profiles;
}

BrowserProfile BrowserProfiles::selected() const {
    for (const BrowserProfile& profile : all())
        if (profile.id == catalog_.selected)
            return profile;
    return BrowserProfile::primary();
}

std::string BrowserProfiles::validatedName(std::string_view name,
                                           const std::optional<Uuid>& excluding) const {
    auto cleaned = cleanedProfileName(name);
    if (!cleaned)
        throw failure(invalidNameMessage);
    // Every comparison uses the folded key, so "WORK" clashes with an existing "work". The
    // built-in "Default" is part of all(), so "default" is refused for any other profile.
    std::string key = nameKey(*cleaned);
    for (const BrowserProfile& profile : all()) {
        // excluding lets a rename keep the profile's own name, for example when only its case
        // changes from "work" to "Work".
        if (excluding && profile.id == *excluding)
            continue;
        if (nameKey(profile.name) == key)
            throw failure(takenNameMessage);
    }
    return *cleaned;
}

BrowserProfile BrowserProfiles::create(std::string_view name) {
    Uuid id = Uuid::random();
    // A clash with a known identifier is all but impossible, but it would merge two
    // profiles' folders, so draw again.
    auto known = [this](const Uuid& candidate) {
        return candidate == BrowserProfile::primaryID() ||
               std::any_of(catalog_.additional.begin(), catalog_.additional.end(),
                           [&](const BrowserProfile& profile) { return profile.id == candidate; });
    };
    while (known(id))
        id = Uuid::random();

    // A refused name throws here, before anything is stored, so the id drawn above is simply
    // dropped.
    BrowserProfile profile{id, validatedName(name, std::nullopt)};
    Catalog next = catalog_;
    next.additional.push_back(profile);
    commit(std::move(next));
    return profile;
}

void BrowserProfiles::rename(const Uuid& id, std::string_view name) {
    auto it = std::find_if(catalog_.additional.begin(), catalog_.additional.end(),
                           [&](const BrowserProfile& profile) { return profile.id == id; });
    // Any id that is not among the additional profiles is refused with the keeps-its-name message,
    // whether it is the built-in id or an unknown one.
    if (it == catalog_.additional.end())
        throw failure(keepsNameMessage);
    std::string cleaned = validatedName(name, id);
    Catalog next = catalog_;
    // The index taken from catalog_ is valid for next, because next is a copy with the same order.
    next.additional[static_cast<std::size_t>(it - catalog_.additional.begin())].name = std::move(cleaned);
    commit(std::move(next));
}

void BrowserProfiles::select(const Uuid& id) {
    auto profiles = all();
    if (std::none_of(profiles.begin(), profiles.end(),
                     [&](const BrowserProfile& profile) { return profile.id == id; }))
        throw failure(notFoundMessage);
    if (catalog_.selected == id)
        return;
    Catalog next = catalog_;
    next.selected = id;
    commit(std::move(next));
}

fs::path BrowserProfiles::directory(const BrowserProfile& profile) const {
    if (profile.id == BrowserProfile::primaryID())
        return root_;
    return root_ / "Profiles" / profile.id.string();
}

void BrowserProfiles::commit(Catalog catalog) {
    // A read-only catalogue refuses before it touches the disk, so the unreadable file is never
    // replaced.
    if (readError_)
        throw failure(unreadableMessage);
    platform::createDirectories(root_);
    // catalog_ is replaced only after the write returns; if createDirectories or the write throws,
    // memory keeps the old list.
    platform::writeFileAtomically(catalogFile_, encodeCatalog(catalog.additional, catalog.selected));
    catalog_ = std::move(catalog);
    // The signal is emitted last, so handlers that call all() or selected() see the new list.
    catalogChanged_.emit();
}

platform::Error BrowserProfiles::failure(const std::string& message) {
    return platform::Error(profilesDomain, message);
}
