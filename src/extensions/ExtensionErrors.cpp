/*
 * Makes and recognises the cancellation error in GIO's error domain, matching it by the domain's
 * string and the cancelled code.
 */
#include "extensions/ExtensionErrors.h"

#include <gio/gio.h>

namespace ExtensionErrors {

platform::Error cancellation() {
    return platform::Error(g_quark_to_string(G_IO_ERROR), "Operation was cancelled", G_IO_ERROR_CANCELLED);
}

bool isCancellation(const platform::Error& error) {
    return error.domain() == g_quark_to_string(G_IO_ERROR) && error.code() == G_IO_ERROR_CANCELLED;
}

} // namespace ExtensionErrors
