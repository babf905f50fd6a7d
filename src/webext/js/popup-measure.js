// Runs in a world of its own in an action popup: reports the size of the popup's content
// at document end (forcing layout, so the hidden view measures before it is shown), once
// more after the load event (its images in, its load handlers run: the report marked
// `loaded`, at which the popup is first shown) and again whenever the content grows or
// shrinks.
//
// The content is measured as if the viewport had no height: for the moment of the
// measurement the root is held at its content's height (a style sheet adopted and dropped
// again, which no page script sees as a change of its document), so percentages of it are
// of no definite height and fall back to the content's: `html, body, main { height: 100% }`
// then lays out as it would without the rule, as does a page without a doctype, whose root
// and body fill the viewport (its body is held to its content too). Measured against the
// view's height instead, such a page would grow the popup by its margins at every report.
// `html` has `width: max-content` (the popup's user style sheet), so its box is the
// content's own width, whatever the view's width is now.
//
// What the view's resizing alone changes (a footer fixed to the viewport's bottom, heights
// in `vh`) is not reported: the popup follows its content, never itself.
(function (handlerName) {
    'use strict';
    const handler = window.webkit && window.webkit.messageHandlers[handlerName];
    if (!handler || window !== window.top)
        return;
    const root = document.documentElement;
    const pixels = (value) => parseFloat(value) || 0;
    const quirks = document.compatMode === 'BackCompat';
    const rule = ':root { height: max-content !important; }' +
        (quirks ? ' body { height: max-content !important; }' : '');

    let contentHeight = null;
    try {
        contentHeight = new CSSStyleSheet();
        contentHeight.replaceSync(rule);
    } catch (error) {
        contentHeight = null;
    }
    // Runs `measure` with the heights held to the content, and puts the document back as it was.
    const atContentHeight = (measure) => {
        if (contentHeight) {
            const adopted = document.adoptedStyleSheets;
            document.adoptedStyleSheets = [...adopted, contentHeight];
            try {
                return measure();
            } finally {
                document.adoptedStyleSheets = adopted;
            }
        }
        // An engine without constructed style sheets: measured as the page stands (holding
        // the heights in the elements' own style would be seen by the observers below).
        return measure();
    };

    // The content's extent from the document's start: the root's box, and what overflows it
    // (where the body's content ends, with the body's own margin beside it).
    const measureContent = () => {
        const box = root.getBoundingClientRect();
        const rootStyle = getComputedStyle(root);
        let right = box.right + pixels(rootStyle.marginRight);
        let bottom = box.bottom + pixels(rootStyle.marginBottom);
        const body = document.body;
        if (body) {
            const range = document.createRange();
            range.selectNodeContents(body);
            const content = range.getBoundingClientRect();
            if (content.width || content.height) {
                const bodyStyle = getComputedStyle(body);
                right = Math.max(right, content.right + pixels(bodyStyle.marginRight));
                bottom = Math.max(bottom, content.bottom + pixels(bodyStyle.marginBottom));
            }
        }
        return {width: Math.ceil(right + window.scrollX - 0.01), height: Math.ceil(bottom + window.scrollY - 0.01)};
    };

    let last = '';
    let loaded = false;
    // Whether the document's nodes changed since the last report, and whether the view was
    // resized in the frame being rendered.
    let changed = true;
    let resized = false;
    const send = (always) => {
        const size = atContentHeight(measureContent);
        const text = size.width + 'x' + size.height;
        const followsTheView = resized && !changed;
        changed = false;
        if (text === last && !always)
            return;
        if (followsTheView && !always)
            return;
        last = text;
        size.loaded = loaded;
        handler.postMessage(size);
    };
    const report = () => send(false);
    report();
    // After the load event's handlers: a message task, which a hidden page does not hold
    // back as it may its timers.
    const settle = () => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
            loaded = true;
            send(true);
        };
        channel.port2.postMessage(null);
    };
    if (document.readyState === 'complete')
        settle();
    else
        window.addEventListener('load', settle, {once: true});
    // A resize of the view is handled in the same rendering of a frame as the box changes
    // it causes, before them; the task after it is past them.
    window.addEventListener('resize', () => {
        resized = true;
        setTimeout(() => {
            resized = false;
        }, 0);
    });
    // Images, fonts and style changes resize boxes without a change of the document's nodes.
    const boxes = new ResizeObserver(report);
    boxes.observe(root);
    if (document.body) {
        boxes.observe(document.body);
        // With the body tied to the viewport, its box does not change when its content does.
        new MutationObserver(() => {
            changed = true;
            report();
        }).observe(document.body, {childList: true, subtree: true, attributes: true, characterData: true});
    }
})
