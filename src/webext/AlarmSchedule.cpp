/*
 * Keeps one timer per alarm name in a map. create checks a request, works out the first due time
 * and arms a clock timer that calls fire by name; fire re-arms a periodic alarm or erases a
 * one-shot one, then hands a copy to the callback. Each timer holds a weak copy of a shared token,
 * so a timer outliving the schedule does nothing.
 */
#include "webext/AlarmSchedule.h"

#include <cmath>

#include "platform/Error.h"
#include "webext/ErrorDomain.h"

namespace webext {

namespace {

platform::Error alarmError(const std::string& message) {
    return platform::Error(errorDomain, message);
}

bool isUsable(const std::optional<double>& value) {
    // An absent value passes; NaN, infinities and negatives fail.
    return !value || (std::isfinite(*value) && *value >= 0);
}

} // namespace

AlarmSchedule::AlarmSchedule(std::shared_ptr<Clock> clock, double minimumMinutes,
                             std::function<void(const Alarm&)> fired)
    : clock_(std::move(clock)), minimumMinutes_(minimumMinutes), fired_(std::move(fired)) {}

void AlarmSchedule::create(const Request& request) {
    if (!isUsable(request.when) || !isUsable(request.delayInMinutes) || !isUsable(request.periodInMinutes))
        throw alarmError("The alarm's time is not valid.");
    if (!request.when && !request.delayInMinutes && !request.periodInMinutes)
        throw alarmError("An alarm needs when, delayInMinutes or periodInMinutes.");
    Alarm alarm;
    alarm.name = request.name;
    if (request.periodInMinutes)
        alarm.periodInMinutes = std::max(*request.periodInMinutes, minimumMinutes_);
    platform::Date now = clock_->now();
    // With a minimum of 1 minute, no `when` and a delay of 0.5, the alarm is due at now + 60 × 1;
    // with only a period, the raised period serves as the delay.
    if (request.when)
        alarm.scheduledTime = *request.when;
    else
        alarm.scheduledTime =
            now + 60.0 * std::max(request.delayInMinutes ? *request.delayInMinutes : *alarm.periodInMinutes,
                                  minimumMinutes_);
    Entry& entry = alarms_[alarm.name];
    entry.timer.reset();
    entry.alarm = std::move(alarm);
    arm(entry);
}

void AlarmSchedule::arm(Entry& entry) {
    std::weak_ptr<char> alive = alive_;
    std::string name = entry.alarm.name;
    // The timer captures the name, not the entry, and fire looks it up again, so a cleared alarm's
    // timer finds nothing.
    entry.timer = clock_->schedule(entry.alarm.scheduledTime, [this, alive, name] {
        if (alive.lock())
            fire(name);
    });
}

void AlarmSchedule::fire(const std::string& name) {
    auto found = alarms_.find(name);
    if (found == alarms_.end())
        return;
    // Copied before the map changes, so the callback sees the due time that fired even after the
    // erase.
    Alarm alarm = found->second.alarm;
    // A zero period is fired as a one-shot, since the loop below could never pass now.
    if (alarm.periodInMinutes && *alarm.periodInMinutes > 0) {
        // Fires once however long the clock jumped, then keeps to its period.
        platform::Date next = alarm.scheduledTime;
        platform::Date now = clock_->now();
        double period = 60.0 * *alarm.periodInMinutes;
        // Due at 100, period 1 minute (60), now 250: next becomes 160, 220, then 280.
        while (next <= now)
            next += period;
        found->second.alarm.scheduledTime = next;
        arm(found->second);
    } else {
        alarms_.erase(found);
    }
    if (fired_)
        fired_(alarm);
}

std::optional<AlarmSchedule::Alarm> AlarmSchedule::get(const std::string& name) const {
    auto found = alarms_.find(name);
    return found == alarms_.end() ? std::nullopt : std::optional<Alarm>(found->second.alarm);
}

std::vector<AlarmSchedule::Alarm> AlarmSchedule::all() const {
    std::vector<Alarm> result;
    for (const auto& [name, entry] : alarms_)
        result.push_back(entry.alarm);
    return result;
}

bool AlarmSchedule::clear(const std::string& name) {
    return alarms_.erase(name) > 0;
}

bool AlarmSchedule::clearAll() {
    bool any = !alarms_.empty();
    alarms_.clear();
    return any;
}

} // namespace webext
