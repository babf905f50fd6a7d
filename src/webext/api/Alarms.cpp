#include "platform/Error.h"
#include "webext/AlarmSchedule.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

platform::Json described(const AlarmSchedule::Alarm& alarm) {
    platform::Json result = {{"name", alarm.name},
                             {"scheduledTime", platform::unixFromDate(alarm.scheduledTime) * 1000.0}};
    if (alarm.periodInMinutes)
        result["periodInMinutes"] = *alarm.periodInMinutes;
    return result;
}

} // namespace

std::optional<platform::Json> alarms(WebExtensionContext& context, const Sender& sender,
                                     std::string_view method, const platform::Json& args) {
    WebExtensionController* controller = context.controller();
    AlarmSchedule* schedule = controller ? controller->alarmSchedule(context) : nullptr;
    if (!schedule || !context.hasPermission("alarms") || sender.kind != Sender::Kind::extensionPage)
        throw apiError("The extension has no permission to use alarms.");
    if (method == "create") {
        schedule->create(alarmRequest(args));
        return platform::Json(nullptr);
    }
    if (method == "get") {
        auto alarm = schedule->get(alarmName(args));
        return alarm ? described(*alarm) : platform::Json(nullptr);
    }
    if (method == "getAll") {
        platform::Json result = platform::Json::array();
        for (const auto& alarm : schedule->all())
            result.push_back(described(alarm));
        return result;
    }
    if (method == "clear")
        return platform::Json(schedule->clear(alarmName(args)));
    if (method == "clearAll")
        return platform::Json(schedule->clearAll());
    throw apiError("alarms." + std::string(method) + " is not supported.");
}

} // namespace webext::api
