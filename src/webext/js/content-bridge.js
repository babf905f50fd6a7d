// Runs in an extension's content-script world of a web page, the only place its message
// handler exists: defines the content scripts' `chrome` object and runs the entries the
// engine cannot filter exactly once the browser has checked this frame's address. The
// world's console is relayed to the browser's log.
//
// A world that only runs its scripts costs no more than the scripts: its `chrome` object is
// made the first time a script reads it, the message handler is looked up for the first
// message, and the world asks the browser for events (the held "listen" request) only once
// a listener is added or a port opened, and for a listener added while the document loads,
// at its load event; until then the browser knows no document here to send anything to, as
// when nothing listens (a message to the tab of a loading document waits for the request).
(function (makeAPI, relayConsole, data, handlerName) {
    'use strict';
    // Without its handler (the extension went away) every message fails as a call does.
    let found;
    const handler = () => found || (found = (window.webkit && window.webkit.messageHandlers[handlerName]) ||
        {postMessage: () => Promise.reject(new Error('The extension is not loaded.'))});
    // A token for this document's bridge, made with its first message. It only tells this
    // document's messages from others' (no page can reach this world to read or forge it),
    // so the engine's plain random numbers do: each world's generator is seeded apart, and
    // they cost a new world far less than its cryptographic ones.
    // It is 32 hexadecimal digits, as a document's id is.
    let instance;
    const hex8 = () => (0x100000000 + Math.floor(Math.random() * 0x100000000)).toString(16).slice(1);
    const token = () => instance || (instance = hex8() + hex8() + hex8() + hex8());
    // The browser answers in the reply's error text, after this marker (`Bridge::answerMarker`).
    const marker = 'marrowgate-answer:';
    // A frame without an address of its own (about:blank, about:srcdoc, data:, blob:) is
    // matched by its creator: the parent's address when it can be read, else the document's
    // own origin, or for an opaque one the parent's.
    const creator = (() => {
        if (!/^(about|data|blob):$/.test(location.protocol) || window === window.top)
            return undefined;
        try {
            const href = window.parent.location.href;
            if (href && !/^(about|data|blob):/.test(href))
                return href;
        } catch (error) {
        }
        // Under a parent of another origin, a document with an origin of its own (a blob:
        // one, an about:blank one a frame navigated to) got it from whoever made it, not from
        // the parent: a foreign frame of a page can turn itself into either.
        if (self.origin !== 'null')
            return self.origin + '/';
        const origins = location.ancestorOrigins;
        return origins && origins.length && origins[0] !== 'null' ? origins[0] + '/' : undefined;
    })();
    // A message is text: its header on one line, then what it carries (a call's arguments,
    // a "listen" request's outcomes) as JSON after a line break.
    const postText = (header, carried) => handler().postMessage(
        JSON.stringify(Object.assign({instance: token(), href: location.href, creator, origin: self.origin,
                                      top: window === window.top}, header)) +
        (carried === undefined ? '' : '\n' + carried));
    // The text of a reply's error if it carries an answer, else undefined.
    const answerText = (error) => {
        const text = String(error && error.message !== undefined ? error.message : error);
        return text.startsWith(marker) ? text.slice(marker.length) : undefined;
    };
    const send = (header, carried) => postText(header, carried).catch((error) => {
        const text = answerText(error);
        if (text === undefined)
            throw error;
        return JSON.parse(text);
    });
    // While a batch of events is handed over: the outcomes of its messages (as JSON), which
    // go with the next "listen" request (nobody waits for their answers).
    let results = null;
    const post = (message) => {
        // What the background answers a message or a port with may be a message to this
        // document: the browser knows it first.
        if (waitingForLoad && message.api === 'runtime' && (message.method === 'sendMessage' || message.method === 'connect'))
            startListening(true);
        const args = JSON.stringify(message.args === undefined ? [] : message.args);
        if (results && message.api === 'runtime' && message.method === 'messageResult') {
            results.push(args);
            return Promise.resolve(null);
        }
        return send({op: 'call', api: message.api, method: message.method}, args).then((reply) => {
            if (reply && 'error' in reply)
                throw new Error(reply.error);
            return reply ? reply.ok : undefined;
        });
    };
    relayConsole(post, 'content', data.baseURL);
    // Whether this world listens for storage changes: a new request says so at once (the
    // browser drops the one it held).
    let storage = false;
    let listening = false;
    // A listener added while the document loads asks at the document's load event: the
    // request costs the load nothing then, and the browser holds a message sent to the tab
    // meanwhile until it comes. A storage change listener, a message or port of this world,
    // or a document already loaded asks at once (`now`). A load that goes on (a picture that
    // never ends, or a page's own load listener that stops the event) waits no longer than
    // `loadWaitLimit`.
    const loadWaitLimit = 3000;
    let waitingForLoad = false;
    // Once the extension addresses this document itself (a message to the tab waits for it,
    // or the extension ran a script here through `scripting.executeScript`), every listener
    // asks at once, and one waiting for the load asks now: the browser calls this world's
    // `__marrowgateAskNow`, or sets it to true in a world whose bridge has not started yet.
    let askAtOnce = globalThis.__marrowgateAskNow === true;
    const startListening = (now) => {
        if (listening)
            return;
        if (!now && document.readyState !== 'complete') {
            if (!waitingForLoad) {
                waitingForLoad = true;
                addEventListener('load', () => startListening(true), {once: true, capture: true});
                setTimeout(() => startListening(true), loadWaitLimit);
            }
            return;
        }
        listening = true;
        listen();
        addEventListener('pagehide', () => send({op: 'gone'}).catch(() => {}));
        addEventListener('pageshow', (event) => {
            if (event.persisted)
                listen();
        });
    };
    let api, dispatch;
    const made = () => {
        if (!api)
            ({api, dispatch} = makeAPI(data, post, 'content', () => {
                storage = true;
                if (listening)
                    listen();
                else
                    startListening(true);
            }, () => startListening(askAtOnce)));
        return api;
    };
    Object.defineProperty(globalThis, '__marrowgateAskNow', {
        configurable: true,
        value: () => {
            askAtOnce = true;
            if (waitingForLoad)
                startListening(true);
        },
    });
    // `chrome` and `browser` read the one API object, made at the first read, and become
    // plain properties once written. A read leaves the getter in place: redefining a
    // property of a world's global object costs the engine more than making the API.
    for (const name of ['chrome', 'browser'])
        Object.defineProperty(globalThis, name, {
            configurable: true,
            enumerable: true,
            get: made,
            set(value) {
                Object.defineProperty(globalThis, name, {configurable: true, enumerable: true, writable: true, value});
            },
        });

    // Events wait in a held request; each batch goes to this world's `chrome` object. The
    // request takes one reaction of its own: a new world pays for each promise step it makes.
    // A request that ends without events (replaced, released, the extension gone) stops.
    const listen = (outcomes) => postText({op: 'listen', storage},
                                          outcomes && outcomes.length ? '[' + outcomes.join(',') + ']' : undefined)
        .then(undefined, (error) => {
            let reply;
            try {
                const text = answerText(error);
                reply = text === undefined ? undefined : JSON.parse(text);
            } catch (failure) {
                return;
            }
            if (!reply || !Array.isArray(reply.ok))
                return;
            results = [];
            try {
                dispatch(reply.ok);
            } finally {
                const outcomes = results;
                results = null;
                listen(outcomes);
            }
        });

    function addStyle(text) {
        try {
            const sheet = new CSSStyleSheet();
            sheet.replaceSync(text);
            document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
        } catch (error) {
            const style = document.createElement('style');
            style.textContent = text;
            (document.head || document.documentElement).appendChild(style);
        }
    }

    Object.defineProperty(globalThis, '__marrowgateRunWhenMatched', {
        value: (entry, scripts, styles, byCreator, inPageWorld) => {
            send({op: 'match', entry}).then((reply) => {
                if (!reply || (reply.ok !== true && reply.ok !== 'ran'))
                    return;
                // A frame written with document.open took its writer's address meanwhile
                // and is matched by it like any other document.
                if (byCreator && !/^(about|data|blob):$/.test(location.protocol))
                    return;
                styles.forEach(addStyle);
                // The browser ran them itself (scripts of the page's world in a top document).
                if (!scripts.length || reply.ok === 'ran')
                    return;
                // Indirect eval runs at the world's top level; the files of one entry go in
                // one text, so the declarations of one are seen by the next.
                if (!inPageWorld) {
                    (0, eval)(scripts.join('\n;\n'));
                    return;
                }
                // In a frame the page's world is reached through a script element, which runs
                // there at once unless the frame's policy forbids inline scripts.
                const element = document.createElement('script');
                element.textContent = scripts.join('\n;\n');
                (document.head || document.documentElement).appendChild(element);
                element.remove();
            }, () => {});
        },
    });
})
