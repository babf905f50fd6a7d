// Runs first in the page generated for an extension's background scripts or service
// worker: what a worker has and a page lacks. `importScripts` loads the extension's own
// files synchronously and runs each before returning (the page's policy admits them by
// hash), resolving a relative address against the worker's own (`workerAddress`, absent
// for background scripts, whose base is the page), and throws what the file threw;
// `install` and `activate` follow once the top-level script has run.
function (workerAddress) {
    'use strict';
    const base = workerAddress ? new URL(workerAddress, location.href).href : location.href;
    // An inline script's exception is reported while it is inserted, not thrown: the
    // innermost import under way (an imported file may import too) takes it, to throw it
    // to its caller as a worker's import does.
    const imports = [];
    addEventListener('error', (event) => {
        const current = imports[imports.length - 1];
        if (!current)
            return;
        current.failed = true;
        current.thrown = event.error;
        event.preventDefault();
        event.stopImmediatePropagation();
    }, true);
    function importOne(url) {
        const target = new URL(String(url), base);
        if (target.origin !== location.origin)
            throw new DOMException('importScripts loads only the extension\'s own files.', 'NetworkError');
        const request = new XMLHttpRequest();
        request.open('GET', target.href, false);
        request.send();
        if (request.status !== 200)
            throw new DOMException('Failed to load ' + target.href, 'NetworkError');
        const script = document.createElement('script');
        script.textContent = request.responseText;
        const current = {failed: false, thrown: undefined};
        imports.push(current);
        try {
            (document.head || document.documentElement).appendChild(script);
        } finally {
            imports.pop();
            script.remove();
        }
        if (current.failed)
            throw current.thrown;
    }
    Object.defineProperty(globalThis, 'importScripts', {
        value: (...urls) => urls.forEach(importOne), configurable: false, writable: false,
    });
    // A service worker's install and activate events are extendable: `activate` follows
    // once the promises handed to the install's `waitUntil` have settled, and the
    // `oninstall` and `onactivate` handlers hear them too. `skipWaiting` and
    // `clients.claim`, which published workers call from them, have nothing to wait for
    // or take over here, as the page is the one running copy of its extension.
    class ExtendableEvent extends Event {
        constructor(type, waits) {
            super(type);
            this.waits = waits;
        }
        waitUntil(promise) {
            this.waits.push(promise);
        }
    }
    function dispatchLifecycle(type) {
        const waits = [];
        const event = workerAddress ? new ExtendableEvent(type, waits) : new Event(type);
        dispatchEvent(event);
        const handler = workerAddress ? globalThis['on' + type] : undefined;
        if (typeof handler === 'function') {
            try {
                handler.call(globalThis, event);
            } catch (error) {
                reportError(error);
            }
        }
        return waits;
    }
    if (workerAddress) {
        Object.defineProperty(globalThis, 'skipWaiting', {
            value: () => Promise.resolve(), configurable: true, writable: true,
        });
        Object.defineProperty(globalThis, 'clients', {
            value: Object.freeze({claim: () => Promise.resolve()}), configurable: true, writable: true,
        });
    }
    addEventListener('load', () => {
        const waits = dispatchLifecycle('install');
        if (!waits.length)
            dispatchLifecycle('activate');
        else
            Promise.allSettled(waits).then(() => dispatchLifecycle('activate'));
    }, {once: true});
}
