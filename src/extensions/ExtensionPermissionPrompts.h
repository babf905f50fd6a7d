#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Url.h"
#include "webext/MatchPattern.h"

namespace webext {
class WebExtensionContext;
}

class ExtensionHostScope;

// The questions an extension's optional access asks at run time: one "Allow additional
// extension access?" alert on the browser window per request, whose answer grants all of
// it or none. Native messaging is never granted this way. Main thread only.
class ExtensionPermissionPrompts {
public:
    explicit ExtensionPermissionPrompts(std::shared_ptr<ExtensionHostScope> scope);

    void askForPermissions(const webext::WebExtensionContext& context,
                           const std::set<std::string>& permissions,
                           std::function<void(const std::set<std::string>& granted)> completion) const;
    void
    askForMatchPatterns(const webext::WebExtensionContext& context,
                        const std::set<webext::MatchPattern>& patterns,
                        std::function<void(const std::set<webext::MatchPattern>& granted)> completion) const;
    void askForAccess(const webext::WebExtensionContext& context, const std::vector<platform::Url>& urls,
                      std::function<void(const std::vector<platform::Url>& granted)> completion) const;

private:
    // Whether the user allows what `details` name, in the review's order.
    void approve(const webext::WebExtensionContext& context, const std::vector<std::string>& details,
                 std::function<void(bool)> done) const;

    std::shared_ptr<ExtensionHostScope> scope_;
};
