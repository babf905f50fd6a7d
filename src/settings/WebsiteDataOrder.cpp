/*
 * Sorts names the way a file manager lists them. collationLocale turns a setlocale() name into an
 * ICU locale name, and naturalOrder sorts indices with a numeric-aware collator for that locale.
 * If no collator can be made, naturalOrder falls back to plain byte comparison.
 */
#include "settings/WebsiteDataOrder.h"

#include <algorithm>
#include <clocale>
#include <memory>
#include <numeric>

#include <unicode/coll.h>
#include <unicode/locid.h>

std::string collationLocale(const std::string& processLocale) {
    // Cuts at the first '.' or '@'. For example "C.UTF-8" becomes "C" and so maps to the root
    // locale; an empty input stays empty.
    std::string name = processLocale.substr(0, processLocale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return "";
    return name;
}

std::vector<std::size_t> naturalOrder(const std::vector<std::string>& names) {
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    // A null name only queries the current LC_COLLATE setting and leaves it unchanged.
    const char* current = std::setlocale(LC_COLLATE, nullptr);
    std::string locale = collationLocale(current ? current : "");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(
        locale.empty() ? icu::Locale::getRoot() : icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !collator) {
        // Without a collator the names keep a plain, still stable order.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
        return order;
    }
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    std::vector<icu::UnicodeString> texts;
    texts.reserve(names.size());
    for (const std::string& name : names)
        texts.push_back(icu::UnicodeString::fromUTF8(name));
    // The comparator sorts positions, not strings, and the texts are converted once. With ["b10",
    // "a", "b9"] the result is [1, 2, 0].
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        UErrorCode compared = U_ZERO_ERROR;
        return collator->compare(texts[a], texts[b], compared) == UCOL_LESS;
    });
    return order;
}
