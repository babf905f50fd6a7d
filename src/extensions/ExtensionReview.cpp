/*
 * Builds the install question's text from the review's fields and shows it as an alert whose
 * answer is reduced to yes or no; `sorted` orders the lists by their NFC-composed form, and
 * `joinedOrNone` turns each list into one line of the informative text.
 */
#include "extensions/ExtensionReview.h"

#include <algorithm>

#include "platform/Text.h"
#include "platform/toolkit/Alerts.h"
#include "webext/OfferedFeatures.h"

namespace {
// Joins with a comma and a space, or gives "None" for an empty list: {"tabs", "storage"} becomes
// "tabs, storage".
std::string joinedOrNone(const std::vector<std::string>& texts) {
    if (texts.empty())
        return "None";
    std::string out;
    for (const auto& text : texts) {
        if (!out.empty())
            out += ", ";
        out += text;
    }
    return out;
}

constexpr int installResponse = 1;
constexpr int cancelResponse = 2;
} // namespace

// The pairs sort by composed key and then by original text, and `unique` keeps the first of each
// run of equal keys, so of two spellings that compose alike only the one whose original text sorts
// lower stays.
std::vector<std::string> ExtensionReview::sorted(std::vector<std::string> texts) {
    std::vector<std::pair<std::string, std::string>> keyed;
    for (auto& text : texts)
        keyed.emplace_back(platform::nfc(text), std::move(text));
    std::sort(keyed.begin(), keyed.end());
    keyed.erase(std::unique(keyed.begin(), keyed.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                keyed.end());
    std::vector<std::string> out;
    for (auto& [key, text] : keyed)
        out.push_back(std::move(text));
    return out;
}

std::string ExtensionReview::message() const {
    return "Install " + name + "?";
}

std::string ExtensionReview::informative() const {
    return "Install only if you trust this extension.\n\nPermissions: " + joinedOrNone(permissions) +
           "\nSites: " + joinedOrNone(sites) +
           (unoffered.empty() ? std::string() : "\n" + webext::unofferedSentence(unoffered)) +
           "\n\nSource: " + source;
}

void ExtensionReview::present(Gtk::Window* window, std::function<void(bool)> done) const {
    platform::showAlert(
        window, {message(), informative(), {{"Install", installResponse}, {"Cancel", cancelResponse}}, false},
        [done = std::move(done)](int response) {
            // Only the Install button's response counts as yes; Cancel or any other response gives
            // false, and an empty `done` is skipped.
            if (done)
                done(response == installResponse);
        });
}
