/*
 * Serves the extension storage API: the entry function checks permission, the area name and its
 * quota, then builds an Area over either the shared database or the running context's in-memory
 * session items and dispatches to a handler by method name. Reads go through the Area's stored,
 * everything and usage. Writes build a map from key to compact JSON text (or no value, for a
 * removal), fetch the items those keys now hold, and pass both to write. write drops the no-op
 * changes, checks the quota for sets, stores the rest and dispatches one storage event.
 * setAccessLevel bypasses the Area and changes the session area's access, which later governs
 * content-script calls and who receives session change events.
 */
#include <map>

#include "platform/Error.h"
#include "webext/ExtensionServices.h"
#include "webext/WebExtensionContext.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

// Stored values are JSON text; one that fails to parse reads as null instead of failing the whole
// call.
platform::Json parsed(const std::string& text) {
    try {
        return platform::parseJson(text);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The storage area a call names, in the database or, for "session", in the running
// context's items.
struct Area {
    WebExtensionContext& context;
    ExtensionServices& services;
    std::string name;
    StorageQuota quota;
    // Points straight at the session storage's items, so writes through the Area change them in
    // place.
    StorageDatabase::Items* sessionItems = nullptr; // set for "session"
    SessionStorage::Access sessionAccess = SessionStorage::Access::trustedContexts;
    StorageDatabase& database;

    bool session() const { return sessionItems != nullptr; }
    const std::string& extension() const { return context.uniqueIdentifier(); }
    // The stored items a call names, read alone: the area is read whole only when the
    // call asks for all of it.
    StorageDatabase::Items stored(const std::vector<std::string>& keys) const {
        if (!session())
            return database.items(extension(), name, keys);
        StorageDatabase::Items found;
        for (const auto& key : keys)
            if (auto item = sessionItems->find(key); item != sessionItems->end())
                found.insert(*item);
        return found;
    }
    StorageDatabase::Items everything() const {
        return session() ? *sessionItems : database.items(extension(), name);
    }
    StorageDatabase::Usage usage() const {
        if (!session())
            return database.usage(extension(), name);
        // Session use is recomputed from the items on every call.
        return StorageDatabase::Usage{storageBytes(*sessionItems), sessionItems->size()};
    }
};

// How a write changes the area.
enum class Write { set, remove, clear };

// Drops the changes that change nothing and describes the others as `storage.onChanged`
// does; `after` becomes the area's use once they are written.
platform::Json describeChanges(StorageDatabase::Changes& changes, const StorageDatabase::Items& before,
                               StorageDatabase::Usage& after) {
    platform::Json described = platform::Json::object();
    for (auto it = changes.begin(); it != changes.end();) {
        auto existing = before.find(it->first);
        std::optional<std::string> old =
            existing == before.end() ? std::nullopt : std::optional<std::string>(existing->second);
        // Comparing the optional texts drops a set to the same text and a removal of an absent key
        // (both empty), so neither counts against the quota nor appears in the event.
        if (old == it->second) {
            it = changes.erase(it);
            continue;
        }
        platform::Json change = platform::Json::object();
        if (old) {
            change["oldValue"] = parsed(*old);
            // Use counts key length plus value text length per item, the same measure
            // getBytesInUse sums. Example: before {"a":"1"}, set a to "22": bytes change by
            // -(1+1)+(1+2)=+1, items stay equal.
            after.bytes -= it->first.size() + old->size();
            --after.items;
        }
        if (it->second) {
            change["newValue"] = parsed(*it->second);
            after.bytes += it->first.size() + it->second->size();
            ++after.items;
        }
        described[it->first] = std::move(change);
        ++it;
    }
    return described;
}

// Writes the changes (given the items they replace) and tells the extension's documents.
platform::Json write(Area& area, Write kind, StorageDatabase::Changes changes,
                     const StorageDatabase::Items& before) {
    // Starts from the area's current use; describeChanges adjusts it to the use after the write.
    StorageDatabase::Usage after = area.usage();
    platform::Json described = describeChanges(changes, before, after);
    // Only growth can break a limit; a refused call changes nothing.
    if (kind == Write::set)
        if (auto error = storageQuotaError(area.quota, after, changes))
            throw apiError(*error);
    // Nothing left to change: no write and no event.
    if (changes.empty())
        return platform::Json(nullptr);
    if (area.session()) {
        for (const auto& [key, value] : changes)
            if (value)
                (*area.sessionItems)[key] = *value;
            else
                area.sessionItems->erase(key);
    } else if (kind == Write::clear) {
        // Reached only when some item existed, since clear's changes are removals of every stored
        // key.
        area.database.clear(area.extension(), area.name);
    } else {
        area.database.apply(area.extension(), area.name, changes);
    }
    EventTarget target;
    // While the session area is closed to content scripts, its changes reach extension pages only.
    if (area.session() && area.sessionAccess != SessionStorage::Access::trustedAndUntrustedContexts)
        target.documents = EventTarget::Documents::extensionPages;
    area.services.dispatchEvent(area.context,
                                {{"type", "storage"}, {"area", area.name}, {"changes", described}}, target);
    return platform::Json(nullptr);
}

// The items the changes replace.
StorageDatabase::Items replaced(const Area& area, const StorageDatabase::Changes& changes) {
    // Changes is keyed, so each key is looked up once.
    std::vector<std::string> keys;
    for (const auto& [key, value] : changes)
        keys.push_back(key);
    return area.stored(keys);
}

using Handler = std::optional<platform::Json> (*)(Area& area, const platform::Json& argument);

std::optional<platform::Json> get(Area& area, const platform::Json& argument) {
    platform::Json result = platform::Json::object();
    // No argument reads the whole area.
    if (argument.is_null()) {
        for (const auto& [key, value] : area.everything())
            result[key] = parsed(value);
        return result;
    }
    // An object argument supplies defaults: stored values overwrite the keys found, the rest keep
    // the given value.
    if (argument.is_object())
        result = argument;
    for (const auto& [key, value] : area.stored(storageKeys(argument)))
        result[key] = parsed(value);
    return result;
}

std::optional<platform::Json> getBytesInUse(Area& area, const platform::Json& argument) {
    // No argument gives the whole area's use; otherwise only the found items are summed.
    if (argument.is_null())
        return platform::Json(area.usage().bytes);
    std::size_t total = 0;
    for (const auto& [key, value] : area.stored(storageKeys(argument)))
        total += key.size() + value.size();
    return platform::Json(total);
}

std::optional<platform::Json> set(Area& area, const platform::Json& argument) {
    if (!argument.is_object())
        throw apiError("storage.set needs an object of items.");
    StorageDatabase::Changes changes;
    // Example: {a:1, b:"x"} gives a → 1 and b → "x" with its quotes, as compact JSON text.
    for (const auto& [key, value] : argument.items())
        changes[key] = platform::compactJson(value);
    StorageDatabase::Items before = replaced(area, changes);
    return write(area, Write::set, std::move(changes), before);
}

std::optional<platform::Json> remove(Area& area, const platform::Json& argument) {
    StorageDatabase::Changes changes;
    for (const auto& key : storageKeys(argument))
        changes[key] = std::nullopt;
    StorageDatabase::Items before = replaced(area, changes);
    return write(area, Write::remove, std::move(changes), before);
}

// A removal per stored item, so the event reports every old value.
std::optional<platform::Json> clear(Area& area, const platform::Json&) {
    StorageDatabase::Items before = area.everything();
    StorageDatabase::Changes changes;
    for (const auto& [key, value] : before)
        changes[key] = std::nullopt;
    return write(area, Write::clear, std::move(changes), before);
}

// Who may reach the area: `storage.session` is for extension documents unless one of them
// opens it to content scripts too; `local` and `sync` are open to both and stay so.
std::optional<platform::Json> setAccessLevel(const std::string& name, SessionStorage* session,
                                             const Sender& sender, const platform::Json& details) {
    // Checked before the level, so content scripts are refused whatever they ask.
    if (sender.kind != Sender::Kind::extensionPage)
        throw apiError("Access to storage is not allowed from this context.");
    const platform::Json* level =
        details.is_object() && details.contains("accessLevel") ? &details["accessLevel"] : nullptr;
    std::optional<SessionStorage::Access> access;
    if (level && *level == "TRUSTED_CONTEXTS")
        access = SessionStorage::Access::trustedContexts;
    else if (level && *level == "TRUSTED_AND_UNTRUSTED_CONTEXTS")
        access = SessionStorage::Access::trustedAndUntrustedContexts;
    if (!access)
        throw apiError("The “accessLevel” must be TRUSTED_CONTEXTS or TRUSTED_AND_UNTRUSTED_CONTEXTS.");
    // Areas other than session have no access setting: asking to open them to both kinds of
    // context is accepted and changes nothing, asking to restrict them is refused.
    if (!session) {
        if (*access != SessionStorage::Access::trustedAndUntrustedContexts)
            throw apiError("The access level of storage." + name + " cannot be changed in this browser.");
        return platform::Json(nullptr);
    }
    // Kept on the shared session storage, so later calls of the extension see the new level.
    session->access = *access;
    return platform::Json(nullptr);
}

const std::map<std::string_view, Handler>& handlers() {
    static const std::map<std::string_view, Handler> table = {
        {"clear", &clear},   {"get", &get}, {"getBytesInUse", &getBytesInUse},
        {"remove", &remove}, {"set", &set},
    };
    return table;
}

} // namespace

std::optional<platform::Json> storage(WebExtensionContext& context, const Sender& sender,
                                      std::string_view method, const platform::Json& args) {
    ExtensionServices* services = context.services();
    // Required for every method, setAccessLevel included.
    if (!services || !context.hasPermission("storage"))
        throw apiError("The extension has no permission to use storage.");
    if (args.empty() || !args[0].is_string())
        throw apiError("The storage area is missing.");
    std::string name = args[0].get<std::string>();
    // The limits depend on unlimitedStorage; no quota means the name is not a known area.
    auto quota = storageQuota(name, context.hasPermission("unlimitedStorage") ? UnlimitedStorage::yes
                                                                              : UnlimitedStorage::no);
    if (!quota)
        throw apiError("There is no storage area “" + name + "”.");
    bool session = name == "session";
    SessionStorage* sessionStorage = session ? services->sessionStorage(context) : nullptr;
    if (session && !sessionStorage)
        throw apiError("The extension is not loaded.");
    // Handled before the content-script check and not through the handler table; it refuses
    // non-extension senders itself.
    if (method == "setAccessLevel")
        return setAccessLevel(name, sessionStorage, sender,
                              args.size() > 1 ? args[1] : platform::Json(nullptr));
    // Content scripts reach the session area only after an extension page opened it; other areas
    // are open to them.
    if (session && sender.kind == Sender::Kind::contentScript &&
        sessionStorage->access != SessionStorage::Access::trustedAndUntrustedContexts)
        throw apiError("Access to storage is not allowed from this context.");
    Area area{context,
              *services,
              name,
              *quota,
              session ? &sessionStorage->items : nullptr,
              session ? sessionStorage->access : SessionStorage::Access::trustedContexts,
              services->storageDatabase()};
    auto handler = handlers().find(method);
    if (handler == handlers().end())
        throw apiError("storage." + std::string(method) + " is not supported.");
    // The method's own argument is the second element, null when absent.
    return handler->second(area, args.size() > 1 ? args[1] : platform::Json(nullptr));
}

} // namespace webext::api
