'use strict';
// A fake page window for the desktop bridge: the generated script files run
// unchanged in a fresh vm context whose global is the window, and every
// effect they can have on the page is recorded here.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const BRIDGE_DIR = process.env.VELTO_BRIDGE_DIR;
const SERVICE_DOMAIN = process.env.VELTO_SERVICE_DOMAIN || 'velto.example';
const ORIGIN = `https://app.${SERVICE_DOMAIN}`;
const PANEL_URL = `${ORIGIN}/app/logs?standalone=1&sv=1.0.0.3`;
const CLOCK_START = 1767225600000;

function bridgePath(name) {
  if (!BRIDGE_DIR) {
    throw new Error('VELTO_BRIDGE_DIR is not set; run these tests through ctest');
  }
  return path.join(BRIDGE_DIR, name);
}

function readScript(name) {
  return fs.readFileSync(bridgePath(name), 'utf8');
}

const SPEECH_ANSWERER = 'speech-answerer.js';
const SCOPE_GUARD = 'scope-guard.js';

class MemoryStorage {
  constructor(items = {}) {
    this.items = new Map(Object.entries(items));
    this.writes = [];
  }
  getItem(key) {
    return this.items.has(key) ? this.items.get(key) : null;
  }
  setItem(key, value) {
    this.writes.push([key, String(value)]);
    this.items.set(key, String(value));
  }
}

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Lets every pending promise callback of the page run.
function flush() {
  return new Promise((resolve) => setImmediate(resolve));
}

// A framework global whose invoke answers through `respond(cmd, args)`.
function fakeShell(respond, calls) {
  return {
    core: {
      invoke(cmd, args) {
        calls.push({ cmd, args });
        return respond(cmd, args);
      },
    },
  };
}

function speechAvailable(cmd) {
  return Promise.resolve(cmd === 'tts_available' ? true : null);
}

// Options:
//   href, origin (own origin override), referrer, referrerThrows,
//   panelUrl (left unset when undefined), notTop,
//   storage: a MemoryStorage, 'refused' (the getter throws) or null,
//   clock: { now }, replaceThrows,
//   shell: undefined for the default speaking shell, 'none' for no
//          framework global, or an object placed at __VX_SHELL__,
//   respond: the default shell's answer function.
function createPage(opts = {}) {
  const href = opts.href ?? PANEL_URL;
  const posted = [];
  const replaced = [];
  const invokeCalls = [];
  const listeners = [];
  const clock = opts.clock ?? { now: CLOCK_START };

  const location = {
    href,
    origin: opts.origin ?? new URL(href).origin,
    replace(url) {
      if (opts.replaceThrows) {
        throw new Error('navigation blocked');
      }
      replaced.push(String(url));
    },
  };
  const document = {};
  if (opts.referrerThrows) {
    Object.defineProperty(document, 'referrer', {
      get() {
        throw new Error('referrer unavailable');
      },
    });
  } else {
    document.referrer = opts.referrer ?? '';
  }

  const sandbox = {
    URL,
    URLSearchParams,
    Date: { now: () => clock.now },
    location,
    document,
    postMessage(message, targetOrigin) {
      posted.push({ to: 'window', message, targetOrigin });
    },
    addEventListener(type, listener) {
      listeners.push({ type, listener });
    },
  };
  if (opts.storage === 'refused') {
    Object.defineProperty(sandbox, 'sessionStorage', {
      get() {
        throw new Error('SecurityError: access to session storage refused');
      },
    });
  } else {
    sandbox.sessionStorage = opts.storage === undefined ? new MemoryStorage() : opts.storage;
  }
  if (opts.shell === undefined) {
    sandbox.__VX_SHELL__ = fakeShell(opts.respond ?? speechAvailable, invokeCalls);
  } else if (opts.shell !== 'none') {
    sandbox.__VX_SHELL__ = opts.shell;
  }
  if (opts.panelUrl !== undefined) {
    sandbox.__VX_PANEL_URL = opts.panelUrl;
  }

  const context = vm.createContext(sandbox);
  vm.runInContext('window = globalThis;', context);
  if (opts.notTop) {
    vm.runInContext('top = { postMessage() {} };', context);
  } else {
    vm.runInContext('top = globalThis;', context);
  }

  return {
    window: context,
    posted,
    replaced,
    invokeCalls,
    listeners,
    clock,
    run(name) {
      vm.runInContext(readScript(name), context, { filename: name });
    },
    runText(text, filename) {
      vm.runInContext(text, context, { filename });
    },
    // A window that sent a message, as the event's source.
    source(name) {
      return {
        postMessage(message, targetOrigin) {
          posted.push({ to: name, message, targetOrigin });
        },
      };
    },
    dispatch(event) {
      for (const { type, listener } of listeners) {
        if (type === 'message') {
          listener(event);
        }
      }
    },
  };
}

// Objects made inside the page have the page's prototypes; compare plain data.
function plain(value) {
  return JSON.parse(JSON.stringify(value));
}

module.exports = {
  SERVICE_DOMAIN,
  ORIGIN,
  PANEL_URL,
  CLOCK_START,
  SPEECH_ANSWERER,
  SCOPE_GUARD,
  MemoryStorage,
  bridgePath,
  readScript,
  createPage,
  deferred,
  fakeShell,
  flush,
  plain,
};
