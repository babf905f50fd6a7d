#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "platform/GObjectRef.h"
#include "platform/Url.h"

namespace webext {

class WebExtensionContext;

// Lets an extension's own documents read the hosts its granted host permissions match, as
// extensions may: each watched view (backgrounds, popups, tabs) gets the engine's CORS
// allow-list of the extension whose page it shows, and none while it shows anything else,
// so content scripts and web pages keep the page's rules. The list follows the view's
// address and, through `refresh`, the extension's grants and removals. Views are held
// weakly. Main thread only.
class CrossOriginAccess {
public:
    // The loaded context whose base address holds the address, if any.
    using ContextFor = std::function<std::shared_ptr<WebExtensionContext>(const platform::Url&)>;

    explicit CrossOriginAccess(ContextFor contextFor);
    ~CrossOriginAccess();
    CrossOriginAccess(const CrossOriginAccess&) = delete;
    CrossOriginAccess& operator=(const CrossOriginAccess&) = delete;

    // Follows the view from now on; a view already watched is left as it is.
    void watch(WebKitWebView* view);
    // A context's grants changed, or a context loaded or unloaded: every view again.
    void refresh();

    // The engine's patterns for the context's granted host permissions (not the matches of
    // its content scripts, which the load grants too). A pattern the
    // engine would widen (one naming a port, which it cannot express) and local files are
    // left out: they would reach more than the extension was granted.
    static std::vector<std::string> allowList(const WebExtensionContext& context);

private:
    struct ViewRecord;
    void apply(ViewRecord& record);
    void prune();

    ContextFor contextFor_;
    std::vector<std::unique_ptr<ViewRecord>> views_;
};

} // namespace webext
