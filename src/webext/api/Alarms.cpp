/*
 * Answers the alarms namespace for extension pages that hold the "alarms" permission and have an
 * alarm schedule from the context's services. A handler is picked by method name from a fixed
 * table and works on that schedule. Arguments are read with alarmName and alarmRequest, and alarms
 * are described back as JSON. Every handler answers at once with a value and never defers through
 * answerLater.
 */
#include <map>

#include "platform/Error.h"
#include "webext/AlarmSchedule.h"
#include "webext/ExtensionServices.h"
#include "webext/WebExtensionContext.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

// scheduledTime is converted by platform::unixFromDate and multiplied by 1000. alarmRequest
// divides "when" by 1000 on the way in, so the two sides mirror each other. periodInMinutes is
// present only for repeating alarms.
platform::Json described(const AlarmSchedule::Alarm& alarm) {
    platform::Json result = {{"name", alarm.name},
                             {"scheduledTime", platform::unixFromDate(alarm.scheduledTime) * 1000.0}};
    if (alarm.periodInMinutes)
        result["periodInMinutes"] = *alarm.periodInMinutes;
    return result;
}

using Handler = std::optional<platform::Json> (*)(AlarmSchedule& schedule, const platform::Json& args);

// The schedule receives the parsed request, and the call answers null once it returns.
std::optional<platform::Json> create(AlarmSchedule& schedule, const platform::Json& args) {
    schedule.create(alarmRequest(args));
    return platform::Json(nullptr);
}

// Absent and null names both read as "", so get() with no name looks up the alarm named "". The
// answer is null when there is no such alarm.
std::optional<platform::Json> get(AlarmSchedule& schedule, const platform::Json& args) {
    auto alarm = schedule.get(alarmName(args));
    return alarm ? described(*alarm) : platform::Json(nullptr);
}

std::optional<platform::Json> getAll(AlarmSchedule& schedule, const platform::Json&) {
    platform::Json result = platform::Json::array();
    for (const auto& alarm : schedule.all())
        result.push_back(described(alarm));
    return result;
}

// The answer is whatever the schedule reports for the removal, turned into JSON.
std::optional<platform::Json> clear(AlarmSchedule& schedule, const platform::Json& args) {
    return platform::Json(schedule.clear(alarmName(args)));
}

std::optional<platform::Json> clearAll(AlarmSchedule& schedule, const platform::Json&) {
    return platform::Json(schedule.clearAll());
}

// The table is built once and its keys view string literals, so they stay valid for the program's
// life.
const std::map<std::string_view, Handler>& handlers() {
    static const std::map<std::string_view, Handler> table = {
        {"clear", &clear}, {"clearAll", &clearAll}, {"create", &create}, {"get", &get}, {"getAll", &getAll},
    };
    return table;
}

} // namespace

std::optional<platform::Json> alarms(WebExtensionContext& context, const Sender& sender,
                                     std::string_view method, const platform::Json& args) {
    ExtensionServices* services = context.services();
    AlarmSchedule* schedule = services ? services->alarmSchedule(context) : nullptr;
    // A missing service, a missing schedule, a missing permission and a content-script caller all
    // get the same refusal. The check comes before the method lookup, so a sender without access
    // never learns which methods exist.
    if (!schedule || !context.hasPermission("alarms") || sender.kind != Sender::Kind::extensionPage)
        throw apiError("The extension has no permission to use alarms.");
    auto handler = handlers().find(method);
    if (handler == handlers().end())
        throw apiError("alarms." + std::string(method) + " is not supported.");
    return handler->second(*schedule, args);
}

} // namespace webext::api
