#include "data/BrowserPreferences.h"

#include <algorithm>

void HistoryRetention::prune(std::vector<PageRecord>& records, platform::Date now) const {
    double maximumAge = 0;
    switch (value_) {
    case forever:
        return;
    case never:
        records.clear();
        return;
    case month:
        maximumAge = 2'592'000;
        break;
    case week:
        maximumAge = 604'800;
        break;
    case day:
        maximumAge = 86'400;
        break;
    }
    const platform::Date cutOff = now - maximumAge;
    std::erase_if(records, [cutOff](const PageRecord& record) { return record.visitedAt < cutOff; });
}
