// Runs in an extension document's main world: defines `chrome` and `browser`, whose calls
// go to the page bridge of the document's own world through DOM events, and whose events
// come back the same way; relays the document's console to the browser's log.
(function (makeAPI, relayConsole, data, requestEvent, responseEvent) {
    'use strict';
    let nextID = 1;
    const pending = new Map();
    let dispatch = () => {};
    // While a batch of events is handed over: the outcomes of its messages (as JSON), which
    // the bridge sends with its next "listen" request (nobody waits for their answers).
    let results = null;
    // A request's detail is its header as JSON on the first line, then its arguments as
    // JSON; an answer's is the call's id (or "events") on the first line, then its JSON.
    const request = (header, carried) => document.dispatchEvent(new CustomEvent(requestEvent, {
        detail: JSON.stringify(header) + (carried === undefined ? '' : '\n' + carried),
    }));
    document.addEventListener(responseEvent, (event) => {
        const detail = String(event.detail);
        const cut = detail.indexOf('\n');
        if (cut < 0)
            return;
        const head = detail.slice(0, cut);
        let answer;
        try {
            answer = JSON.parse(detail.slice(cut + 1));
        } catch (error) {
            return;
        }
        if (head === 'events') {
            if (!answer || !Array.isArray(answer.ok))
                return;
            results = [];
            try {
                dispatch(answer.ok);
            } finally {
                const outcomes = results;
                results = null;
                if (outcomes.length)
                    request({results: true}, '[' + outcomes.join(',') + ']');
            }
            return;
        }
        const id = Number(head);
        const waiting = answer && pending.get(id);
        if (!waiting)
            return;
        pending.delete(id);
        if ('error' in answer)
            waiting.reject(new Error(answer.error));
        else
            waiting.resolve(answer.ok);
    });
    const post = (message) => {
        const args = JSON.stringify(message.args === undefined ? [] : message.args);
        if (results && message.api === 'runtime' && message.method === 'messageResult') {
            results.push(args);
            return Promise.resolve(null);
        }
        return new Promise((resolve, reject) => {
            const id = nextID++;
            pending.set(id, {resolve, reject});
            request({id, api: message.api, method: message.method}, args);
        });
    };
    relayConsole(post, 'page');
    const made = makeAPI(data, post, 'page', () => request({storage: true}), undefined,
                         () => request({tabs: true}));
    dispatch = made.dispatch;
    // Plain properties, as a script that puts its own value in their place (a promise
    // wrapper's module writing `browser`, which throws in strict code if it cannot) expects.
    for (const name of ['chrome', 'browser'])
        Object.defineProperty(window, name, {value: made.api, configurable: true, enumerable: false, writable: true});
    // The top-level scripts have run: a background may now receive events.
    addEventListener('load', () => post({api: 'runtime', method: 'documentReady', args: []}).catch(() => {}),
                     {once: true});
})
