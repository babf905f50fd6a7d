// Runs in an extension document's main world: defines `chrome` and `browser`, whose calls
// go to the page bridge of the document's own world through DOM events.
(function (makeAPI, data, requestEvent, responseEvent) {
    'use strict';
    let nextID = 1;
    const pending = new Map();
    document.addEventListener(responseEvent, (event) => {
        let answer;
        try {
            answer = JSON.parse(event.detail);
        } catch (error) {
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
    const api = makeAPI(data, post);
    for (const name of ['chrome', 'browser'])
        Object.defineProperty(window, name, {value: api, configurable: false, enumerable: false, writable: false});
})
