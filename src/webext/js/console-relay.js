// Sends what an extension's scripts write to the console of their world, and their
// uncaught errors and unhandled rejections, to the browser's log. The console keeps working
// as before. `post` sends one call to the browser; `kind` is "page" or "content"; `base` is
// the extension's base address, which a content script's files are named under.
(function (post, kind, base) {
    'use strict';
    const target = globalThis.console;
    if (!target)
        return;
    const longest = 4000;
    // An object that is no Error is written with its own fields and those its interface
    // gives it (a DOM error's `code` and `message`), leaving out methods and constants.
    const fields = (value) => {
        const found = {};
        for (const key in value) {
            if (/^[A-Z][A-Z0-9_]*$/.test(key))
                continue;
            let field;
            try {
                field = value[key];
            } catch (error) {
                continue;
            }
            if (typeof field !== 'function')
                found[key] = field;
        }
        return found;
    };
    const describe = (value) => {
        if (typeof value === 'string')
            return value;
        if (value instanceof Error)
            return `${value.name}: ${value.message}`;
        if (typeof value === 'function')
            return `function ${value.name || ''}`.trim();
        try {
            if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
                const prototype = Object.getPrototypeOf(value);
                const plain = prototype === null || prototype === Object.prototype;
                const text = JSON.stringify(plain ? value : fields(value));
                const name = !plain && value.constructor && value.constructor.name;
                if (text !== undefined)
                    return name ? `${name} ${text}` : text;
            }
            const text = JSON.stringify(value);
            if (text !== undefined)
                return text;
        } catch (error) {
            // A cycle or a value JSON cannot carry: its plain text form.
        }
        return String(value);
    };
    // The console's format directives in a first text: "%c" is dropped with its style
    // argument; "%s", "%d", "%i", "%f", "%o" and "%O" take theirs; "%%" is a percent sign.
    const formatted = (values) => {
        if (typeof values[0] !== 'string' || !values[0].includes('%'))
            return values.map(describe);
        const rest = values.slice(1);
        const first = values[0].replace(/%([csdifoO%])/g, (directive, letter) => {
            if (letter === '%')
                return '%';
            if (!rest.length)
                return directive;
            const value = rest.shift();
            switch (letter) {
            case 'c':
                return '';
            case 's':
                return typeof value === 'string' ? value : describe(value);
            case 'd':
            case 'i':
                return String(parseInt(value, 10));
            case 'f':
                return String(parseFloat(value));
            default:
                return describe(value);
            }
        });
        return [first, ...rest.map(describe)];
    };
    const text = (values) => formatted(values).join(' ').slice(0, longest);
    // The first frame of the stack that is not this file's: where the call came from.
    // The engine names a content script's frames "user-script:<number>:<line>:<column>";
    // each file says its number as it ends (`__marrowgateNameScript`).
    const scriptFiles = new Map();
    const named = (where) => where.replace(/^user-script:(\d+):(?=\d+:\d+$)/,
                                           (whole, number) => scriptFiles.has(number) ? scriptFiles.get(number) + ':' : whole);
    const caller = (stack) => {
        const lines = String(stack || '').split('\n').slice(1);
        for (const line of lines) {
            const match = /([a-z][a-z0-9+.-]*:[^\s@]*:\d+:\d+)\s*$/i.exec(line);
            if (match)
                return named(match[1]);
        }
        return '';
    };
    if (kind === 'content')
        Object.defineProperty(globalThis, '__marrowgateNameScript', {
            configurable: true,
            value: (stack, address) => {
                const match = /user-script:(\d+):\d+:\d+/.exec(String(stack || ''));
                if (match)
                    scriptFiles.set(match[1], address);
            },
        });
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
                    // An error written out is placed where it was thrown (a listener's
                    // line), not where it was written.
                    const thrown = values.find((value) => value instanceof Error);
                    const source = (thrown && caller('\n' + thrown.stack)) || caller(new Error().stack);
                    send(level, text(values), source);
                } finally {
                    sending = false;
                }
            }
            return original.apply(this, values);
        };
    }
    // A content script's world hears the page's errors and other extensions' too: only
    // errors of this extension's files, and rejections with values made in this world
    // (its own `Object`), are its own. (The engine hides from every error listener what
    // its user scripts throw: those are not heard at all.)
    const ownValue = (value) => kind === 'page' || value instanceof Object;
    const ownFile = (file) => kind === 'page' || (typeof file === 'string' && file.startsWith(base));
    addEventListener('error', (event) => {
        if (!ownFile(event.filename))
            return;
        const where = event.filename ? `${event.filename}:${event.lineno}:${event.colno}` : '';
        const message = event.error !== undefined && event.error !== null ? describe(event.error)
                                                                           : String(event.message);
        send('error', ('Uncaught ' + message).slice(0, longest), where);
    });
    addEventListener('unhandledrejection', (event) => {
        const reason = event.reason;
        if (!ownValue(reason))
            return;
        const where = reason instanceof Error ? caller('\n' + reason.stack) : '';
        send('error', ('Uncaught (in promise) ' + describe(reason)).slice(0, longest), where);
    });
})
