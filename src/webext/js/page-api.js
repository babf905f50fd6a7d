// Runs in an extension document's main world: defines `chrome` and `browser`, whose calls
// go to the page bridge of the document's own world through DOM events, and whose events
// come back the same way; relays the document's console to the browser's log.
(function (makeAPI, relayConsole, data, requestEvent, responseEvent) {
    'use strict';
    let nextID = 1;
    const pending = new Map();
    let dispatch = () => {};
    document.addEventListener(responseEvent, (event) => {
        let answer;
        try {
            answer = JSON.parse(event.detail);
        } catch (error) {
            return;
        }
        if (answer && Array.isArray(answer.events)) {
            dispatch(answer.events);
            return;
        }
        const waiting = answer && pending.get(answer.id);
        if (!waiting)
            return;
        pending.delete(answer.id);
        if ('error' in answer)
            waiting.reject(new Error(answer.error));
        else
            waiting.resolve(answer.ok);
    });
    const post = (message) => new Promise((resolve, reject) => {
        const id = nextID++;
        pending.set(id, {resolve, reject});
        document.dispatchEvent(new CustomEvent(requestEvent, {detail: JSON.stringify(Object.assign({id}, message))}));
    });
    relayConsole(post, 'page');
    const made = makeAPI(data, post, 'page', () => document.dispatchEvent(
        new CustomEvent(requestEvent, {detail: JSON.stringify({storage: true})})));
    dispatch = made.dispatch;
    for (const name of ['chrome', 'browser'])
        Object.defineProperty(window, name, {value: made.api, configurable: false, enumerable: false, writable: false});
    // The top-level scripts have run: a background may now receive events.
    addEventListener('load', () => post({api: 'runtime', method: 'documentReady', args: []}).catch(() => {}),
                     {once: true});
})
