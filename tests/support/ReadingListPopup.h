#pragma once

#include <map>
#include <string>

namespace testsupport {

// An extension's action popup written the way published ones are: a page with a style
// sheet, a logo of no declared size (its image's own size arrives with it) and a list its
// script fills at the load event, so its content's size is known only once the page has
// loaded. Package path to text; the manifest (version 3) names "popup.html" as the action's
// default popup and, with a background, "background.js" as its service worker (which
// does nothing but start).
enum class WithBackground { no, yes };

inline std::map<std::string, std::string>
readingListPopupFiles(WithBackground background = WithBackground::no) {
    std::map<std::string, std::string> files = {
        {"manifest.json",
         std::string(R"({"manifest_version": 3, "name": "Reading List", "version": "1",)") +
             (background == WithBackground::yes ? R"( "background": {"service_worker": "background.js"},)"
                                                : "") +
             R"(
    "action": {"default_title": "Reading list", "default_popup": "popup.html"}})"},
        {"popup.html", R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="popup.css"></head>
<body><img src="logo.svg" alt="Reading List"><h1>Saved for later</h1><ul id="list"></ul>
<script src="popup.js"></script></body></html>)"},
        {"popup.css",
         "body { font: 14px sans-serif; margin: 12px } img { display: block } li { padding: 4px 0 }"},
        {"logo.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="80">
<rect width="300" height="80" fill="#2a7"/></svg>)"},
        {"popup.js", R"(window.addEventListener('load', () => {
    for (const title of ['The long read', 'A recipe for bread', 'Notes on typography', 'Maps'])
        document.getElementById('list').appendChild(document.createElement('li')).textContent = title;
});)"},
    };
    if (background == WithBackground::yes)
        files["background.js"] = "chrome.runtime.onInstalled.addListener(() => {});\n";
    return files;
}

} // namespace testsupport
