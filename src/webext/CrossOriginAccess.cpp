/*
 * Keeps each watched view's CORS allow-list in step with the extension whose page the view shows.
 * `watch` adds a weakly held record whose address-change handler calls `apply`, and `refresh`
 * calls `apply` for every live record. `apply` finds the context for the view's current address,
 * computes `allowList`, and hands it to the engine only when it differs from what was last sent.
 * `prune` drops records whose view has been finalized.
 */
#include "webext/CrossOriginAccess.h"

#include <algorithm>
#include <set>

#include "webext/WebExtensionContext.h"

namespace webext {

struct CrossOriginAccess::ViewRecord {
    CrossOriginAccess* owner = nullptr;
    GWeakRef view;
    platform::SignalConnection addressChanged;
    // What the view was given last, so that an unchanged list is not sent again.
    std::vector<std::string> applied;

    // The record's own address is the signal's handler data, so records live behind `unique_ptr`
    // and keep that address while `views_` grows.
    ViewRecord(CrossOriginAccess* access, WebKitWebView* object) : owner(access) {
        g_weak_ref_init(&view, object);
    }
    ~ViewRecord() {
        addressChanged.disconnect();
        g_weak_ref_clear(&view);
    }
    // Empty once the view is finalized, which is what `prune` tests.
    platform::GRef<WebKitWebView> get() {
        return platform::GRef<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&view)));
    }
};

CrossOriginAccess::CrossOriginAccess(ContextFor contextFor) : contextFor_(std::move(contextFor)) {}

CrossOriginAccess::~CrossOriginAccess() = default;

std::vector<std::string> CrossOriginAccess::allowList(const WebExtensionContext& context) {
    // Host permissions, required or optional, count. The load grants a content script's
    // matches too, which only let the script run there: such a pattern counts only under
    // a granted host permission.
    const WebExtension& extension = context.webExtension();
    std::set<MatchPattern> hosts = extension.requestedPermissionMatchPatterns();
    for (const auto& pattern : extension.optionalPermissionMatchPatterns())
        hosts.insert(pattern);
    // Patterns requested only as content-script matches, not named among the host permissions.
    std::set<MatchPattern> scriptMatches;
    for (const auto& pattern : extension.allRequestedMatchPatterns())
        if (!hosts.contains(pattern))
            scriptMatches.insert(pattern);
    const std::set<MatchPattern> granted = context.grantedPermissionMatchPatterns();
    auto counts = [&](const MatchPattern& pattern) {
        return std::any_of(hosts.begin(), hosts.end(), [&](const MatchPattern& host) {
            return host.contains(pattern) && (!scriptMatches.contains(pattern) || granted.contains(host));
        });
    };
    std::vector<std::string> result;
    for (const auto& pattern : granted) {
        if (!counts(pattern))
            continue;
        auto translated = pattern.webKitPatterns();
        if (translated.widened)
            continue;
        // Distinct granted patterns can translate to the same engine text, so each text goes in
        // once.
        for (auto& text : translated.patterns)
            if (!text.starts_with("file:") && std::find(result.begin(), result.end(), text) == result.end())
                result.push_back(std::move(text));
    }
    return result;
}

void CrossOriginAccess::prune() {
    std::erase_if(views_, [](const std::unique_ptr<ViewRecord>& record) { return !record->get(); });
}

void CrossOriginAccess::watch(WebKitWebView* view) {
    if (!view)
        return;
    // Frees the records of finalized views before the duplicate check.
    prune();
    for (auto& record : views_)
        if (record->get().get() == view)
            return;
    auto made = std::make_unique<ViewRecord>(this, view);
    // The address changes as a load starts, before the new document's first request, and
    // again when a load is redirected or given up.
    made->addressChanged = platform::SignalConnection(
        view, g_signal_connect_swapped(view, "notify::uri",
                                       G_CALLBACK(+[](ViewRecord* record) { record->owner->apply(*record); }),
                                       made.get()));
    views_.push_back(std::move(made));
    // Covers the current address at once, without waiting for the next change.
    apply(*views_.back());
}

void CrossOriginAccess::refresh() {
    prune();
    for (auto& record : views_)
        apply(*record);
}

void CrossOriginAccess::apply(ViewRecord& record) {
    auto view = record.get();
    if (!view)
        return;
    const char* uri = webkit_web_view_get_uri(view.get());
    auto url = uri ? platform::Url::parse(uri) : std::nullopt;
    auto context = url ? contextFor_(*url) : nullptr;
    std::vector<std::string> list = context ? allowList(*context) : std::vector<std::string>();
    // A new record starts with an empty list, so a view showing no extension page triggers no
    // engine call.
    if (list == record.applied)
        return;
    record.applied = list;
    std::vector<const gchar*> texts;
    for (const auto& text : list)
        texts.push_back(text.c_str());
    // The engine takes a null-terminated array, and null for an empty list.
    texts.push_back(nullptr);
    webkit_web_view_set_cors_allowlist(view.get(), list.empty() ? nullptr : texts.data());
}

} // namespace webext
