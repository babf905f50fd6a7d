#pragma once

#include "webext/WebExtensionMessagePort.h"

// The extension side of one native-messaging port, as the extension controller offers it.
using NativeMessagePort = webext::WebExtensionMessagePort;
