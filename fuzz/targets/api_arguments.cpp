// The arguments of calls from pages and content scripts, as the bridge hands them on (a
// JSON array): the storage keys and alarm requests are read or refused with the runtime's
// error, and a request read is one the alarm schedule takes or refuses the same way, then
// keeps to. The tab, window, scripting and permission readers refuse with the runtime's
// error too, and what they read keeps to their rules; the action calls' details, colours,
// icons and popups likewise, and what they read stays inside the extension and the limits.
#include <cmath>
#include <utility>

#include "platform/Error.h"
#include "platform/Json.h"
#include "targets/Check.h"
#include "webext/AlarmSchedule.h"
#include "webext/ExtensionResources.h"
#include "webext/api/ActionArguments.h"
#include "webext/api/Api.h"

namespace {

namespace api = webext::api;

// Minimum alarm delay and period in minutes handed to the schedule; the checks below expect no
// delay under 30 seconds (60 × 0.5) and no period below it.
constexpr double minimumMinutes = 0.5;

// Time moves only when the target says so; due timers fire in `advance`.
class StepClock : public webext::Clock {
public:
    platform::Date now() const override { return now_; }
    // The returned shared_ptr is the timer's only owner and timers_ keeps weak references, so once
    // the schedule drops the handle the timer is skipped, which cancels it.
    std::shared_ptr<void> schedule(platform::Date when, std::function<void()> fire) override {
        auto timer = std::make_shared<Timer>(Timer{when, std::move(fire)});
        timers_.push_back(timer);
        return timer;
    }
    void advance(double seconds) {
        now_ += seconds;
        // Indexing with the size re-read each pass lets a callback schedule timers mid-loop
        // without invalidating it, and one already due fires in this same call; fire is swapped
        // for null before it runs, so a timer fires at most once.
        for (std::size_t i = 0; i < timers_.size(); ++i)
            if (auto timer = timers_[i].lock(); timer && timer->fire && timer->when <= now_)
                std::exchange(timer->fire, nullptr)();
    }

private:
    struct Timer {
        platform::Date when;
        std::function<void()> fire;
    };
    platform::Date now_ = 800000000.0;
    std::vector<std::weak_ptr<Timer>> timers_;
};

// A refusal counts as the runtime's only when it carries the extension runtime's error domain and
// a non-empty message.
bool runtimeError(const platform::Error& error) {
    return error.domain() == "Marrowgate.WebExtension" && !error.message().empty();
}

void checkKeys(const platform::Json& keys) {
    try {
        std::vector<std::string> read = api::storageKeys(keys);
        // A string names one key, null none, and an array or object one per element, so
        // {"a":1,"b":2} expects two keys and ["a","a"] expects two reads.
        std::size_t expected = keys.is_string() ? 1 : keys.is_null() ? 0 : keys.size();
        fuzz::require(read.size() == expected, "every key named is read, once");
    } catch (const platform::Error& error) {
        // Strings, null and objects must always be read; only arrays, numbers and booleans may be
        // refused.
        fuzz::require(runtimeError(error) && (keys.is_array() || keys.is_number() || keys.is_boolean()),
                      "only keys of the wrong type are refused");
    }
}

void checkAlarm(const platform::Json& args) {
    webext::AlarmSchedule::Request request;
    try {
        request = api::alarmRequest(args);
    } catch (const platform::Error& error) {
        fuzz::require(runtimeError(error), "a refused alarm is the runtime's error");
        return;
    }
    auto clock = std::make_shared<StepClock>();
    std::size_t fired = 0;
    webext::AlarmSchedule schedule(clock, minimumMinutes, [&](const webext::AlarmSchedule::Alarm& alarm) {
        fuzz::require(alarm.name == request.name, "the alarm fired is the one made");
        ++fired;
    });
    platform::Date start = clock->now();
    try {
        schedule.create(request);
    } catch (const platform::Error& error) {
        fuzz::require(runtimeError(error), "a refused alarm is the schedule's error");
        fuzz::require(schedule.all().empty(), "a refused alarm is not kept");
        return;
    }
    auto alarm = schedule.get(request.name);
    fuzz::require(alarm.has_value() && schedule.all().size() == 1, "a made alarm is kept");
    fuzz::require(!std::isnan(alarm->scheduledTime), "an alarm has a time");
    // Without an explicit time the alarm must wait at least until start + 30 seconds; with one, no
    // lower bound is checked.
    if (!request.when)
        fuzz::require(alarm->scheduledTime >= start + 60.0 * minimumMinutes,
                      "no alarm before the minimum delay");
    if (alarm->periodInMinutes)
        fuzz::require(*alarm->periodInMinutes >= minimumMinutes, "no period below the minimum");
    // Three steps of 30 seconds, a day and 1e9 seconds; with at most one firing per step, fired
    // may not exceed three.
    for (double step : {30.0, 86400.0, 1e9})
        clock->advance(step);
    fuzz::require(fired <= 3, "an alarm fires at most once a step");
    // After the steps a one-off alarm must be gone and a periodic one kept, unless its time still
    // lies beyond the clock's final reading.
    fuzz::require(schedule.get(request.name).has_value() == alarm->periodInMinutes.has_value() ||
                      alarm->scheduledTime > clock->now(),
                  "a one-off alarm is gone once fired, a periodic one stays");
}

// Reads the argument with every reader of the browser namespaces.
void checkBrowserReaders(const platform::Json& argument) {
    // Only platform::Error is caught; any other exception escapes and ends the run, and a reader
    // that returns is checked inside its own lambda.
    auto refusedAsRuntime = [&](auto read) {
        try {
            read();
        } catch (const platform::Error& error) {
            fuzz::require(runtimeError(error), "a refused argument is the runtime's error");
        }
    };
    refusedAsRuntime([&] {
        api::TabQuery query = api::tabQuery(argument);
        // A default-made TabFacts stands for a tab whose address and title are hidden, so a query
        // that still matches it must not filter on either.
        api::TabFacts unreadable; // neither address nor title may be seen
        if (api::tabMatches(query, unreadable))
            fuzz::require(query.urls.empty() && !query.title,
                          "a tab the extension may not read is never found by its address or title");
    });
    refusedAsRuntime([&] {
        api::ScriptInjection injection = api::scriptInjection(argument);
        fuzz::require(injection.func.has_value() != !injection.files.empty(),
                      "a function or files, never both");
        for (const auto& file : injection.files)
            fuzz::require(!file.empty() && file.front() != '/' &&
                              ("/" + file + "/").find("/../") == std::string::npos,
                          "script files stay inside the package");
    });
    refusedAsRuntime([&] {
        api::StyleInjection injection = api::styleInjection(argument);
        fuzz::require(injection.css.has_value() != !injection.files.empty(), "css or files, never both");
    });
    // These readers are held only to refusing with the runtime's error; what they return is not
    // checked.
    refusedAsRuntime([&] { (void)api::permissionRequest(argument); });
    refusedAsRuntime([&] { (void)api::tabIdList(argument); });
    refusedAsRuntime([&] { (void)api::tabProperties(argument); });
    refusedAsRuntime([&] { (void)api::populateOption(argument); });
}

// A package path: relative, without traversal or empty segments.
bool insidePackage(const std::string& file) {
    if (file.empty() || file.front() == '/' || file.find('\\') != std::string::npos)
        return false;
    std::size_t start = 0;
    // Looping while start equals the size makes a trailing slash yield a last empty segment: a/b/
    // splits into a, b and an empty one and is refused, as is a//b.
    while (start <= file.size()) {
        std::size_t end = file.find('/', start);
        std::string segment = file.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

template <typename Read> void refusedWithTheRuntimesError(Read read) {
    try {
        read();
    } catch (const platform::Error& error) {
        fuzz::require(runtimeError(error), "a refused action argument is the runtime's error");
    }
}

void checkAction(const platform::Json& args) {
    const std::string base = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";
    for (const platform::Json& argument : args) {
        refusedWithTheRuntimesError([&] {
            for (int channel : api::actionColour(argument))
                fuzz::require(channel >= 0 && channel <= 255, "colour channels are bytes");
        });
        refusedWithTheRuntimesError([&] {
            if (auto tab = api::actionTabId(argument))
                fuzz::require(*tab >= 0, "tab ids are not negative");
        });
        refusedWithTheRuntimesError([&] {
            std::string address = api::actionPopupPath(argument, base);
            // The address is cut at its first ? or #, given a leading slash and normalized, so
            // popup.html?x=1 is judged by the normalized path of /popup.html; an empty address is
            // allowed.
            auto path = webext::normalizedRequestPath("/" + address.substr(0, address.find_first_of("?#")));
            fuzz::require(address.empty() || (path && insidePackage(*path)),
                          "a popup is a page of the extension");
        });
        // Icons are read only from objects; other elements stop after the colour, tab and popup
        // readers.
        if (!argument.is_object())
            continue;
        refusedWithTheRuntimesError([&] {
            webext::ActionIcon icon = api::actionIcon(argument);
            fuzz::require(!icon.paths.empty() || !icon.images.empty(), "an icon has a path or an image");
            for (const auto& [size, path] : icon.paths)
                fuzz::require(insidePackage(path), "an icon is a file of the extension");
            for (const auto& [size, image] : icon.images)
                fuzz::require(image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4,
                              "an image holds its pixels");
        });
    }
    refusedWithTheRuntimesError([&] { (void)api::actionDetails(args, webext::api::DetailsRequired::yes); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::Json args;
    try {
        args = platform::parseJson(fuzz::text(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    if (!args.is_array())
        return 0;
    // Each element goes through the key and browser readers alone; the alarm name, alarm and
    // action readers then get the whole array.
    for (const platform::Json& argument : args) {
        checkKeys(argument);
        checkBrowserReaders(argument);
    }
    try {
        (void)api::alarmName(args);
    } catch (const platform::Error& error) {
        fuzz::require(runtimeError(error), "a refused name is the runtime's error");
    }
    checkAlarm(args);
    checkAction(args);
    return 0;
}
