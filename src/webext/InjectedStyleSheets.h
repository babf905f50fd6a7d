#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "platform/GObjectRef.h"

namespace webext {

class WebExtensionContext;

// The style sheets extensions put into tabs at run time (`scripting.insertCSS`): each in its
// tab's user-content manager, for the page on show only. A sheet goes when the extension
// removes it, when the extension unloads, or when the tab's main frame commits its next
// page. Views are held weakly. Main thread only.
class InjectedStyleSheets {
public:
    InjectedStyleSheets();
    ~InjectedStyleSheets();
    InjectedStyleSheets(const InjectedStyleSheets&) = delete;
    InjectedStyleSheets& operator=(const InjectedStyleSheets&) = delete;

    // `key` names the injection for a later removal (the same details give the same key);
    // `allow` are the engine's patterns of the pages it may apply to.
    void add(WebKitWebView* view, const WebExtensionContext& context, const std::string& key,
             const std::string& css, WebKitUserStyleLevel level, const std::vector<std::string>& allow);
    // Removes the context's sheets of that key from the view; false when there were none.
    bool remove(WebKitWebView* view, const WebExtensionContext& context, const std::string& key);
    void removeContext(const WebExtensionContext& context);
    std::size_t count() const;

private:
    struct Sheet {
        const WebExtensionContext* context = nullptr;
        std::string key;
        std::unique_ptr<WebKitUserStyleSheet, decltype(&webkit_user_style_sheet_unref)> sheet{
            nullptr, &webkit_user_style_sheet_unref};
    };
    struct ViewRecord;

    // Whether a view without a record gets one.
    enum class Make { no, yes };
    ViewRecord* record(WebKitWebView* view, Make make);
    static void removeSheets(ViewRecord& record, const WebExtensionContext* context, const std::string* key,
                             bool* removed = nullptr);
    void prune();

    std::vector<std::unique_ptr<ViewRecord>> views_;
};

} // namespace webext
