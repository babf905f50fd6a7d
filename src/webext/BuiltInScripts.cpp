/*
 * Loads a named script from the compiled-in GResource bundle once, then returns the cached text on
 * every later call for the life of the process.
 */
#include "webext/BuiltInScripts.h"

#include <map>
#include <mutex>

#include <gio/gio.h>

extern "C" GResource* webext_resources_get_resource(void);

namespace webext {

const std::string& builtInScript(const char* name) {
    static std::mutex mutex;
    // std::map nodes never move, so each returned reference stays valid as other names are added.
    static std::map<std::string, std::string> cache;
    std::lock_guard lock(mutex);
    auto found = cache.find(name);
    if (found != cache.end())
        return found->second;
    std::string path = std::string("/com/vannicostrel/Browser/webext/") + name;
    GBytes* bytes = g_resource_lookup_data(webext_resources_get_resource(), path.c_str(),
                                           G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    gsize size = 0;
    const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    // A missing resource yields empty text, which is cached like any other and never looked up
    // again.
    std::string text = data ? std::string(data, size) : std::string();
    if (bytes)
        g_bytes_unref(bytes);
    // A trailing line break would end the expression the scripts are spliced into.
    while (!text.empty() && (text.back() == '\n' || text.back() == ';'))
        text.pop_back();
    return cache.emplace(name, std::move(text)).first->second;
}

} // namespace webext
