// Runs in an extension document's own script world, the only place its message handler
// exists. Forwards the calls of the document's `chrome` object, which reach it as DOM
// events on this document (a frame of another origin cannot touch them), and hands the
// answers back the same way. What the calls carry and what the browser answers pass
// through as text: only the calls' headers are read here.
(function (handlerName, requestEvent, responseEvent) {
    'use strict';
    const handler = window.webkit && window.webkit.messageHandlers[handlerName];
    if (!handler)
        return;
    // The browser answers in the reply's error text, after this marker (`Bridge::answerMarker`).
    const marker = 'marrowgate-answer:';
    // A message is text: its header on one line, then what it carries (a call's arguments,
    // a "listen" request's outcomes) as JSON after a line break. Resolves to the answer's
    // JSON text.
    const postMessage = (header, carried) => handler.postMessage(
        JSON.stringify(header) + (carried === undefined ? '' : '\n' + carried)).catch((error) => {
        const text = String(error && error.message !== undefined ? error.message : error);
        if (!text.startsWith(marker))
            throw error;
        return text.slice(marker.length);
    });
    // A token for this document's bridge (randomUUID needs a secure context).
    const instance = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
    // An answer's detail: the call's id (or "events") on the first line, then the JSON text.
    const respond = (head, text) =>
        document.dispatchEvent(new CustomEvent(responseEvent, {detail: head + '\n' + text}));

    // The user's own input, as the engine marks it: pages cannot make trusted events. The
    // engine's transient activation was measured to stay false for real pointer input on
    // X11, so the user's last activating input counts as well, for five seconds.
    let lastInput = -Infinity;
    for (const type of ['keydown', 'mousedown', 'pointerdown', 'pointerup', 'touchend'])
        addEventListener(type, (event) => {
            if (event.isTrusted && !(type === 'keydown' && event.key === 'Escape'))
                lastInput = performance.now();
        }, true);
    const userActive = () => !!(navigator.userActivation && navigator.userActivation.isActive) ||
        performance.now() - lastInput < 5000;

    // A request's detail: its header as JSON on the first line, then what it carries.
    document.addEventListener(requestEvent, (event) => {
        const detail = String(event.detail);
        const cut = detail.indexOf('\n');
        let request;
        try {
            request = JSON.parse(cut < 0 ? detail : detail.slice(0, cut));
        } catch (error) {
            return;
        }
        const carried = cut < 0 ? undefined : detail.slice(cut + 1);
        if (request && (request.storage === true || request.tabs === true)) {
            // The document listens for storage changes or tab events now: a new request says
            // so at once (the browser drops the one it held).
            storage = storage || request.storage === true;
            tabs = tabs || request.tabs === true;
            listen();
            return;
        }
        // The outcomes of the messages of the batch being handed over: they go with the
        // next "listen" request, nobody waits for them.
        if (request && request.results === true) {
            if (batch)
                results = carried;
            return;
        }
        if (!request || typeof request.id !== 'number')
            return;
        const id = request.id;
        // Read here, in the bridge's own world, while the page's event is dispatched: the
        // page cannot claim a user's gesture it does not have.
        const activation = userActive();
        postMessage({
            op: 'call', instance, api: String(request.api), method: String(request.method),
            href: location.href, origin: self.origin, top: window === window.top, activation,
        }, carried === undefined ? '[]' : carried).then(
            (text) => respond(id, text === undefined ? JSON.stringify({error: 'No answer.'}) : text),
            (error) => respond(id, JSON.stringify({error: String((error && error.message) || error)})));
    });

    // Events wait in a held request; each batch goes to the document's `chrome` object,
    // which hands back the outcomes of its messages while it takes the batch.
    let storage = false;
    let tabs = false;
    let batch = false;
    let results;
    const listen = (outcomes) => postMessage(
        {op: 'listen', instance, href: location.href, top: window === window.top, storage, tabs}, outcomes)
        .then((text) => {
            // A request ended without events (replaced, or the extension went away).
            if (text === undefined || !text.startsWith('{"ok":['))
                return;
            batch = true;
            results = undefined;
            try {
                respond('events', text);
            } finally {
                const outcomes = results;
                batch = false;
                results = undefined;
                listen(outcomes);
            }
        }, () => {});
    listen();
    addEventListener('pagehide', () => postMessage(
        {op: 'gone', instance, href: location.href, top: window === window.top}).catch(() => {}));
    addEventListener('pageshow', (event) => {
        if (event.persisted)
            listen();
    });
})
