#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Action popups written the way published extensions write them, each the files of a
// popup page "popup.html" (the test adds the manifest).
struct PublishedPopup {
    const char* name;
    std::map<std::string, std::string> files;
    // The content's size as far as the page's own layout fixes it (0: it does not), and the
    // most it can be.
    struct Size {
        int width = 0;
        int height = 0;
    };
    Size at;
    Size atMost;
    // A script expression that is true once the page has finished changing itself.
    const char* done;
    // Whether it changes its content after its load, which then grows the popup once.
    enum class AfterLoad { stays, grows } afterLoad = AfterLoad::stays;
};

inline std::vector<PublishedPopup> publishedPopups() {
    return {
        // No doctype: the page is laid out in quirks mode, where the root and the body fill
        // the viewport.
        {"quirks",
         {{"popup.html", R"(<html>
<head>
<title>Word Count</title>
<link rel="stylesheet" href="popup.css">
<script src="popup.js"></script>
</head>
<body>
<h3>Word Count</h3>
<div id="count">Counting…</div>
<button id="again">Count again</button>
</body>
</html>
)"},
          {"popup.css",
           "body { font-family: Arial, sans-serif; min-width: 180px; }\nh3 { margin: 4px 0 8px; }\n"},
          {"popup.js", R"(document.addEventListener('DOMContentLoaded', function () {
  document.getElementById('count').textContent = '214 words';
  document.getElementById('again').addEventListener('click', function () { window.close(); });
});
)"}},
         {196, 0},
         {400, 200},
         "document.getElementById('count').textContent === '214 words'"},
        // The page fills its popup: every box from the root down is the viewport's height.
        {"filled",
         {{"popup.html", R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <link rel="stylesheet" href="popup.css">
</head>
<body>
  <main>
    <h1>Focus</h1>
    <button id="start">Start a session</button>
    <button id="pause">Pause</button>
    <button id="last">Settings</button>
  </main>
</body>
</html>
)"},
          {"popup.css", R"(* { box-sizing: border-box; }
html, body, main { height: 100%; }
body { margin: 0; font: 14px system-ui, sans-serif; }
main { display: flex; flex-direction: column; gap: 8px; padding: 12px; width: 240px; }
h1 { font-size: 18px; margin: 0; }
)"}},
         {240, 0},
         {240, 250},
         "true"},
        // A floor for the popup's size, above what it holds.
        {"least",
         {{"popup.html", R"(<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><link rel="stylesheet" href="popup.css"></head>
<body><p>Nothing saved yet.</p></body>
</html>
)"},
          {"popup.css", "body { margin: 0; padding: 10px; min-width: 300px; min-height: 250px; "
                        "font: 13px sans-serif; }\np { margin: 0 0 8px; }\n"}},
         {320, 270},
         {320, 270},
         "true"},
        // A list the page fills once what it waits for arrives, after its load.
        {"grows",
         {{"popup.html", R"(<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><link rel="stylesheet" href="popup.css"></head>
<body>
<h2>Saved pages</h2>
<ul id="pages"><li>Loading…</li></ul>
<script src="popup.js"></script>
</body>
</html>
)"},
          {"popup.css", "body { width: 280px; font: 13px sans-serif; }\nli { padding: 4px 0; }\n"},
          {"popup.js", R"(const list = document.getElementById('pages');
function show(pages) {
  list.replaceChildren(...pages.map((title) => {
    const item = document.createElement('li');
    item.textContent = title;
    return item;
  }));
}
window.addEventListener('load', () => {
  setTimeout(() => show(['Alpha', 'Beta', 'Gamma', 'Delta', 'Epsilon', 'Zeta']), 300);
});
)"}},
         {296, 0},
         {296, 400},
         "document.querySelectorAll('li').length === 6",
         PublishedPopup::AfterLoad::grows},
    };
}

} // namespace testsupport
