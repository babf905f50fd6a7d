// Sends what an extension's scripts write to the console of their world, and for its own
// documents their uncaught errors, to the browser's log. The console keeps working as
// before. `post` sends one call to the browser; `kind` is "page" or "content".
(function (post, kind) {
    'use strict';
    const target = globalThis.console;
    if (!target)
        return;
    const longest = 4000;
    const describe = (value) => {
        if (typeof value === 'string')
            return value;
        if (value instanceof Error)
            return `${value.name}: ${value.message}`;
        if (typeof value === 'function')
            return `function ${value.name || ''}`.trim();
        try {
            const text = JSON.stringify(value);
            if (text !== undefined)
                return text;
        } catch (error) {
            // A cycle or a value JSON cannot carry: its plain text form.
        }
        return String(value);
    };
    const text = (values) => values.map(describe).join(' ').slice(0, longest);
    // The first frame of the stack that is not this file's: where the call came from.
    const caller = (stack) => {
        const lines = String(stack || '').split('\n').slice(1);
        for (const line of lines) {
            const match = /([a-z][a-z0-9+.-]*:[^\s@]*:\d+:\d+)\s*$/i.exec(line);
            if (match)
                return match[1];
        }
        return '';
    };
    const send = (level, message, source) =>
        post({api: 'console', method: level, args: [message, source]}).catch(() => {});
    let sending = false;
    for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
        const original = target[level];
        if (typeof original !== 'function')
            continue;
        target[level] = function (...values) {
            // A console call made while one is being sent (a failing post) is not sent again.
            if (!sending) {
                sending = true;
                try {
                    send(level, text(values), caller(new Error().stack));
                } finally {
                    sending = false;
                }
            }
            return original.apply(this, values);
        };
    }
    if (kind !== 'page')
        return;
    addEventListener('error', (event) => {
        const where = event.filename ? `${event.filename}:${event.lineno}:${event.colno}` : '';
        const message = event.error instanceof Error ? describe(event.error) : String(event.message);
        send('error', ('Uncaught ' + message).slice(0, longest), where);
    });
    addEventListener('unhandledrejection', (event) => {
        const reason = event.reason;
        const where = reason instanceof Error ? caller('\n' + reason.stack) : '';
        send('error', ('Uncaught (in promise) ' + describe(reason)).slice(0, longest), where);
    });
})
