/*
 * Rewrites the engine's context menu so that its open-in-new-window items open a tab instead.
 * adapt walks a copy of the items and asks replacementFor which ones change, then removes each of
 * those. For each one whose target has an address from addressOf, it inserts a GAction-backed item
 * at the same position. Activating that item calls open with the address.
 */
#include "shell/PageContextMenu.h"

#include <vector>

#include <gio/gio.h>

namespace contextmenu {

std::optional<NewTabItem> replacementFor(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        return NewTabItem{"Open Link in New _Tab", Target::link};
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        return NewTabItem{"Open _Image in New Tab", Target::image};
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        return NewTabItem{"Open _Video in New Tab", Target::media};
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        return NewTabItem{"Open _Audio in New Tab", Target::media};
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        // A null label with target nothing marks the frame item for removal only.
        return NewTabItem{nullptr, Target::nothing};
    default:
        return std::nullopt;
    }
}

std::optional<platform::Url> targetAddress(WebKitHitTestResult* hit, Target target) {
    const char* uri = nullptr;
    switch (target) {
    case Target::link:
        uri = webkit_hit_test_result_get_link_uri(hit);
        break;
    case Target::image:
        uri = webkit_hit_test_result_get_image_uri(hit);
        break;
    case Target::media:
        uri = webkit_hit_test_result_get_media_uri(hit);
        break;
    case Target::nothing:
        break;
    }
    // An empty URI counts as none, so no item is built for it.
    if (!uri || !*uri)
        return std::nullopt;
    return platform::Url::parse(uri);
}

namespace {

// The new item's action: it opens its address when activated. The action holds the
// callback, and the menu holds the action for as long as it is shown.
GAction* openAction(const platform::Url& url, const OpenInNewTab& open) {
    GSimpleAction* action = g_simple_action_new("open-in-new-tab", nullptr);
    struct Opening {
        platform::Url url;
        OpenInNewTab open;
    };
    g_signal_connect_data(
        action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
            auto* opening = static_cast<Opening*>(data);
            // An empty callback makes activation do nothing.
            if (opening->open)
                opening->open(opening->url);
        }),
        new Opening{url, open}, +[](gpointer data, GClosure*) { delete static_cast<Opening*>(data); },
        GConnectFlags(0));
    return G_ACTION(action);
}

} // namespace

void adapt(WebKitContextMenu* menu, const AddressOf& addressOf, const OpenInNewTab& open) {
    // The items are copied first: the list changes while they are replaced.
    std::vector<WebKitContextMenuItem*> items;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next)
        items.push_back(WEBKIT_CONTEXT_MENU_ITEM(node->data));
    // position counts the items kept or inserted so far, so each replacement lands where its
    // original stood; a removed item with no address does not advance it.
    int position = 0;
    for (WebKitContextMenuItem* item : items) {
        auto replacement = replacementFor(webkit_context_menu_item_get_stock_action(item));
        if (!replacement) {
            ++position;
            continue;
        }
        // addressOf is never called for the frame item.
        auto url = replacement->target == Target::nothing ? std::nullopt : addressOf(replacement->target);
        webkit_context_menu_remove(menu, item);
        if (!url)
            continue;
        GAction* action = openAction(*url, open);
        webkit_context_menu_insert(
            menu, webkit_context_menu_item_new_from_gaction(action, replacement->label, nullptr), position);
        g_object_unref(action);
        ++position;
    }
}

} // namespace contextmenu
