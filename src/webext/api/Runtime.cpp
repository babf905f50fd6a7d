#include <sys/utsname.h>

#include "platform/Error.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/WebExtensionTab.h"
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

platform::Json messageSender(const WebExtensionContext& context, const Sender& sender) {
    platform::Json result = {
        {"id", context.baseHost()}, {"url", sender.url.string()}, {"origin", sender.url.origin()}};
    if (sender.tab) {
        result["tab"] = tabObject(context, *sender.tab);
        // Frames other than the top one have no identifiers yet.
        result["frameId"] = sender.topFrame ? 0 : -1;
    }
    return result;
}

std::optional<platform::Json> runtime(WebExtensionContext& context, const Sender& sender,
                                      std::string_view method, const platform::Json& args) {
    WebExtensionController* controller = context.controller();
    if (method == "getPlatformInfo") {
        std::string arch = architecture();
        return platform::Json{{"os", "linux"}, {"arch", arch}, {"nacl_arch", arch}};
    }
    if (method == "sendMessage") {
        if (!controller)
            throw apiError("The extension is not loaded.");
        // Extension documents receive it, never the sender itself; a background still
        // starting gets it once its top-level script has run.
        MessageRouter& router = controller->messageRouter();
        std::uint64_t identifier = router.nextIdentifier();
        platform::Json event = {{"type", "message"},
                                {"id", identifier},
                                {"message", args.empty() ? platform::Json(nullptr) : args[0]},
                                {"sender", messageSender(context, sender)}};
        std::weak_ptr<WebExtensionContext> weak = context.shared_from_this();
        auto answer = sender.answerLater;
        std::string except = sender.instance;
        controller->whenBackgroundReady(context, [weak, event, answer, except, identifier] {
            auto loaded = weak.lock();
            if (!loaded || !loaded->controller()) {
                answer({{"error", "The extension is not loaded."}});
                return;
            }
            WebExtensionController::EventTarget target;
            target.documents = WebExtensionController::EventTarget::Documents::extensionPages;
            target.exceptInstance = except;
            auto reached = loaded->controller()->dispatchEvent(*loaded, event, target);
            loaded->controller()->messageRouter().add(*loaded, identifier, reached, answer);
        });
        return std::nullopt;
    }
    if (method == "connect") {
        // [port id, name]: the port goes to the extension's documents, as a message would;
        // what the opener posts meanwhile waits for the receiver.
        if (!controller || args.size() != 2 || !args[0].is_string() || !args[1].is_string())
            throw apiError("The port could not be opened.");
        std::string port = args[0].get<std::string>();
        if (!controller->messageRouter().openPort(context, port, sender.instance))
            throw apiError("The port could not be opened.");
        platform::Json event = {{"type", "connect"},
                                {"port", port},
                                {"name", args[1]},
                                {"sender", messageSender(context, sender)}};
        std::weak_ptr<WebExtensionContext> weak = context.shared_from_this();
        std::string opener = sender.instance;
        controller->whenBackgroundReady(context, [weak, event, port, opener] {
            auto loaded = weak.lock();
            if (!loaded || !loaded->controller())
                return;
            WebExtensionController* owner = loaded->controller();
            WebExtensionController::EventTarget target;
            target.documents = WebExtensionController::EventTarget::Documents::extensionPages;
            target.exceptInstance = opener;
            // Recorded before the receivers hear of it, so that their answers count.
            std::vector<std::string> offered = owner->eventInstances(*loaded, target);
            owner->messageRouter().offerPort(*loaded, port, offered);
            for (const auto& instance : offered) {
                WebExtensionController::EventTarget one;
                one.onlyInstance = instance;
                owner->dispatchEvent(*loaded, event, one);
            }
        });
        return platform::Json(nullptr);
    }
    if (method == "portAnswer" || method == "portPost" || method == "portDisconnect") {
        if (!controller || args.empty() || !args[0].is_string())
            return platform::Json(nullptr);
        MessageRouter& router = controller->messageRouter();
        std::string port = args[0].get<std::string>();
        platform::Json message = args.size() > 1 ? args[1] : platform::Json(nullptr);
        NativeMessaging& native = controller->nativeMessaging();
        if (method == "portAnswer")
            router.portAnswer(context, port, sender.instance, args.size() > 1 && args[1] == true);
        else if (method == "portPost") {
            if (!native.post(context, port, sender.instance, message))
                router.portPost(context, port, sender.instance, message);
        } else if (!native.disconnect(context, port, sender.instance))
            router.portDisconnect(context, port, sender.instance);
        return platform::Json(nullptr);
    }
    if (method == "connectNative" || method == "sendNativeMessage") {
        // Extension documents only, and only with the permission, which the browser grants
        // to the one extension it trusts with it.
        if (!controller || sender.kind != Sender::Kind::extensionPage ||
            !context.hasPermission(permissionNativeMessaging))
            throw apiError("runtime." + std::string(method) +
                           " requires the \"nativeMessaging\" permission.");
        if (args.size() != 2 || !args[0].is_string())
            throw apiError("The native application could not be reached.");
        NativeMessaging& native = controller->nativeMessaging();
        if (method == "sendNativeMessage") {
            native.sendMessage(*controller, context, sender.instance, args[0].get<std::string>(), args[1],
                               sender.answerLater);
            return std::nullopt;
        }
        // [port id, application]
        if (!args[1].is_string())
            throw apiError("The native application could not be reached.");
        native.connect(*controller, context, args[0].get<std::string>(), sender.instance,
                       args[1].get<std::string>());
        return platform::Json(nullptr);
    }
    if (method == "messageResult") {
        if (controller && args.size() == 2 && args[0].is_number_unsigned())
            controller->messageRouter().result(context, args[0].get<std::uint64_t>(), sender.instance,
                                               args[1]);
        return platform::Json(nullptr);
    }
    if (method == "documentReady") {
        if (controller && sender.kind == Sender::Kind::extensionPage && sender.topFrame)
            controller->documentReady(context, sender.userContentManager, sender.url);
        return platform::Json(nullptr);
    }
    throw apiError("runtime." + std::string(method) + " is not supported.");
}

} // namespace webext::api
