// Runs in a world of its own in an action popup: reports the size of the popup's content
// at document end (forcing layout, so the hidden view measures before it is shown), once
// more after the load event (its images in, its load handlers run: the report marked
// `loaded`, at which the popup is first shown) and again whenever the content grows or
// shrinks. `html` has `width: max-content`, so its box is the content's own width,
// whatever the view's width is now. Its height is the content's too, unless the page ties
// it to the viewport (`html, body { height: 100% }`): then the box is only as tall as the
// view is now, so the body's content is measured instead, by where it ends, which does not
// follow the viewport (its scroll height would, and with the body's margins it would grow
// the popup on every report).
(function (handlerName) {
    'use strict';
    const handler = window.webkit && window.webkit.messageHandlers[handlerName];
    if (!handler || window !== window.top)
        return;
    const root = document.documentElement;
    const pixels = (value) => parseFloat(value) || 0;
    // Where the body's content ends, in document coordinates, with what closes the body
    // and the root below it.
    const contentBottom = () => {
        const body = document.body;
        if (!body)
            return 0;
        const range = document.createRange();
        range.selectNodeContents(body);
        const box = range.getBoundingClientRect();
        if (!box.height && !box.width)
            return 0;
        const last = body.lastElementChild;
        const lastMargin = last ? pixels(getComputedStyle(last).marginBottom) : 0;
        const bodyStyle = getComputedStyle(body), rootStyle = getComputedStyle(root);
        const closing = pixels(bodyStyle.paddingBottom) + pixels(bodyStyle.borderBottomWidth);
        // Without padding or border below, the last child's margin and the body's collapse.
        const below = closing ? lastMargin + closing + pixels(bodyStyle.marginBottom)
                              : Math.max(lastMargin, pixels(bodyStyle.marginBottom));
        return box.bottom + window.scrollY + below + pixels(rootStyle.paddingBottom) +
            pixels(rootStyle.borderBottomWidth);
    };
    let last = '';
    let loaded = false;
    const send = (always) => {
        const box = root.getBoundingClientRect();
        const body = document.body;
        const width = Math.max(box.width, body ? body.scrollWidth + pixels(getComputedStyle(body).marginLeft) +
            pixels(getComputedStyle(body).marginRight) : 0);
        // A root exactly as tall as the viewport is taken to be tied to it: its box then
        // follows the view (which, while the view is first shown, may stand at the
        // window's height for a moment) and only the content says how tall the popup is.
        const bottom = Math.ceil(contentBottom());
        const tied = Math.abs(box.height - window.innerHeight) < 1;
        const size = {width, height: tied ? bottom : Math.max(box.height, bottom)};
        const text = size.width + 'x' + size.height;
        if (text === last && !always)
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
    new ResizeObserver(report).observe(root);
    if (document.body) {
        new ResizeObserver(report).observe(document.body);
        // With the body tied to the viewport, its box does not change when its content does.
        new MutationObserver(report).observe(document.body, {childList: true, subtree: true, attributes: true,
                                                             characterData: true});
    }
})
