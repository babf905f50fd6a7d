#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Json.h"
#include "platform/Url.h"

namespace webext {

class WebExtensionContext;
class WebExtensionTab;

namespace api {

// Who made a call: an extension document (page bridge) or a content script, the frame's
// address as its bridge reports it, and the tab whose view sent it (none when the browser
// has not reported the tab).
struct Sender {
    enum class Kind { extensionPage, contentScript };
    Kind kind = Kind::extensionPage;
    platform::Url url;
    bool topFrame = true;
    std::shared_ptr<WebExtensionTab> tab;
};

// Each namespace answers one method with its result or throws platform::Error with the
// message the caller's promise rejects with. `args` is the call's argument array.
platform::Json runtime(WebExtensionContext& context, const Sender& sender, std::string_view method,
                       const platform::Json& args);
platform::Json i18n(WebExtensionContext& context, const Sender& sender, std::string_view method,
                    const platform::Json& args);

// The data the injected scripts know without asking: identity, manifest and messages.
platform::Json scriptData(const WebExtensionContext& context);

} // namespace api
} // namespace webext
