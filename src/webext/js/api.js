// Builds the extension API of one document or content-script world. `data` is what the
// browser knows up front (identity, manifest, messages); `post` sends one call to the
// browser and returns a promise of its result.
(function (data, post) {
    'use strict';
    let lastError;

    function call(api, method, args, callback) {
        const promise = post({api, method, args});
        if (typeof callback !== 'function')
            return promise;
        promise.then(
            (result) => callback(result),
            (error) => {
                lastError = {message: String((error && error.message) || error)};
                try {
                    callback();
                } finally {
                    lastError = undefined;
                }
            });
        return undefined;
    }

    function getMessage(name, substitutions) {
        const key = String(name).toLowerCase();
        const predefined = data.predefinedMessages[key];
        if (predefined !== undefined)
            return predefined;
        const message = data.messages[key];
        if (message === undefined)
            return '';
        let values = substitutions === undefined ? [] : Array.isArray(substitutions) ? substitutions : [substitutions];
        values = values.slice(0, 9).map(String);
        return message.replace(/\$(\$|[1-9])/g, (match, which) => {
            if (which === '$')
                return '$';
            const value = values[Number(which) - 1];
            return value === undefined ? '' : value;
        });
    }

    const runtime = {
        get id() { return data.id; },
        get lastError() { return lastError; },
        getURL(path) {
            let text = String(path);
            while (text.startsWith('/'))
                text = text.slice(1);
            return data.baseURL + text;
        },
        // A fresh copy each time, so a caller cannot change what the next one sees.
        getManifest() { return JSON.parse(data.manifest); },
        getPlatformInfo(callback) { return call('runtime', 'getPlatformInfo', [], callback); },
    };

    const i18n = {
        getMessage,
        getUILanguage() { return data.uiLanguage; },
        getAcceptLanguages(callback) { return call('i18n', 'getAcceptLanguages', [], callback); },
    };

    return Object.freeze({runtime: Object.freeze(runtime), i18n: Object.freeze(i18n)});
})
