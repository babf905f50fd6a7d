/*
 * Reaches the desktop through GIO. openURL hands an address to the default handler and throws
 * platform::Error on failure. openApplication maps a bundle identifier through a fixed table to a
 * desktop id and launches that. revealFile asks the file manager over the session bus to select a
 * file, and falls back to opening the parent folder. That fallback goes through openURL with the
 * folder's file URI and only logs a failure.
 */
#include "platform/toolkit/Workspace.h"

#include <map>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/Error.h"
#include "platform/Log.h"

namespace platform::workspace {

void openURL(const std::string& url) {
    GError* error = nullptr;
    gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    // The reason is read before the error is cleared; a failure without a GError gets a sentence
    // of its own.
    std::string reason = error ? error->message : "No application opens this address.";
    g_clear_error(&error);
    if (!launched)
        throw Error("Marrowgate.Workspace", reason);
}

namespace {
// Opens a folder with the desktop's application for folders; a failure is only logged,
// as there is nothing left to try.
void openFolder(const std::filesystem::path& folder) {
    GFile* dir = g_file_new_for_path(folder.c_str());
    gchar* dirURI = g_file_get_uri(dir);
    std::string address = dirURI ? dirURI : "";
    g_free(dirURI);
    g_object_unref(dir);
    try {
        openURL(address);
    } catch (const Error& error) {
        logLine("The folder " + folder.string() + " could not be shown: " + error.message());
    }
}
} // namespace

std::optional<std::string> desktopIDForBundle(const std::string& bundleIdentifier) {
    static const std::map<std::string, std::string> table = {
        {"com.apple.Passwords", "org.gnome.seahorse.Application.desktop"},
    };
    auto found = table.find(bundleIdentifier);
    if (found == table.end())
        return std::nullopt;
    // The id counts only when its desktop file is found; the info is made just for that check and
    // released.
    GDesktopAppInfo* info = g_desktop_app_info_new(found->second.c_str());
    if (!info)
        return std::nullopt;
    g_object_unref(info);
    return found->second;
}

void openApplication(const std::string& bundleIdentifier) {
    auto id = desktopIDForBundle(bundleIdentifier);
    // A missing table entry and a missing desktop file both end in the same error.
    GDesktopAppInfo* info = id ? g_desktop_app_info_new(id->c_str()) : nullptr;
    if (!info)
        throw Error("Marrowgate.Workspace",
                    "No application on this computer stands in for " + bundleIdentifier + ".");
    GError* error = nullptr;
    gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    std::string reason = error ? error->message : "";
    g_clear_error(&error);
    g_object_unref(info);
    if (!launched)
        throw Error("Marrowgate.Workspace",
                    *id + " did not start" + (reason.empty() ? "" : ": " + reason) + ".");
}

void revealFile(const std::filesystem::path& file) {
    GFile* target = g_file_new_for_path(file.c_str());
    gchar* uri = g_file_get_uri(target);
    g_object_unref(target);
    std::string address = uri ? uri : "";
    g_free(uri);
    GError* error = nullptr;
    // Without a session bus the error is dropped and the parent folder is opened at once.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (bus) {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&items, "s", address.c_str());
        auto parentFolder = file.parent_path().string();
        // The call is asynchronous with a five-second timeout. The parent folder is copied to the
        // heap so the callback can still use it after revealFile returns, and the callback deletes
        // it on either path.
        g_dbus_connection_call(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* folder = static_cast<std::string*>(data);
                GError* callError = nullptr;
                GVariant* reply =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &callError);
                if (reply) {
                    g_variant_unref(reply);
                } else {
                    // Any failed reply, such as no service owning the file manager name, falls
                    // back to opening the folder.
                    g_clear_error(&callError);
                    openFolder(*folder);
                }
                delete folder;
            },
            new std::string(parentFolder));
        g_object_unref(bus);
        return;
    }
    openFolder(file.parent_path());
}

} // namespace platform::workspace
