// The engine's own page menus as the browser adapts them: real engine menus and items.
#include <gtest/gtest.h>

#include "shell/PageContextMenu.h"
#include "support/Environment.h"

namespace {
// Lists each item's stock action in menu order; items that adapt put in report
// WEBKIT_CONTEXT_MENU_ACTION_CUSTOM.
std::vector<WebKitContextMenuAction> actions(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuAction> out;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next)
        out.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(node->data)));
    return out;
}
} // namespace

// The menu mixes new-window items with items adapt leaves alone. The lookup reports a link and an
// image address and nothing for any other target, and the open callback notes each address it
// receives.
TEST(PageContextMenuGui, EveryNewWindowItemOpensANewTabOrGoes) {
    testsupport::initGui();
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (WebKitContextMenuAction action :
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
          WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD})
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    // Only these two targets have an address; the frame and video lookups come back empty, so
    // their items are removed rather than replaced.
    const auto link = platform::Url::parse("https://a.example/next");
    const auto image = platform::Url::parse("https://a.example/picture.png");
    std::vector<std::string> opened;
    contextmenu::adapt(
        menu,
        [&](contextmenu::Target target) -> std::optional<platform::Url> {
            // No video under the pointer: its item goes.
            return target == contextmenu::Target::link    ? link
                   : target == contextmenu::Target::image ? image
                                                          : std::nullopt;
        },
        [&](const platform::Url& url) { opened.push_back(url.string()); });

    // The new items keep their places; the frame's and the video's (no address) are gone.
    EXPECT_EQ(actions(menu),
              (std::vector<WebKitContextMenuAction>{
                  WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_CUSTOM,
                  WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_CUSTOM,
                  WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}));
    // Each says what it does and opens its own address.
    for (guint position : {1u, 3u}) {
        // Positions 1 and 3 hold the custom items that took the places of the link and image
        // new-window items; activating them has to reach the open callback.
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, position);
        g_action_activate(webkit_context_menu_item_get_gaction(item), nullptr);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{link->string(), image->string()}));
    g_object_unref(menu);

    // The labels.
    EXPECT_STREQ(contextmenu::replacementFor(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW)->label,
                 "Open Link in New _Tab");
    // The plain open-link action has no replacement, which is why adapt left it in place.
    EXPECT_FALSE(contextmenu::replacementFor(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK));
}
