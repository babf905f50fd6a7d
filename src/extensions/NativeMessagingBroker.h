#pragma once

#include <map>
#include <memory>

#include <sigc++/connection.h>

#include "extensions/ExtensionCompletion.h"
#include "extensions/NativeMessagePort.h"

namespace webext {
class WebExtensionContext;
}

class ExtensionLoader;
class NativeMessageConnection;

// Which native-messaging ports of a profile reach a helper, and their connections: only the
// loaded iCloud Passwords extension's, only to its helper, each port with a helper process
// of its own. Its connections end when that extension unloads. Main thread only.
class NativeMessagingBroker : public std::enable_shared_from_this<NativeMessagingBroker> {
public:
    explicit NativeMessagingBroker(std::shared_ptr<ExtensionLoader> loader);
    ~NativeMessagingBroker();
    NativeMessagingBroker(const NativeMessagingBroker&) = delete;
    NativeMessagingBroker& operator=(const NativeMessagingBroker&) = delete;

    // Binds the port to a new helper process, or refuses it with the sentence the document
    // reads in `runtime.lastError`.
    void connect(const std::shared_ptr<NativeMessagePort>& port, const webext::WebExtensionContext& context,
                 const ExtensionCompletion& completion);
    // Ends every connection (each stops its helper).
    void closeAll();

private:
    std::shared_ptr<ExtensionLoader> loader_;
    std::map<const void*, std::shared_ptr<NativeMessageConnection>> connections_;
    sigc::connection unloads_;
};
