// Builds the extension API of one document or content-script world. `data` is what the
// browser knows up front (identity, manifest, messages, permissions); `post` sends one
// call to the browser and returns a promise of its result; `kind` is "page" or "content";
// `storageListened` is called once, when the first storage change listener is added (until
// then the browser sends the world no storage changes); `wantEvents`, if given, after each
// listener added and port opened (a content world asks for events only from then on);
// `tabsListened`, if given, once, when the first tab event listener is added (until then the
// browser sends the document no tab events).
// Returns the API object and `dispatch`, which the bridge calls with each batch of events.
(function (data, post, kind, storageListened, wantEvents, tabsListened) {
    'use strict';
    const needEvents = typeof wantEvents === 'function' ? wantEvents : () => {};
    let lastError;
    // Whether the callback running with `lastError` set has read it.
    let lastErrorRead = false;
    const permissions = new Set(data.permissions || []);
    const inPage = kind === 'page';

    function readLastError() {
        if (lastError)
            lastErrorRead = true;
        return lastError;
    }

    // Runs the callback of a failed call with `lastError` set. A failure its callback never
    // looked at goes to the console, naming the call when it is known, so that it is not
    // lost without a trace.
    function withLastError(error, callback, name) {
        lastError = {message: String((error && error.message) || error)};
        lastErrorRead = false;
        try {
            callback();
        } finally {
            const unread = !lastErrorRead && lastError.message;
            lastError = undefined;
            if (unread)
                console.error('Unchecked runtime.lastError' + (name ? ' in ' + name : '') + ': ' + unread);
        }
    }

    function call(api, method, args, callback) {
        const promise = post({api, method, args});
        if (typeof callback !== 'function')
            return promise;
        promise.then((result) => callback(result), (error) => withLastError(error, callback, api + '.' + method));
        return undefined;
    }

    // A call whose answer is undefined when the browser's is null: the reference's "nothing
    // found" (no such alarm, no tab of the calling document).
    function callOrUndefined(api, method, args, callback) {
        const promise = post({api, method, args}).then((value) => (value === null ? undefined : value));
        if (typeof callback !== 'function')
            return promise;
        promise.then((result) => callback(result), (error) => withLastError(error, callback, api + '.' + method));
        return undefined;
    }

    // Splits a trailing callback off the arguments.
    function split(args) {
        const list = Array.from(args);
        const callback = list.length && typeof list[list.length - 1] === 'function' ? list.pop() : undefined;
        return {list, callback};
    }

    // A function of the reference that this browser cannot carry out: it fails the way a
    // call does, through the promise or through `runtime.lastError` in the callback.
    function refuse(message) {
        return (...args) => {
            const {callback} = split(args);
            const error = new Error(message);
            if (callback) {
                Promise.resolve().then(() => withLastError(error, callback));
                return undefined;
            }
            return Promise.reject(error);
        };
    }

    // A function whose answer is known here: `answer` gets the arguments (callback split off).
    function answered(answer) {
        return (...args) => {
            const {list, callback} = split(args);
            let promise;
            try {
                promise = Promise.resolve(answer(...list));
            } catch (error) {
                promise = Promise.reject(error);
            }
            if (!callback)
                return promise;
            promise.then((result) => callback(result), (error) => withLastError(error, callback));
            return undefined;
        };
    }

    // An event of the reference that nothing in this one-window browser raises.
    const quiet = () => makeEvent().object;

    // A value as it crosses to the browser: what JSON can carry (undefined becomes null).
    function plain(value) {
        const text = JSON.stringify(value);
        return text === undefined ? null : JSON.parse(text);
    }

    // `added` runs after each listener is added.
    function makeEvent(added) {
        const listeners = [];
        const object = Object.freeze({
            addListener(listener) {
                if (typeof listener === 'function' && !listeners.includes(listener)) {
                    listeners.push(listener);
                    if (added)
                        added();
                    needEvents();
                }
            },
            removeListener(listener) {
                const index = listeners.indexOf(listener);
                if (index >= 0)
                    listeners.splice(index, 1);
            },
            hasListener(listener) { return listeners.includes(listener); },
            hasListeners() { return listeners.length > 0; },
        });
        return {object, listeners};
    }

    function fireListeners(event, ...args) {
        for (const listener of event.listeners.slice()) {
            try {
                listener(...args);
            } catch (error) {
                console.error(error);
            }
        }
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

    // Calls `callback` (if it is a function) the first time it is called.
    const once = (callback) => {
        let called = false;
        return () => {
            if (called)
                return;
            called = true;
            if (typeof callback === 'function')
                callback();
        };
    };
    const storageListener = once(storageListened);
    const tabListener = once(tabsListened);
    // The namespaces' events, each made the first time its property is read: a content
    // script that reads `runtime.onMessage` makes that one alone. What runs after a
    // listener is added, by event.
    const eventHooks = new Map([
        ['storage', storageListener], ['storage.local', storageListener], ['storage.sync', storageListener],
        ['storage.session', storageListener], ['tabCreated', tabListener], ['tabUpdated', tabListener],
        ['tabActivated', tabListener], ['tabMoved', tabListener], ['tabRemoved', tabListener],
    ]);
    const madeEvents = new Map();
    const namedEvent = (name) => {
        let event = madeEvents.get(name);
        if (!event)
            madeEvents.set(name, event = makeEvent(eventHooks.get(name)));
        return event;
    };
    // The object a namespace shows for the event.
    const eventObject = (name) => namedEvent(name).object;
    // Whether the event has listeners: none when it was never read.
    const listened = (name) => madeEvents.has(name) && madeEvents.get(name).listeners.length > 0;
    // Runs the event's listeners; an event never read has none.
    function fire(name, ...args) {
        const event = madeEvents.get(name);
        if (event)
            fireListeners(event, ...args);
    }

    // This document's ends of `runtime.connect` ports, by id.
    const ports = new Map();
    const randomID = () => Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');

    function makePort(id, name, sender) {
        needEvents();
        const onMessage = makeEvent(), onDisconnect = makeEvent();
        const portCall = (method, args) => post({api: 'runtime', method, args: [id, ...args]}).catch(() => {});
        let connected = true;
        const port = {
            name,
            postMessage(message) {
                if (!connected)
                    throw new Error('Attempting to use a disconnected port object');
                portCall('portPost', [plain(message)]);
            },
            disconnect() {
                if (!connected)
                    return;
                connected = false;
                ports.delete(id);
                portCall('portDisconnect', []);
            },
            onMessage: onMessage.object,
            onDisconnect: onDisconnect.object,
        };
        if (sender !== undefined)
            port.sender = sender;
        Object.freeze(port);
        ports.set(id, {
            message(message) { fireListeners(onMessage, message, port); },
            // The other end went away, or there never was one (`error`).
            close(error) {
                if (!connected)
                    return;
                connected = false;
                ports.delete(id);
                if (error)
                    withLastError(error, () => fireListeners(onDisconnect, port));
                else
                    fireListeners(onDisconnect, port);
            },
        });
        return port;
    }

    // Runs the onMessage listeners for one message and reports to the browser whether one
    // answered, kept the channel open (returned true or a promise), or none listened. A
    // response goes after the outcome, as the call's last argument, which the browser hands
    // to the sender unread.
    function deliverMessage(event) {
        const report = (outcome, ...response) => {
            const postResult = (args) => post({api: 'runtime', method: 'messageResult', args});
            let sent;
            try {
                sent = postResult([event.id, outcome, ...response]);
            } catch (error) {
                // A response that JSON cannot hold (a cycle, a BigInt): the sender hears why
                // instead of waiting, and the listener gets the error as it would anyway.
                postResult([event.id, {handled: true, error: String((error && error.message) || error)}])
                    .catch(() => {});
                throw error;
            }
            sent.catch(() => {});
        };
        const listeners = madeEvents.has('message') ? madeEvents.get('message').listeners.slice() : [];
        if (!listeners.length) {
            report({handled: false});
            return;
        }
        let done = false, kept = false;
        const sendResponse = (response) => {
            if (done)
                return;
            done = true;
            report({handled: true, hasResponse: true}, response === undefined ? null : response);
        };
        for (const listener of listeners) {
            let result;
            try {
                result = listener(event.message, event.sender, sendResponse);
            } catch (error) {
                console.error(error);
                continue;
            }
            if (result === true) {
                kept = true;
            } else if (result && typeof result.then === 'function') {
                kept = true;
                result.then(sendResponse, (error) => {
                    if (done)
                        return;
                    done = true;
                    report({handled: true, error: String((error && error.message) || error)});
                });
            }
        }
        if (!kept && !done) {
            done = true;
            report({handled: true});
        }
    }

    function dispatch(batch) {
        if (!Array.isArray(batch))
            return;
        for (const event of batch) {
            if (!event || typeof event !== 'object')
                continue;
            switch (event.type) {
            case 'message':
                deliverMessage(event);
                break;
            case 'installed':
                fire('installed', event.details);
                break;
            case 'startup':
                fire('startup');
                break;
            case 'storage':
                fire('storage', event.changes, event.area);
                if (event.area === 'local' || event.area === 'sync' || event.area === 'session')
                    fire('storage.' + event.area, event.changes);
                break;
            case 'alarm':
                fire('alarm', event.alarm);
                break;
            case 'actionClicked':
                fire('actionClicked', event.tab);
                break;
            case 'connect':
                if (!listened('connect')) {
                    post({api: 'runtime', method: 'portAnswer', args: [event.port, false]}).catch(() => {});
                    break;
                }
                {
                    const port = makePort(event.port, event.name, event.sender);
                    post({api: 'runtime', method: 'portAnswer', args: [event.port, true]}).catch(() => {});
                    fire('connect', port);
                }
                break;
            case 'portMessage':
                if (ports.has(event.port))
                    ports.get(event.port).message(event.message);
                break;
            case 'portDisconnect':
                if (ports.has(event.port))
                    ports.get(event.port).close(event.error);
                break;
            case 'tabCreated':
                fire('tabCreated', event.tab);
                break;
            case 'tabUpdated':
                fire('tabUpdated', event.tabId, event.changeInfo, event.tab);
                break;
            case 'tabActivated':
                fire('tabActivated', event.activeInfo);
                break;
            case 'tabMoved':
                fire('tabMoved', event.tabId, event.moveInfo);
                break;
            case 'tabRemoved':
                fire('tabRemoved', event.tabId, event.removeInfo);
                break;
            case 'permissionsAdded':
                fire('permissionsAdded', event.permissions);
                break;
            case 'permissionsRemoved':
                fire('permissionsRemoved', event.permissions);
                break;
            }
        }
    }

    const runtime = {
        get id() { return data.id; },
        get lastError() { return readLastError(); },
        getURL(path) {
            let text = String(path);
            while (text.startsWith('/'))
                text = text.slice(1);
            return data.baseURL + text;
        },
        // A fresh copy each time, so a caller cannot change what the next one sees.
        getManifest() { return JSON.parse(data.manifest); },
        getPlatformInfo(callback) { return call('runtime', 'getPlatformInfo', [], callback); },
        // sendMessage([extensionId,] message [, options] [, callback])
        sendMessage(...args) {
            const {list, callback} = split(args);
            if (list.length >= 2 && (list[0] === null || list[0] === undefined || typeof list[0] === 'string')) {
                const target = list.shift();
                if (target !== null && target !== undefined && target !== data.id) {
                    const error = new Error('Could not establish connection. Receiving end does not exist.');
                    if (callback) {
                        Promise.resolve().then(() => withLastError(error, callback));
                        return undefined;
                    }
                    return Promise.reject(error);
                }
            }
            // The message crosses as the JSON its bridge writes (undefined becomes null).
            return call('runtime', 'sendMessage', [list[0] === undefined ? null : list[0]], callback);
        },
        // connect([extensionId,] [connectInfo])
        connect(...args) {
            let target;
            if (typeof args[0] === 'string' || args[0] === null)
                target = args.shift();
            const info = args[0] && typeof args[0] === 'object' ? args[0] : {};
            const name = info.name === undefined ? '' : String(info.name);
            const id = randomID();
            const port = makePort(id, name);
            if (target && target !== data.id) {
                Promise.resolve().then(() => ports.has(id) && ports.get(id).close(
                    'Could not establish connection. Receiving end does not exist.'));
                return port;
            }
            post({api: 'runtime', method: 'connect', args: [id, name]}).catch((error) => {
                if (ports.has(id))
                    ports.get(id).close(error);
            });
            return port;
        },
        get onConnect() { return eventObject('connect'); },
        get onMessage() { return eventObject('message'); },
        get onInstalled() { return eventObject('installed'); },
        get onStartup() { return eventObject('startup'); },
    };

    // What extension documents have beyond content scripts is made by functions of their
    // own, called only there: the engine sets up a function's inner functions when it is
    // first called, so a content world's first use of the API costs only its own part.
    function addPageRuntime() {
        // The generated page of a background's scripts or service worker, or its own page.
        const declaredManifest = JSON.parse(data.manifest);
        const backgroundPath = declaredManifest.background && typeof declaredManifest.background.page === 'string'
            ? declaredManifest.background.page.replace(/^\/+/, '')
            : '_generated_background_page.html';
        const isBackground = inPage && typeof location !== 'undefined' &&
            location.href.split(/[?#]/)[0] === data.baseURL + backgroundPath;
        const getBackgroundPage = answered(() => {
            if (isBackground)
                return window;
            throw new Error('The background page runs in a view of its own here; reach it with runtime.sendMessage.');
        });

        if (inPage) {
            Object.assign(runtime, {
                ContextType: Object.freeze({TAB: 'TAB', POPUP: 'POPUP', BACKGROUND: 'BACKGROUND',
                                            OFFSCREEN_DOCUMENT: 'OFFSCREEN_DOCUMENT', SIDE_PANEL: 'SIDE_PANEL',
                                            DEVELOPER_TOOLS: 'DEVELOPER_TOOLS'}),
                OnInstalledReason: Object.freeze({INSTALL: 'install', UPDATE: 'update', CHROME_UPDATE: 'chrome_update',
                                                  SHARED_MODULE_UPDATE: 'shared_module_update'}),
                OnRestartRequiredReason: Object.freeze({APP_UPDATE: 'app_update', OS_UPDATE: 'os_update',
                                                        PERIODIC: 'periodic'}),
                PlatformArch: Object.freeze({ARM: 'arm', ARM64: 'arm64', X86_32: 'x86-32', X86_64: 'x86-64',
                                             MIPS: 'mips', MIPS64: 'mips64', RISCV64: 'riscv64'}),
                PlatformNaclArch: Object.freeze({ARM: 'arm', X86_32: 'x86-32', X86_64: 'x86-64', MIPS: 'mips',
                                                 MIPS64: 'mips64'}),
                PlatformOs: Object.freeze({MAC: 'mac', WIN: 'win', ANDROID: 'android', CROS: 'cros', LINUX: 'linux',
                                           OPENBSD: 'openbsd', FUCHSIA: 'fuchsia'}),
                RequestUpdateCheckStatus: Object.freeze({THROTTLED: 'throttled', NO_UPDATE: 'no_update',
                                                         UPDATE_AVAILABLE: 'update_available'}),
                getBackgroundPage,
                getContexts(filter, callback) {
                    if (typeof filter === 'function')
                        [filter, callback] = [undefined, filter];
                    return call('runtime', 'getContexts', [plain(filter || {})], callback);
                },
                getPackageDirectoryEntry: refuse('Directory entries of the extension\'s package are not offered by this browser.'),
                openOptionsPage(callback) { return call('runtime', 'openOptionsPage', [], callback); },
                setUninstallURL(url, callback) {
                    return call('runtime', 'setUninstallURL', [url === undefined ? '' : String(url)], callback);
                },
                // Unloads and loads the extension again; this document goes with it.
                reload() { post({api: 'runtime', method: 'reload', args: []}).catch(() => {}); },
                requestUpdateCheck(callback) { return call('runtime', 'requestUpdateCheck', [], callback); },
                // The reference makes it a no-op outside a kiosk device.
                restart() {},
                restartAfterDelay: refuse('Restarting the device is offered only on kiosk devices, which this browser does not run on.'),
                onBrowserUpdateAvailable: quiet(),
                onConnectExternal: quiet(),
                onConnectNative: quiet(),
                onMessageExternal: quiet(),
                onRestartRequired: quiet(),
                onSuspend: quiet(),
                onSuspendCanceled: quiet(),
                onUpdateAvailable: quiet(),
                onUserScriptConnect: quiet(),
                onUserScriptMessage: quiet(),
            });
        }

        // Native messaging: for extension documents with the permission only.
        if (inPage && permissions.has('nativeMessaging')) {
            runtime.connectNative = (application) => {
                const id = randomID();
                const port = makePort(id, String(application));
                // A refusal arrives as the port's end, with the reason in lastError.
                post({api: 'runtime', method: 'connectNative', args: [id, String(application)]}).catch((error) => {
                    if (ports.has(id))
                        ports.get(id).close(error);
                });
                return port;
            };
            runtime.sendNativeMessage = (application, message, callback) =>
                call('runtime', 'sendNativeMessage', [String(application), plain(message)], callback);
        }
        return isBackground;
    }

    const inBackground = inPage ? addPageRuntime() : false;

    const i18n = {
        getMessage,
        getUILanguage() { return data.uiLanguage; },
        getAcceptLanguages(callback) { return call('i18n', 'getAcceptLanguages', [], callback); },
        // No language detector is built in: the answer of one that found nothing it trusts.
        detectLanguage: answered(() => ({isReliable: false, languages: []})),
    };

    const api = {runtime: Object.freeze(runtime), i18n: Object.freeze(i18n)};

    // Manifest version 2 keeps `extension.getURL`, the older name of the runtime's, which its
    // published extensions still call from content scripts and pages alike.
    const olderNames = data.manifestVersion === 2 ? {getURL: runtime.getURL} : {};
    if (inPage) {
        addPageExtension();
    } else {
        // A content script's part of the namespace: private tabs never run them.
        const extension = Object.assign({inIncognitoContext: false}, olderNames);
        if (olderNames.getURL)
            Object.defineProperty(extension, 'lastError', {get: readLastError, enumerable: true});
        api.extension = Object.freeze(extension);
    }

    if (permissions.has('storage')) {
        const area = (name) => Object.freeze(Object.assign({
            get(keys, callback) {
                if (typeof keys === 'function')
                    [keys, callback] = [undefined, keys];
                return call('storage', 'get', [name, plain(keys === undefined ? null : keys)], callback);
            },
            set(items, callback) { return call('storage', 'set', [name, plain(items)], callback); },
            remove(keys, callback) { return call('storage', 'remove', [name, plain(keys)], callback); },
            clear(callback) { return call('storage', 'clear', [name], callback); },
            getBytesInUse(keys, callback) {
                if (typeof keys === 'function')
                    [keys, callback] = [undefined, keys];
                return call('storage', 'getBytesInUse', [name, plain(keys === undefined ? null : keys)], callback);
            },
            getKeys(callback) {
                const promise = post({api: 'storage', method: 'get', args: [name, null]})
                    .then((items) => Object.keys(items || {}));
                if (typeof callback !== 'function')
                    return promise;
                promise.then((keys) => callback(keys), (error) => withLastError(error, callback));
                return undefined;
            },
            // `local` and `sync` are open to extension documents and content scripts alike;
            // `session` is for extension documents until one of them opens it to content
            // scripts too.
            setAccessLevel(details, callback) {
                return call('storage', 'setAccessLevel', [name, plain(details === undefined ? null : details)],
                            callback);
            },
            get onChanged() { return eventObject('storage.' + name); },
        }, limits[name]));
        const limits = {
            local: {QUOTA_BYTES: 10485760},
            sync: {QUOTA_BYTES: 102400, QUOTA_BYTES_PER_ITEM: 8192, MAX_ITEMS: 512,
                   MAX_WRITE_OPERATIONS_PER_HOUR: 1800, MAX_WRITE_OPERATIONS_PER_MINUTE: 120,
                   MAX_SUSTAINED_WRITE_OPERATIONS_PER_MINUTE: 1000000},
            session: {QUOTA_BYTES: 10485760},
        };
        // No policy sets managed items in this browser: the area is empty and read-only.
        const readOnly = refuse('This is a read-only store.');
        const managed = Object.freeze({
            get: answered(() => ({})),
            getKeys: answered(() => []),
            getBytesInUse: answered(() => 0),
            set: readOnly,
            remove: readOnly,
            clear: readOnly,
            setAccessLevel: readOnly,
            onChanged: quiet(),
        });
        const storage = {
            AccessLevel: Object.freeze({TRUSTED_CONTEXTS: 'TRUSTED_CONTEXTS',
                                        TRUSTED_AND_UNTRUSTED_CONTEXTS: 'TRUSTED_AND_UNTRUSTED_CONTEXTS'}),
            local: area('local'), sync: area('sync'), managed,
            get onChanged() { return eventObject('storage'); },
        };
        // Content scripts have the session area too; what they may do with it is the
        // extension's choice (`setAccessLevel`).
        storage.session = area('session');
        api.storage = Object.freeze(storage);
    }

    if (inPage)
        addPageNamespaces();

    function addPageExtension() {
        api.extension = Object.freeze({
            ...olderNames,
            ViewType: Object.freeze({TAB: 'tab', POPUP: 'popup'}),
            inIncognitoContext: false,
            get lastError() { return readLastError(); },
            // Answered at once, as the reference's is: this window in the background page;
            // any other document has none it can reach (the background runs in a view of its own).
            getBackgroundPage() { return inBackground ? window : null; },
            // Every extension document is a view of its own here; this one is all it can reach.
            getViews(properties) {
                const wanted = properties && typeof properties === 'object' ? properties : {};
                if (wanted.type === 'popup' || wanted.type === 'tab' || wanted.tabId !== undefined ||
                    wanted.windowId !== undefined)
                    return [];
                return [window];
            },
            isAllowedFileSchemeAccess(callback) {
                return call('runtime', 'isAllowedFileSchemeAccess', [], callback);
            },
            // Private tabs never run extensions.
            isAllowedIncognitoAccess: answered(() => false),
            // No update service asks for it.
            setUpdateUrlData() {},
        });
    }

    function addPageNamespaces() {
        if (permissions.has('alarms') && inPage) {
            api.alarms = Object.freeze({
                create(...args) {
                    const {list, callback} = split(args);
                    const [name, info] = typeof list[0] === 'string' ? list : ['', list[0]];
                    return call('alarms', 'create', [name, plain(info || {})], callback);
                },
                get(name, callback) {
                    if (typeof name === 'function')
                        [name, callback] = ['', name];
                    return callOrUndefined('alarms', 'get', [name === undefined ? '' : String(name)], callback);
                },
                getAll(callback) { return call('alarms', 'getAll', [], callback); },
                clear(name, callback) {
                    if (typeof name === 'function')
                        [name, callback] = ['', name];
                    return call('alarms', 'clear', [name === undefined ? '' : String(name)], callback);
                },
                clearAll(callback) { return call('alarms', 'clearAll', [], callback); },
                get onAlarm() { return eventObject('alarm'); },
            });
        }

        if (inPage) {
            // (tabId or nothing, then an object): the leading id may be left out.
            const idThenObject = (args) => {
                const {list, callback} = split(args);
                if (list.length && list[0] !== null && typeof list[0] === 'object')
                    list.unshift(null);
                return {list, callback};
            };
            // (tabId or nothing, then values): the leading id may be left out.
            const optionalTab = (args, values) => {
                const {list, callback} = split(args);
                if (list.length <= values)
                    list.unshift(null);
                return {list: list.map((value) => (value === undefined ? null : plain(value))), callback};
            };
            // Manifest version 2's way into a tab's page: `executeScript`, `insertCSS` and
            // `removeCSS` of the tabs namespace, carried out as the scripting namespace's calls
            // (top frame only). The tab may be left out: the selected one.
            const inTab = (method, injection, answer) => (...args) => {
                const {list, callback} = split(args);
                if (list.length < 2)
                    list.unshift(null);
                const [tabId, details] = list;
                const promise = (async () => {
                    let id = tabId;
                    if (id === null || id === undefined) {
                        const [tab] = await post({api: 'tabs', method: 'query',
                                                  args: [{active: true, currentWindow: true}]});
                        if (!tab)
                            throw new Error('No tab is selected.');
                        id = tab.id;
                    }
                    const given = details && typeof details === 'object' ? details : {};
                    if (given.code !== undefined && given.file !== undefined)
                        throw new Error('Code and file should not be specified at the same time in the second argument.');
                    if (typeof given.code !== 'string' && typeof given.file !== 'string')
                        throw new Error('No source code or file specified.');
                    return answer(await post({api: 'scripting', method, args: [injection(id, given)]}));
                })();
                if (typeof callback !== 'function')
                    return promise;
                promise.then((result) => callback(result), (error) => withLastError(error, callback, 'tabs.' + method));
                return undefined;
            };
            const styleInjection = (tabId, details) => Object.assign(
                {target: {tabId}, origin: details.cssOrigin === 'user' ? 'USER' : 'AUTHOR'},
                typeof details.code === 'string' ? {css: details.code} : {files: [details.file]});
            const olderTabCalls = data.manifestVersion !== 2 ? {} : {
                // Code runs as the completion of an indirect eval, which the extension's world
                // allows whatever the page's policy; its results are each frame's value.
                executeScript: inTab('executeScript', (tabId, details) => Object.assign(
                    {target: {tabId}},
                    typeof details.code === 'string' ? {func: '() => (0, eval)(' + JSON.stringify(details.code) + ')'}
                                                     : {files: [details.file]}),
                (results) => (results || []).map((frame) => frame.result)),
                insertCSS: inTab('insertCSS', styleInjection, () => undefined),
                removeCSS: inTab('removeCSS', styleInjection, () => undefined),
            };
            const tabCall = (method, values) => (...args) => {
                const {list, callback} = optionalTab(args, values);
                return call('tabs', method, list, callback);
            };
            api.tabs = Object.freeze({
                ...olderTabCalls,
                MAX_CAPTURE_VISIBLE_TAB_CALLS_PER_SECOND: 2,
                SPLIT_VIEW_ID_NONE: -1,
                TAB_ID_NONE: -1,
                TAB_INDEX_NONE: -1,
                MutedInfoReason: Object.freeze({USER: 'user', CAPTURE: 'capture', EXTENSION: 'extension'}),
                TabStatus: Object.freeze({UNLOADED: 'unloaded', LOADING: 'loading', COMPLETE: 'complete'}),
                WindowType: Object.freeze({NORMAL: 'normal', POPUP: 'popup', PANEL: 'panel', APP: 'app',
                                           DEVTOOLS: 'devtools'}),
                ZoomSettingsMode: Object.freeze({AUTOMATIC: 'automatic', MANUAL: 'manual', DISABLED: 'disabled'}),
                ZoomSettingsScope: Object.freeze({PER_ORIGIN: 'per-origin', PER_TAB: 'per-tab'}),
                // move(tabIds, {index, windowId})
                move(tabIds, properties, callback) {
                    return call('tabs', 'move', [plain(tabIds), plain(properties || {})], callback);
                },
                duplicate(tabId, callback) { return call('tabs', 'duplicate', [tabId], callback); },
                goBack: tabCall('goBack', 0),
                goForward: tabCall('goForward', 0),
                getZoom: tabCall('getZoom', 0),
                setZoom: tabCall('setZoom', 1),
                getZoomSettings: tabCall('getZoomSettings', 0),
                setZoomSettings: tabCall('setZoomSettings', 1),
                highlight(info, callback) { return call('tabs', 'highlight', [plain(info || {})], callback); },
                detectLanguage: tabCall('detectLanguage', 0),
                captureVisibleTab: refuse('Capturing the visible part of a tab is not offered by this browser.'),
                discard: refuse('Discarding tabs is not offered by this browser.'),
                group: refuse('Tab groups are not offered by this browser.'),
                ungroup: refuse('Tab groups are not offered by this browser.'),
                // A port to a tab's content scripts is not offered: it ends at once, saying so.
                connect(tabId, info) {
                    const id = randomID();
                    const port = makePort(id, info && info.name !== undefined ? String(info.name) : '');
                    Promise.resolve().then(() => ports.has(id) && ports.get(id).close(
                        'Ports to content scripts are not offered by this browser; use tabs.sendMessage.'));
                    return port;
                },
                onAttached: quiet(),
                onDetached: quiet(),
                onHighlighted: quiet(),
                onReplaced: quiet(),
                onZoomChange: quiet(),
                query(info, callback) { return call('tabs', 'query', [plain(info || {})], callback); },
                get(tabId, callback) { return call('tabs', 'get', [tabId], callback); },
                getCurrent(callback) { return callOrUndefined('tabs', 'getCurrent', [], callback); },
                create(properties, callback) { return call('tabs', 'create', [plain(properties || {})], callback); },
                // update([tabId,] properties [, callback])
                update(...args) {
                    const {list, callback} = idThenObject(args);
                    return call('tabs', 'update', [list[0] === undefined ? null : list[0], plain(list[1] || {})], callback);
                },
                remove(tabIds, callback) { return call('tabs', 'remove', [plain(tabIds)], callback); },
                // reload([tabId] [, properties] [, callback])
                reload(...args) {
                    const {list, callback} = idThenObject(args);
                    return call('tabs', 'reload', [list[0] === undefined ? null : list[0], plain(list[1] || {})], callback);
                },
                // sendMessage(tabId, message [, options] [, callback])
                sendMessage(...args) {
                    const {list, callback} = split(args);
                    return call('tabs', 'sendMessage', [list[0], list[1] === undefined ? null : list[1],
                                                        plain(list[2] || {})], callback);
                },
                get onCreated() { return eventObject('tabCreated'); },
                get onUpdated() { return eventObject('tabUpdated'); },
                get onActivated() { return eventObject('tabActivated'); },
                get onMoved() { return eventObject('tabMoved'); },
                get onRemoved() { return eventObject('tabRemoved'); },
            });

            // (windowId,) then options: the options and callback may be left out.
            const options = (list) => plain(list[0] && typeof list[0] === 'object' ? list[0] : {});
            api.windows = Object.freeze({
                WINDOW_ID_NONE: -1,
                WINDOW_ID_CURRENT: -2,
                CreateType: Object.freeze({NORMAL: 'normal', POPUP: 'popup', PANEL: 'panel'}),
                WindowState: Object.freeze({NORMAL: 'normal', MINIMIZED: 'minimized', MAXIMIZED: 'maximized',
                                            FULLSCREEN: 'fullscreen', LOCKED_FULLSCREEN: 'locked-fullscreen'}),
                WindowType: Object.freeze({NORMAL: 'normal', POPUP: 'popup', PANEL: 'panel', APP: 'app',
                                           DEVTOOLS: 'devtools'}),
                create: refuse('This browser has one window; extensions cannot open another.'),
                remove: refuse('The browser\'s one window cannot be closed by an extension.'),
                update(windowId, info, callback) {
                    return call('windows', 'update', [windowId, plain(info || {})], callback);
                },
                onBoundsChanged: quiet(),
                onCreated: quiet(),
                onFocusChanged: quiet(),
                onRemoved: quiet(),
                get(windowId, ...args) {
                    const {list, callback} = split(args);
                    return call('windows', 'get', [windowId, options(list)], callback);
                },
                getCurrent(...args) {
                    const {list, callback} = split(args);
                    return call('windows', 'getCurrent', [options(list)], callback);
                },
                getLastFocused(...args) {
                    const {list, callback} = split(args);
                    return call('windows', 'getLastFocused', [options(list)], callback);
                },
                getAll(...args) {
                    const {list, callback} = split(args);
                    return call('windows', 'getAll', [options(list)], callback);
                },
            });

            api.permissions = Object.freeze({
                contains(permissions, callback) { return call('permissions', 'contains', [plain(permissions)], callback); },
                getAll(callback) { return call('permissions', 'getAll', [], callback); },
                request(permissions, callback) { return call('permissions', 'request', [plain(permissions)], callback); },
                remove(permissions, callback) { return call('permissions', 'remove', [plain(permissions)], callback); },
                addHostAccessRequest: refuse('Host access requests are not offered by this browser.'),
                removeHostAccessRequest: refuse('Host access requests are not offered by this browser.'),
                get onAdded() { return eventObject('permissionsAdded'); },
                get onRemoved() { return eventObject('permissionsRemoved'); },
            });
        }

        if (inPage && permissions.has('scripting')) {
            // A function crosses as its source text; its arguments as JSON.
            const injection = (details) => {
                const copy = Object.assign({}, details);
                // `function` is the older name of `func`, still used by published extensions.
                if ('function' in copy) {
                    if (!('func' in copy))
                        copy.func = copy.function;
                    delete copy.function;
                }
                if (typeof copy.func === 'function')
                    copy.func = copy.func.toString();
                else if ('func' in copy)
                    throw new Error('\u201cfunc\u201d must be a function.');
                return plain(copy);
            };
            const scriptingCall = (method, details, callback) => {
                let argument;
                try {
                    argument = injection(details || {});
                } catch (error) {
                    if (typeof callback === 'function') {
                        Promise.resolve().then(() => withLastError(error, callback));
                        return undefined;
                    }
                    return Promise.reject(error);
                }
                return call('scripting', method, [argument], callback);
            };
            const registering = refuse('Registering content scripts while the extension runs is not offered by this browser.');
            api.scripting = Object.freeze({
                ExecutionWorld: Object.freeze({ISOLATED: 'ISOLATED', MAIN: 'MAIN'}),
                StyleOrigin: Object.freeze({AUTHOR: 'AUTHOR', USER: 'USER'}),
                // Only the manifest's content scripts run, and none is registered at run time.
                getRegisteredContentScripts: answered(() => []),
                registerContentScripts: registering,
                updateContentScripts: registering,
                unregisterContentScripts: answered((filter) => {
                    const ids = filter && Array.isArray(filter.ids) ? filter.ids : [];
                    if (ids.length)
                        throw new Error(`Nonexistent script ID '${ids[0]}'`);
                }),
                executeScript(details, callback) { return scriptingCall('executeScript', details, callback); },
                insertCSS(details, callback) { return scriptingCall('insertCSS', details, callback); },
                removeCSS(details, callback) { return scriptingCall('removeCSS', details, callback); },
            });
        }

        // The toolbar action: `action` in manifest version 3, `browserAction` and `pageAction`
        // in version 2, present only when the manifest declares one.
        const declared = JSON.parse(data.manifest);
        const hasAction = ['action', 'browser_action', 'page_action'].some(
            (key) => declared[key] && typeof declared[key] === 'object');
        if (inPage && hasAction) {
            const actionCall = (method, args, callback) => call('action', method, args, callback);
            // The details object and a trailing callback.
            const detailsCall = (method) => (details, callback) => {
                if (typeof details === 'function')
                    [details, callback] = [undefined, details];
                return actionCall(method, [plain(details === undefined ? null : details)], callback);
            };
            // ImageData (or anything shaped like it) as plain numbers.
            const imageOf = (value) => value && typeof value === 'object' && 'data' in value
                ? {width: value.width, height: value.height, data: Array.from(value.data || [])}
                : value;
            const action = {
                setTitle: detailsCall('setTitle'),
                getTitle: detailsCall('getTitle'),
                setPopup: detailsCall('setPopup'),
                getPopup: detailsCall('getPopup'),
                setBadgeText: detailsCall('setBadgeText'),
                getBadgeText: detailsCall('getBadgeText'),
                setBadgeBackgroundColor: detailsCall('setBadgeBackgroundColor'),
                getBadgeBackgroundColor: detailsCall('getBadgeBackgroundColor'),
                setBadgeTextColor: detailsCall('setBadgeTextColor'),
                getBadgeTextColor: detailsCall('getBadgeTextColor'),
                setIcon(details, callback) {
                    let copy = details;
                    if (details && typeof details === 'object' && details.imageData) {
                        let imageData = details.imageData;
                        if (!('data' in imageData)) {
                            imageData = {};
                            for (const [size, image] of Object.entries(details.imageData))
                                imageData[size] = imageOf(image);
                        } else {
                            imageData = imageOf(imageData);
                        }
                        copy = Object.assign({}, details, {imageData});
                    }
                    return actionCall('setIcon', [plain(copy === undefined ? null : copy)], callback);
                },
                enable(tabId, callback) {
                    if (typeof tabId === 'function')
                        [tabId, callback] = [undefined, tabId];
                    return actionCall('enable', [tabId === undefined ? null : tabId], callback);
                },
                disable(tabId, callback) {
                    if (typeof tabId === 'function')
                        [tabId, callback] = [undefined, tabId];
                    return actionCall('disable', [tabId === undefined ? null : tabId], callback);
                },
                isEnabled(tabId, callback) {
                    if (typeof tabId === 'function')
                        [tabId, callback] = [undefined, tabId];
                    return actionCall('isEnabled', [tabId === undefined ? null : tabId], callback);
                },
                openPopup(options, callback) {
                    if (typeof options === 'function')
                        [options, callback] = [undefined, options];
                    return actionCall('openPopup', [plain(options === undefined ? null : options)], callback);
                },
                // There is no toolbar: the action is reached through the Extensions menu.
                getUserSettings: answered(() => ({isOnToolbar: false})),
                get onClicked() { return eventObject('actionClicked'); },
                onUserSettingsChanged: quiet(),
            };
            if (data.manifestVersion === 2) {
                api.browserAction = Object.freeze(Object.assign({}, action));
                api.pageAction = Object.freeze(Object.assign({}, action, {
                    show(tabId, callback) { return action.enable(tabId, callback); },
                    hide(tabId, callback) { return action.disable(tabId, callback); },
                }));
            } else {
                api.action = Object.freeze(action);
            }
        }
    }

    return {api: Object.freeze(api), dispatch};
})
