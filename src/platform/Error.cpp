#include "platform/Error.h"

#include <gio/gio.h>

namespace platform {

Error cancellation() {
    return Error(ioErrorDomain, "Operation was cancelled", G_IO_ERROR_CANCELLED);
}

bool isCancellation(const Error& error) {
    return error.domain() == ioErrorDomain && error.code() == G_IO_ERROR_CANCELLED;
}

} // namespace platform
