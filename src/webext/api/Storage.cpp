#include "platform/Error.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

platform::Json parsed(const std::string& text) {
    try {
        return platform::parseJson(text);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

std::optional<platform::Json> storage(WebExtensionContext& context, const Sender& sender,
                                      std::string_view method, const platform::Json& args) {
    WebExtensionController* controller = context.controller();
    if (!controller || !context.hasPermission("storage"))
        throw apiError("The extension has no permission to use storage.");
    if (args.empty() || !args[0].is_string())
        throw apiError("The storage area is missing.");
    std::string area = args[0].get<std::string>();
    auto quota = storageQuota(area, context.hasPermission("unlimitedStorage"));
    if (!quota)
        throw apiError("There is no storage area “" + area + "”.");
    bool session = area == "session";
    if (session && sender.kind == Sender::Kind::contentScript)
        throw apiError("Access to storage is not allowed from this context.");
    const platform::Json& argument = args.size() > 1 ? args[1] : platform::Json(nullptr);
    const std::string& extension = context.uniqueIdentifier();

    StorageDatabase::Items* sessionItems = session ? controller->sessionStorage(context) : nullptr;
    if (session && !sessionItems)
        throw apiError("The extension is not loaded.");
    StorageDatabase& database = controller->storageDatabase();
    // The stored items a call names, read alone: the area is read whole only when the call
    // asks for all of it.
    auto stored = [&](const std::vector<std::string>& keys) {
        if (!session)
            return database.items(extension, area, keys);
        StorageDatabase::Items found;
        for (const auto& key : keys)
            if (auto item = sessionItems->find(key); item != sessionItems->end())
                found.insert(*item);
        return found;
    };
    auto everything = [&] { return session ? *sessionItems : database.items(extension, area); };
    auto usage = [&] {
        if (!session)
            return database.usage(extension, area);
        return StorageDatabase::Usage{storageBytes(*sessionItems), sessionItems->size()};
    };

    if (method == "get") {
        platform::Json result = platform::Json::object();
        if (argument.is_null()) {
            for (const auto& [key, value] : everything())
                result[key] = parsed(value);
            return result;
        }
        if (argument.is_object())
            result = argument;
        for (const auto& [key, value] : stored(storageKeys(argument)))
            result[key] = parsed(value);
        return result;
    }
    if (method == "getBytesInUse") {
        if (argument.is_null())
            return platform::Json(usage().bytes);
        std::size_t total = 0;
        for (const auto& [key, value] : stored(storageKeys(argument)))
            total += key.size() + value.size();
        return platform::Json(total);
    }

    StorageDatabase::Changes changes;
    StorageDatabase::Items before;
    if (method == "set") {
        if (!argument.is_object())
            throw apiError("storage.set needs an object of items.");
        for (const auto& [key, value] : argument.items())
            changes[key] = platform::compactJson(value);
    } else if (method == "remove") {
        for (const auto& key : storageKeys(argument))
            changes[key] = std::nullopt;
    } else if (method == "clear") {
        before = everything();
        for (const auto& [key, value] : before)
            changes[key] = std::nullopt;
    } else {
        throw apiError("storage." + std::string(method) + " is not supported.");
    }
    if (method != "clear") {
        std::vector<std::string> keys;
        for (const auto& [key, value] : changes)
            keys.push_back(key);
        before = stored(keys);
    }

    StorageDatabase::Usage after = usage();
    platform::Json described = platform::Json::object();
    for (auto it = changes.begin(); it != changes.end();) {
        auto existing = before.find(it->first);
        std::optional<std::string> old =
            existing == before.end() ? std::nullopt : std::optional<std::string>(existing->second);
        if (old == it->second) {
            it = changes.erase(it);
            continue;
        }
        platform::Json change = platform::Json::object();
        if (old) {
            change["oldValue"] = parsed(*old);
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
    // Only growth can break a limit; a refused call changes nothing.
    if (method == "set")
        if (auto error = storageQuotaError(*quota, after, changes))
            throw apiError(*error);
    if (changes.empty())
        return platform::Json(nullptr);
    if (session) {
        for (const auto& [key, value] : changes)
            if (value)
                (*sessionItems)[key] = *value;
            else
                sessionItems->erase(key);
    } else if (method == "clear") {
        database.clear(extension, area);
    } else {
        database.apply(extension, area, changes);
    }

    WebExtensionController::EventTarget target;
    if (session)
        target.documents = WebExtensionController::EventTarget::Documents::extensionPages;
    controller->dispatchEvent(context, {{"type", "storage"}, {"area", area}, {"changes", described}}, target);
    return platform::Json(nullptr);
}

} // namespace webext::api
