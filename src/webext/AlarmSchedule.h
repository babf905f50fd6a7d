#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "webext/Clock.h"

namespace webext {

// One loaded extension's alarms, timed on the injected clock in the browser (not in the
// background page, which may be busy or being made again). They end with the schedule.
class AlarmSchedule {
public:
    struct Alarm {
        std::string name;
        platform::Date scheduledTime = 0;
        std::optional<double> periodInMinutes;
    };
    struct Request {
        std::string name;
        std::optional<platform::Date> when;
        std::optional<double> delayInMinutes;
        std::optional<double> periodInMinutes;
    };

    // Delays and periods shorter than `minimumMinutes` are raised to it.
    AlarmSchedule(std::shared_ptr<Clock> clock, double minimumMinutes,
                  std::function<void(const Alarm&)> fired);
    AlarmSchedule(const AlarmSchedule&) = delete;
    AlarmSchedule& operator=(const AlarmSchedule&) = delete;

    // Replaces an alarm of the same name. Throws platform::Error for a request without a
    // time or with a negative or non-finite one.
    void create(const Request& request);
    std::optional<Alarm> get(const std::string& name) const;
    std::vector<Alarm> all() const;
    bool clear(const std::string& name);
    bool clearAll();

private:
    struct Entry {
        Alarm alarm;
        std::shared_ptr<void> timer;
    };
    void arm(Entry& entry);
    void fire(const std::string& name);

    std::shared_ptr<Clock> clock_;
    double minimumMinutes_;
    std::function<void(const Alarm&)> fired_;
    std::map<std::string, Entry> alarms_;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

} // namespace webext
