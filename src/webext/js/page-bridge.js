// Runs in an extension document's own script world, the only place its message handler
// exists. Forwards the calls of the document's `chrome` object, which reach it as DOM
// events on this document (a frame of another origin cannot touch them), and hands the
// answers back the same way.
(function (handlerName, requestEvent, responseEvent) {
    'use strict';
    const handler = window.webkit && window.webkit.messageHandlers[handlerName];
    if (!handler)
        return;
    // The browser answers in the reply's error text, after this marker (`Bridge::answerMarker`).
    const marker = 'marrowgate-answer:';
    const postMessage = (message) => handler.postMessage(message).catch((error) => {
        const text = String(error && error.message !== undefined ? error.message : error);
        if (!text.startsWith(marker))
            throw error;
        return JSON.parse(text.slice(marker.length));
    });
    // A token for this document's bridge (randomUUID needs a secure context).
    const instance = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
    const respond = (answer) =>
        document.dispatchEvent(new CustomEvent(responseEvent, {detail: JSON.stringify(answer)}));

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

    document.addEventListener(requestEvent, (event) => {
        let request;
        try {
            request = JSON.parse(event.detail);
        } catch (error) {
            return;
        }
        if (request && request.storage === true) {
            // The document listens for storage changes now: a new request says so at once
            // (the browser drops the one it held).
            storage = true;
            listen();
            return;
        }
        if (!request || typeof request.id !== 'number')
            return;
        // The outcome of a message of the batch being handed over goes with the next
        // "listen" request: nobody waits for its answer.
        if (results && request.api === 'runtime' && request.method === 'messageResult' &&
            Array.isArray(request.args)) {
            results.push(request.args);
            respond({id: request.id, ok: null});
            return;
        }
        // Read here, in the bridge's own world, while the page's event is dispatched: the
        // page cannot claim a user's gesture it does not have.
        const activation = userActive();
        postMessage({
            op: 'call', instance, api: String(request.api), method: String(request.method),
            args: Array.isArray(request.args) ? request.args : [], href: location.href, origin: self.origin,
            top: window === window.top, activation,
        }).then(
            (reply) => respond(Object.assign({id: request.id}, reply || {error: 'No answer.'})),
            (error) => respond({id: request.id, error: String((error && error.message) || error)}));
    });

    // Events wait in a held request; each batch goes to the document's `chrome` object.
    let storage = false;
    // While a batch of events is handed over: the outcomes of its messages.
    let results = null;
    const listen = (outcomes) => postMessage(Object.assign(
        {op: 'listen', instance, href: location.href, top: window === window.top, storage},
        outcomes && outcomes.length ? {results: outcomes} : {}))
        .then((reply) => {
            if (!reply || !Array.isArray(reply.ok))
                return;
            results = [];
            try {
                respond({events: reply.ok});
            } finally {
                const outcomes = results;
                results = null;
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
