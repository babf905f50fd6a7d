#pragma once

#include <string>
#include <vector>

// The order a file manager gives names: locale-aware, runs of digits compared by their
// value ("site9" before "site10"). The collator follows the process's collation locale,
// the root locale when that is C or POSIX.
//
// The positions of `names` in that order; names that compare the same keep their order.
std::vector<std::size_t> naturalOrder(const std::vector<std::string>& names);

// The collation locale naturalOrder() uses for a setlocale() name: "" (the root locale)
// for C and POSIX, else the name without its encoding and modifier ("de_DE" for
// "de_DE.UTF-8@euro").
std::string collationLocale(const std::string& processLocale);
