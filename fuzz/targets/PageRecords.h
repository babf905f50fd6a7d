/*
 * Checks each record an import returns against the importer's promise, through fuzz::require: an
 * address within the importer's byte limit that parses as http or https with a non-empty host and
 * no credentials, a non-empty title and a finite visit time.
 */
#pragma once

// The importer's promise for every record it returns, checked by its targets.

#include <cmath>
#include <vector>

#include "data/ImportReaders.h"
#include "platform/Url.h"
#include "targets/Check.h"

namespace fuzz {

inline void checkRecords(const ImportedPages& records) {
    for (const auto& r : records) {
        fuzz::require(r.url.size() <= BrowserImporter::maximumAddressBytes, "an entry's address is short");
        auto url = platform::Url::parse(r.url);
        fuzz::require(url && (url->scheme() == "http" || url->scheme() == "https"),
                      "an entry is an http or https address");
        fuzz::require(url->host() && !url->host()->empty() && !url->hasCredentials(),
                      "an entry has a host and no credentials");
        fuzz::require(!r.title.empty(), "an entry has a title");
        fuzz::require(std::isfinite(r.visitedAt), "an entry's time is finite");
    }
}

} // namespace fuzz
