// Finds the main text of the page and returns it as JSON ({"title", "blocks": [{"kind",
// "text"}], "direction": "ltr" or "rtl"}), or null when the page has no article. Runs as the body of an async function
// in a script world of the browser's own, so page scripts can neither see nor change it.
// Every walk and every text is bounded, so a huge page costs no more than a long article.
const blockSelector = "h2,h3,h4,p,blockquote,pre,li";
const excludedSelector =
    "nav,aside,footer,form,script,style,noscript,template,[hidden],[aria-hidden=true],[role=navigation]," +
    "[role=banner]";

// A block nested in another block counts only as part of the outer one.
const usable = (element) => {
    if (element.closest(excludedSelector)) return false;
    const parent = element.parentElement;
    return !(parent && parent.closest(blockSelector));
};

// The text a reader sees in a block: excluded regions inside it (inline scripts, styles,
// hidden spans) are left out, as they are when they stand alone.
const visibleText = (element) => {
    if (!element.querySelector(excludedSelector)) return element.textContent || "";
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
        acceptNode: (node) => {
            if (node.nodeType === Node.TEXT_NODE) return NodeFilter.FILTER_ACCEPT;
            return node.matches(excludedSelector) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
        },
    });
    const parts = [];
    while (walker.nextNode()) parts.push(walker.currentNode.data);
    return parts.join("");
};

// Lone surrogates (possible in text set by scripts) become U+FFFD, so the JSON below is
// always valid Unicode.
const wellFormed = (text) =>
    text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "\uFFFD");

// The first `limit` UTF-16 units, never ending inside a surrogate pair.
const cut = (text, limit) => {
    if (text.length <= limit) return text;
    let end = limit;
    const last = text.charCodeAt(end - 1);
    if (last >= 0xD800 && last <= 0xDBFF) end -= 1;
    return text.slice(0, end);
};

const collapse = (text) => text.replace(/\s+/g, " ").trim();

const candidates = Array.from(document.querySelectorAll("article, main, [role=main]")).slice(0, 25);
if (document.body) candidates.push(document.body);

let best = null;
let bestScore = 0;
for (const candidate of candidates) {
    const elements = candidate.querySelectorAll(blockSelector);
    let score = 0;
    for (let i = 0; i < elements.length && i < 400; i++) {
        const element = elements[i];
        if (!usable(element)) continue;
        const length = visibleText(element).trim().length;
        if (length > 35) score += Math.min(length, 400);
    }
    if (candidate === document.body) score *= 0.6;
    if (score > bestScore) {
        best = candidate;
        bestScore = score;
    }
}
if (!best || bestScore < 130) return null;

const blocks = [];
let total = 0;
const elements = best.querySelectorAll(blockSelector);
for (let i = 0; i < elements.length && i < 500; i++) {
    const element = elements[i];
    if (!usable(element)) continue;
    const kind = element.tagName.toLowerCase();
    const raw = wellFormed(visibleText(element));
    const text = cut(kind === "pre" ? raw.trim() : collapse(raw), 10000);
    if (!text) continue;
    total += text.length;
    if (total > 90000 || blocks.length >= 180) break;
    blocks.push({kind: kind, text: text});
}

const heading = best.querySelector("h1");
const title = cut(collapse(wellFormed(heading ? visibleText(heading) : document.title || "")), 300);

// The article's direction as the page lays it out: a "dir" on the document or on the
// container, or the page's own style.
const direction = getComputedStyle(best).direction === "rtl" ? "rtl" : "ltr";

return blocks.length ? JSON.stringify({title: title, blocks: blocks, direction: direction}) : null;
