#pragma once

#include <webkit/webkit.h>

// Removes every disk and memory cache entry of a profile's website data; cookies,
// storage and sign-ins stay. Returns at once; the removal reports nothing.
void clearWebsiteCaches(WebKitNetworkSession* session);
