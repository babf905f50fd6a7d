/*
 * Checks the browser's navigation decision functions directly against tables of cases. It covers
 * what to do with a navigation action or a response, when script pop-ups and device requests are
 * allowed, which visits go into history, and which page rules are handed to the web process. Each
 * test builds BrowserPreferences by hand and names every row, so a changed rule shows up as a
 * named failing case. Hosts are stored in one case or script and looked up in another, which pins
 * down that matching ignores letter case and Unicode form.
 */
#include <gtest/gtest.h>

#include "shell/NavigationPolicy.h"

using namespace navigation;

namespace {
// The parse result is dereferenced without a check, so every literal given here has to be an
// address the parser accepts.
platform::Url url(const char* text) {
    return *platform::Url::parse(text);
}

// The shared starting point: HTTPS-only on and a single exempt host, keyed in lowercase, so rows
// that write the host in capitals show whether lookups ignore case.
BrowserPreferences httpsOnlyWithExemptHost() {
    BrowserPreferences values;
    values.httpsOnly = true;
    values.websites["exempt.example"].allowHTTP = true;
    return values;
}
} // namespace

// Traced through the rows: an action with no address is allowed before any other rule. Typed http
// is blocked only when the frame is known to be the main one, yet a Ctrl-click on http is blocked
// without that flag. Outside schemes go to the desktop only with a gesture and are cancelled
// otherwise. about, data, blob and file stay in the browser, even on a Ctrl-click. A new tab needs
// a link click, Ctrl and a tab. An extension page is allowed or cancelled, never opened outside or
// in a new tab.
TEST(NavigationPolicy, ActionsFollowTheOrderOfTheRules) {
    BrowserPreferences values = httpsOnlyWithExemptHost();
    using O = ActionOutcome;
    // One named flag per option; a row sets only the fields it lists, and the "http from a page"
    // row shows that a flag left out counts as not set.
    constexpr auto mainFrame = KnownMainFrame::yes;
    constexpr auto gesture = UserGesture::yes;
    constexpr auto link = LinkActivated::yes;
    constexpr auto control = ControlHeld::yes;
    constexpr auto shift = ShiftHeld::yes;
    constexpr auto tab = HasTab::yes;
    constexpr auto allowed = ExtensionAllows::yes;
    constexpr auto selected = TabSelection::yes;
    // no opens the new tab behind the current one; yes brings it to the front.
    constexpr auto behind = TabSelection::no;
    struct Case {
        const char* name;
        // Designated initialisers must follow declaration order, so the fields run url,
        // knownMainFrame, userGesture, linkActivated, control, shift, hasTab, extensionAllows; the
        // short positional rows fill the first of these.
        NavigationAction action;
        // The outcome and, in openInNewTab rows, whether the new tab is selected; other rows give
        // the outcome alone.
        ActionDecision expected;
    } cases[] = {
        {"no address",
         {.url = std::nullopt,
          .knownMainFrame = mainFrame,
          .userGesture = gesture,
          .linkActivated = link,
          .control = control},
         {O::allow}},
        {"typed http, not exempt", {url("http://plain.example/"), mainFrame}, {O::blockInsecure}},
        {"typed http, host in capitals", {url("http://PLAIN.example/"), mainFrame}, {O::blockInsecure}},
        {"typed http, exempt host", {url("http://exempt.example/"), mainFrame}, {O::allow}},
        {"typed http, exempt host written in capitals",
         {url("http://EXEMPT.example/"), mainFrame},
         {O::allow}},
        {"typed https", {url("https://plain.example/"), mainFrame}, {O::allow}},
        // Not known to be the main frame: the response decision catches a main page.
        {"http from a page", {url("http://plain.example/")}, {O::allow}},
        {"mail link clicked",
         {.url = url("mailto:someone@example.org"), .userGesture = gesture, .linkActivated = link},
         {O::openOutside}},
        {"telephone link in a new window", {url("tel:+123"), mainFrame, gesture}, {O::openOutside}},
        {"outside scheme without a gesture", {url("itms-apps://app/1")}, {O::cancel}},
        {"about stays", {.url = url("about:blank"), .userGesture = gesture}, {O::allow}},
        {"data stays", {.url = url("data:text/html,x"), .userGesture = gesture}, {O::allow}},
        {"blob stays", {.url = url("blob:https://a.example/1"), .userGesture = gesture}, {O::allow}},
        {"FILE in capitals stays", {.url = url("FILE:///tmp/x"), .userGesture = gesture}, {O::allow}},
        {"Ctrl-click https",
         {.url = url("https://a.example/"),
          .userGesture = gesture,
          .linkActivated = link,
          .control = control,
          .hasTab = tab},
         {O::openInNewTab, selected}},
        {"Ctrl-Shift-click exempt http",
         {.url = url("http://exempt.example/"),
          .userGesture = gesture,
          .linkActivated = link,
          .control = control,
          .shift = shift,
          .hasTab = tab},
         {O::openInNewTab, behind}},
        {"Ctrl-click http, not exempt",
         {.url = url("http://plain.example/"),
          .userGesture = gesture,
          .linkActivated = link,
          .control = control,
          .hasTab = tab},
         {O::blockInsecure}},
        {"Ctrl-click file loads here",
         {.url = url("file:///tmp/x"),
          .userGesture = gesture,
          .linkActivated = link,
          .control = control,
          .hasTab = tab},
         {O::allow}},
        {"Ctrl-click about loads here",
         {.url = url("about:blank"),
          .userGesture = gesture,
          .linkActivated = link,
          .control = control,
          .hasTab = tab},
         {O::allow}},
        {"Ctrl without a link click",
         {.url = url("https://a.example/"), .userGesture = gesture, .control = control, .hasTab = tab},
         {O::allow}},
        {"plain click",
         {.url = url("https://a.example/"),
          .userGesture = gesture,
          .linkActivated = link,
          .shift = shift,
          .hasTab = tab},
         {O::allow}},
        {"Ctrl-click in a view no tab owns",
         {.url = url("https://a.example/"),
          .userGesture = gesture,
          .linkActivated = link,
          .control = control},
         {O::allow}},
        // Extension pages stay in the browser or nowhere: never handed to the desktop.
        {"extension page the extensions allow",
         {.url = url("chrome-extension://abc/page.html"),
          .knownMainFrame = mainFrame,
          .hasTab = tab,
          .extensionAllows = allowed},
         {O::allow}},
        {"extension page refused, clicked",
         {.url = url("chrome-extension://abc/page.html"),
          .userGesture = gesture,
          .linkActivated = link,
          .hasTab = tab},
         {O::cancel}},
        {"extension scheme in capitals, refused",
         {.url = url("CHROME-EXTENSION://abc/page.html"),
          .userGesture = gesture,
          .linkActivated = link,
          .hasTab = tab},
         {O::cancel}},
        {"Ctrl-click on an allowed extension link loads here",
         {.url = url("chrome-extension://abc/page.html"),
          .userGesture = gesture,
          .linkActivated = link,
          .control = control,
          .hasTab = tab,
          .extensionAllows = allowed},
         {O::allow}},
    };
    // All rows share one expectation line, so the row's name goes into the failure message.
    for (const Case& c : cases)
        EXPECT_EQ(decideAction(c.action, values), c.expected) << c.name;

    // Out of HTTPS-only mode the same typed http address is allowed, though plain.example has no
    // exemption.
    values.httpsOnly = false;
    EXPECT_EQ(decideAction({url("http://plain.example/"), mainFrame}, values), ActionDecision{O::allow});
    // With new tabs in the background, Shift brings one to the front.
    values.activateLinkTabs = false;
    NavigationAction ctrlClick{.url = url("https://a.example/"),
                               .userGesture = gesture,
                               .linkActivated = link,
                               .control = control,
                               .hasTab = tab};
    // A copy that differs only in Shift, so the two checks below turn on that one key.
    NavigationAction ctrlShiftClick = ctrlClick;
    ctrlShiftClick.shift = shift;
    EXPECT_EQ(decideAction(ctrlShiftClick, values), (ActionDecision{O::openInNewTab, selected}));
    EXPECT_EQ(decideAction(ctrlClick, values), (ActionDecision{O::openInNewTab, behind}));
}

