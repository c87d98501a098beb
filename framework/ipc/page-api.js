// The framework's page API: window.__VX_SHELL__. Injected first into every
// top-frame document, before the page's own scripts.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__VX_SHELL__')) return;

  // The invoke key lives only in this closure.
  const KEY = __VX_INVOKE_KEY__;

  // Captured before any page script runs, so that a page replacing them later
  // cannot see the key or the calls.
  const apply = Reflect.apply;
  const fetchFn = window.fetch;
  const responseText = Response.prototype.text;
  const responseOk = Object.getOwnPropertyDescriptor(Response.prototype, 'ok').get;
  const promiseThen = Promise.prototype.then;
  const PromiseCtor = Promise;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encode = encodeURIComponent;
  const toBase64 = window.btoa;
  const fromCharCode = String.fromCharCode;
  const ArrayBufferCtor = ArrayBuffer;
  const Uint8ArrayCtor = Uint8Array;
  const isView = ArrayBuffer.isView;
  const CustomEventCtor = CustomEvent;
  const eventDetail = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  const addEventListener = EventTarget.prototype.addEventListener;
  const MapCtor = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const mapForEach = Map.prototype.forEach;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const StringCtor = String;
  const doc = document;
  // Names this document to the shell's listener registry.
  const DOC = (function () {
    const bytes = new Uint8ArrayCtor(16);
    crypto.getRandomValues(bytes);
    let s = '';
    for (let i = 0; i < bytes.length; i++) s += (bytes[i] + 256).toString(16).slice(1);
    return s;
  })();

  const REQUEST_EVENT = '__vx_ipc_request';
  const RESPONSE_EVENT = '__vx_ipc_response';

  function then(promise, onValue, onError) {
    return apply(promiseThen, promise, [onValue, onError]);
  }

  function errorText(e) {
    if (e && typeof e.message === 'string') return e.message;
    return StringCtor(e);
  }

  // The arguments as a request body: raw bytes, or JSON ({} when none are given).
  function encodeArgs(args) {
    if (args instanceof ArrayBufferCtor) return { bytes: new Uint8ArrayCtor(args) };
    if (isView(args)) return { bytes: new Uint8ArrayCtor(args.buffer, args.byteOffset, args.byteLength) };
    const json = stringify(args === undefined ? {} : args);
    if (json === undefined) throw new TypeError('the arguments cannot be sent as JSON');
    return { json: json };
  }

  function bytesToBase64(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      s += apply(fromCharCode, null, bytes.subarray(i, i + 0x8000));
    }
    return apply(toBase64, window, [s]);
  }

  // Fallback channel: the relay in the framework's own script world forwards
  // the call; only strings cross between the worlds.
  let relayReady = false;
  let nextCallId = 1;
  const pending = new MapCtor();

  function listenRelay() {
    if (relayReady) return;
    relayReady = true;
    apply(addEventListener, doc, [RESPONSE_EVENT, function (event) {
      let message;
      try {
        message = parse(event.detail);
      } catch (e) {
        return;
      }
      const call = apply(mapGet, pending, [message.id]);
      if (!call) return;
      apply(mapDelete, pending, [message.id]);
      if (message.ok) call.resolve(message.value);
      else call.reject(message.error);
    }, true]);
  }

  function viaRelay(cmd, callId, body, resolve, reject) {
    listenRelay();
    const id = nextCallId++;
    apply(mapSet, pending, [id, { resolve: resolve, reject: reject }]);
    // The arguments' JSON text goes in as it stands, not as a string in a string.
    const head = '{"id":' + id + ',"call":' + stringify(callId) + ',"cmd":' + stringify(cmd);
    const request = body.bytes
      ? head + ',"kind":"bytes","body":"' + bytesToBase64(body.bytes) + '"}'
      : head + ',"kind":"json","args":' + body.json + '}';
    apply(dispatchEvent, doc, [new CustomEventCtor(REQUEST_EVENT, { detail: request })]);
  }

  // Main channel: a POST on the framework's IPC scheme. Once it has failed in
  // this document (for example under a connect-src policy), the relay is used.
  // A fetch can also fail after the shell has taken the call (the document is
  // going away); the call id lets the shell refuse to run it a second time.
  let schemeBlocked = false;

  function viaScheme(cmd, callId, body, resolve, reject) {
    // No prototype: the engine looks up the members it is not given (cache,
    // signal, Symbol.iterator...) along the chain, where a page's getter on
    // Object.prototype would see these objects and the key in them.
    const init = {
      __proto__: null,
      method: 'POST',
      body: body.bytes || body.json,
      headers: {
        __proto__: null,
        'Content-Type': body.bytes ? 'application/octet-stream' : 'application/json',
        'Vx-Invoke-Key': KEY,
        'Vx-Call-Id': callId,
      },
    };
    then(apply(fetchFn, window, ['vxipc://localhost/' + encode(cmd), init]), function (response) {
      const ok = apply(responseOk, response, []);
      then(apply(responseText, response, []), function (text) {
        let value = null;
        try {
          value = text.length ? parse(text) : null;
        } catch (e) {
          reject('unreadable answer: ' + errorText(e));
          return;
        }
        if (ok) resolve(value);
        else reject(value);
      }, function (e) {
        reject(errorText(e));
      });
    }, function () {
      schemeBlocked = true;
      viaRelay(cmd, callId, body, resolve, reject);
    });
  }

  let nextInvokeId = 1;

  // Resolves with the command's value, or rejects with its error text.
  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      if (typeof cmd !== 'string') {
        reject('the command name must be a string');
        return;
      }
      let body;
      try {
        body = encodeArgs(args);
      } catch (e) {
        reject(errorText(e));
        return;
      }
      const callId = DOC + ':' + nextInvokeId++;
      if (schemeBlocked) viaRelay(cmd, callId, body, resolve, reject);
      else viaScheme(cmd, callId, body, resolve, reject);
    });
  }

  // Framework events: local handlers by event name and id; the shell keeps
  // which documents listen, and the relay in the framework's own world hands
  // this document the events that it listened for.
  const handlers = new MapCtor();  // event -> Map(id -> handler)
  let nextHandlerId = 1;

  function unlisten(event, id) {
    const byId = apply(mapGet, handlers, [event]);
    if (byId) apply(mapDelete, byId, [id]);
    return invoke('plugin:event|unlisten', { event: event, eventId: id, doc: DOC });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return PromiseCtor.reject('the handler must be a function');
    const id = nextHandlerId++;
    let byId = apply(mapGet, handlers, [event]);
    if (!byId) {
      byId = new MapCtor();
      apply(mapSet, handlers, [event, byId]);
    }
    apply(mapSet, byId, [id, handler]);
    return then(invoke('plugin:event|listen', { event: event, handler: id, doc: DOC }), function () {
      return function () {
        return unlisten(event, id);
      };
    }, function (e) {
      apply(mapDelete, byId, [id]);
      throw e;
    });
  }

  function once(event, handler) {
    let done = false;
    return listen(event, function wrapper(e) {
      if (done) return;
      done = true;
      unlisten(event, e.id);
      handler(e);
    });
  }

  function emit(event, payload) {
    return then(invoke('plugin:event|emit', { event: event, payload: payload }), function () {});
  }

  function emitTo(target, event, payload) {
    return then(invoke('plugin:event|emit_to', { target: target, event: event, payload: payload }), function () {});
  }

  function dispatchToHandlers(message) {
    const byId = apply(mapGet, handlers, [message.event]);
    if (!byId) return;
    apply(mapForEach, byId, [function (handler, id) {
      try {
        handler({ event: message.event, id: id, payload: message.payload });
      } catch (e) {
        // One failing handler must not keep the event from the others.
      }
    }]);
  }

  const DOCUMENT_EVENT = '__vx_document';
  function announceDocument() {
    // No prototype, as for the fetch options: a page may ask again later.
    apply(dispatchEvent, doc, [new CustomEventCtor(DOCUMENT_EVENT, { __proto__: null, detail: DOC })]);
  }
  // The relay may start after this script; it then asks.
  apply(addEventListener, doc, ['__vx_document_ask', announceDocument, true]);
  announceDocument();
  apply(addEventListener, doc, ['__vx_event', function (event) {
    let message;
    try {
      message = parse(apply(eventDetail, event, []));
    } catch (e) {
      return;
    }
    if (message && typeof message.event === 'string') dispatchToHandlers(message);
  }, true]);

  // The other namespaces are left open for the namespaces script that
  // follows this one; it fills and freezes them.
  const shell = {
    core: freeze({ invoke: invoke }),
    event: freeze({ listen: listen, unlisten: unlisten, once: once, emit: emit, emit_to: emitTo }),
    app: {},
    dpi: {},
    image: {},
    menu: {},
    mocks: {},
    path: {},
    tray: {},
    webview: {},
    webviewWindow: {},
    window: {},
  };
  defineProperty(window, '__VX_SHELL__', { value: freeze(shell), writable: false, configurable: false, enumerable: false });
})();
