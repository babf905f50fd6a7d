// Runs first in the page generated for an extension's background scripts or service
// worker: what a worker has and a page lacks. `importScripts` loads the extension's own
// files synchronously and runs each before returning (the page's policy admits them by
// hash); `install` and `activate` follow once the top-level script has run.
function () {
    'use strict';
    function importOne(url) {
        const target = new URL(String(url), location.href);
        if (target.origin !== location.origin)
            throw new DOMException('importScripts loads only the extension\'s own files.', 'NetworkError');
        const request = new XMLHttpRequest();
        request.open('GET', target.href, false);
        request.send();
        if (request.status !== 200)
            throw new DOMException('Failed to load ' + target.href, 'NetworkError');
        const script = document.createElement('script');
        script.textContent = request.responseText;
        (document.head || document.documentElement).appendChild(script);
        script.remove();
    }
    Object.defineProperty(globalThis, 'importScripts', {
        value: (...urls) => urls.forEach(importOne), configurable: false, writable: false,
    });
    addEventListener('load', () => {
        for (const type of ['install', 'activate'])
            dispatchEvent(new Event(type));
    }, {once: true});
}