// Rows trace the response rules. An http address reaching a main frame, after a redirect for
// instance, is blocked unless its host is exempt. Content-Disposition triggers a download only
// when its first piece equals attachment in any case, after empty pieces are skipped and spaces,
// tabs and newlines are trimmed. An inline value with a parameter naming attachment,
// "attachments", an empty header and headers holding bytes that are not UTF-8 all load. A
// main-frame type the engine cannot show is downloaded. The sub-frame rows are neither blocked nor
// downloaded.
TEST(NavigationPolicy, ResponsesAndContentDisposition) {
    BrowserPreferences values = httpsOnlyWithExemptHost();
    using O = ResponseOutcome;
    struct Case {
        const char* name;
        // Given in order: the address, whether it is the main frame (false in the sub-frame rows),
        // the header's text if any, and whether the engine can show the type, which rows that
        // leave it out treat as showable.
        NavigationResponse response;
        ResponseOutcome expected;
    } cases[] = {
        {"page", {url("https://a.example/"), true}, O::allow},
        {"redirected to http", {url("http://plain.example/"), true}, O::blockInsecure},
        {"redirected to an exempt http host", {url("http://exempt.example/"), true}, O::allow},
        {"http sub-frame", {url("http://plain.example/"), false}, O::allow},
        {"attachment", {url("https://a.example/f"), true, "attachment; filename=\"a.pdf\""}, O::download},
        {"ATTACHMENT with white space",
         {url("https://a.example/f"), true, " \tATTACHMENT\n ;filename=a"},
         O::download},
        {"empty pieces before", {url("https://a.example/f"), true, ";;attachment"}, O::download},
        {"inline", {url("https://a.example/f"), true, "inline; filename=a.pdf"}, O::allow},
        {"a name that mentions attachment",
         {url("https://a.example/f"), true, "inline; filename=attachment"},
         O::allow},
        {"attachments", {url("https://a.example/f"), true, "attachments"}, O::allow},
        {"empty header", {url("https://a.example/f"), true, ""}, O::allow},
        {"bytes that are no UTF-8", {url("https://a.example/f"), true, "\xff\xfe attachment; x"}, O::allow},
        {"attachment after bytes that are no UTF-8",
         {url("https://a.example/f"), true, "attachment\xff"},
         O::allow},
        {"attachment in a sub-frame", {url("https://a.example/f"), false, "attachment"}, O::allow},
        {"type the engine cannot show", {url("https://a.example/f"), true, std::nullopt, false}, O::download},
        {"sub-frame type the engine cannot show",
         {url("https://a.example/f"), false, std::nullopt, false},
         O::allow},
        {"no address", {std::nullopt, true}, O::allow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decideResponse(c.response, values), c.expected) << c.name;
}

// Host rules override global ones in both directions, and a host written in capitals finds the
// lowercase key.
TEST(NavigationPolicy, SiteRulesForScriptsPopUpsAndDevices) {
    BrowserPreferences values;
    values.websites["quiet.example"].javaScript = SiteRule::block;
    values.websites["loud.example"].popups = SiteRule::allow;
    EXPECT_TRUE(allowsJavaScript(values, "a.example"));
    EXPECT_FALSE(allowsJavaScript(values, "quiet.example"));
    EXPECT_FALSE(allowsJavaScript(values, "QUIET.example"));
    // With no host to look up, only the global setting applies, and it allows scripts here.
    EXPECT_TRUE(allowsJavaScript(values, std::nullopt));
    using enum WindowOpener;
    EXPECT_FALSE(allowsNewWindow(values, script, "a.example")); // pop-ups are off by default
    EXPECT_TRUE(allowsNewWindow(values, script, "loud.example"));
    // Windows opened by a link or a form are allowed even while script pop-ups are off.
    EXPECT_TRUE(allowsNewWindow(values, linkOrForm, "a.example"));
    values.popups = true;
    // With pop-ups switched on globally, a host's block still stops its script windows but not its
    // link windows.
    values.websites["a.example"].popups = SiteRule::block;
    EXPECT_FALSE(allowsNewWindow(values, script, "a.example"));
    EXPECT_TRUE(allowsNewWindow(values, linkOrForm, "a.example"));

    using R = SiteRule;
    using D = PermissionDecision;
    using T = CaptureType;
    // Per row: the host's camera and microphone rules, then the global ones, the capture asked for
    // and the answer. Each device resolves to its host rule, else the global rule, else nothing. A
    // request for both is denied if either resolves to block and granted only if both resolve to
    // allow; otherwise it prompts, as the row with camera allowed and microphone unresolved shows.
    // The other capture type prompts even with every rule set to allow.
    struct Case {
        SiteRule siteCamera, siteMicrophone, camera, microphone;
        CaptureType type;
        PermissionDecision expected;
    } cases[] = {
        {R::inherited, R::inherited, R::inherited, R::inherited, T::camera, D::prompt},
        {R::allow, R::inherited, R::inherited, R::inherited, T::camera, D::grant},
        {R::inherited, R::inherited, R::block, R::inherited, T::camera, D::deny},
        {R::allow, R::inherited, R::block, R::inherited, T::camera, D::grant}, // the site's rule wins
        {R::inherited, R::block, R::inherited, R::allow, T::microphone, D::deny},
        {R::inherited, R::inherited, R::inherited, R::allow, T::microphone, D::grant},
        {R::allow, R::inherited, R::inherited, R::inherited, T::cameraAndMicrophone, D::prompt},
        {R::allow, R::block, R::inherited, R::inherited, T::cameraAndMicrophone, D::deny},
        {R::inherited, R::inherited, R::block, R::allow, T::cameraAndMicrophone, D::deny},
        {R::allow, R::inherited, R::inherited, R::allow, T::cameraAndMicrophone, D::grant},
        {R::allow, R::allow, R::allow, R::allow, T::other, D::prompt},
    };
    // Fresh preferences for each row, so no rule from an earlier row carries over; only
    // cam.example gets host rules.
    for (const Case& c : cases) {
        BrowserPreferences device;
        device.camera = c.camera;
        device.microphone = c.microphone;
        device.websites["cam.example"].camera = c.siteCamera;
        device.websites["cam.example"].microphone = c.siteMicrophone;
        // The rows have no names, so the message spells out the four rules and the capture type as
        // a number.
        EXPECT_EQ(mediaCaptureDecision(device, "cam.example", c.type), c.expected)
            << c.siteCamera.title() << "/" << c.siteMicrophone.title() << " over " << c.camera.title() << "/"
            << c.microphone.title() << " for " << static_cast<int>(c.type);
    }

    // Location follows the same layering: nothing set prompts, a global block denies, and a host's
    // allow overrides the block for that host only.
    BrowserPreferences location;
    EXPECT_EQ(locationDecision(location, "map.example"), D::prompt);
    location.location = R::block;
    EXPECT_EQ(locationDecision(location, "map.example"), D::deny);
    location.websites["map.example"].location = R::allow;
    EXPECT_EQ(locationDecision(location, "map.example"), D::grant);
    EXPECT_EQ(locationDecision(location, "other.example"), D::deny);
}

TEST(NavigationPolicy, HistoryKeepsOneEntryPerAddressNewestFirstWithinItsLimits) {
    struct Case {
        TabPrivacy privacy;
        HistoryRetention retention;
        std::string address;
        bool recorded;
    } cases[] = {
        {TabPrivacy::normal, HistoryRetention::forever, "https://a.example/", true},
        // Addresses a page may send itself through, however long: up to the limit only.
        {TabPrivacy::normal, HistoryRetention::forever,
         "https://a.example/" + std::string(historyAddressLimit - 18, 'x'), true},
        {TabPrivacy::normal, HistoryRetention::forever,
         "https://a.example/" + std::string(historyAddressLimit - 17, 'x'), false},
        {TabPrivacy::normal, HistoryRetention::day, "HTTP://a.example/", true},
        {TabPrivacy::privateBrowsing, HistoryRetention::forever, "https://a.example/", false},
        {TabPrivacy::normal, HistoryRetention::never, "https://a.example/", false},
        {TabPrivacy::normal, HistoryRetention::forever, "file:///tmp/a.html", false},
        {TabPrivacy::normal, HistoryRetention::forever, "data:text/html,a", false},
    };
    // Long addresses are cut to 40 characters in the message, with their full size beside them.
    for (const Case& c : cases)
        EXPECT_EQ(recordsHistory(c.privacy, c.retention, platform::Url::parse(c.address)), c.recorded)
            << c.address.substr(0, 40) << " (" << c.address.size() << " bytes)";
    // A navigation with no address records nothing.
    EXPECT_FALSE(recordsHistory(TabPrivacy::normal, HistoryRetention::forever, std::nullopt));

    const platform::Date now = 1'000'000;
    std::vector<PageRecord> history{{"B", "https://b.example/", now - 10},
                                    {"A", "https://a.example/", now - 20},
                                    {"Old", "https://old.example/", now - 90'000}};
    // Visiting A again removes its older entry and puts the new one first; under day retention
    // Old, 90,000 units back, is dropped, while B, 10 back, stays.
    recordVisit(history, {"A again", "https://a.example/", now}, HistoryRetention::day, now);
    EXPECT_EQ(history, (std::vector<PageRecord>{{"A again", "https://a.example/", now},
                                                {"B", "https://b.example/", now - 10}}));

    history.clear();
    // 500 entries, newest first: site0 at now - 1 down to site499 at now - 500.
    for (int i = 0; i < 500; ++i)
        history.push_back({"", "https://site" + std::to_string(i) + ".example/", now - 1 - i});
    recordVisit(history, {"New", "https://new.example/", now}, HistoryRetention::forever, now);
    // With the new entry in front and site498 last, 500 entries remain and site499 is the one
    // dropped, so these checks agree only with a historyLimit of 500.
    ASSERT_EQ(history.size(), historyLimit);
    EXPECT_EQ(history.front().url, "https://new.example/");
    EXPECT_EQ(history.back().url, "https://site498.example/"); // the oldest entry is dropped
}

// pageRules turns the preferences into what the web process receives: hosts lowercased and in the
// ASCII form the engine writes, listed only under the kinds of rule they set, with no entry for an
// empty host.
TEST(NavigationPolicy, PageRulesNameHostsAsTheEngineWritesThem) {
    BrowserPreferences values;
    values.httpsOnly = true;
    values.javaScript = false;
    values.websites["Plain.Example"].allowHTTP = true;
    // A Unicode host; the expected map below lists it only in its xn-- ASCII form.
    values.websites["bücher.example"].javaScript = SiteRule::allow;
    values.websites["quiet.example"].javaScript = SiteRule::block;
    values.websites["zoomed.example"].pageZoom = 150; // no rule the web process keeps
    values.websites[""].allowHTTP = true;             // no host at all

    webprocess::PageRules rules = pageRules(values);
    EXPECT_TRUE(rules.httpsOnly);
    EXPECT_FALSE(rules.javaScriptDefault);
    EXPECT_EQ(rules.allowHTTPHosts, (std::set<std::string>{"plain.example"}));
    // Only hosts with a script rule appear, true for allow and false for block.
    EXPECT_EQ(rules.javaScriptHosts,
              (std::map<std::string, bool>{{"xn--bcher-kva.example", true}, {"quiet.example", false}}));

    // The browser's own answer is the same for the host as the engine writes it.
    EXPECT_TRUE(allowsJavaScript(values, "xn--bcher-kva.example"));
    // Either spelling of the host finds the same rule in the browser's own lookup, and a host with
    // no rule gets the global false.
    EXPECT_TRUE(allowsJavaScript(values, "bücher.example"));
    EXPECT_FALSE(allowsJavaScript(values, "other.example"));
    // Set after pageRules was taken, so it matters only to the checks below.
    values.websites["bücher.example"].allowHTTP = true;
    EXPECT_FALSE(blocksInsecureNavigation(values, url("http://xn--bcher-kva.example/")));
    EXPECT_FALSE(blocksInsecureNavigation(values, url("http://PLAIN.example/")));
    EXPECT_TRUE(blocksInsecureNavigation(values, url("http://other.example/")));
    // An https address to a host with no exemption is not blocked.
    EXPECT_FALSE(blocksInsecureNavigation(values, url("https://other.example/")));

    // Default preferences give default page rules.
    EXPECT_EQ(pageRules(BrowserPreferences{}), webprocess::PageRules{});
}
