#include <cmath>

#include "platform/Error.h"
#include "webext/AlarmSchedule.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

platform::Error alarmsError(const std::string& message) {
    return platform::Error("Marrowgate.WebExtension", message);
}

std::optional<double> number(const platform::Json& object, const char* key) {
    const platform::Json* value = platform::json::optionalMember(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_number())
        throw alarmsError(std::string("The alarm's “") + key + "” must be a number.");
    return value->get<double>();
}

platform::Json described(const AlarmSchedule::Alarm& alarm) {
    platform::Json result = {{"name", alarm.name},
                             {"scheduledTime", platform::unixFromDate(alarm.scheduledTime) * 1000.0}};
    if (alarm.periodInMinutes)
        result["periodInMinutes"] = *alarm.periodInMinutes;
    return result;
}

std::string nameArgument(const platform::Json& args) {
    if (args.empty() || args[0].is_null())
        return {};
    if (!args[0].is_string())
        throw alarmsError("The alarm's name must be a string.");
    return args[0].get<std::string>();
}

} // namespace

std::optional<platform::Json> alarms(WebExtensionContext& context, const Sender& sender,
                                     std::string_view method, const platform::Json& args) {
    WebExtensionController* controller = context.controller();
    AlarmSchedule* schedule = controller ? controller->alarmSchedule(context) : nullptr;
    if (!schedule || !context.hasPermission("alarms") || sender.kind != Sender::Kind::extensionPage)
        throw alarmsError("The extension has no permission to use alarms.");
    if (method == "create") {
        AlarmSchedule::Request request;
        request.name = nameArgument(args);
        const platform::Json& info = args.size() > 1 ? args[1] : platform::Json(nullptr);
        if (!info.is_object())
            throw alarmsError("The alarm's details must be an object.");
        if (auto when = number(info, "when"))
            request.when = platform::dateFromUnix(*when / 1000.0);
        request.delayInMinutes = number(info, "delayInMinutes");
        request.periodInMinutes = number(info, "periodInMinutes");
        schedule->create(request);
        return platform::Json(nullptr);
    }
    if (method == "get") {
        auto alarm = schedule->get(nameArgument(args));
        return alarm ? described(*alarm) : platform::Json(nullptr);
    }
    if (method == "getAll") {
        platform::Json result = platform::Json::array();
        for (const auto& alarm : schedule->all())
            result.push_back(described(alarm));
        return result;
    }
    if (method == "clear")
        return platform::Json(schedule->clear(nameArgument(args)));
    if (method == "clearAll")
        return platform::Json(schedule->clearAll());
    throw alarmsError("alarms." + std::string(method) + " is not supported.");
}

} // namespace webext::api
