#include "settings/WebsiteCaches.h"

namespace {
void cleared(GObject* manager, GAsyncResult* result, gpointer) {
    // A failure inside the data store goes unnoticed: nothing could be done about it.
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
    g_object_unref(manager);
}
} // namespace

void clearWebsiteCaches(WebKitNetworkSession* session) {
    if (!session)
        return;
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(session);
    // The manager stays alive until the removal ends, whoever drops the session meanwhile.
    g_object_ref(manager);
    webkit_website_data_manager_clear(manager,
                                      static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_DISK_CACHE |
                                                                          WEBKIT_WEBSITE_DATA_MEMORY_CACHE),
                                      0, nullptr, cleared, nullptr);
}
