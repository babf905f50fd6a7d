#include <sys/utsname.h>

#include "platform/Error.h"
#include "webext/WebExtensionContext.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

std::string architecture() {
    struct utsname name;
    if (uname(&name) != 0)
        return "x86-64";
    std::string machine = name.machine;
    if (machine == "x86_64")
        return "x86-64";
    if (machine == "aarch64" || machine.starts_with("arm64"))
        return "arm64";
    if (machine.starts_with("arm"))
        return "arm";
    if (machine == "i386" || machine == "i686")
        return "x86-32";
    return machine;
}

} // namespace

platform::Json runtime(WebExtensionContext& context, const Sender& sender, std::string_view method,
                       const platform::Json& args) {
    if (method == "getPlatformInfo") {
        std::string arch = architecture();
        return {{"os", "linux"}, {"arch", arch}, {"nacl_arch", arch}};
    }
    throw platform::Error("Marrowgate.WebExtension", "runtime." + std::string(method) + " is not supported.");
}

} // namespace webext::api
