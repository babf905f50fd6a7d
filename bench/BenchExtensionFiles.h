#pragma once

// The extensions the extension benchmarks install: each a folder as a published extension
// ships it, with a background service worker and a content script for the loopback pages.

#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

// When the content script of extension `index` runs: the three moments in turn.
inline const char* contentScriptMoment(int index) {
    static const char* moments[] = {"document_start", "document_end", "document_idle"};
    return moments[index % 3];
}

// What a content script of a published extension does at a load: looks at the page, keeps
// a little state, listens for its background and marks the page with what it found (in
// `data-bench<index>`; `data-at<index>` holds when it started).
inline std::string contentScript(int index) {
    std::string number = std::to_string(index);
    return "(() => {\n"
           "  const index = " +
           number +
           ";\n"
           "  document.documentElement && (document.documentElement.dataset['at' + index] = "
           "performance.now().toFixed(2));\n"
           "  const seen = { links: 0, inputs: 0, passwords: 0 };\n"
           "  function scan(root) {\n"
           "    for (const link of root.querySelectorAll('a[href]')) { seen.links++; link.dataset.scanned = "
           "'1'; }\n"
           "    for (const input of root.querySelectorAll('input')) {\n"
           "      seen.inputs++;\n"
           "      if (input.type === 'password') seen.passwords++;\n"
           "    }\n"
           "  }\n"
           "  const start = () => { scan(document); document.documentElement.dataset['bench' + index] = "
           "JSON.stringify(seen); };\n"
           "  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); "
           "else start();\n"
           "  if (typeof chrome !== 'undefined' && chrome.runtime && chrome.runtime.onMessage)\n"
           "    chrome.runtime.onMessage.addListener((message, sender, reply) => {\n"
           "      if (message && message.type === 'scan') { reply(seen); }\n"
           "    });\n"
           "})();\n";
}

// Writes extension `index` into `folder` (made if missing).
inline void writeExtension(const std::filesystem::path& folder, int index) {
    std::filesystem::create_directories(folder);
    std::string number = std::to_string(index);
    std::ofstream(folder / "manifest.json", std::ios::binary)
        << R"({"manifest_version": 3, "name": "Reader helper )" << number
        << R"(", "version": "1.0", "background": {"service_worker": "background.js"},)"
        << R"( "host_permissions": ["http://127.0.0.1/*"],)"
        << R"( "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"], "run_at": ")"
        << contentScriptMoment(index) << R"("}]})";
    std::ofstream(folder / "background.js", std::ios::binary)
        << "chrome.runtime.onInstalled.addListener(() => {});\n"
           "chrome.runtime.onMessage.addListener((message, sender, reply) => { reply({ok: true}); });\n";
    std::ofstream(folder / "content.js", std::ios::binary) << contentScript(index);
}

} // namespace bench
