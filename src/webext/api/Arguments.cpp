// The readers of the arguments pages and content scripts pass to the calls, apart from
// the calls so that they build without the rest of the runtime.
#include "platform/Error.h"
#include "webext/ErrorDomain.h"
#include "webext/ExtensionResources.h"
#include "webext/MatchPattern.h"
#include "webext/api/Api.h"
#include "webext/api/IntegerArgument.h"

namespace webext::api {

// Every reader below, and the namespaces that include Api.h, reject through this, so their
// messages share the module's error domain.
platform::Error apiError(const std::string& message) {
    return platform::Error(errorDomain, message);
}

namespace {

// Used only for the alarm details, hence the alarm wording. Absent and null read as unset, and any
// JSON number, fractional ones included, is accepted as a double.
std::optional<double> number(const platform::Json& object, const char* key) {
    const platform::Json* value = platform::json::optionalMember(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_number())
        throw apiError(std::string("The alarm's “") + key + "” must be a number.");
    return value->get<double>();
}

// A static null gives memberOrNull something to refer to that lives beyond the call.
const platform::Json& nothing() {
    static const platform::Json null = nullptr;
    return null;
}

// The member, or null when absent.
const platform::Json& memberOrNull(const platform::Json& object, const char* key) {
    // A value that is not an object reads as having no members, so readers built on this treat it
    // as all members absent instead of throwing.
    const platform::Json* value = object.is_object() ? platform::json::optionalMember(object, key) : nullptr;
    return value ? *value : nothing();
}

std::optional<bool> optionalBoolean(const platform::Json& object, const char* key) {
    const platform::Json& value = memberOrNull(object, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_boolean())
        throw apiError(std::string("“") + key + "” must be true or false.");
    return value.get<bool>();
}

std::optional<std::string> optionalText(const platform::Json& object, const char* key) {
    const platform::Json& value = memberOrNull(object, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        throw apiError(std::string("“") + key + "” must be a string.");
    return value.get<std::string>();
}

// int32Argument is called here with no bounds. Whatever it does not yield becomes the "must be an
// integer" error for that key.
std::optional<int> optionalInteger(const platform::Json& object, const char* key) {
    const platform::Json& value = memberOrNull(object, key);
    if (value.is_null())
        return std::nullopt;
    auto number = int32Argument(value);
    if (!number)
        throw apiError(std::string("“") + key + "” must be an integer.");
    return number;
}

// A list of strings, or one string when `single` allows it.
std::vector<std::string> textList(const platform::Json& value, const char* key, bool single = false) {
    std::vector<std::string> result;
    if (value.is_null())
        return result;
    if (single && value.is_string()) {
        result.push_back(value.get<std::string>());
        return result;
    }
    if (!value.is_array())
        throw apiError(std::string("“") + key + "” must be a list of strings.");
    for (const auto& entry : value) {
        if (!entry.is_string())
            throw apiError(std::string("“") + key + "” must be a list of strings.");
        result.push_back(entry.get<std::string>());
    }
    return result;
}

const platform::Json& detailsObject(const platform::Json& value) {
    if (!value.is_object())
        throw apiError("The details must be an object.");
    return value;
}

// The target of a scripting call: one tab, its top frame.
int targetTab(const platform::Json& details) {
    const platform::Json& target = memberOrNull(details, "target");
    if (!target.is_object() || memberOrNull(target, "tabId").is_null())
        throw apiError("The target must name a tab by its “tabId”.");
    int tab = tabIdArgument(memberOrNull(target, "tabId"));
    if (optionalBoolean(target, "allFrames").value_or(false))
        throw apiError("Only the top frame of a tab can be reached.");
    const platform::Json& frames = memberOrNull(target, "frameIds");
    if (!frames.is_null()) {
        if (!frames.is_array())
            throw apiError("“frameIds” must be a list of integers.");
        for (const auto& frame : frames) {
            auto id = int32Argument(frame);
            if (!id)
                throw apiError("“frameIds” must be a list of integers.");
            if (*id != 0)
                throw apiError("Only the top frame of a tab can be reached.");
        }
    }
    return tab;
}

std::vector<std::string> packageFiles(const platform::Json& details) {
    std::vector<std::string> files;
    for (const auto& file : textList(memberOrNull(details, "files"), "files")) {
        // One leading slash is dropped before normalizedEntryName is called. A result that is
        // absent, empty or ending in '/' is a directory or outside the package and is refused with
        // the name as given.
        auto path = normalizedEntryName(file.starts_with('/') ? file.substr(1) : file);
        if (!path || path->empty() || path->ends_with('/'))
            throw apiError("Could not load file: “" + file + "”.");
        files.push_back(*path);
    }
    return files;
}

} // namespace

// Null yields no keys. An object contributes only its member names, because its values are
// defaults that the caller applies. A string yields one key.
std::vector<std::string> storageKeys(const platform::Json& keys) {
    std::vector<std::string> result;
    if (keys.is_string()) {
        result.push_back(keys.get<std::string>());
    } else if (keys.is_array()) {
        for (const auto& key : keys) {
            if (!key.is_string())
                throw apiError("Storage keys must be strings.");
            result.push_back(key.get<std::string>());
        }
    } else if (keys.is_object()) {
        for (const auto& [key, value] : keys.items())
            result.push_back(key);
    } else if (!keys.is_null()) {
        throw apiError("Storage keys must be a string, an array of strings or an object.");
    }
    return result;
}

// An empty argument array and a null first argument both read as the name "". Any other type
// throws.
std::string alarmName(const platform::Json& args) {
    if (args.empty() || args[0].is_null())
        return {};
    if (!args[0].is_string())
        throw apiError("The alarm's name must be a string.");
    return args[0].get<std::string>();
}

AlarmSchedule::Request alarmRequest(const platform::Json& args) {
    AlarmSchedule::Request request;
    request.name = alarmName(args);
    // A missing second argument is read as null and therefore fails the object check. A details
    // object is required even when it sets nothing.
    const platform::Json& info = args.size() > 1 ? args[1] : platform::Json(nullptr);
    if (!info.is_object())
        throw apiError("The alarm's details must be an object.");
    // "when" is in milliseconds since the Unix epoch, so 1500 becomes 1.5 seconds before
    // platform::dateFromUnix receives it.
    if (auto when = number(info, "when"))
        request.when = platform::dateFromUnix(*when / 1000.0);
    request.delayInMinutes = number(info, "delayInMinutes");
    request.periodInMinutes = number(info, "periodInMinutes");
    return request;
}

int tabIdArgument(const platform::Json& value) {
    auto id = int32Argument(value);
    if (!id)
        throw apiError("The tab id must be an integer.");
    return *id;
}

// An array must name at least one tab, and every entry must be an integer. Any other value is read
// as a single id.
std::vector<int> tabIdList(const platform::Json& value) {
    std::vector<int> result;
    if (value.is_array()) {
        for (const auto& entry : value)
            result.push_back(tabIdArgument(entry));
        if (result.empty())
            throw apiError("No tab was named.");
    } else {
        result.push_back(tabIdArgument(value));
    }
    return result;
}

// Null means no filter and matches every tab. Each key is checked for type as it is read, so the
// first bad member ends the call.
TabQuery tabQuery(const platform::Json& info) {
    TabQuery query;
    if (info.is_null())
        return query;
    if (!info.is_object())
        throw apiError("The query must be an object.");
    query.active = optionalBoolean(info, "active");
    query.highlighted = optionalBoolean(info, "highlighted");
    query.pinned = optionalBoolean(info, "pinned");
    query.audible = optionalBoolean(info, "audible");
    query.muted = optionalBoolean(info, "muted");
    query.discarded = optionalBoolean(info, "discarded");
    query.currentWindow = optionalBoolean(info, "currentWindow");
    query.lastFocusedWindow = optionalBoolean(info, "lastFocusedWindow");
    query.windowId = optionalInteger(info, "windowId");
    if (auto index = optionalInteger(info, "index")) {
        if (*index < 0)
            throw apiError("“index” must not be negative.");
        query.index = static_cast<std::size_t>(*index);
    }
    // "unloaded" sets loading to false and discarded to true. tabMatches compares discarded with
    // false, so such a query never finds a tab.
    if (auto status = optionalText(info, "status")) {
        if (*status != "loading" && *status != "complete" && *status != "unloaded")
            throw apiError("“status” must be “loading”, “complete” or “unloaded”.");
        // No tab of this browser is ever unloaded: such a query finds nothing.
        query.loading = *status == "loading";
        if (*status == "unloaded")
            query.discarded = true;
    }
    query.title = optionalText(info, "title");
    for (const auto& text : textList(memberOrNull(info, "url"), "url", true)) {
        auto pattern = MatchPattern::parse(text);
        if (!pattern)
            throw apiError("Invalid url pattern “" + text + "”.");
        query.urls.push_back(*pattern);
    }
    return query;
}

// "highlighted" is compared with the tab's active state. "audible" and "discarded" are compared
// with false, so asking for them to be true matches nothing.
bool tabMatches(const TabQuery& query, const TabFacts& tab) {
    // This browser's tabs are never pinned by an extension, audible or discarded.
    auto same = [](const std::optional<bool>& wanted, bool actual) { return !wanted || *wanted == actual; };
    if (!same(query.active, tab.active) || !same(query.highlighted, tab.active) ||
        !same(query.pinned, tab.pinned) || !same(query.audible, false) || !same(query.muted, tab.muted) ||
        !same(query.discarded, false) || !same(query.currentWindow, tab.inCurrentWindow) ||
        !same(query.lastFocusedWindow, tab.inLastFocusedWindow) || !same(query.loading, tab.loading))
        return false;
    // windowIdCurrent is answered by inCurrentWindow. Any other id, windowIdNone included, must
    // equal the tab's windowId.
    if (query.windowId &&
        (*query.windowId == windowIdCurrent ? !tab.inCurrentWindow : *query.windowId != tab.windowId))
        return false;
    if (query.index && *query.index != tab.index)
        return false;
    // A tab whose title is unset, because the extension may not read it, fails any title filter.
    // The same holds below for url.
    if (query.title && (!tab.title || !wildcardMatches(*query.title, *tab.title)))
        return false;
    // The patterns are alternatives: one that matches is enough. A query with no patterns leaves
    // the address unchecked.
    if (!query.urls.empty()) {
        if (!tab.url)
            return false;
        bool matched = false;
        for (const auto& pattern : query.urls)
            matched = matched || pattern.matches(*tab.url);
        if (!matched)
            return false;
    }
    return true;
}

TabProperties tabProperties(const platform::Json& properties) {
    TabProperties result;
    if (properties.is_null())
        return result;
    if (!properties.is_object())
        throw apiError("The tab's properties must be an object.");
    result.url = optionalText(properties, "url");
    result.active = optionalBoolean(properties, "active");
    // A tab that is to be highlighted alone is the selected one.
    if (optionalBoolean(properties, "highlighted").value_or(false))
        result.active = true;
    return result;
}

Populate populateOption(const platform::Json& options) {
    if (options.is_null())
        return Populate::no;
    if (!options.is_object())
        throw apiError("The options must be an object.");
    return optionalBoolean(options, "populate").value_or(false) ? Populate::yes : Populate::no;
}

// hasFiles looks at whether "files" is present, not at how many names it has. So "files": []
// passes the exactly-one test and then fails the next check with "At least one file must be
// named".
ScriptInjection scriptInjection(const platform::Json& value) {
    const platform::Json& details = detailsObject(value);
    ScriptInjection injection;
    injection.tabId = targetTab(details);
    injection.files = packageFiles(details);
    injection.func = optionalText(details, "func");
    bool hasFiles = !memberOrNull(details, "files").is_null();
    if (hasFiles == injection.func.has_value())
        throw apiError("Exactly one of “func” and “files” must be specified.");
    if (hasFiles && injection.files.empty())
        throw apiError("At least one file must be named.");
    // "args" is kept only alongside "func" and must be a list. A null "args" counts as absent.
    const platform::Json& args = memberOrNull(details, "args");
    if (!args.is_null()) {
        if (!args.is_array())
            throw apiError("“args” must be a list.");
        if (!injection.func)
            throw apiError("“args” may only be given with “func”.");
        injection.args = args;
    }
    // The world defaults to ISOLATED, and any spelling other than "ISOLATED" or "MAIN", differing
    // case included, throws.
    if (auto world = optionalText(details, "world")) {
        if (*world == "MAIN")
            injection.world = ScriptInjection::World::main;
        else if (*world != "ISOLATED")
            throw apiError("“world” must be “ISOLATED” or “MAIN”.");
    }
    return injection;
}

// This reads "css" and "origin" with the same exactly-one rule as scriptInjection and has no
// "args". The origin defaults to AUTHOR.
StyleInjection styleInjection(const platform::Json& value) {
    const platform::Json& details = detailsObject(value);
    StyleInjection injection;
    injection.tabId = targetTab(details);
    injection.files = packageFiles(details);
    injection.css = optionalText(details, "css");
    bool hasFiles = !memberOrNull(details, "files").is_null();
    if (hasFiles == injection.css.has_value())
        throw apiError("Exactly one of “css” and “files” must be specified.");
    if (hasFiles && injection.files.empty())
        throw apiError("At least one file must be named.");
    if (auto origin = optionalText(details, "origin")) {
        if (*origin == "USER")
            injection.origin = StyleInjection::Origin::user;
        else if (*origin != "AUTHOR")
            throw apiError("“origin” must be “AUTHOR” or “USER”.");
    }
    return injection;
}

// Both lists are optional. Collecting them into sets drops repeated names and patterns, and the
// first pattern that fails to parse ends the call.
PermissionRequest permissionRequest(const platform::Json& value) {
    if (!value.is_object())
        throw apiError("The permissions must be an object.");
    PermissionRequest request;
    for (auto& permission : textList(memberOrNull(value, "permissions"), "permissions"))
        request.permissions.insert(std::move(permission));
    for (const auto& text : textList(memberOrNull(value, "origins"), "origins")) {
        auto pattern = MatchPattern::parse(text);
        if (!pattern)
            throw apiError("Invalid value for origin pattern “" + text + "”.");
        request.origins.insert(*pattern);
    }
    return request;
}

} // namespace webext::api
