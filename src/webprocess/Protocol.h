#pragma once

// The messages between the browser and its web-process extension. Both sides include this
// header, so a name or a parameter form can change only in one place.
namespace webprocess {

// Browser to every web process (webkit_web_context_send_message_to_all_extensions).
// The rules of one page: parameters "(t" + pageRulesType + ")", the page identifier first.
inline constexpr const char* setRulesMessage = "marrowgate.set-rules";
// The page is gone: parameter "t", its identifier.
inline constexpr const char* forgetRulesMessage = "marrowgate.forget-rules";
// A view is about to navigate to an address: "(s" + pageRulesType + ")", the address
// without its fragment and the view's rules. A cross-site navigation continues in another
// web process under a page identifier the browser learns only at the commit, so the new
// page finds its rules by the address it loads first.
inline constexpr const char* expectNavigationMessage = "marrowgate.expect-navigation";
// Every page's rules by page identifier, then the expected navigations by address.
inline constexpr const char* rulesTableType = "(a{t(basba{sb}b)}a{s(basba{sb}b)})";
// What a web process starts with (initialization user data): the file that always holds
// the browser's current rules table (serialized GVariant of rulesTableType), then the
// table as it was at the launch. A process may start long before its first page (the
// engine keeps one ready) and messages reach only processes already running, so a page
// whose rules it lacks reads them from the file, which is written before each navigation
// is allowed to go on.
// Last, the names of the isolated worlds of extensions' content scripts known at the launch.
inline constexpr const char* initializationType = "(s(a{t(basba{sb}b)}a{s(basba{sb}b)})as)";
// The names of the isolated worlds extensions' content scripts run in: "as". The web
// process makes a world of each new name and names the frame of every device request
// made there, as in a page's own world. The engine gives user content the web process's
// world of the same name when there is one, so each name is sent before a script of that
// world reaches a web view, over the same connection.
inline constexpr const char* scriptWorldsMessage = "marrowgate.script-worlds";

// A main-frame request the web process refuses or holds back is not dropped (the engine
// would show an empty page in its place) but sent to this scheme instead, whose handler
// in the browser fails it as cancelled, so the page on screen stays: the request never
// reaches the network. The original address follows the colon, escaped.
inline constexpr const char* refusedScheme = "marrowgate-refused";

// Web process to the browser (webkit_web_process_extension_send_message_to_context):
// "(tv)", the page identifier and the facts below, whose first string is the address the
// page loads (except for the device message).
// A main-frame document request, as it is about to leave: "(ssb)" address, method and
// whether it was sent (false when it was held back for one of the two reasons below).
inline constexpr const char* mainFrameRequestMessage = "marrowgate.main-frame-request";
// A frame's plain-HTTP document refused under HTTPS-only mode before it was sent: "(sb)"
// address and whether it was the main frame's.
inline constexpr const char* insecureRequestBlockedMessage = "marrowgate.insecure-request-blocked";
// A main-frame GET held back because its host has another JavaScript rule than the one in
// force: "(sbs)" address, the rule it needs and the referrer ("" for none). The browser
// applies the rule and sends the request again.
inline constexpr const char* scriptRuleRequestMessage = "marrowgate.script-rule-request";
// A frame is about to ask for a device: "(sssb)" what for ("camera", "microphone",
// "cameraAndMicrophone", "location"), the frame's origin ("null" when opaque), the main
// frame's origin and whether the frame is the main frame.
inline constexpr const char* captureRequesterMessage = "marrowgate.capture-requester";
// The user asked for a link with a download attribute to open in a new tab (a Ctrl-click,
// a middle click) and the web process kept it from opening: "(ss)" the link's address and
// the attribute's value ("" when it names no file). The link is to be downloaded, as a
// plain click on it would.
inline constexpr const char* downloadLinkMessage = "marrowgate.download-link";

} // namespace webprocess
