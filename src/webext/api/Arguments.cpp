// The readers of the arguments pages and content scripts pass to the calls, apart from
// the calls so that they build without the rest of the runtime.
#include "platform/Error.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

platform::Error argumentError(const std::string& message) {
    return platform::Error("Marrowgate.WebExtension", message);
}

std::optional<double> number(const platform::Json& object, const char* key) {
    const platform::Json* value = platform::json::optionalMember(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_number())
        throw argumentError(std::string("The alarm's “") + key + "” must be a number.");
    return value->get<double>();
}

} // namespace

std::vector<std::string> storageKeys(const platform::Json& keys) {
    std::vector<std::string> result;
    if (keys.is_string()) {
        result.push_back(keys.get<std::string>());
    } else if (keys.is_array()) {
        for (const auto& key : keys) {
            if (!key.is_string())
                throw argumentError("Storage keys must be strings.");
            result.push_back(key.get<std::string>());
        }
    } else if (keys.is_object()) {
        for (const auto& [key, value] : keys.items())
            result.push_back(key);
    } else if (!keys.is_null()) {
        throw argumentError("Storage keys must be a string, an array of strings or an object.");
    }
    return result;
}

std::string alarmName(const platform::Json& args) {
    if (args.empty() || args[0].is_null())
        return {};
    if (!args[0].is_string())
        throw argumentError("The alarm's name must be a string.");
    return args[0].get<std::string>();
}

AlarmSchedule::Request alarmRequest(const platform::Json& args) {
    AlarmSchedule::Request request;
    request.name = alarmName(args);
    const platform::Json& info = args.size() > 1 ? args[1] : platform::Json(nullptr);
    if (!info.is_object())
        throw argumentError("The alarm's details must be an object.");
    if (auto when = number(info, "when"))
        request.when = platform::dateFromUnix(*when / 1000.0);
    request.delayInMinutes = number(info, "delayInMinutes");
    request.periodInMinutes = number(info, "periodInMinutes");
    return request;
}

} // namespace webext::api
