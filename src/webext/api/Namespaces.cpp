/*
 * Holds the table of API namespaces the bridges answer and looks names up in it. Each row pairs a
 * name with its handler and with the methods whose argument is passed on unread.
 * `findPayloadArgument` goes through `findNamespace`, so an unknown namespace and an unknown
 * method both give null.
 */
#include "webext/api/Namespaces.h"

#include "webext/api/Api.h"

namespace webext::api {

namespace {

// The message a call sends on, and the response a listener gave to one.
constexpr PayloadArgument runtimePayloads[] = {
    {"sendMessage", 0},
    {"messageResult", 2, PayloadArgument::Kind::response},
};
// Here the message is the second argument, index 1.
constexpr PayloadArgument tabsPayloads[] = {{"sendMessage", 1}};

constexpr Namespace namespaces[] = {
    {"runtime", runtime, runtimePayloads},
    {"i18n", i18n, {}},
    {"storage", storage, {}},
    {"alarms", alarms, {}},
    {"tabs", tabs, tabsPayloads},
    {"windows", windows, {}},
    {"scripting", scripting, {}},
    {"permissions", permissions, {}},
    {"action", action, {}},
};

} // namespace

const Namespace* findNamespace(std::string_view name) {
    // A linear scan over the nine rows, returning the first row whose name matches exactly.
    for (const Namespace& space : namespaces)
        if (space.name == name)
            return &space;
    return nullptr;
}

const PayloadArgument* findPayloadArgument(std::string_view name, std::string_view method) {
    const Namespace* space = findNamespace(name);
    if (!space)
        return nullptr;
    for (const PayloadArgument& payload : space->payloads)
        if (payload.method == method)
            return &payload;
    return nullptr;
}

} // namespace webext::api
