// The storage areas' limits, apart from the calls so that they build on their own.
#include "webext/api/Api.h"

namespace webext::api {

namespace {

// Sizes below are in bytes, so 10 * mebibyte is 10,485,760.
constexpr std::size_t mebibyte = 1024 * 1024;

} // namespace

// A zero field is skipped by storageQuotaError, so local storage with unlimited storage has no
// limit at all. An unknown area gives nullopt.
std::optional<StorageQuota> storageQuota(std::string_view area, UnlimitedStorage unlimited) {
    if (area == "local")
        return StorageQuota{unlimited == UnlimitedStorage::yes ? 0 : 10 * mebibyte, 0, 0};
    if (area == "sync")
        return StorageQuota{102400, 8192, 512};
    if (area == "session")
        return StorageQuota{10 * mebibyte, 0, 0};
    return std::nullopt;
}

// Usage counts key length plus value length for each item, so key "ab" with a three-byte value
// counts 5.
std::size_t storageBytes(const StorageDatabase::Items& items) {
    std::size_t total = 0;
    for (const auto& [key, value] : items)
        total += key.size() + value.size();
    return total;
}

// Checks run in a fixed order and the first failure is returned: per-item size over the written
// entries, then item count, then total bytes. Entries with no value are skipped in the per-item
// check.
std::optional<std::string> storageQuotaError(const StorageQuota& quota, const StorageDatabase::Usage& after,
                                             const StorageDatabase::Changes& written) {
    if (quota.itemBytes)
        for (const auto& [key, value] : written)
            if (value && key.size() + value->size() > quota.itemBytes)
                return "QUOTA_BYTES_PER_ITEM quota exceeded";
    if (quota.maximumItems && after.items > quota.maximumItems)
        return "MAX_ITEMS quota exceeded";
    if (quota.totalBytes && after.bytes > quota.totalBytes)
        return "QUOTA_BYTES quota exceeded";
    return std::nullopt;
}

// Treats every item as newly written and the usage as exactly these items.
std::optional<std::string> storageQuotaError(const StorageQuota& quota, const StorageDatabase::Items& items) {
    StorageDatabase::Changes written(items.begin(), items.end());
    return storageQuotaError(quota, StorageDatabase::Usage{storageBytes(items), items.size()}, written);
}

} // namespace webext::api
