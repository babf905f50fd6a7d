#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Json.h"
#include "webext/WebExtensionAction.h"

// The readers of the action calls' arguments. Each throws platform::Error with the message
// the caller's promise rejects with.
namespace webext::api {

// Whether a call must pass its details object (the setters must).
enum class DetailsRequired { no, yes };
// The details object of a call (`{tabId, …}`); where it is not required, absent or null
// reads as an empty object.
const platform::Json& actionDetails(const platform::Json& args, DetailsRequired required);
// The details' or the argument's "tabId": a tab id (a non-negative integer), none when
// absent or null.
std::optional<int> actionTabId(const platform::Json& details);
// A colour as a CSS string ("#rgb", "#rgba", "#rrggbb", "#rrggbbaa", "rgb()", "rgba()",
// a colour name, "transparent") or as [r, g, b, a] with numbers 0–255.
ActionColour actionColour(const platform::Json& value);
std::optional<ActionColour> cssColour(std::string_view text);
// `setIcon`'s details: "path" (a package path, or sizes to paths) or "imageData" (an image
// of {width, height, data}, or sizes to images); package paths relative to the extension.
ActionIcon actionIcon(const platform::Json& details);
// A popup as `setPopup` names it: empty for none, a path in the package, or an address of
// the extension itself (`baseURL` is "chrome-extension://<host>/"). Returns the address
// relative to the base ("" for none), as given: escapes and query kept.
std::string actionPopupPath(const platform::Json& value, const std::string& baseURL);

} // namespace webext::api
