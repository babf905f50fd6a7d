// Runs in a world of its own in an action popup: reports the size of the popup's content
// at document end (forcing layout, so the hidden view measures before it is shown) and
// again whenever the content grows or shrinks. `html` has `width: max-content`, so its box
// is the content's own width, whatever the view's width is now.
(function (handlerName) {
    'use strict';
    const handler = window.webkit && window.webkit.messageHandlers[handlerName];
    if (!handler || window !== window.top)
        return;
    const root = document.documentElement;
    let last = '';
    const report = () => {
        const box = root.getBoundingClientRect();
        const size = {width: box.width, height: box.height};
        const text = size.width + 'x' + size.height;
        if (text === last)
            return;
        last = text;
        handler.postMessage(size);
    };
    report();
    new ResizeObserver(report).observe(root);
    if (document.body)
        new ResizeObserver(report).observe(document.body);
})
