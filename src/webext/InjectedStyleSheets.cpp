/*
 * Keeps track of the style sheets extensions add to web views so they can be taken out again. Each
 * view has one record, found by a linear search, that holds a weak reference to the view, a
 * load-changed handler and the sheets added with their context and key. `add` puts a sheet into
 * the view's user-content manager and records it. Removal by key, by context, on a committed load
 * and on destruction all go through `removeSheets`. Records of finalized views are dropped by
 * `prune` at the next lookup.
 */
#include "webext/InjectedStyleSheets.h"

#include <algorithm>

namespace webext {

struct InjectedStyleSheets::ViewRecord {
    GWeakRef view;
    platform::SignalConnection committed;
    std::vector<Sheet> sheets;

    // A weak reference, so a record never keeps a closed tab alive.
    explicit ViewRecord(WebKitWebView* object) { g_weak_ref_init(&view, object); }
    // Disconnecting first means the handler, which holds a raw pointer to this record, cannot run
    // once the record is freed.
    ~ViewRecord() {
        committed.disconnect();
        g_weak_ref_clear(&view);
    }
    // g_weak_ref_get returns a new strong reference, or null after finalization; adopting it
    // releases that reference when the result goes out of scope.
    platform::GRef<WebKitWebView> get() {
        return platform::GRef<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&view)));
    }
};

InjectedStyleSheets::InjectedStyleSheets() = default;

// Null context and key match every sheet, so each sheet still in a live view's manager is taken
// out.
InjectedStyleSheets::~InjectedStyleSheets() {
    for (auto& record : views_)
        removeSheets(*record, nullptr, nullptr);
}

void InjectedStyleSheets::prune() {
    // Destroying a record disconnects its handler and releases its sheets; a finalized view has no
    // manager to remove them from.
    std::erase_if(views_, [](const std::unique_ptr<ViewRecord>& record) { return !record->get(); });
}

InjectedStyleSheets::ViewRecord* InjectedStyleSheets::record(WebKitWebView* view, Make make) {
    prune();
    for (auto& record : views_)
        if (record->get().get() == view)
            return record.get();
    if (make == Make::no)
        return nullptr;
    // The record's address is the signal's data; it stays fixed because the vector holds
    // unique_ptrs, which push_back moves without moving the records.
    auto made = std::make_unique<ViewRecord>(view);
    // The next page of the tab starts without them.
    made->committed = platform::SignalConnection(
        view, g_signal_connect(view, "load-changed",
                               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                   if (event == WEBKIT_LOAD_COMMITTED)
                                       removeSheets(*static_cast<ViewRecord*>(data), nullptr, nullptr);
                               }),
                               made.get()));
    views_.push_back(std::move(made));
    return views_.back().get();
}

void InjectedStyleSheets::removeSheets(ViewRecord& record, const WebExtensionContext* context,
                                       const std::string* key, bool* removed) {
    // Null context or key matches any sheet. For a finalized view there is no manager, and its
    // sheets are only dropped from the record.
    auto view = record.get();
    WebKitUserContentManager* manager = view ? webkit_web_view_get_user_content_manager(view.get()) : nullptr;
    std::erase_if(record.sheets, [&](const Sheet& sheet) {
        if ((context && sheet.context != context) || (key && sheet.key != *key))
            return false;
        if (manager)
            webkit_user_content_manager_remove_style_sheet(manager, sheet.sheet.get());
        if (removed)
            *removed = true;
        return true;
    });
}

void InjectedStyleSheets::add(WebKitWebView* view, const WebExtensionContext& context, const std::string& key,
                              const std::string& css, WebKitUserStyleLevel level,
                              const std::vector<std::string>& allow) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    if (!manager)
        return;
    // The engine takes a null-terminated array of C strings; the pointers are valid while `allow`
    // lives, which covers the creation call.
    std::vector<const char*> patterns;
    for (const auto& pattern : allow)
        patterns.push_back(pattern.c_str());
    patterns.push_back(nullptr);
    Sheet sheet;
    sheet.context = &context;
    sheet.key = key;
    // An empty `allow` passes null, meaning no allow-list, rather than an empty list.
    sheet.sheet.reset(webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, level,
                                                  allow.empty() ? nullptr : patterns.data(), nullptr));
    webkit_user_content_manager_add_style_sheet(manager, sheet.sheet.get());
    // No check for an existing key: adding the same key twice keeps both sheets, and a later
    // `remove` takes both out.
    record(view, Make::yes)->sheets.push_back(std::move(sheet));
}

bool InjectedStyleSheets::remove(WebKitWebView* view, const WebExtensionContext& context,
                                 const std::string& key) {
    // Make::no, so removing from a view that never got a sheet creates no record and connects no
    // handler.
    ViewRecord* found = record(view, Make::no);
    bool removed = false;
    if (found)
        removeSheets(*found, &context, &key, &removed);
    return removed;
}

void InjectedStyleSheets::removeContext(const WebExtensionContext& context) {
    for (auto& record : views_)
        removeSheets(*record, &context, nullptr);
}

std::size_t InjectedStyleSheets::count() const {
    std::size_t total = 0;
    // Also counts sheets of views finalized since the last prune.
    for (const auto& record : views_)
        total += record->sheets.size();
    return total;
}

} // namespace webext
