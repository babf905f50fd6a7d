#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extensions/ExtensionEntry.h"
#include "platform/Url.h"

namespace Gtk {
class Window;
}

// The dialog that asks for a Chrome Web Store listing link or extension id, and its rules
// without widgets.
namespace StoreInstallDialog {

inline constexpr const char* message = "Install from Chrome Web Store";
inline constexpr const char* informative = "Paste an extension’s Chrome Web Store link or 32-character ID. "
                                           "You’ll review its permissions before installing.";
inline constexpr const char* placeholder = "Chrome Web Store link or extension ID";
inline constexpr const char* continueTitle = "Continue";
inline constexpr const char* cancelTitle = "Cancel";

// The field's first text: the active tab's address when it is a store listing, else empty.
std::string prefill(const std::optional<platform::Url>& activeTabURL);

// What the text the user continued with leads to.
struct Decision {
    enum class Kind {
        invalid,          // neither a listing address nor an id
        alreadyInstalled, // an entry has the id
        passwords,        // the iCloud Passwords extension, installed its own way
        install,          // a store install of `id`
    };
    Kind kind = Kind::invalid;
    std::string id;

    bool operator==(const Decision&) const = default;
};
Decision decide(std::string_view text, const std::vector<ExtensionEntry>& entries);

// Shows the dialog, modal and transient for `parent` when given, with the field holding
// `text`; `done` receives the field's text when "Continue" was chosen (or Return pressed in
// the field), nullopt when the dialog was cancelled or closed.
void present(Gtk::Window* parent, const std::string& text,
             std::function<void(std::optional<std::string>)> done);

} // namespace StoreInstallDialog
